// Preference-key actions against real property-list files: the domains are written by python3's
// plistlib (some XML, some binary), changed by the `defaults` stand-in, and read back by plistlib.
// Each recent-file action is checked for its progress texts, the argument lists the tool got
// (calls.log) and the keys left in every domain.

#include "OthersPreferences.h"
#include "PlistOracle.h"
#include "TestRoot.h"

#include "traces/PreferenceKeys.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace traces;

namespace {

// The home as the Mac would name it. File access in the tests goes through root.host(), which maps
// it into the test root, while the actions get it bare. The data rows below spell the same path
// out in literals, so a change here must be made there too.
const QString Home = QStringLiteral("/Users/alice");

// Domain -> keys; "Keep" is in every domain and must survive every action.
QJsonObject fixtureDomains()
{
    // Each key gets the same one-element array, because the tests only ask whether a key is still
    // there. The value never decides anything, so a table entry needs no more than key names.
    auto domain = [](const QStringList &keys) {
        QJsonObject values{{QStringLiteral("Keep"), QStringLiteral("stays")}};
        for (const QString &key : keys)
            values.insert(key, QJsonArray{QStringLiteral("/Users/alice/secret")});
        return values;
    };
    // The data rows of recentFileActions_data() depend on this table. NSNavLastCurrentDirectory
    // stands in two domains here, so row 1 expects one search and two deletions; adding it to a
    // third domain would need a third call and a third "gone" entry in that row. Keys that no row
    // deletes, such as those of com.aol.aim.desktop, must still be there after each of those
    // actions.
    return QJsonObject{
        {QStringLiteral("com.apple.TextEdit"), domain({QStringLiteral("NSNavLastCurrentDirectory"), QStringLiteral("NSNavLastRootDirectory"), QStringLiteral("NSRecentDocumentRecords")})},
        {QStringLiteral("com.apple.DiskUtility"), domain({QStringLiteral("DUSavedDiskImageList"), QStringLiteral("NSNavLastCurrentDirectory")})},
        {QStringLiteral("com.apple.recentitems"), domain({QStringLiteral("Documents"), QStringLiteral("RecentDocuments"), QStringLiteral("Servers"), QStringLiteral("RecentServers"), QStringLiteral("Applications"), QStringLiteral("RecentApplications")})},
        {QStringLiteral("com.apple.finder"), domain({QStringLiteral("FXConnectToLastURL"), QStringLiteral("FXRecentFolders"), QStringLiteral("recent-folders")})},
        {QStringLiteral("ViewIt (BJL)"), domain({QStringLiteral("Recent Added Items")})},
        {QStringLiteral("com.apple.iApps"), domain({QStringLiteral("iPhotoRecentDatabases"), QStringLiteral("iTunesRecentDatabasePaths"), QStringLiteral("iTunesRecentDatabases")})},
        {QStringLiteral("com.apple.quicktimeplayer"), domain({QStringLiteral("QTPRecentDocumentsUserDefault")})},
        {QStringLiteral("com.apple.QuickTimePlayerX"), domain({QStringLiteral("MGRecentURLPropertyLists")})},
        {QStringLiteral("org.videolan.vlc.LSSharedFileList"), domain({QStringLiteral("RecentDocuments")})},
        {QStringLiteral("org.videolan.vlc"), domain({QStringLiteral("NSRecentDocumentRecords")})},
        {QStringLiteral("hu.mplayerhq.mplayerosx"), domain({QStringLiteral("PlayList")})},
        {QStringLiteral("org.mplayerosx.MplayerOSX"), domain({QStringLiteral("PlayList")})},
        {QStringLiteral("com.aol.aim.desktop"), domain({QStringLiteral("acc"), QStringLiteral("default_screenname"), QStringLiteral("screennames")})},
    };
}

// Writes one property-list file per domain into the user's preferences folder under the test root.
// Callers wrap it in QVERIFY, so a test stops when its files could not be written instead of
// running on an empty folder.
bool writeDomains(const TestRoot &root, const QJsonObject &domains)
{
    // The folder has to exist before the script runs, since Python's open() creates files but no
    // folders. The format follows the position in the sorted names: "ViewIt (BJL)" sorts first
    // (capitals come before small letters) and is XML, com.aol.aim.desktop is second and binary,
    // com.apple.DiskUtility third and XML again. A set with a single domain is therefore XML.
    const QString folder = root.host(Home + QStringLiteral("/Library/Preferences"));
    QDir().mkpath(folder);
    // Every other domain binary, as a Mac leaves many of them.
    const QByteArray script = "import json, plistlib, sys\n"
                              "d = json.loads(sys.argv[2])\n"
                              "for i, name in enumerate(sorted(d)):\n"
                              "    with open(sys.argv[1] + '/' + name + '.plist', 'wb') as f:\n"
                              "        plistlib.dump(d[name], f, fmt=plistlib.FMT_BINARY if i % 2 else plistlib.FMT_XML)\n";
    QString error;
    // The whole set travels as one JSON argument, so a domain name with blanks or brackets needs
    // no quoting of its own.
    PlistOracle::runPython(script, {folder, QString::fromUtf8(QJsonDocument(domains).toJson(QJsonDocument::Compact))}, &error);
    if (!error.isEmpty())
        qWarning() << error;
    return error.isEmpty();
}

// Reads one domain back with plistlib and not with the tool under test, so a wrong edit cannot
// hide behind a matching wrong read. A read error is only logged, with the domain's name; finding
// "Keep" in the result is what proves that the file was read.
QJsonObject readDomain(const TestRoot &root, const QString &domain)
{
    QString error;
    const QJsonObject values = PlistOracle::read(root.host(Home + QStringLiteral("/Library/Preferences/") + domain + QStringLiteral(".plist")), &error);
    if (!error.isEmpty())
        qWarning() << domain << error;
    return values;
}

// Every domain file of the home, read by plistlib in one run: name -> dictionary.
QJsonObject readAllDomains(const TestRoot &root)
{
    // Cutting six characters takes off ".plist", so com.apple.finder.plist comes back as
    // com.apple.finder and matches the names in fixtureDomains(). json.dumps() takes strings,
    // numbers, lists and dictionaries but no plist data or dates, so the domains must hold none of
    // those.
    const QByteArray script = "import glob, json, os, plistlib, sys\n"
                              "out = {}\n"
                              "for p in glob.glob(sys.argv[1] + '/*.plist'):\n"
                              "    with open(p, 'rb') as f:\n"
                              "        out[os.path.basename(p)[:-6]] = plistlib.load(f)\n"
                              "print(json.dumps(out))\n";
    QString error;
    const QByteArray json = PlistOracle::runPython(script, {root.host(Home + QStringLiteral("/Library/Preferences"))}, &error);
    if (!error.isEmpty())
        qWarning() << error;
    // Output that is not valid JSON gives an empty object here, which the caller notices because
    // it compares the number of domains.
    return QJsonDocument::fromJson(json).object();
}

QJsonObject machineAt106()
{
    QJsonObject machine = TestRoot::defaultMachine();
    return machine;
}

} // namespace

// A test with a matching _data function runs once per row. The bodies that touch files build their
// own TestRoot, so no row sees the files or the logged calls of another. The usual course is to
// write the domains, run one action, then compare the logged calls and the files read back.
class TestPreferenceKeys : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. OsIs106 is a global that some tests switch to
    // false, and without this reset the value would carry over, letting events through during
    // deletions in tests that do not expect it.
    void init() { OsIs106 = true; }

    // Together the rows fix what counts as a domain line: it starts at the first column with the
    // opening words and the count, and the name runs from the first apostrophe to the last closing
    // pair on that line. Each of the other rows breaks one part of that shape or puts it in the
    // wrong place.
    void parsesTheDomainsOfASearch_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("domains");
        const QByteArray longName(150, 'd');
        // The order of the names matters because the deletions are made in the order the search
        // lists the domains.
        QTest::newRow("two domains in order")
            << QByteArray("Found 1 keys in domain 'com.apple.TextEdit': {\n    K = 1;\n}\nFound 1 keys in domain 'com.apple.Preview': {\n    K = 2;\n}\n")
            << QStringList{QStringLiteral("com.apple.TextEdit"), QStringLiteral("com.apple.Preview")};
        // The parser does not merge equal names; it reports one entry for each opening line.
        QTest::newRow("a name twice is listed twice")
            << QByteArray("Found 1 keys in domain 'a': {}\nFound 1 keys in domain 'a': {}\n") << QStringList{QStringLiteral("a"), QStringLiteral("a")};
        QTest::newRow("no blank-apostrophe pair") << QByteArray("Found nothing\n'x':\n") << QStringList();
        QTest::newRow("empty output") << QByteArray() << QStringList();
        // This row and the next show that a long name is neither cut short nor dropped. Neither
        // output ends with a line feed, so the last line counts without one.
        QTest::newRow("99 bytes") << (QByteArray("Found 1 keys in domain '") + QByteArray(99, 'n') + "': {}") << QStringList{QString(99, QLatin1Char('n'))};
        QTest::newRow("150 bytes taken whole") << (QByteArray("Found 1 keys in domain '") + longName + "': {}") << QStringList{QString::fromLatin1(longName)};
        // An unfinished last line costs only its own name; what was found before it is kept.
        QTest::newRow("opening pair never closed")
            << QByteArray("Found 1 keys in domain 'a': {}\nFound 1 keys in domain 'never closed") << QStringList{QStringLiteral("a")};
        QTest::newRow("empty name") << QByteArray("Found 1 keys in domain '': {}") << QStringList();
        // The line feed splits the first name over two lines, and neither half has the full shape.
        // A name starting with a dash would be read as an option when handed to the tool. The last
        // name shows that parsing goes on after both.
        QTest::newRow("line feed and option-like names dropped")
            << QByteArray("Found 1 keys in domain 'a\nb': {}\nFound 1 keys in domain '-rf': {}\nFound 1 keys in domain 'ok': {}")
            << QStringList{QStringLiteral("ok")};
        // In the first line the name starts after the first apostrophe, and the closing pair
        // occurs twice: after "a" and after "b". Taking the last one gives a': {b as the name,
        // where stopping at the first would give a, a different domain.
        QTest::newRow("a name that holds the closing pair is taken to the last one")
            << QByteArray("Found 1 keys in domain 'a': {b': {\n    K = 1;\n}\n") << QStringList{QStringLiteral("a': {b")};
        // Text inside values never names a domain: only a line that opens a block does.
        QTest::newRow("same shape inside a value")
            << QByteArray("Found 1 keys in domain 'a': {\n    K = \"x 'b': y\";\n}\n") << QStringList{QStringLiteral("a")};
        // The value is printed in the middle of the first block and quotes other files in the
        // shape of a domain line. Only the two real domains may come out, since each name found
        // here would become a deletion.
        QTest::newRow("paths of other files inside a value")
            << ("Found 1 keys in domain 'com.apple.TextEdit': {\n    NSNavLastRootDirectory = \"" + otherspreferences::PlantedValue.toUtf8()
                + "\";\n}\nFound 1 keys in domain 'com.apple.Preview': {\n    NSNavLastRootDirectory = \"~/Desktop\";\n}\n")
            << QStringList{QStringLiteral("com.apple.TextEdit"), QStringLiteral("com.apple.Preview")};
        // The inner line has the right words but is indented by four blanks, as the contents of a
        // block are, so it does not count.
        QTest::newRow("an opening line's shape indented in a block")
            << QByteArray("Found 1 keys in domain 'a': {\n    Found 1 keys in domain 'b': {\n}\n") << QStringList{QStringLiteral("a")};
        QTest::newRow("opening words without the count")
            << QByteArray("Found keys in domain 'b': {\nin domain 'c': {\n") << QStringList();
    }

    void parsesTheDomainsOfASearch()
    {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, domains);
        // Compares the lists exactly, so a wrong order, a missing repeat or an extra name fails
        // the row.
        QCOMPARE(ParseDefaultsOutput(output), domains);
    }

    void searchOutputCountsOnlyWhenThisProcessMadeIt()
    {
        // A search output left by someone else, not one this process captured, names no domain;
        // it is removed all the same.
        TestRoot root;
        QFile file(root.host(QStringLiteral("/var/tmp/temp.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Found 1 keys in domain 'com.apple.finder': {}\n");
        file.close();
        // The path is given as the Mac would name it, and the function finds the file under the
        // test root itself. Only QFile, used directly by the test, needs the path from
        // root.host().
        QCOMPARE(ParseDefaultsDomains(QStringLiteral("/var/tmp/temp.txt")), QStringList());
        QVERIFY(!QFile::exists(file.fileName()));
    }

    // Each row is the full expected effect of one action code. A search counts as one step however
    // many domains it finds, and a wipe reports no step. Texts and calls can therefore differ in
    // number: row 1 has one text and three calls, row 4 two texts, two calls and one wipe.
    void recentFileActions_data()
    {
        QTest::addColumn<uint>("code");
        // One entry per call of the progress hook, in order, with repeats; QStringList(3, text)
        // stands for three steps with the same text.
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("gone"); // "domain|key" read back as absent
        // Paths handed to the wipe hooks, each with "folder " or "file " in front, so a call of
        // the wrong hook shows as a difference.
        QTest::addColumn<QStringList>("wiped");

        const QString all = QStringLiteral("Wiping of All Applications ");
        // The search lists domains by name, so com.apple.DiskUtility is deleted from before
        // com.apple.TextEdit. Both domains hold other keys, which have to stay.
        QTest::newRow("1 last current directory") << 1u << QStringList{all + QStringLiteral("Last Current Directory")}
            << QStringList{QStringLiteral("defaults find NSNavLastCurrentDirectory"),
                           QStringLiteral("defaults delete com.apple.DiskUtility NSNavLastCurrentDirectory"),
                           QStringLiteral("defaults delete com.apple.TextEdit NSNavLastCurrentDirectory")}
            << QStringList{QStringLiteral("com.apple.DiskUtility|NSNavLastCurrentDirectory"), QStringLiteral("com.apple.TextEdit|NSNavLastCurrentDirectory")}
            << QStringList();
        QTest::newRow("2 last root directory") << 2u << QStringList{all + QStringLiteral("Last Root Directory")}
            << QStringList{QStringLiteral("defaults find NSNavLastRootDirectory"), QStringLiteral("defaults delete com.apple.TextEdit NSNavLastRootDirectory")}
            << QStringList{QStringLiteral("com.apple.TextEdit|NSNavLastRootDirectory")} << QStringList();
        // Three steps make five calls: the search with its two deletions is the first, and the two
        // direct deletions from com.apple.recentitems are the second and third. RecentDocuments is
        // also a key of org.videolan.vlc.LSSharedFileList, where it has to survive because only
        // com.apple.recentitems is named.
        QTest::newRow("3 recent documents") << 3u << QStringList(3, all + QStringLiteral("Recent Documents"))
            << QStringList{QStringLiteral("defaults find NSRecentDocumentRecords"),
                           QStringLiteral("defaults delete com.apple.TextEdit NSRecentDocumentRecords"),
                           QStringLiteral("defaults delete org.videolan.vlc NSRecentDocumentRecords"),
                           QStringLiteral("defaults delete com.apple.recentitems Documents"),
                           QStringLiteral("defaults delete com.apple.recentitems RecentDocuments")}
            << QStringList{QStringLiteral("com.apple.TextEdit|NSRecentDocumentRecords"), QStringLiteral("org.videolan.vlc|NSRecentDocumentRecords"),
                           QStringLiteral("com.apple.recentitems|Documents"), QStringLiteral("com.apple.recentitems|RecentDocuments")}
            << QStringList();
        // No search is made here: the domain is fixed, and each key is its own step. The folder
        // goes to the wipe hook and adds no text.
        QTest::newRow("4 recent servers") << 4u << QStringList(2, all + QStringLiteral("Recent Servers"))
            << QStringList{QStringLiteral("defaults delete com.apple.recentitems Servers"), QStringLiteral("defaults delete com.apple.recentitems RecentServers")}
            << QStringList{QStringLiteral("com.apple.recentitems|Servers"), QStringLiteral("com.apple.recentitems|RecentServers")}
            << QStringList{QStringLiteral("folder /Users/alice/Library/Recent Servers")};
        QTest::newRow("5 disk images") << 5u << QStringList{QStringLiteral("Wiping of Disk Utility Recent Disk Images")}
            << QStringList{QStringLiteral("defaults find DUSavedDiskImageList"), QStringLiteral("defaults delete com.apple.DiskUtility DUSavedDiskImageList")}
            << QStringList{QStringLiteral("com.apple.DiskUtility|DUSavedDiskImageList")} << QStringList();
        QTest::newRow("6 connect URL") << 6u << QStringList{QStringLiteral("Wiping of Finder Last Connect URL")}
            << QStringList{QStringLiteral("defaults delete com.apple.finder FXConnectToLastURL")}
            << QStringList{QStringLiteral("com.apple.finder|FXConnectToLastURL")} << QStringList();
        QTest::newRow("7 recent applications") << 7u << QStringList(2, QStringLiteral("Wiping of Finder Recent Applications"))
            << QStringList{QStringLiteral("defaults delete com.apple.recentitems Applications"), QStringLiteral("defaults delete com.apple.recentitems RecentApplications")}
            << QStringList{QStringLiteral("com.apple.recentitems|Applications"), QStringLiteral("com.apple.recentitems|RecentApplications")} << QStringList();
        QTest::newRow("8 recent folders") << 8u << QStringList(2, QStringLiteral("Wiping of Finder Recent Folders"))
            << QStringList{QStringLiteral("defaults delete com.apple.finder FXRecentFolders"), QStringLiteral("defaults delete com.apple.finder recent-folders")}
            << QStringList{QStringLiteral("com.apple.finder|FXRecentFolders"), QStringLiteral("com.apple.finder|recent-folders")} << QStringList();
        // The call log joins arguments with blanks, so the text alone cannot show where one
        // argument ends. The proof is the key being gone from this domain, which happens only if
        // the tool got "ViewIt (BJL)" and "Recent Added Items" as whole arguments.
        QTest::newRow("9 ViewIt, blanks and brackets in one argument") << 9u << QStringList{QStringLiteral("Wiping of Hex Cat View it Recent Added Images")}
            << QStringList{QStringLiteral("defaults delete ViewIt (BJL) Recent Added Items")}
            << QStringList{QStringLiteral("ViewIt (BJL)|Recent Added Items")} << QStringList();
        QTest::newRow("10 iPhoto") << 10u << QStringList{QStringLiteral("Wiping of iPhoto Recent Databases")}
            << QStringList{QStringLiteral("defaults delete com.apple.iApps iPhotoRecentDatabases")}
            << QStringList{QStringLiteral("com.apple.iApps|iPhotoRecentDatabases")} << QStringList();
        QTest::newRow("11 iTunes: one step, two deletions") << 11u << QStringList{QStringLiteral("Wiping of iTunes Recent Databases")}
            << QStringList{QStringLiteral("defaults delete com.apple.iApps iTunesRecentDatabasePaths"), QStringLiteral("defaults delete com.apple.iApps iTunesRecentDatabases")}
            << QStringList{QStringLiteral("com.apple.iApps|iTunesRecentDatabasePaths"), QStringLiteral("com.apple.iApps|iTunesRecentDatabases")} << QStringList();
        QTest::newRow("12 QuickTime") << 12u << QStringList(2, QStringLiteral("Wiping of QuickTime Recent Files"))
            << QStringList{QStringLiteral("defaults delete com.apple.quicktimeplayer QTPRecentDocumentsUserDefault"), QStringLiteral("defaults delete com.apple.QuickTimePlayerX MGRecentURLPropertyLists")}
            << QStringList{QStringLiteral("com.apple.quicktimeplayer|QTPRecentDocumentsUserDefault"), QStringLiteral("com.apple.QuickTimePlayerX|MGRecentURLPropertyLists")} << QStringList();
        // NSRecentDocumentRecords is also a key of com.apple.TextEdit, where action 3 would delete
        // it. Here the domain is named directly, so the copy in com.apple.TextEdit must stay.
        QTest::newRow("13 VLC") << 13u << QStringList(2, QStringLiteral("Wiping of VLC Recent Files"))
            << QStringList{QStringLiteral("defaults delete org.videolan.vlc.LSSharedFileList RecentDocuments"), QStringLiteral("defaults delete org.videolan.vlc NSRecentDocumentRecords")}
            << QStringList{QStringLiteral("org.videolan.vlc.LSSharedFileList|RecentDocuments"), QStringLiteral("org.videolan.vlc|NSRecentDocumentRecords")} << QStringList();
        QTest::newRow("14 MPlayer") << 14u << QStringList(2, QStringLiteral("Wiping of MPLayer Recent Files"))
            << QStringList{QStringLiteral("defaults delete hu.mplayerhq.mplayerosx PlayList"), QStringLiteral("defaults delete org.mplayerosx.MplayerOSX PlayList")}
            << QStringList{QStringLiteral("hu.mplayerhq.mplayerosx|PlayList"), QStringLiteral("org.mplayerosx.MplayerOSX|PlayList")} << QStringList();
        // The opposite of the rows above: no tool call and no progress text, only two file wipes
        // in this order.
        QTest::newRow("15 Preview: two file wipes, no step") << 15u << QStringList() << QStringList() << QStringList()
            << QStringList{QStringLiteral("file /Users/alice/Library/Preferences/com.apple.Preview.plist"),
                           QStringLiteral("file /Users/alice/Library/Preferences/com.apple.Preview.bookmarks.plist")};
        // 0 and 16 lie just outside the valid codes 1 to 15 and must have no effect at all, which
        // catches a range check that is off by one at either end.
        QTest::newRow("0 does nothing") << 0u << QStringList() << QStringList() << QStringList() << QStringList();
        QTest::newRow("16 does nothing") << 16u << QStringList() << QStringList() << QStringList() << QStringList();
    }

    void recentFileActions()
    {
        QFETCH(uint, code);
        QFETCH(QStringList, progress);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, wiped);
        TestRoot root(machineAt106());
        const QJsonObject domains = fixtureDomains();
        QVERIFY(writeDomains(root, domains));

        QStringList steps, wipes;
        ActionHooks hooks;
        // A failed QCOMPARE in here returns from the lambda only. The failure is recorded, but the
        // action and the rest of the test carry on.
        hooks.progress = [&](const QString &text, int amount) {
            QCOMPARE(amount, 100);
            steps << text;
        };
        // The wipe hooks only record their paths and remove nothing. Both write to one list, so
        // the order of folder and file wipes is checked as well.
        hooks.wipeFolder = [&](const QString &folder) { wipes << QStringLiteral("folder ") + folder; };
        hooks.wipeFile = [&](const QString &file) { wipes << QStringLiteral("file ") + file; };
        RecentFileHistoryAction(code, Home, hooks);

        QCOMPARE(steps, progress);
        QCOMPARE(wipes, wiped);
        // `defaults find` lists domains by name; the deletions follow that order.
        QCOMPARE(root.calls(), calls);
        // Holds for actions that search and for those that do not: the captured search output must
        // never be left behind.
        QVERIFY(!QFile::exists(root.host(QStringLiteral("/var/tmp/temp.txt"))));
        const QJsonObject all = readAllDomains(root);
        // No domain file may vanish or appear. This also stops the test when the files could not
        // be read back, before the loop looks up each domain.
        QCOMPARE(all.size(), domains.size());
        for (auto it = domains.begin(); it != domains.end(); ++it) {
            const QJsonObject after = all.value(it.key()).toObject();
            QCOMPARE(after.value(QStringLiteral("Keep")).toString(), QStringLiteral("stays"));
            // Walks through the keys that were written, not those expected to go, so a key deleted
            // by mistake fails as surely as one left behind.
            for (const QString &key : it.value().toObject().keys()) {
                const bool expectGone = gone.contains(it.key() + QLatin1Char('|') + key);
                // Exactly one of "still there" and "expected gone" must be true. In row 6,
                // FXConnectToLastURL is expected gone and is absent, and FXRecentFolders is not
                // expected gone and is present; both pass. The other two combinations fail and
                // print the domain and key.
                QVERIFY2(after.contains(key) != expectGone, qPrintable(it.key() + QLatin1Char(' ') + key));
            }
        }
    }

    // An action carried out in two parts, its wipes and then the rest, does what the whole action
    // does, in the same order; neither part does anything of the other's.
    void actionInTwoParts_data()
    {
        // The three codes cover the possible mixes: one part empty, both parts filled, and the
        // other part empty.
        QTest::addColumn<uint>("code");
        QTest::newRow("3 keys only") << 3u;
        QTest::newRow("4 folder wipe, then keys") << 4u;
        QTest::newRow("15 file wipes only") << 15u;
    }

    void actionInTwoParts()
    {
        QFETCH(uint, code);
        // Runs the given parts one after the other on a single fresh test root, so the second part
        // meets the files as the first left them, just as it would within a whole action.
        const auto run = [code](const QList<ActionSteps> &parts, QStringList *events) {
            TestRoot root(machineAt106());
            QVERIFY(writeDomains(root, fixtureDomains()));
            for (ActionSteps part : parts) {
                QStringList seen;
                ActionHooks hooks;
                hooks.progress = [&](const QString &text, int) { seen << QStringLiteral("step ") + text; };
                hooks.wipeFolder = [&](const QString &folder) { seen << QStringLiteral("folder ") + folder; };
                hooks.wipeFile = [&](const QString &file) { seen << QStringLiteral("file ") + file; };
                // Without this, the second part's list would repeat the calls of the first and the
                // comparison with the whole action would fail.
                root.clearCalls();
                RecentFileHistoryAction(code, Home, hooks, part);
                // Hook events are noted as they happen and the tool calls follow at the end of the
                // part. For code 4 both runs give the folder wipe, two steps and two calls: the
                // whole action in one go, the split one as the wipe first and the other four after
                // it.
                seen += root.calls();
                // Filtering for wipes must leave the list as it was, so any step or tool call in
                // this part fails. An empty list passes, as code 3 needs, since it has nothing to
                // wipe.
                if (part == ActionSteps::Wipes)
                    QVERIFY(seen.filter(QRegularExpression(QStringLiteral("^(folder|file) "))) == seen);
                if (part == ActionSteps::Keys)
                    QVERIFY(seen.filter(QRegularExpression(QStringLiteral("^(folder|file) "))).isEmpty());
                *events += seen;
            }
        };
        QStringList whole, parts;
        run({ActionSteps::All}, &whole);
        run({ActionSteps::Wipes, ActionSteps::Keys}, &parts);
        // Two empty lists would also compare equal, so the whole action must have done something
        // first.
        QVERIFY(!whole.isEmpty());
        QCOMPARE(parts, whole);
    }

    void aimScreennamesOnlyForItsCode()
    {
        TestRoot root;
        QVERIFY(writeDomains(root, fixtureDomains()));
        // 5 and 7 are the neighbours of the one code that acts, 6; 0 and 99 lie further off. All
        // of them must leave the tool uncalled.
        for (int code : {0, 5, 7, 99})
            DeleteAimScreennames(code, Home);
        QCOMPARE(root.calls(), QStringList());
        OsIs106 = false; // the AIM deletions never wait for events anyway
        DeleteAimScreennames(6, Home);
        QCOMPARE(root.calls(), (QStringList{QStringLiteral("defaults delete com.aol.aim.desktop acc"),
                                            QStringLiteral("defaults delete com.aol.aim.desktop default_screenname"),
                                            QStringLiteral("defaults delete com.aol.aim.desktop screennames")}));
        // The comparison is with the whole key list: all three keys are gone and nothing else was
        // taken or added.
        QCOMPARE(readDomain(root, QStringLiteral("com.aol.aim.desktop")).keys(), QStringList{QStringLiteral("Keep")});
    }

    // An AIM domain that the tool cannot read leaves its keys: the deletion says so and names the
    // domain, where it used to count as done. The readable domain above is the control.
    void aimScreennamesLeftAreReported()
    {
        TestRoot root;
        QVERIFY(writeDomains(root, fixtureDomains()));
        QFile file(root.host(Home + QStringLiteral("/Library/Preferences/com.aol.aim.desktop.plist")));
        // The file starts like a binary property list but ends after a few bytes, so it exists and
        // cannot be parsed. That is a different case from a missing domain, which counts as done.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("bplist00 cut short") > 0);
        file.close();
        QStringList failures;
        QVERIFY(!DeleteAimScreennames(6, Home, &failures));
        // One entry per key: the first failed deletion does not keep the other two from being
        // tried and reported.
        QCOMPARE(failures.size(), 3);
        for (const QString &failure : std::as_const(failures))
            QVERIFY2(failure.contains(QLatin1String("com.aol.aim.desktop")), qPrintable(failure));
        // A code that does nothing counts as success and leaves the caller's list alone, so the
        // three earlier entries are still the only ones.
        QVERIFY(DeleteAimScreennames(5, Home, &failures));
        QCOMPARE(failures.size(), 3);
    }

    void nobodyAtTheConsoleChangesNothing()
    {
        // The domains are written although nothing should change, so an empty call log means that
        // the actions held back and not that there was nothing to delete. An empty home is how the
        // actions are told that nobody is at the console.
        TestRoot root;
        QVERIFY(writeDomains(root, fixtureDomains()));
        int steps = 0;
        ActionHooks hooks;
        hooks.progress = [&](const QString &, int) { ++steps; };
        for (uint code = 1; code <= 15; ++code)
            RecentFileHistoryAction(code, QString(), hooks);
        DeleteAimScreennames(6, QString());
        QCOMPARE(steps, 0);
        QCOMPARE(root.calls(), QStringList());
    }

    void plantedSearchOutputNeverCounts()
    {
        // A stale search output, and a link planted at its place, are replaced, not read or followed.
        TestRoot root;
        QVERIFY(writeDomains(root, fixtureDomains()));
        // The linked file holds a well-formed answer naming com.apple.finder. If the link were
        // read, a deletion from that domain would show up in the calls; if it were written
        // through, the file's text would change. The checks below cover both.
        QFile victim(root.host(QStringLiteral("/tmp/victim")));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("Found 1 keys in domain 'com.apple.finder': {}\n");
        victim.close();
        QVERIFY(QFile::link(victim.fileName(), root.host(QStringLiteral("/var/tmp/temp.txt"))));
        // No domain holds this key, so the true answer names none and any deletion could only come
        // from the linked file.
        DeleteDefaultsKeyEverywhere(QStringLiteral("NoSuchKeyAnywhere"));
        QCOMPARE(root.calls(), QStringList{QStringLiteral("defaults find NoSuchKeyAnywhere")});
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("Found 1 keys in domain 'com.apple.finder': {}\n"));
        // QFileInfo::exists() follows links, and the linked file is still there, so a link left in
        // place would make this fail.
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/var/tmp/temp.txt"))));
    }

    // What a deletion tells its caller: a key deleted, or one that is not there (no such key, no
    // such domain), is done; a domain file that is there but cannot be read leaves the key where
    // it may be, and the failure names the domain. A search that could not read a domain fails
    // and names it, and the domains it did list lose the key all the same.
    void failedCallsAreReported_data()
    {
        QTest::addColumn<QString>("domain");   // empty: DeleteDefaultsKeyEverywhere
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("brokenFile");  // com.norquil.Broken.plist is in the preferences
        QTest::addColumn<bool>("done");
        // Qt Test stores a plain string literal as a QString, so these rows fit the QString
        // columns without a conversion.
        QTest::newRow("key deleted") << "com.apple.finder" << "FXRecentFolders" << false << true;
        QTest::newRow("key not there") << "com.apple.finder" << "NoSuchKey" << false << true;
        QTest::newRow("domain not there") << "com.norquil.Missing" << "FXRecentFolders" << false << true;
        QTest::newRow("domain unreadable") << "com.norquil.Broken" << "FXRecentFolders" << true << false;
        QTest::newRow("search, all domains read") << "" << "NSNavLastCurrentDirectory" << false << true;
        // Not done even though both domains that hold the key lose it: a domain that could not be
        // read may hold it too.
        QTest::newRow("search, a domain unreadable") << "" << "NSNavLastCurrentDirectory" << true << false;
    }

    void failedCallsAreReported()
    {
        QFETCH(QString, domain);
        QFETCH(QString, key);
        QFETCH(bool, brokenFile);
        QFETCH(bool, done);
        TestRoot root;
        QVERIFY(writeDomains(root, fixtureDomains()));
        const QString broken = root.host(Home + QStringLiteral("/Library/Preferences/com.norquil.Broken.plist"));
        QFile file(broken);
        // In rows without a broken file the first operand is already true, so nothing is opened
        // and no file appears. Closing a QFile that was never opened does nothing.
        QVERIFY(!brokenFile || (file.open(QIODevice::WriteOnly) && file.write("bplist00 cut short") > 0));
        file.close();

        QStringList failures;
        if (domain.isEmpty()) {
            QCOMPARE(DeleteDefaultsKeyEverywhere(key, &failures), done);
            // Found where it could be read.
            QVERIFY(!readDomain(root, QStringLiteral("com.apple.TextEdit")).contains(key));
            QVERIFY(!readDomain(root, QStringLiteral("com.apple.DiskUtility")).contains(key));
        } else {
            // The starting text shows whether the deletion wrote to the failure string: a
            // successful one must leave it as it was.
            QString failure = QStringLiteral("untouched");
            QCOMPARE(DeleteDefaultsKey(domain, key, &failure), done);
            if (!done)
                failures << failure;
            else
                QCOMPARE(failure, QStringLiteral("untouched"));
        }
        QCOMPARE(failures.size(), done ? 0 : 1);
        if (!done) {
            QVERIFY2(failures.first().contains(QLatin1String("com.norquil.Broken")), qPrintable(failures.first()));
            QVERIFY2(failures.first().contains(key), qPrintable(failures.first()));
        }
        // The key in com.apple.finder is gone only in the first row, where both domain and key
        // match. Every other row must leave it, whether the deletion aimed at another key, at
        // another domain, or searched for something else.
        const QJsonObject finder = readDomain(root, QStringLiteral("com.apple.finder"));
        QCOMPARE(finder.contains(QStringLiteral("FXRecentFolders")),
                 domain != QLatin1String("com.apple.finder") || key != QLatin1String("FXRecentFolders"));
        QVERIFY(finder.contains(QStringLiteral("Keep")));
    }

    // A hostile value in the user's own TextEdit preferences quotes another user's file and a
    // system file the way a search names a domain: the search deletes the key from the user's
    // own domain only, whose file keeps its owner and mode; the other two keep every byte, their
    // owner and their mode. A plain value is the control.
    void searchChangesOnlyTheUsersOwnFiles_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("value naming other files") << otherspreferences::PlantedValue;
        QTest::newRow("plain value") << QStringLiteral("~/Documents");
    }

    void searchChangesOnlyTheUsersOwnFiles()
    {
        QFETCH(QString, value);
        TestRoot root;
        QVERIFY(writeDomains(root, fixtureDomains()));
        const QString key = QStringLiteral("NSNavLastRootDirectory");
        const QString own = root.host(Home + QStringLiteral("/Library/Preferences/com.apple.TextEdit.plist"));
        QString error;
        // Gives the user's file the searched key together with owner 501, group 20 and octal mode
        // 0640, so that a rewrite under the test's own owner or default mode is noticed at the
        // end.
        QVERIFY2(otherspreferences::setKey(own, key, value, 501, 20, 0640, &error), qPrintable(error));
        // Has to be set up before the deletion, since unchanged() compares the other files with
        // their state from before it.
        const otherspreferences::OthersFiles others(root, key);
        QVERIFY2(others.ok, qPrintable(others.error));
        root.clearCalls();

        QStringList failures;
        QVERIFY(DeleteDefaultsKeyEverywhere(key, &failures));
        QCOMPARE(failures, QStringList());
        // The complete list: one search and one deletion. The planted value is part of what the
        // search prints, so a name taken from it would appear here as a further deletion.
        QCOMPARE(root.calls(), (QStringList{QStringLiteral("defaults find ") + key, QStringLiteral("defaults delete com.apple.TextEdit ") + key}));
        QVERIFY(others.unchanged());
        const QJsonObject after = readDomain(root, QStringLiteral("com.apple.TextEdit"));
        QVERIFY(!after.contains(key));
        QCOMPARE(after.value(QStringLiteral("Keep")).toString(), QStringLiteral("stays"));
        const otherspreferences::FileState state = otherspreferences::fileState(own);
        QCOMPARE(state.uid, 501u);
        QCOMPARE(state.gid, 20u);
        QCOMPARE(state.mode, 0640u);
    }

    // A deletion changes only the console user's own preference files: a domain given as a path
    // anywhere else (another user's file, a system file, a way out of the user's folder) is
    // refused without a call, says so, and leaves every file as it was; a name, or the path of a
    // file in the user's own preferences, is deleted from, the file keeping its owner and mode.
    void onlyTheUsersOwnDomainsAreChanged_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("own");
        QTest::newRow("another user's file") << "/Users/bob/Library/Preferences/com.apple.Preview" << false;
        QTest::newRow("a system file") << "/Library/Preferences/com.example.system" << false;
        // Three steps up from /Users/alice/Library/Preferences lead to /Users, so this is bob's
        // file again. The text still begins with the user's own folder, so comparing the beginning
        // of the path would not be enough to refuse it.
        QTest::newRow("a way out of the user's folder")
            << "/Users/alice/Library/Preferences/../../../bob/Library/Preferences/com.apple.Preview" << false;
        // The same way out without a leading slash: it leaves the folder only once it is joined to
        // the preferences path.
        QTest::newRow("a name with a way out") << "../../../bob/Library/Preferences/com.apple.Preview" << false;
        QTest::newRow("the user's own, by name") << "com.apple.finder" << true;
        QTest::newRow("the user's own, by path") << "/Users/alice/Library/Preferences/com.apple.finder" << true;
    }

    void onlyTheUsersOwnDomainsAreChanged()
    {
        QFETCH(QString, domain);
        QFETCH(bool, own);
        TestRoot root;
        QVERIFY(writeDomains(root, fixtureDomains()));
        const QString key = QStringLiteral("FXRecentFolders");
        const QString finder = root.host(Home + QStringLiteral("/Library/Preferences/com.apple.finder.plist"));
        QString error;
        // Puts the key in com.apple.finder with a known owner and mode for all rows, so the
        // refused ones can show that the user's file was not changed either.
        QVERIFY2(otherspreferences::setKey(finder, key, QStringLiteral("~/Music"), 501, 20, 0600, &error), qPrintable(error));
        const otherspreferences::OthersFiles others(root, key);
        QVERIFY2(others.ok, qPrintable(others.error));
        root.clearCalls();

        QString failure;
        QCOMPARE(DeleteDefaultsKey(domain, key, &failure), own);
        QVERIFY(others.unchanged());
        // The key goes exactly when the domain is the user's own.
        QCOMPARE(readDomain(root, QStringLiteral("com.apple.finder")).contains(key), !own);
        const otherspreferences::FileState state = otherspreferences::fileState(finder);
        QCOMPARE(state.uid, 501u);
        QCOMPARE(state.mode, 0600u);
        if (own) {
            QVERIFY(failure.isEmpty());
            // The tool gets the domain just as the caller gave it; a path is not turned into a
            // name first.
            QCOMPARE(root.calls(), QStringList{QStringLiteral("defaults delete ") + domain + QLatin1Char(' ') + key});
        } else {
            QVERIFY2(failure.contains(key), qPrintable(failure));
            QCOMPARE(root.calls(), QStringList());
        }
    }

    // The user's ~/Library/Preferences is a link to the system's preferences: the search lists a
    // system domain through it, but its file keeps every byte, its owner and its mode, and the
    // deletion fails, naming the domain. The same domain in the user's own folder is the control:
    // its key goes.
    void linkedPreferencesFolderChangesNothingElsewhere_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("preferences folder a link to the system's") << true;
        QTest::newRow("the user's own folder") << false;
    }

    void linkedPreferencesFolderChangesNothingElsewhere()
    {
        QFETCH(bool, linked);
        TestRoot root;
        const QString key = QStringLiteral("NSNavLastRootDirectory");
        // Built first because the link made below leads to the system preferences that this object
        // sets up. writeDomains() is not used in this test: it would create a real folder where
        // the link has to go.
        const otherspreferences::OthersFiles others(root, key);
        QVERIFY2(others.ok, qPrintable(others.error));
        const QString folder = root.host(Home + QStringLiteral("/Library/Preferences"));
        QString error;
        if (linked) {
            // Creates only the parent folder, leaving the name Preferences free for the link.
            QVERIFY(QDir().mkpath(root.host(Home + QStringLiteral("/Library"))));
            // The link is resolved from the folder it lies in, /Users/alice/Library: three steps
            // up reach the top of the test root, and /Library/Preferences follows from there. An
            // absolute target would lead out of the test root to the real machine's preferences.
            QVERIFY(QFile::link(QStringLiteral("../../../Library/Preferences"), folder));
        } else {
            // The control uses the same domain name as the system file, so both rows expect the
            // same deletion call and differ only in whose file it reaches.
            QVERIFY2(otherspreferences::setKey(folder + QStringLiteral("/com.example.system.plist"), key, QStringLiteral("~/x"), 501, 20,
                                               0644, &error),
                     qPrintable(error));
        }
        QStringList failures;
        QCOMPARE(DeleteDefaultsKeyEverywhere(key, &failures), !linked);
        // The deletion is attempted in both rows, so in the linked one the file is spared at the
        // deletion itself and not because the search missed the domain.
        QVERIFY(root.calls().contains(QStringLiteral("defaults delete com.example.system ") + key));
        QVERIFY(others.unchanged());
        if (linked) {
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.first().contains(QLatin1String("com.example.system")), qPrintable(failures.first()));
            return;
        }
        QCOMPARE(failures, QStringList());
        QString readError;
        const QJsonObject after = PlistOracle::read(folder + QStringLiteral("/com.example.system.plist"), &readError);
        QVERIFY2(readError.isEmpty(), qPrintable(readError));
        QVERIFY(!after.contains(key));
        QCOMPARE(after.value(QStringLiteral("Keep")).toString(), QStringLiteral("stays"));
    }

    // The search's answer is captured at a fixed path: with a folder planted there, no answer can
    // be captured, so no key is deleted and the search says that it was not done, naming the key;
    // the folder is left as it is. With nothing planted (the control) the key goes from every
    // domain that holds it.
    void searchWithoutAnAnswerIsNotDone_data()
    {
        QTest::addColumn<bool>("planted");
        QTest::newRow("folder at the capture path") << true;
        QTest::newRow("nothing planted") << false;
    }

    void searchWithoutAnAnswerIsNotDone()
    {
        QFETCH(bool, planted);
        TestRoot root;
        QVERIFY(writeDomains(root, fixtureDomains()));
        const QString capture = root.host(QStringLiteral("/var/tmp/temp.txt"));
        // A folder at this path cannot be opened as a file for writing, so the search has nowhere
        // to put its answer. mkpath() also creates any parent that is missing.
        QVERIFY(!planted || QDir().mkpath(capture));
        const QString key = QStringLiteral("NSNavLastCurrentDirectory");
        QStringList failures;
        QCOMPARE(DeleteDefaultsKeyEverywhere(key, &failures), !planted);
        QCOMPARE(failures.size(), planted ? 1 : 0);
        if (planted)
            QVERIFY2(failures.first().contains(key) && failures.first().contains(QLatin1String("could not be read")),
                     qPrintable(failures.first()));
        // Both domains are known to hold the key, so its presence must follow "planted" exactly:
        // kept when the search got no answer, gone in the control.
        QCOMPARE(readDomain(root, QStringLiteral("com.apple.TextEdit")).contains(key), planted);
        QCOMPARE(readDomain(root, QStringLiteral("com.apple.DiskUtility")).contains(key), planted);
        // The planted folder is neither removed nor replaced, while in the control nothing is left
        // at the path.
        QCOMPARE(QFileInfo(capture).isDir(), planted);
    }

    // The search lists a domain whose key the deletion then does not reach: its file moved aside
    // between the two (another program at work, the deletion told that the domain does not
    // exist), or a domain whose name would read as an option and is never given to the tool.
    // The key is left, and the search says that it was not done, naming the key (and the domain
    // where it may). The same file left where it is is the control: its key goes.
    void listedDomainNotReachedIsNotDone_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("movedAside");
        QTest::addColumn<bool>("done");
        QTest::newRow("file moved aside after the search") << "com.apple.TextEdit" << true << false;
        // The file exists and holds the key, so the search lists it, but the name starts with a
        // dash and is dropped before any deletion. The search must still not count as done.
        QTest::newRow("a name that reads as an option") << "-rf" << false << false;
        QTest::newRow("left where it is") << "com.apple.TextEdit" << false << true;
    }

    void listedDomainNotReachedIsNotDone()
    {
        QFETCH(QString, domain);
        QFETCH(bool, movedAside);
        QFETCH(bool, done);
        TestRoot root;
        const QString key = QStringLiteral("NSNavLastRootDirectory");
        QVERIFY(writeDomains(root, QJsonObject{{domain, QJsonObject{{key, QStringLiteral("~/Documents")}, {QStringLiteral("Keep"), QStringLiteral("stays")}}}}));
        const QString file = root.host(Home + QStringLiteral("/Library/Preferences/") + domain + QStringLiteral(".plist"));
        const QString aside = file + QStringLiteral(".saved");
        // The deletion lets events through first: the move comes after the search, before it.
        OsIs106 = !movedAside;
        // Set only when the rename really happened after the search. The comparison further down
        // uses it to make sure the row tested what its name says.
        bool moved = false;
        QTimer move;
        move.setSingleShot(true);
        // A zero timer fires the next time events are processed, which is inside the deletion. It
        // fires once and checks the log for the search, so if it came too early nothing would be
        // moved and the test would fail. The timer is declared after everything the lambda refers
        // to, so it is destroyed first and cannot fire with dead references.
        connect(&move, &QTimer::timeout, this, [&] {
            moved = movedAside && root.calls().contains(QStringLiteral("defaults find ") + key) && QFile::rename(file, aside);
        });
        move.start(0);
        QStringList failures;
        QCOMPARE(DeleteDefaultsKeyEverywhere(key, &failures), done);
        QCOMPARE(moved, movedAside);
        QCOMPARE(failures.size(), done ? 0 : 1);
        if (!done) {
            QVERIFY2(failures.first().contains(key), qPrintable(failures.first()));
            // Only the moved file's failure has to name the domain; for the name that reads as an
            // option, the key is enough.
            QVERIFY2(!movedAside || failures.first().contains(domain), qPrintable(failures.first()));
        }
        QString error;
        // Reads the file where it lies now. The moved copy must still hold the key, which shows
        // that the deletion did not reach it under its new name.
        const QJsonObject after = PlistOracle::read(movedAside ? aside : file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(after.contains(key), !done);
        QCOMPARE(after.value(QStringLiteral("Keep")).toString(), QStringLiteral("stays"));
    }

    void deletionsLetEventsThroughBelow106()
    {
        TestRoot root;
        QVERIFY(writeDomains(root, fixtureDomains()));
        OsIs106 = false;
        int delivered = 0;
        // This test runs no event loop of its own, so the timer can fire only if the deletion
        // processes events. It is started before the call for that reason, and a count of one
        // proves that it was delivered in time.
        QTimer::singleShot(0, [&] { ++delivered; });
        DeleteDefaultsKey(QStringLiteral("com.apple.finder"), QStringLiteral("FXConnectToLastURL"));
        QCOMPARE(delivered, 1);
        QVERIFY(!readDomain(root, QStringLiteral("com.apple.finder")).contains(QStringLiteral("FXConnectToLastURL")));
    }
};

// Sets up a QCoreApplication, which the timers need, without requiring a display. The moc file has
// to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPreferenceKeys)
#include "tst_preferencekeys.moc"
