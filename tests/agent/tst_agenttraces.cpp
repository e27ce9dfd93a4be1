// The scheduled traces wipe: the stored trace codes resolve over the catalogue to the console
// user's files, folders and preference keys; files are overwritten with the stored method and
// removed, folders emptied and removed, keys deleted in their domains; running applications are
// asked about first, and an unanswered question counts as No.

#include "AgentRun.h"
#include "OthersPreferences.h"

#include "agent/AgentGlobals.h"
#include "agent/GetInfo.h"
#include "agent/StopSignals.h"
#include "agent/WipingTask.h"
#include "engine/MediumLock.h"
#include "engine/PassObserver.h"
#include "engine/WipeClock.h"
#include "platform/PlistSettings.h"
#include "settings/ScheduleStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Write
{
    int pass;
    QByteArray first; // the first bytes of what was written
};
QList<Write> writes;

void record(int pass, uint64_t, const unsigned char *data, size_t length)
{
    writes.append({pass, QByteArray(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(length, 8)))});
}

bool makeFile(const QString &path, qsizetype size, char fill)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, fill)) == size;
}

QByteArray readAll(const QString &hostPath)
{
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool present(const QString &hostPath)
{
    struct stat st;
    return ::lstat(QFile::encodeName(hostPath).constData(), &st) == 0;
}

bool writePlist(const QString &hostPath, const QVariantMap &dictionary)
{
    QDir().mkpath(QFileInfo(hostPath).path());
    QFile f(hostPath);
    return f.open(QIODevice::WriteOnly) && f.write(platform::plistXmlDocument(dictionary)) > 0;
}

// The keys of a property-list file as python's plistlib reads them.
QStringList plistKeys(const QString &hostPath)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import plistlib,sys,json; print(json.dumps(sorted(plistlib.load(open(sys.argv[1],'rb')))))"),
             hostPath});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("<unreadable>")};
    QStringList keys;
    for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        keys << v.toString();
    return keys;
}

// A user's traces of several kinds, and a schedule that names them.
struct Traces
{
    explicit Traces(const TestRoot &root, const QJsonObject &machineExtra = {})
    {
        QJsonObject machine = TestRoot::defaultMachine();
        for (auto it = machineExtra.begin(); it != machineExtra.end(); ++it)
            machine[it.key()] = it.value();
        root.writeMachine(machine);
        const QString home = root.host("/Users/alice");
        ok = makeFile(home + "/Library/Cookies/Cookies.plist", 5000, 'C')                      // 32
            && makeFile(home + "/Library/Caches/com.apple.Safari/Cache.db", 6 << 20, 'D')      // 34
            && makeFile(home + "/Library/Caches/com.apple.Safari/.hidden", 100, 'H')
            && makeFile(home + "/Library/Caches/com.apple.Safari/sub/entry", 10, 'E')
            && makeFile(home + "/Library/Safari/Bookmarks.plist", 10, 'B')                      // 39, not scheduled
            && makeFile(root.host("/private/var/log/system.log"), 300, 'S')                     // 77
            && makeFile(root.host("/private/var/log/system.log.0.gz"), 30, 'Z')
            && writePlist(home + "/Library/Preferences/com.apple.finder.plist",                // 122
                          {{"FXRecentFolders", QStringList{"a"}}, {"recent-folders", 1}, {"KeepMe", true}})
            && writePlist(home + "/Library/Preferences/com.apple.TextEdit.plist",              // 115, everywhere
                          {{"NSNavLastCurrentDirectory", "~/Documents"}, {"Other", 1}})
            && writePlist(home + "/Library/Preferences/com.apple.Preview.plist",
                          {{"NSNavLastCurrentDirectory", "~/Desktop"}});
        std::unique_ptr<QSettings> store = openScheduleStore(QString::fromLatin1(TracesTaskName));
        if (!store) {
            ok = false;
            return;
        }
        for (int code : {0, 32, 34, 77, 115, 122, 206})
            store->setValue(QStringLiteral("BrowserInfo/%1").arg(code), QString::number(code));
        store->setValue(QStringLiteral("WipeAlgo"), 3);
        ok = ok && saveScheduleStore(*store);
    }

    bool ok = false;
};

// The swap that a hostile program makes while the run overwrites its first file: the home's
// Library is moved away and a link to a folder outside the machine takes its name.
QString swapHome;    // host path of the home
QString swapTarget;  // host path of the folder outside
bool swapped = false;

void swapLibrary(int, uint64_t, const unsigned char *, size_t)
{
    if (swapped)
        return;
    swapped = true;
    QDir().rename(swapHome + "/Library", swapHome + "/Library.moved");
    QFile::link(swapTarget, swapHome + "/Library");
}

// Every file below a folder with its content, links not followed.
QMap<QString, QByteArray> contents(const QString &hostFolder)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(hostFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        found.insert(it.filePath().mid(hostFolder.size()), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return found;
}

bool scheduleCodes(const QList<int> &codes)
{
    std::unique_ptr<QSettings> store = openScheduleStore(QString::fromLatin1(TracesTaskName));
    if (!store)
        return false;
    for (int code : codes)
        store->setValue(QStringLiteral("BrowserInfo/%1").arg(code), QString::number(code));
    store->setValue(QStringLiteral("WipeAlgo"), 0);
    return saveScheduleStore(*store);
}

// The agent's clock, frozen at a moment of the test's choice.
int64_t frozenSeconds = 0;
int64_t frozenClock()
{
    return frozenSeconds;
}

QStringList wipedPaths()
{
    return {"/Users/alice/Library/Cookies/Cookies.plist", "/Users/alice/Library/Caches/com.apple.Safari",
            "/private/var/log/system.log", "/private/var/log/system.log.0.gz"};
}

} // namespace

class TestAgentTraces : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        writes.clear();
        agent::StopRequested = false;
        agent::SelectedAlgorithm = 0;
        agent::FreeSpaceTaskRun = agent::TracesTaskRun = false;
        agent::GetInfo::questionTimeoutMs = 300000;
        wipehooks::setPassObserver(record);
    }

    void cleanup()
    {
        wipehooks::setPassObserver(nullptr);
        agent::StopRequested = false;
    }

    // The run inside this process, so that every write is seen: the stored method's three passes
    // over each file, hidden ones included; folders emptied and removed; keys deleted.
    void wipesTheScheduledTraces()
    {
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        agent::GetInfo info;
        int status = -1;
        info.quit = [&status](int code) { status = code; };
        info.RunScheduledTask(QString::fromLatin1(TracesTaskName));
        QTRY_COMPARE_WITH_TIMEOUT(status, 0, 10000);

        for (const QString &path : wipedPaths())
            QVERIFY2(!present(root.host(path)), qPrintable(path));
        QVERIFY(present(root.host("/Users/alice/Library/Safari/Bookmarks.plist")));
        // Four files (Cookies, Cache.db in two chunks, .hidden, entry, two logs): DoD's 00 01 F6.
        QStringList seen;
        for (const Write &w : std::as_const(writes))
            seen << QString::number(w.pass) + ":" + w.first.toHex().left(2);
        QCOMPARE(seen.count("0:00"), 7);
        QCOMPARE(seen.count("1:01"), 7);
        QCOMPARE(seen.count("2:f6"), 7);
        QCOMPARE(writes.size(), 21);

        QCOMPARE(plistKeys(root.host("/Users/alice/Library/Preferences/com.apple.finder.plist")), QStringList{"KeepMe"});
        QCOMPARE(plistKeys(root.host("/Users/alice/Library/Preferences/com.apple.TextEdit.plist")), QStringList{"Other"});
        QCOMPARE(plistKeys(root.host("/Users/alice/Library/Preferences/com.apple.Preview.plist")), QStringList{});
        const QStringList calls = root.calls();
        QVERIFY(calls.contains("defaults find NSNavLastCurrentDirectory"));
        QVERIFY(calls.contains("defaults delete com.apple.finder FXRecentFolders"));
        QVERIFY(calls.contains("defaults delete com.apple.finder recent-folders"));

        std::unique_ptr<QSettings> store = openScheduleStore(QString::fromLatin1(TracesTaskName));
        QVERIFY(store);
        QCOMPARE(store->value("Status").toBool(), true);
    }

    // While the run overwrites the cookie file, ~/Library is swapped for a link to a folder
    // outside the machine that has the same layout: nothing outside is written or removed, and
    // the run does not report the traces as wiped.
    void swapDuringRun()
    {
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        QVERIFY(makeFile(outside.path() + "/Caches/com.apple.Safari/Cache.db", 4000, 'O'));
        QVERIFY(makeFile(outside.path() + "/Cookies/Cookies.plist", 100, 'P'));
        QVERIFY(makeFile(outside.path() + "/Logs/app.log", 100, 'L'));
        const QMap<QString, QByteArray> before = contents(outside.path());
        swapHome = root.host("/Users/alice");
        swapTarget = outside.path();
        swapped = false;
        wipehooks::setPassObserver(swapLibrary);

        agent::GetInfo info;
        int status = -1;
        info.quit = [&status](int code) { status = code; };
        info.RunScheduledTask(QString::fromLatin1(TracesTaskName));
        QTRY_VERIFY_WITH_TIMEOUT(status != -1, 10000);
        QVERIFY(swapped);
        QCOMPARE(contents(outside.path()), before);
        QVERIFY(status != 0);
        // The file that was being written when the swap came is the user's and is gone.
        QVERIFY(!present(root.host("/Users/alice/Library.moved/Cookies/Cookies.plist")));
    }

    // The recent-file actions (Recent Servers, Preview's files) with ~/Library a link to another
    // user's Library: nothing of the other user's changes.
    void actionsDoNotFollowLibraryLink()
    {
        TestRoot root;
        root.writeMachine(TestRoot::defaultMachine());
        const QString bob = root.host("/Users/bob/Library");
        QVERIFY(makeFile(bob + "/Recent Servers/office.afpurl", 100, 'S'));
        QVERIFY(makeFile(bob + "/Preferences/com.apple.Preview.plist", 100, 'P'));
        QVERIFY(makeFile(bob + "/Preferences/com.apple.Preview.bookmarks.plist", 100, 'B'));
        QVERIFY(QDir().mkpath(root.host("/Users/alice")));
        QVERIFY(QFile::link("../bob/Library", root.host("/Users/alice/Library")));
        QVERIFY(scheduleCodes({118, 129}));
        const QMap<QString, QByteArray> before = contents(root.host("/Users/bob"));

        agent::GetInfo info;
        int status = -1;
        info.quit = [&status](int code) { status = code; };
        info.RunScheduledTask(QString::fromLatin1(TracesTaskName));
        QTRY_VERIFY_WITH_TIMEOUT(status != -1, 10000);
        QCOMPARE(contents(root.host("/Users/bob")), before);
        QVERIFY(writes.isEmpty());
    }

    // A folder of the list: visible and hidden files and a file whose name is not UTF-8 are all
    // overwritten, sub-folders (hidden too) emptied and removed, a link to another folder removed
    // with the other folder intact; then the folder itself goes.
    void wipeListWalksFolders()
    {
        TestRoot root;
        const QString top = root.host("/Users/alice/Library/Logs/Chat");
        QVERIFY(makeFile(top + "/visible.log", 10, 'v'));
        QVERIFY(makeFile(top + "/.hidden", 10, 'h'));
        QVERIFY(makeFile(top + "/.sub/deep/inner.txt", 10, 'i'));
        QVERIFY(makeFile(root.host("/Users/alice/Other/keep.txt"), 10, 'k'));
        QVERIFY(QFile::link(root.host("/Users/alice/Other"), top + "/link"));
        {
            const QByteArray raw = QFile::encodeName(top) + "/caf\xe9.txt";
            FILE *f = std::fopen(raw.constData(), "w");
            QVERIFY(f);
            std::fputs("latin1", f);
            std::fclose(f);
        }
        agent::WipingTask task;
        QSignalSpy ended(&task, &agent::WipingTask::endProcess);
        task.WipeList({QString(), "/Users/alice/Library/Logs/Chat", "/Users/alice/Library/Logs/missing.log"});
        QCOMPARE(ended.size(), 1);
        QVERIFY(agent::StopRequested);
        QCOMPARE(task.failures(), 0);
        QVERIFY(!present(top));
        QVERIFY(present(root.host("/Users/alice/Other/keep.txt")));
        QCOMPARE(writes.size(), 4);   // visible, hidden, inner and the Latin-1 name, one pass each

        // Once the run has ended, a later list touches nothing and still ends.
        QVERIFY(makeFile(top + "/again.log", 10, 'a'));
        task.WipeList({"/Users/alice/Library/Logs/Chat"});
        QCOMPARE(ended.size(), 2);
        QVERIFY(present(top + "/again.log"));
    }

    // Safari (206) is running: the user is asked first. No, or no answer at all, wipes nothing
    // and still ends the agent; Yes wipes.
    void runningApplicationQuestion_data()
    {
        QTest::addColumn<int>("answer");   // the button pressed; 0: nobody answers
        QTest::addColumn<int>("status");
        QTest::addRow("yes") << int(QMessageBox::Yes) << int(agent::GetInfo::Completed);
        QTest::addRow("no") << int(QMessageBox::No) << int(agent::GetInfo::Cancelled);
        QTest::addRow("nobody there") << 0 << int(agent::GetInfo::Cancelled);
    }

    void runningApplicationQuestion()
    {
        QFETCH(int, answer);
        QFETCH(int, status);
        TestRoot root;
        const QJsonObject processes{{"processes", QJsonArray{
            QJsonObject{{"pid", 211}, {"command", "/Applications/Safari.app/Contents/MacOS/Safari -psn_0_61455"},
                        {"tty", "??"}, {"time", "0:00.41"}}}}};
        Traces traces(root, processes);
        QVERIFY(traces.ok);
        if (answer == 0)
            agent::GetInfo::questionTimeoutMs = 200;
        QString question;
        if (answer != 0) {
            QTimer::singleShot(0, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                QTRY_VERIFY(box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
                question = box->text();
                box->button(QMessageBox::StandardButton(answer))->click();
            });
        }
        agent::GetInfo info;
        int ended = -1;
        info.quit = [&ended](int code) { ended = code; };
        info.RunScheduledTask(QString::fromLatin1(TracesTaskName));
        QTRY_COMPARE_WITH_TIMEOUT(ended, status, 10000);
        if (answer != 0)
            QCOMPARE(question, QStringLiteral("Norquil wipe has been scheduled to erase selected traces. "
                                              "Close all open instances.( Safari )and click yes to continue."));
        const bool wiped = status == agent::GetInfo::Completed;
        for (const QString &path : wipedPaths())
            QCOMPARE(present(root.host(path)), !wiped);
        QCOMPARE(plistKeys(root.host("/Users/alice/Library/Preferences/com.apple.finder.plist")).size(), wiped ? 1 : 3);
    }

    // The agent program itself, as launchd starts it: the traces are gone, the keys deleted, and
    // it exits about 600 ms after the wipe's end.
    void agentProgram()
    {
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(TracesTaskName));
        QVERIFY2(r.finished, qPrintable(r.log.join('\n')));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(root.calls().contains(QStringLiteral("launchctl start com.norquil.ScheduledWebBrowserAndSystemLogsWiping")));
        for (const QString &path : wipedPaths())
            QVERIFY2(!present(root.host(path)), qPrintable(path));
        QCOMPARE(plistKeys(root.host("/Users/alice/Library/Preferences/com.apple.finder.plist")), QStringList{"KeepMe"});
        const QDateTime end = agentrun::timeOf(r.log, QStringLiteral("Traces wiped."));
        const QDateTime exit = agentrun::timeOf(r.log, QStringLiteral("Exit status 0"));
        QVERIFY2(end.isValid() && exit.isValid(), qPrintable(r.log.join('\n')));
        QVERIFY(end.msecsTo(exit) >= 600 && end.msecsTo(exit) < 5000);
    }

    // A `defaults` call that fails may leave keys behind: a domain file in the user's preferences
    // that the search cannot read (a NUL inside a key, or broken bytes) makes the run incomplete,
    // exit status 1 with the domain named in the log and never "Traces wiped."; the key is
    // deleted all the same from the domains the search could read. The same file with a key
    // without a NUL is the control: the run succeeds.
    void failedDefaultsCallMakesRunIncomplete_data()
    {
        QTest::addColumn<QByteArray>("planted");
        QTest::addColumn<bool>("readable");
        const auto corpus = [](const char *name) {
            QFile f(QStringLiteral(NORQUIL_FIXTURES_DIR "/plist-corpus/") + QLatin1String(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTest::newRow("UTF-16 key with a NUL") << corpus("nul-key-utf16.bin") << false;
        QTest::newRow("broken file") << QByteArray("bplist00 cut short") << false;
        QTest::newRow("UTF-16 key without a NUL") << corpus("key-utf16.bin") << true;
    }

    void failedDefaultsCallMakesRunIncomplete()
    {
        QFETCH(QByteArray, planted);
        QFETCH(bool, readable);
        QVERIFY(!planted.isEmpty());
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        const QString preferences = root.host("/Users/alice/Library/Preferences");
        QFile poison(preferences + "/com.norquil.Planted.plist");
        QVERIFY(poison.open(QIODevice::WriteOnly) && poison.write(planted) == planted.size());
        poison.close();

        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(TracesTaskName));
        QVERIFY2(r.finished, qPrintable(r.log.join('\n')));
        QCOMPARE(r.exitCode, readable ? 0 : 1);
        QCOMPARE(agentrun::logHas(r.log, QStringLiteral("Traces wiped.")), readable);
        QCOMPARE(agentrun::logHas(r.log, QStringLiteral("com.norquil.Planted")), !readable);
        QVERIFY2(readable || agentrun::logHas(r.log, QStringLiteral("NSNavLastCurrentDirectory")), qPrintable(r.log.join('\n')));
        QCOMPARE(plistKeys(preferences + "/com.apple.TextEdit.plist"), QStringList{"Other"});
        QCOMPARE(plistKeys(preferences + "/com.apple.Preview.plist"), QStringList{});
        QCOMPARE(plistKeys(preferences + "/com.apple.finder.plist"), QStringList{"KeepMe"});
        QFile left(poison.fileName());
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), planted);
    }

    // A hostile value in alice's own TextEdit preferences quotes bob's file and a system file the
    // way a search names a domain: the scheduled run deletes the key from alice's domains only
    // (her file keeps its owner and mode), bob's file and the system file keep every byte, their
    // owner and their mode, and the run is a success. A plain value is the control.
    void plantedValueChangesOnlyTheUsersFiles_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("value naming other files") << otherspreferences::PlantedValue;
        QTest::newRow("plain value") << QStringLiteral("~/Documents");
    }

    void plantedValueChangesOnlyTheUsersFiles()
    {
        QFETCH(QString, value);
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        const QString key = QStringLiteral("NSNavLastCurrentDirectory");
        const QString preferences = root.host("/Users/alice/Library/Preferences");
        QString error;
        QVERIFY2(otherspreferences::setKey(preferences + "/com.apple.TextEdit.plist", key, value, 501, 20, 0600, &error),
                 qPrintable(error));
        const otherspreferences::OthersFiles others(root, key);
        QVERIFY2(others.ok, qPrintable(others.error));

        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(TracesTaskName));
        QVERIFY2(r.finished, qPrintable(r.log.join('\n')));
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(agentrun::logHas(r.log, QStringLiteral("Traces wiped.")), qPrintable(r.log.join('\n')));
        QVERIFY(others.unchanged());
        QCOMPARE(plistKeys(preferences + "/com.apple.TextEdit.plist"), QStringList{"Other"});
        QCOMPARE(plistKeys(preferences + "/com.apple.Preview.plist"), QStringList{});
        const otherspreferences::FileState state = otherspreferences::fileState(preferences + "/com.apple.TextEdit.plist");
        QCOMPARE(state.uid, 501u);
        QCOMPARE(state.gid, 20u);
        QCOMPARE(state.mode, 0600u);
    }

    // The search's answer is captured at a fixed path: with a folder planted there, no answer can
    // be captured, the key stays in alice's domains, and the run is incomplete: exit status 1, a
    // log line that says why, never "Traces wiped."; the keys of named domains go all the same.
    // Nothing planted is the control: the run wipes.
    void uncapturedSearchMakesRunIncomplete_data()
    {
        QTest::addColumn<bool>("planted");
        QTest::newRow("folder at the capture path") << true;
        QTest::newRow("nothing planted") << false;
    }

    void uncapturedSearchMakesRunIncomplete()
    {
        QFETCH(bool, planted);
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        const QString capture = root.host("/Applications/temp.txt");
        QVERIFY(!planted || QDir().mkpath(capture));

        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(TracesTaskName));
        QVERIFY2(r.finished, qPrintable(r.log.join('\n')));
        QCOMPARE(r.exitCode, planted ? 1 : 0);
        QCOMPARE(agentrun::logHas(r.log, QStringLiteral("Traces wiped.")), !planted);
        QCOMPARE(agentrun::logHas(r.log, QStringLiteral("the answer of the defaults tool could not be read")), planted);
        const QString preferences = root.host("/Users/alice/Library/Preferences");
        QCOMPARE(plistKeys(preferences + "/com.apple.TextEdit.plist"),
                 (planted ? QStringList{"NSNavLastCurrentDirectory", "Other"} : QStringList{"Other"}));
        QCOMPARE(plistKeys(preferences + "/com.apple.Preview.plist"), planted ? QStringList{"NSNavLastCurrentDirectory"} : QStringList{});
        QCOMPARE(plistKeys(preferences + "/com.apple.finder.plist"), QStringList{"KeepMe"});
        for (const QString &path : wipedPaths())
            QVERIFY2(!present(root.host(path)), qPrintable(path));
        QCOMPARE(QFileInfo(capture).isDir(), planted);
    }

    // Another program moves alice's TextEdit preferences aside right after each search, before
    // the deletions: the search listed the domain, the deletion is told that it does not exist,
    // and the key is left in the moved file. The run is incomplete: exit status 1, the domain
    // named in the log, never "Traces wiped.". The same tools without the move are the control.
    void listedDomainNotReachedMakesRunIncomplete_data()
    {
        QTest::addColumn<bool>("movedAside");
        QTest::newRow("moved aside after the search") << true;
        QTest::newRow("left where it is") << false;
    }

    void listedDomainNotReachedMakesRunIncomplete()
    {
        QFETCH(bool, movedAside);
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        const QString preferences = root.host("/Users/alice/Library/Preferences");
        const QString file = preferences + "/com.apple.TextEdit.plist";
        const QString aside = preferences + "/com.apple.TextEdit.saved";
        // The build's tools, with the move after `defaults find` where the row asks for it.
        const QString tools = root.host("/.macsim/after-find");
        QFile script(tools);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n\"" + qgetenv("NORQUIL_MACSIM") + "\" \"$@\"\nstatus=$?\n"
                     "if [ \"$1\" = defaults ] && [ \"$2\" = find ] && [ \"$3\" = NSNavLastCurrentDirectory ] && [ " + QByteArray(movedAside ? "1" : "0") + " = 1 ]; then\n"
                     "  mv \"" + QFile::encodeName(file) + "\" \"" + QFile::encodeName(aside) + "\" 2>/dev/null\nfi\nexit $status\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(TracesTaskName), 240000, tools);
        QVERIFY2(r.finished, qPrintable(r.log.join('\n')));
        QCOMPARE(r.exitCode, movedAside ? 1 : 0);
        QCOMPARE(agentrun::logHas(r.log, QStringLiteral("Traces wiped.")), !movedAside);
        QCOMPARE(agentrun::logHas(r.log, QStringLiteral("com.apple.TextEdit")), movedAside);
        QCOMPARE(QFileInfo::exists(aside), movedAside);
        QCOMPARE(plistKeys(movedAside ? aside : file),
                 (movedAside ? QStringList{"NSNavLastCurrentDirectory", "Other"} : QStringList{"Other"}));
        QCOMPARE(plistKeys(preferences + "/com.apple.Preview.plist"), QStringList{});
        QCOMPARE(plistKeys(preferences + "/com.apple.finder.plist"), QStringList{"KeepMe"});
    }

    // A home that is gone: nothing is written, not even the run's Status, and the agent ends.
    void missingHomeIsRefused()
    {
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        QJsonObject machine = TestRoot::defaultMachine();
        machine["consoleUser"] = QStringLiteral("bob");
        root.writeMachine(machine);
        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(TracesTaskName));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(agentrun::logHas(r.log, QStringLiteral("home is missing")));
        QVERIFY(present(root.host("/Users/alice/Library/Cookies/Cookies.plist")));
        std::unique_ptr<QSettings> store = openScheduleStore(QString::fromLatin1(TracesTaskName));
        QVERIFY(store && !store->contains("Status"));
    }

    // One run of the task at a time: while another run holds the task, a second one is refused
    // at once and touches nothing.
    void secondRunOfTheTaskIsRefused()
    {
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        QString why;
        const std::unique_ptr<MediumLock> running = MediumLock::takeTask(QString::fromLatin1(TracesTaskName), &why);
        QVERIFY2(running, qPrintable(why));
        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(TracesTaskName));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(agentrun::logHas(r.log, QStringLiteral("Another run of this task is going on")), qPrintable(r.log.join('\n')));
        for (const QString &path : wipedPaths())
            QVERIFY2(present(root.host(path)), qPrintable(path));
        std::unique_ptr<QSettings> store = openScheduleStore(QString::fromLatin1(TracesTaskName));
        QVERIFY(store && !store->contains("Status"));
    }
    // The agent's log of a scheduled run gives counts and reasons, never names: a profile folder
    // whose name holds a line feed and a text like a log line, with a file in it that is not
    // overwritten (another hard link to it) and one that is. The log has no name from the walk
    // and each of its lines is a line of the agent's; the file that could not be wiped is
    // counted with its reason, and the other file is wiped.
    void logNamesNoFile()
    {
        TestRoot root;
        root.writeMachine(TestRoot::defaultMachine());
        const QString profile = root.host("/Users/alice/Library/Application Support/Firefox/Profiles/ab12\n"
                                          "NorquilWipeAgent: FAKE LINE: x.default");
        QVERIFY(makeFile(profile + "/cookies.txt", 100, 'c'));
        const QString kept = root.host("/Users/alice/Documents/kept.sqlite");
        QVERIFY(makeFile(kept, 100, 'k'));
        QCOMPARE(::link(QFile::encodeName(kept).constData(), QFile::encodeName(profile + "/cookies.sqlite").constData()), 0);
        QVERIFY(scheduleCodes({7, 202}));

        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(TracesTaskName));
        const QString log = r.log.join('\n');
        QVERIFY2(r.finished, qPrintable(log));
        QCOMPARE(r.exitCode, int(agent::GetInfo::Failed));
        const QRegularExpression agentLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\S* NorquilWipeAgent: "));
        for (const QString &line : r.log)
            QVERIFY2(agentLine.match(line).hasMatch(), qPrintable(line));
        for (const char *name : {"FAKE LINE", "x.default", "ab12", "cookies", "Profiles", "/Users"})
            QVERIFY2(!log.contains(QLatin1String(name)), qPrintable(log));
        QVERIFY2(agentrun::logHas(r.log, QStringLiteral("A file was not wiped: 1 entries not wiped: "
                                                        "Not overwritten: the file has other hard links; this name was removed")),
                 qPrintable(log));
        QVERIFY2(agentrun::logHas(r.log, QStringLiteral("Traces wiped; 1 could not be wiped.")), qPrintable(log));
        QVERIFY(!present(profile + "/cookies.txt"));
        QVERIFY(!present(profile + "/cookies.sqlite"));
        QCOMPARE(readAll(kept), QByteArray(100, 'k'));
    }

    // A task scheduled once (its store holds a full date) runs on that date only: started on
    // another day, of the same weekday, or a year later, it ends refused and writes nothing, not
    // even the run's Status. The other schedules run whenever launchd starts them.
    void onceScheduleRunsOnItsDateOnly_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("status");
        const QVariant once = QStringLiteral("Friday, December 18, 2026");
        const QDate friday(2026, 12, 18);
        QTest::addRow("once, on its date") << once << friday << int(agent::GetInfo::Completed);
        QTest::addRow("once, the next Friday") << once << QDate(2026, 12, 25) << int(agent::GetInfo::Refused);
        QTest::addRow("once, a year later") << once << QDate(2027, 12, 18) << int(agent::GetInfo::Refused);
        QTest::addRow("once, the day before") << once << QDate(2026, 12, 17) << int(agent::GetInfo::Refused);
        QTest::addRow("every Friday") << QVariant(QStringLiteral("Every Friday")) << QDate(2026, 12, 25) << int(agent::GetInfo::Completed);
        QTest::addRow("every day") << QVariant(QStringLiteral("Everyday")) << QDate(2026, 12, 25) << int(agent::GetInfo::Completed);
        QTest::addRow("every start-up") << QVariant(QStringLiteral("Every Reboot")) << QDate(2026, 12, 25) << int(agent::GetInfo::Completed);
        // A once date that does not parse names no day: the run is refused on every date,
        // the one the text seems to name too.
        const auto unreadable = [&](const char *tag, const QVariant &text, const QDate &today) {
            QTest::addRow("%s, %s", tag, qPrintable(today.toString(Qt::ISODate))) << text << today << int(agent::GetInfo::Refused);
        };
        for (const QDate &today : {friday, QDate(2026, 12, 17), QDate(2027, 3, 3)}) {
            unreadable("wrong weekday", QStringLiteral("Thursday, December 18, 2026"), today);
            unreadable("trailing blank", QStringLiteral("Friday, December 18, 2026 "), today);
            unreadable("leading blank", QStringLiteral(" Friday, December 18, 2026"), today);
            unreadable("February 31", QStringLiteral("Wednesday, February 31, 2027"), today);
            unreadable("no date at all", QStringLiteral("soon"), today);
            unreadable("a number, not a text", QVariant(20261218), today);
        }
    }

    void onceScheduleRunsOnItsDateOnly()
    {
        QFETCH(QVariant, stored);
        QFETCH(QDate, today);
        QFETCH(int, status);
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        {
            std::unique_ptr<QSettings> store = openScheduleStore(QString::fromLatin1(TracesTaskName));
            QVERIFY(store);
            store->setValue(QStringLiteral("ScheduleInfo/Date"), stored);
            store->setValue(QStringLiteral("ScheduleInfo/Time"), QStringLiteral("14:30 pm"));
            QVERIFY(saveScheduleStore(*store));
        }
        const QByteArray storeBefore = readAll(scheduleStoreFile(QString::fromLatin1(TracesTaskName)));
        frozenSeconds = QDateTime(today, QTime(14, 30)).toSecsSinceEpoch();
        wipeclock::setSource(frozenClock);
        root.clearCalls();
        agent::GetInfo info;
        int ended = -1;
        info.quit = [&ended](int code) { ended = code; };
        info.RunScheduledTask(QString::fromLatin1(TracesTaskName));
        const bool finished = QTest::qWaitFor([&] { return ended != -1; }, 10000);
        wipeclock::setSource(nullptr);
        QVERIFY(finished);
        QCOMPARE(ended, status);
        const bool wiped = status == agent::GetInfo::Completed;
        for (const QString &path : wipedPaths())
            QCOMPARE(present(root.host(path)), !wiped);
        QCOMPARE(plistKeys(root.host("/Users/alice/Library/Preferences/com.apple.finder.plist")).size(), wiped ? 1 : 3);
        if (wiped)
            return;
        QVERIFY(writes.isEmpty());
        QCOMPARE(readAll(scheduleStoreFile(QString::fromLatin1(TracesTaskName))), storeBefore);
        QVERIFY(root.calls().filter(QStringLiteral("defaults")).isEmpty());
    }
    // The log says what became of a file that the run could not wipe, by count and reason, never
    // by name. The cache file is made shorter by another process during its first pass: it is
    // kept, the log says why, and the run is incomplete (exit 1). A stop signal comes while it is
    // overwritten: the file is emptied and removed as a stop asks, and the log says that it was
    // stopped before every pass was written and removed, never that it was kept or wiped (exit
    // 3). Left alone, the same run wipes everything. The stop comes last: a process keeps the
    // first stop signal it received.
    void fileCutShortIsLogged_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::addRow("left alone") << "" << int(agent::GetInfo::Completed) << "Traces wiped.";
        QTest::addRow("made shorter") << "truncate" << int(agent::GetInfo::Failed)
                                      << "1 item(s) of a folder were not wiped: Not wiped: the file was made shorter while "
                                         "it was overwritten, and the bytes it gave up could not be overwritten; it was kept.";
        QTest::addRow("stop signal") << "SIGTERM" << int(agent::GetInfo::Cancelled)
                                     << " item(s) of a folder were not wiped: Stopped before every pass was written; the "
                                        "file was removed.";
    }

    void fileCutShortIsLogged()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, status);
        QFETCH(QString, line);
        TestRoot root;
        Traces traces(root);
        QVERIFY(traces.ok);
        const QString cache = root.host("/Users/alice/Library/Caches/com.apple.Safari/Cache.db");
        static QByteArray cacheFile;
        static QString action;
        static bool done;
        cacheFile = QFile::encodeName(cache);
        action = meanwhile;
        done = false;
        // After the first chunk of the cache file's first pass (the only file of a full chunk).
        wipehooks::setPassObserver([](int pass, uint64_t offset, const unsigned char *data, size_t length) {
            record(pass, offset, data, length);
            if (done || pass != 0 || length != size_t(4 << 20))
                return;
            done = true;
            if (action == QLatin1String("truncate"))
                QCOMPARE(::truncate(cacheFile.constData(), 0), 0);
            else if (action == QLatin1String("SIGTERM"))
                ::raise(SIGTERM);
        });
        agent::StopSignals stops;
        // The agent's log (its standard error) goes to a file of the root while the run lasts.
        const QString logFile = root.host("/var/tmp/agent.log");
        QVERIFY(QDir().mkpath(QFileInfo(logFile).path()));
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int logFd = ::open(QFile::encodeName(logFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(saved >= 0 && logFd >= 0);
        ::dup2(logFd, STDERR_FILENO);
        ::close(logFd);
        agent::GetInfo info;
        int ended = -1;
        info.quit = [&ended](int code) { ended = code; };
        info.RunScheduledTask(QString::fromLatin1(TracesTaskName));
        const bool finished = QTest::qWaitFor([&] { return ended != -1; }, 10000);
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        wipehooks::setPassObserver(record);
        const QStringList log = QString::fromUtf8(readAll(logFile)).split(QLatin1Char('\n'));
        QVERIFY(finished);
        QCOMPARE(ended, status);
        QVERIFY(done || meanwhile.isEmpty());
        QVERIFY2(agentrun::logHas(log, line), qPrintable(log.join('\n')));
        QCOMPARE(present(cache), meanwhile == QLatin1String("truncate"));
        if (meanwhile == QLatin1String("SIGTERM")) {
            QVERIFY2(!agentrun::logHas(log, QStringLiteral("kept")) && !agentrun::logHas(log, QStringLiteral("Traces wiped")),
                     qPrintable(log.join('\n')));
        }
        // Counts and reasons only: no name of the user's files.
        QVERIFY2(!agentrun::logHas(log, QStringLiteral("Cache.db")), qPrintable(log.join('\n')));
    }
};

QTEST_MAIN(TestAgentTraces)
#include "tst_agenttraces.moc"
