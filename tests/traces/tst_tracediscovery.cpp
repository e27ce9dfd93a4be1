// Profile, version and history discovery on fixture homes: the profile lookup, the iCab version,
// the history, Yahoo, Skype and aMSN walks, the AIM probe, and the bad homes (missing home, a
// history folder that is a file, link loops, a link to "/").

#include "TestRoot.h"

#include "traces/TraceDiscovery.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QtTest>

using namespace traces;

namespace {

// Has no trailing slash, so everything appended to it starts with one.
const QString Home = QStringLiteral("/Users/alice");

void makeFile(const TestRoot &root, const QString &macPath, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(root.host(macPath)).path());
    QFile file(root.host(macPath));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

void makeFolder(const TestRoot &root, const QString &macPath)
{
    QVERIFY(QDir().mkpath(root.host(macPath)));
}

// The target is stored exactly as given; only the link's own location goes through host(). A
// caller that wants a target inside the fixture passes root.host(...) itself, and a relative
// target counts from the link's folder. QFile::link does not overwrite, so nothing may exist under
// that name yet.
void makeLink(const TestRoot &root, const QString &target, const QString &macPath)
{
    QDir().mkpath(QFileInfo(root.host(macPath)).path());
    QVERIFY(QFile::link(target, root.host(macPath)));
}

// Builds the entries ("dir/" a folder, "a -> b" a link, else a file) under a Mac folder.
void build(const TestRoot &root, const QString &base, const QStringList &entries)
{
    // Base and entry are joined without a separator, so base must end in a slash.
    for (const QString &entry : entries) {
        // Links are tested first because a target may end in a slash: "chat -> /" would otherwise
        // be built as a folder.
        if (entry.contains(QLatin1String(" -> ")))
            makeLink(root, entry.section(QLatin1String(" -> "), 1), base + entry.section(QLatin1String(" -> "), 0, 0));
        else if (entry.endsWith(QLatin1Char('/')))
            makeFolder(root, base + entry);
        else
            makeFile(root, base + entry);
    }
}

// The default sort is case-sensitive, so capitals come before small letters: "HISTORY-journal"
// before "History", and "Yahoo/..." before "com.yahoo...". Expected lists in the data rows must be
// written in that order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Shortens paths for comparison: with a base ending in "Skype/", the result becomes
// "u/chatsync/ab". A path outside the base is kept whole behind a marker, so a walk that strays
// fails with a readable message.
QStringList relative(const QStringList &paths, const QString &base)
{
    QStringList out;
    for (const QString &path : paths)
        out << (path.startsWith(base) ? path.mid(base.size()) : QStringLiteral("OUTSIDE ") + path);
    return out;
}

} // namespace

class TestTraceDiscovery : public QObject
{
    Q_OBJECT

private slots:
    // FindICabVersion leaves the global as it is when the folder is missing, so a version from an
    // earlier row would otherwise leak into the next.
    void init() { ICabVersion.clear(); }

    void profileLookup_data()
    {
        QTest::addColumn<QStringList>("entries"); // under the profiles folder; "-" : no folder at all
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("ini file before the profile") << QStringList{"profiles.ini", "xyz.default/"} << QString() << "xyz.default";
        QTest::newRow("hidden profile folder") << QStringList{".hidden.default/"} << QString() << ".hidden.default";
        // A lookup that finds no folder must not clear the name already held, so before and after
        // are equal here.
        QTest::newRow("only files keep the name") << QStringList{"profiles.ini", "a.txt"} << "abc.default" << "abc.default";
        QTest::newRow("missing folder keeps the name") << QStringList{"-"} << "abc.default" << "abc.default";
        QTest::newRow("missing folder on a new page") << QStringList{"-"} << QString() << QString();
        QTest::newRow("a link to a folder is no profile") << QStringList{"linked -> /Users"} << QString() << QString();
        // "FILE" and "-" are markers that profileLookup compares with the whole list; they are not
        // built as entries.
        QTest::newRow("profiles folder is a file") << QStringList{"FILE"} << "keep" << "keep";
    }

    void profileLookup()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, before);
        QFETCH(QString, after);
        TestRoot root;
        const QString folder = Home + QStringLiteral("/Library/Application Support/Firefox/Profiles");
        // For the "-" row this is all that exists, so the home is present and just the profiles
        // folder is missing.
        makeFolder(root, Home);
        if (entries == QStringList{"FILE"})
            makeFile(root, folder);
        else if (entries != QStringList{"-"})
            build(root, folder + QLatin1Char('/'), entries);
        QString profile = before;
        // The name is returned and also written back into the argument, and both must agree.
        QCOMPARE(FindProfileFolder(folder, profile), after);
        QCOMPARE(profile, after);
    }

    void iCabVersion_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("version");
        QTest::newRow("version 4") << QStringList{"iCab 4 Cookies", "iCab 4 History"} << "4";
        // A file without a digit in its name means version 10, while a folder without files leaves
        // the version empty.
        QTest::newRow("no digit gives 10") << QStringList{"Bookmarks"} << "10";
        // The digits are looked at one by one, not as a number: "4.1" holds 4 and 1, and the
        // smaller one wins.
        QTest::newRow("4.1 gives the smallest digit") << QStringList{"iCab 4.1 History"} << "1";
        QTest::newRow("sub-folder walked") << QStringList{"old/iCab 3 Cookies"} << "3";
        QTest::newRow("no file leaves it empty") << QStringList{"empty/"} << QString();
    }

    void iCabVersion()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, version);
        TestRoot root;
        build(root, Home + QStringLiteral("/Library/Preferences/iCab/"), entries);
        QCOMPARE(FindICabVersion(Home), version);
        QCOMPARE(ICabVersion, version);
    }

    void iCabVersionMissingFolderKeepsValue()
    {
        TestRoot root;
        makeFolder(root, Home);
        // init() cleared the global, so the first call returns that empty value. The second call
        // returns the 7 set by hand, which shows that a missing folder neither resets the value
        // nor falls back to 10.
        QCOMPARE(FindICabVersion(Home), QString());
        ICabVersion = QStringLiteral("7");
        QCOMPARE(FindICabVersion(Home), QStringLiteral("7"));
    }

    void walks_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("base"); // walked folder under home
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("found"); // relative to base, sorted
        const QString chrome = QStringLiteral("/Library/Application Support/Google/Chrome/Default/");
        const QString skype = QStringLiteral("/Library/Application Support/Skype/");
        const QString amsn = QStringLiteral("/Library/Application Support/amsn/");
        // What counts is the file's own name, in any case. The folder sub/History is not
        // collected, and old.db inside it does not match through its parent's name, while
        // sub/history.txt does.
        QTest::newRow("chrome history files in any case")
            << "Chrome" << chrome << QStringList{"History", "History Index", "Archived History", "HISTORY-journal", "Cookies", "sub/History/", "sub/History/old.db", "sub/history.txt"}
            << QStringList{"Archived History", "HISTORY-journal", "History", "History Index", "sub/history.txt"};
        QTest::newRow("chrome with no history") << "Chrome" << chrome << QStringList{"Cookies", "Web Data"} << QStringList();
        // The folder below chatsync is collected but not chatsync itself, and main.db beside it is
        // left out.
        QTest::newRow("skype chat files and folders")
            << "Skype" << skype << QStringList{"user1/chatsync/ab/", "user1/chatmsg256.dbb", "user1/main.db"}
            << QStringList{"user1/chatmsg256.dbb", "user1/chatsync/ab"};
        // Collecting a folder does not end the walk there: a matching file inside it is listed as
        // well, so the result can hold a folder together with its own contents.
        QTest::newRow("skype file inside a collected folder")
            << "Skype" << skype << QStringList{"u/chatsync/ab/chat1.dat"} << QStringList{"u/chatsync/ab", "u/chatsync/ab/chat1.dat"};
        // Of the two entries in logs only the folder is collected; chat1.log stays out although
        // its name contains "chat".
        QTest::newRow("amsn chat") << "Chat" << amsn << QStringList{"user1/logs/2009/", "user1/logs/chat1.log"} << QStringList{"user1/logs/2009"};
        QTest::newRow("amsn cache finds nothing there") << "Cache" << amsn << QStringList{"user1/logs/2009/", "user1/logs/chat1.log"} << QStringList();
        // The folder directly below webcam is collected, the deeper one is not, and winks belongs
        // to another selector.
        QTest::newRow("amsn webcam and winks")
            << "WebCam" << amsn << QStringList{"u/webcam/r1/", "u/webcam/r1/deep/", "u/winks/w1/"} << QStringList{"u/webcam/r1"};
        QTest::newRow("amsn wink") << "Wink" << amsn << QStringList{"u/webcam/r1/", "u/winks/w1/"} << QStringList{"u/winks/w1"};
        // "Users" matches in either case and also in a sub-folder, but a name without that part is
        // no profile file.
        QTest::newRow("yahoo profiles anywhere in the preferences")
            << "YahooUserProfile" << QStringLiteral("/Library/Preferences/")
            << QStringList{"com.yahoo.messenger3.Users.a.plist", "Yahoo/com.yahoo.messenger3.users.b.plist", "com.yahoo.messenger3.plist"}
            << QStringList{"Yahoo/com.yahoo.messenger3.users.b.plist", "com.yahoo.messenger3.Users.a.plist"};
        // Links are neither followed nor collected: a loop and a link to "/" give nothing.
        QTest::newRow("links in a skype folder")
            << "Skype" << skype << QStringList{"chat -> /", "loop/a -> b", "loop/b -> a", "up -> ..", "chats/x -> /etc/passwd"} << QStringList();
        // The History file is there to be found, so the empty result comes from the selector
        // alone.
        QTest::newRow("unknown selector") << "Firefox" << chrome << QStringList{"History"} << QStringList();
    }

    void walks()
    {
        QFETCH(QString, selector);
        QFETCH(QString, base);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, found);
        TestRoot root;
        build(root, Home + base, entries);
        const QStringList first = RunWalk(selector, Home, QString());
        // The found column must already be sorted, because only the walk's result is sorted here.
        QCOMPARE(sorted(relative(first, Home + base)), found);
        // Each call starts empty: the same walk again gives the same list.
        QCOMPARE(RunWalk(selector, Home, QString()), first);
    }

    void walkOrderKeepsFoldersBeforeTheirContents()
    {
        TestRoot root;
        const QString skype = Home + QStringLiteral("/Library/Application Support/Skype");
        build(root, skype + QLatin1Char('/'), {"u/chatsync/ab/chat1.dat"});
        // Compared unsorted, unlike in walks(), because the order itself is what is tested: the
        // folder comes first, then the file inside it.
        QCOMPARE(FindSkypeChatFiles(QStringLiteral("Skype"), Home),
                 (QStringList{skype + QStringLiteral("/u/chatsync/ab"), skype + QStringLiteral("/u/chatsync/ab/chat1.dat")}));
    }

    void flockWalkThenChromeWalk()
    {
        TestRoot root;
        const QString flock = Home + QStringLiteral("/Library/Application Support/Flock/Profiles/p.default/");
        build(root, flock, {"History.dat"});
        build(root, Home + QStringLiteral("/Library/Application Support/Google/Chrome/Default/"), {"History"});
        // Both histories exist in the same home. The Flock walk uses the profile name to reach its
        // folder, and the Chrome walk that follows must return its own file alone, with nothing
        // carried over from the first.
        QCOMPARE(FindHistoryFiles(QStringLiteral("Flock"), Home, QStringLiteral("p.default")), QStringList{flock + QStringLiteral("History.dat")});
        QCOMPARE(FindHistoryFiles(QStringLiteral("Chrome"), Home, QStringLiteral("p.default")),
                 QStringList{Home + QStringLiteral("/Library/Application Support/Google/Chrome/Default/History")});
    }

    void badHomesFindNothing_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("missing home") << "none";
        QTest::newRow("history folder is a file") << "file";
        QTest::newRow("start folder is a link to /") << "rootlink";
        QTest::newRow("a link on the way leads out of home") << "uplink";
        QTest::newRow("ten-level link loop") << "loop";
        QTest::newRow("nobody at the console") << "nohome";
    }

    void badHomesFindNothing()
    {
        QFETCH(QString, setup);
        TestRoot root;
        const QString chrome = Home + QStringLiteral("/Library/Application Support/Google/Chrome/Default");
        makeFile(root, QStringLiteral("/Users/History")); // would be found if a walk left home
        if (setup == QLatin1String("file")) {
            makeFile(root, chrome);
        } else if (setup == QLatin1String("rootlink")) {
            makeLink(root, QStringLiteral("/"), chrome);
        } else if (setup == QLatin1String("uplink")) {
            // Through this link the Chrome start folder becomes /Users/Chrome/Default, which is
            // given a real History file below. A walk that checked only the spelling of the path
            // would return it.
            makeLink(root, root.host(QStringLiteral("/Users")), Home + QStringLiteral("/Library/Application Support/Google"));
            makeFolder(root, QStringLiteral("/Users/Chrome/Default"));
            makeFile(root, QStringLiteral("/Users/Chrome/Default/History"));
        } else if (setup == QLatin1String("loop")) {
            makeFolder(root, chrome);
            QString at = chrome;
            // Each pass nests one more folder d and puts a link in it that points two levels up,
            // back above the folder it started from. The link name contains History, so it would
            // be listed if links were collected and would never end if they were followed.
            for (int i = 0; i < 10; ++i) {
                makeFolder(root, at + QStringLiteral("/d"));
                makeLink(root, QStringLiteral("../.."), at + QStringLiteral("/d/History-loop"));
                at += QStringLiteral("/d");
            }
            makeLink(root, chrome, at + QStringLiteral("/back"));
        }
        // The "none" setup passes a home that does not exist, while "nohome" passes an empty
        // string.
        const QString home = setup == QLatin1String("nohome") ? QString() : Home;
        QCOMPARE(FindHistoryFiles(QStringLiteral("Chrome"), home, QString()), QStringList());
        QCOMPARE(FindYahooProfiles(QStringLiteral("YahooUserProfile"), home), QStringList());
        // A folder that is a file, a link, or not there holds no profile.
        QString profile = QStringLiteral("kept");
        // The loop setup is left out because its Default folder holds a real folder d, which the
        // lookup would take for a profile.
        if (setup != QLatin1String("loop"))
            QCOMPARE(FindProfileFolder(chrome, profile), QStringLiteral("kept"));
    }

    void aimProbe_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("planted"); // a stale output file with content before the probe
        QTest::newRow("stored") << true << false;
        QTest::newRow("not stored") << false << false;
        // The planted file claims that one key was found. The probe must still answer no, so it
        // cannot rely on output left by an earlier run.
        QTest::newRow("not stored, stale output") << false << true;
    }

    void aimProbe()
    {
        QFETCH(bool, stored);
        QFETCH(bool, planted);
        QJsonObject machine = TestRoot::defaultMachine();
        // The screen name is put into the machine description before the TestRoot is built from
        // it.
        if (stored)
            machine.insert(QStringLiteral("preferences"), QJsonObject{{QStringLiteral("com.aol.aim.desktop"),
                QJsonObject{{QStringLiteral("default_screenname"), QStringLiteral("alice99")}}}});
        TestRoot root(machine);
        if (planted)
            makeFile(root, QStringLiteral("/var/tmp/AIM.txt"), "Found 1 keys in domain 'com.aol.aim.desktop': {}\n");
        QCOMPARE(IsAimScreennameStored(), stored);
        // The output file must be gone after the probe in every row, including the one where it
        // existed beforehand.
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/var/tmp/AIM.txt"))));
        // Comparing the whole call list also shows that the probe runs exactly one command.
        QCOMPARE(root.calls(), QStringList{QStringLiteral("defaults find default_screenname")});
    }

    void insideChecks()
    {
        TestRoot root;
        makeFolder(root, Home + QStringLiteral("/Library"));
        makeLink(root, QStringLiteral("/"), Home + QStringLiteral("/Library/Caches"));
        // Neither Safari nor x exists here, so a path need not exist to count as inside.
        QVERIFY(StaysInside(Home + QStringLiteral("/Library/Safari/x"), Home));
        QVERIFY(StaysInside(Home + QStringLiteral("/Library/Caches"), Home)); // the link itself, removed as a link
        // One step further than the check above: the path now passes through the link, so its real
        // place is outside the home.
        QVERIFY(!StaysInside(Home + QStringLiteral("/Library/Caches/x/"), Home));
        QVERIFY(!StaysInside(QStringLiteral("/Users/bob/x"), Home));
        // With "/" as the limit an absolute path is inside, the case needed for system logs that
        // lie in no home.
        QVERIFY(StaysInside(QStringLiteral("/private/var/log/system.log"), QStringLiteral("/")));
    }
};

QTEST_GUILESS_MAIN(TestTraceDiscovery)
#include "tst_tracediscovery.moc"
