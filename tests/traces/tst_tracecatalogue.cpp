// The trace catalogue resolved on a fixture home, compared line by line with resolved-paths.golden
// (the home /Users/alice, the profile folder xyz.default, iCab version 4), and the numbering rules
// of the three page operations.

#include "TestRoot.h"

#include "app/ConsoleUser.h"
#include "traces/TraceCatalogue.h"
#include "traces/TraceDiscovery.h"
#include "traces/TraceResolver.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace traces;

namespace {

// A failing QVERIFY marks the test as failed but returns from this helper only, so the calling
// test carries on with an incomplete fixture.
void makeFolder(const TestRoot &root, const QString &macPath)
{
    QVERIFY(QDir().mkpath(root.host(macPath)));
}

// Creates the parent folders first, so callers can name a deep path directly. The one-byte default
// content keeps the file from being empty.
void makeFile(const TestRoot &root, const QString &macPath, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(root.host(macPath)).path());
    QFile file(root.host(macPath));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Renders an action step in the wording the golden table uses. The two wipe kinds hold a path
// relative to the home, so the home is put in front; the other kinds are printed as stored, and
// Delete is the one that also shows its second field.
QString stepLine(const ActionStep &step, const QString &home)
{
    switch (step.kind) {
    case StepKind::Progress:
        return QStringLiteral("progress ") + step.first;
    case StepKind::Everywhere:
        return QStringLiteral("everywhere ") + step.first;
    case StepKind::Delete:
        return QStringLiteral("delete ") + step.first + QStringLiteral(" | ") + step.second;
    case StepKind::WipeFolder:
        return QStringLiteral("wipefolder ") + home + step.first;
    case StepKind::WipeFile:
        return QStringLiteral("wipefile ") + home + step.first;
    }
    return QString();
}

// Walk and probe templates are printed from their own fields instead of being expanded. A walk
// shows its selector, for example "walk Chrome", and a probe shows its head and tail, both placed
// under the home.
QString templateLine(const PathTemplate &path, const ResolveContext &context)
{
    if (path.base == PathBase::Walk)
        return QStringLiteral("walk ") + path.head;
    if (path.base == PathBase::AimProbe)
        return QStringLiteral("probe ") + context.home + path.head + QStringLiteral(" | ") + context.home + path.tail;
    return ExpandTemplate(path, context).join(QLatin1Char('\n'));
}

} // namespace

class TestTraceCatalogue : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. The three variables are
    // global, so a version or user name left by one test would otherwise change the paths resolved
    // in the next.
    void init()
    {
        ICabVersion.clear();
        ConsoleUserName = QStringLiteral("alice");
        HomeBase = QStringLiteral("/Users/");
    }

    void catalogueMatchesGoldenTable()
    {
        TestRoot root;
        const QString home = QStringLiteral("/Users/alice");
        // Profiles: a file before the profile folder, which the lookups pass over.
        for (const char *profiles : {"/Library/Application Support/Firefox/Profiles", "/Library/Application Support/Flock/Profiles",
                                     "/Library/Application Support/Navigator/Profiles", "/Library/Caches/Flock/Profiles",
                                     "/Library/Caches/Navigator/Profiles"}) {
            // The same profile name is used under all five folders, so the resolved paths do not
            // depend on which lookup ran last.
            makeFile(root, home + QLatin1String(profiles) + QStringLiteral("/profiles.ini"));
            makeFolder(root, home + QLatin1String(profiles) + QStringLiteral("/xyz.default"));
        }
        makeFile(root, home + QStringLiteral("/Library/Application Support/Flock/Profiles/xyz.default/History"));
        // From here on each walk gets a single match, which keeps the result independent of the
        // order in which the file system lists entries.
        makeFile(root, home + QStringLiteral("/Library/Application Support/Google/Chrome/Default/Archived History"));
        makeFolder(root, home + QStringLiteral("/Library/Application Support/Skype/user1/chatsync/ab"));
        makeFolder(root, home + QStringLiteral("/Library/Application Support/amsn/user1/logs/2009"));
        makeFolder(root, home + QStringLiteral("/Library/Application Support/amsn/user1/displaypic/cache1"));
        makeFolder(root, home + QStringLiteral("/Library/Application Support/amsn/user1/webcam/rec1"));
        makeFolder(root, home + QStringLiteral("/Library/Application Support/amsn/user1/winks/w1"));
        makeFile(root, home + QStringLiteral("/Library/Preferences/Yahoo/com.yahoo.messenger3.Users.alice.plist"));
        makeFile(root, home + QStringLiteral("/Library/Preferences/iCab/iCab 4 Cookies"));
        makeFolder(root, QStringLiteral("/private/var/log"));
        // Checks that the fixture really yields version 4, because the agent context further down
        // passes "4" by hand and the page paths must agree with it.
        QCOMPARE(FindICabVersion(home), QStringLiteral("4"));

        QStringList actual;
        // Declared outside the loop and handed to every item, so a profile name found for one item
        // is still there for the next, as it would be on one page.
        QString profileFolder;
        // Lines are appended in catalogue order and compared by position, so moving a catalogue
        // row means moving its golden lines too.
        for (const TraceItem &item : Catalogue()) {
            const QString code = QString::number(item.code);
            const QStringList paths = ResolvePageItem(item.code, home, profileFolder);
            for (const QString &path : paths)
                actual << code + QLatin1Char('\t') + path;
            for (const ActionStep &step : item.actions)
                actual << code + QStringLiteral("\taction ") + stepLine(step, home);
            // An item with neither paths nor actions still gets a line, so an item that stops
            // resolving shows up in the comparison instead of vanishing.
            if (paths.isEmpty() && item.actions.isEmpty())
                actual << code + QStringLiteral("\t(none)");
            // The agent's own resolution, where it differs.
            const ResolveContext context{home, QStringLiteral("xyz.default"), QStringLiteral("4")};
            // Same adds no line. The other rules add lines starting with "agent ", directly after
            // the page lines of the same item.
            switch (item.agent) {
            case AgentRule::Same:
                break;
            case AgentRule::NoLookup:
                actual << QStringLiteral("agent ") + code + QStringLiteral("\tno lookup");
                break;
            case AgentRule::OwnPaths:
                for (const PathTemplate &path : item.agentPaths)
                    actual << QStringLiteral("agent ") + code + QLatin1Char('\t') + templateLine(path, context);
                // An item can have paths of its own and also skip the lookup; the marker then
                // follows its paths.
                if (item.agentSkipsLookup)
                    actual << QStringLiteral("agent ") + code + QStringLiteral("\tno lookup");
                break;
            case AgentRule::Actions:
                for (const ActionStep &step : item.agentActions)
                    actual << QStringLiteral("agent ") + code + QStringLiteral("\taction ") + stepLine(step, home);
                break;
            }
        }

        QFile golden(QStringLiteral(TRACES_TEST_DIR "/resolved-paths.golden"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QStringList expected;
        for (const QByteArray &line : golden.readAll().split('\n')) {
            if (!line.isEmpty() && !line.startsWith('#'))
                expected << QString::fromUtf8(line);
        }
        // Runs to the longer of the two lists. Past the end, value() gives an empty string, and no
        // expected line is empty, so one missing or extra line at the end is also a mismatch.
        for (int i = 0; i < qMax(actual.size(), expected.size()); ++i) {
            if (actual.value(i) != expected.value(i)) {
                // Prints the whole actual table before failing, unquoted so that tabs stay tabs
                // and it can be compared directly with the golden file.
                for (const QString &line : actual)
                    qInfo().noquote() << line;
                // QFAIL leaves the function, so only the first difference is reported. The two
                // texts go into one arg() call, which fills both places at once and leaves a
                // percent sign inside a path alone.
                QFAIL(qPrintable(QStringLiteral("line %1: got \"%2\", golden \"%3\"").arg(i + 1).arg(actual.value(i), expected.value(i))));
            }
        }
    }

    void pageOperationsKeepTheirNumbering_data()
    {
        QTest::addColumn<int>("operation"); // 0 browser, 1 system log, 2 messenger
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("paths");
        QTest::newRow("browser 0") << 0 << 0 << 0;
        // Codes 24, 30 and 44 lie inside the browser range yet give no path;
        // catalogueRowsAreComplete expects the same three numbers to be absent from the trees.
        QTest::newRow("browser 24") << 0 << 24 << 0;
        QTest::newRow("browser 30") << 0 << 30 << 0;
        QTest::newRow("browser 44") << 0 << 44 << 0;
        QTest::newRow("browser 63") << 0 << 63 << 0;
        QTest::newRow("browser -1") << 0 << -1 << 0;
        QTest::newRow("browser 3") << 0 << 3 << 1;
        QTest::newRow("system 0") << 1 << 0 << 0;
        QTest::newRow("system 32") << 1 << 32 << 0;
        // The log folder in this fixture is empty, so these counts come from generating the
        // rotated names, not from files found on disk. Two rotated logs give 2 x 12 = 24 paths.
        QTest::newRow("system 5 rotations") << 1 << 5 << 12;
        QTest::newRow("system 19 two rotated logs") << 1 << 19 << 24;
        QTest::newRow("system 27 numbered") << 1 << 27 << 11;
        QTest::newRow("messenger 0") << 2 << 0 << 0;
        QTest::newRow("messenger 22") << 2 << 22 << 0;
        QTest::newRow("messenger 1") << 2 << 1 << 1;
    }

    void pageOperationsKeepTheirNumbering()
    {
        QFETCH(int, operation);
        QFETCH(int, code);
        QFETCH(int, paths);
        TestRoot root;
        // A per-user item gives nothing when the home does not exist, so the home must be there
        // before the one-path rows are resolved.
        QDir().mkpath(root.host(QStringLiteral("/Users/alice")));
        QDir().mkpath(root.host(QStringLiteral("/private/var/log")));
        QString profile;
        const QString home = QStringLiteral("/Users/alice");
        const QStringList list = operation == 0 ? GetBrowserTraceFiles(code, home, profile)
            : operation == 1                    ? GetSystemTraceFiles(code, home, profile)
                                                : GetMessengerTraceFiles(code, home, profile);
        QCOMPARE(list.size(), paths);
    }

    void rootHomeAndMissingHome()
    {
        TestRoot root;
        QDir().mkpath(root.host(QStringLiteral("/private/var/root")));
        QString profile;
        // This home lies outside HomeBase and is still accepted. The cookie file is never created,
        // so the result also shows that a fixed path is returned without checking that the file
        // exists.
        QCOMPARE(GetBrowserTraceFiles(32, QStringLiteral("/private/var/root"), profile),
                 QStringList{QStringLiteral("/private/var/root/Library/Cookies/Cookies.plist")});
        // No such home: no per-user path at all; absolute items still resolve.
        QCOMPARE(GetBrowserTraceFiles(32, QStringLiteral("/Users/nobody"), profile), QStringList());
        QCOMPARE(GetBrowserTraceFiles(13, QStringLiteral("/Users/nobody"), profile).size(), 1);
        // Nobody at the console: per-user items give nothing.
        QCOMPARE(GetSystemTraceFiles(22, QString(), profile), QStringList());
        // An empty home suppresses per-user items only; the absolute kernel log path still comes
        // back.
        QCOMPARE(GetSystemTraceFiles(26, QString(), profile), QStringList{QStringLiteral("/private/var/log/kernel.log")});
    }

    void linkOnTheWayNeverLeadsOutOfHome()
    {
        TestRoot root;
        const QString home = QStringLiteral("/Users/alice");
        QDir().mkpath(root.host(home + QStringLiteral("/Library")));
        // This link leads to the root of the file system, while the next one leads to the folder
        // above the home, so both a distant and a nearby way out are covered.
        QVERIFY(QFile::link(QStringLiteral("/"), root.host(home + QStringLiteral("/Library/Caches"))));
        QVERIFY(QFile::link(root.host(QStringLiteral("/Users")), root.host(home + QStringLiteral("/Documents"))));
        QString profile;
        QCOMPARE(GetBrowserTraceFiles(34, home, profile), QStringList()); // ~/Library/Caches/com.apple.Safari/
        QCOMPARE(GetMessengerTraceFiles(12, home, profile), QStringList()); // ~/Documents/iChats/
        // The control case: Library itself is a real folder, so a linked Caches beside it must not
        // suppress other paths below Library.
        QCOMPARE(GetBrowserTraceFiles(33, home, profile),
                 QStringList{home + QStringLiteral("/Library/Safari/Downloads.plist")});
    }

    void catalogueRowsAreComplete()
    {
        // Every code 1 to 129 has its row, under a known parent, with its category's numbering.
        QCOMPARE(Catalogue().size(), 129);
        for (int code = 1; code <= 129; ++code) {
            const TraceItem *item = FindItem(code);
            // Returns on a null item before the lines below dereference it.
            QVERIFY(item);
            QCOMPARE(item->code, code);
            // The three codes without a place in the trees still need a catalogue row, or the size
            // check and FindItem above would fail.
            QCOMPARE(item->inTrees, code != 24 && code != 30 && code != 44);
            if (CategoryOf(code) == TraceCategory::SystemLog)
                QCOMPARE(item->parent, 0);
            else
                QVERIFY2(FindParent(item->parent), qPrintable(QString::number(code)));
            // Splitting a global code into category and page code and joining them again must give
            // the same number, or a page would act on another item's row.
            QCOMPARE(GlobalCode(CategoryOf(code), PageCode(code)), code);
        }
        QCOMPARE(Parents().size(), 31);
        QCOMPARE(FindParent(408)->text, QStringLiteral("VLC"));
        QCOMPARE(FindParent(408)->schedulerText, QStringLiteral("VideoLANClient"));
        // Messenger page code 6 being global code 99 puts the first messenger code at 94. A page
        // code past the end of its category gives 0, which is no item's code.
        QCOMPARE(GlobalCode(TraceCategory::Messenger, 6), 99);
        QCOMPARE(GlobalCode(TraceCategory::RecentFile, 16), 0);
    }
};

QTEST_GUILESS_MAIN(TestTraceCatalogue)
#include "tst_tracecatalogue.moc"
