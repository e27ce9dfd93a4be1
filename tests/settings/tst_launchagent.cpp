// Launch-agent files as launchd reads them: every variant read back by python3's plistlib and
// loaded by the simulated launchd, refusals of files launchd would refuse, `launchctl start`
// running the job's program, and the agent's authorization only for a file nobody else can swap.
#include "platform/Machine.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "settings/AgentSetuid.h"
#include "settings/LaunchAgentFiles.h"
#include "settings/ScheduleStore.h"

#include "FileHelpers.h"
#include "PlistOracle.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using platform::runTool;

namespace {

const QString Launchctl = QStringLiteral("/bin/launchctl");

// Collects the labels in the order launchdJobs() gives them. With no job loaded the result is an
// empty array, which the tests compare against to show that a refused load or an unload left
// nothing behind.
QJsonArray jobLabels()
{
    QJsonArray labels;
    for (const QJsonValue &job : platform::Machine::launchdJobs())
        labels.append(job.toObject().value(QLatin1String("label")));
    return labels;
}

// Sets both selection globals together, so exactly one is true afterwards. Whatever is not
// FreeSpaceTaskName, the empty string included, selects the traces task. The globals outlive a
// test, so a test that writes a variant has to select its task first.
void selectTask(const QString &task)
{
    FreeSpaceTaskSelected = task == QLatin1String(FreeSpaceTaskName);
    TracesTaskSelected = !FreeSpaceTaskSelected;
}

// Succeeds only when the file opened and write() accepted the full length. The destructor closes
// the file on return, so the content is in place before a caller changes its mode or has it run.
// The mode of a new file depends on the umask, which is why callers that need a certain mode chmod
// afterwards.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The lines a stand-in agent recorded in /var/tmp/<name> of the machine (none when it wrote none).
QStringList recordedLines(const TestRoot &root, const char *name)
{
    return QString::fromUtf8(readFile(root.host(QStringLiteral("/var/tmp/") + QLatin1String(name))))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The slots run in declaration order, each with its _data slot as the table. The machine is fresh
// for each row because the test builds its own TestRoot, but AgentProgramPath and the task
// selection are process globals that carry over from one test to the next.
// installedCopyWritesItsJob relies on AgentProgramPath still being empty, so it does its work only
// in a process of its own.
class TestLaunchAgent : public QObject
{
    Q_OBJECT

private slots:
    void variantsAreWhatLaunchdReads_data();
    void variantsAreWhatLaunchdReads();
    void launchdRefusesWhatItCannotRead_data();
    void launchdRefusesWhatItCannotRead();
    void reloadUnloadsThenLoads();
    void writingReplacesALinkAndLeavesNoHalfFile();
    void startRunsTheProgramInACleanEnvironment_data();
    void startRunsTheProgramInACleanEnvironment();
    void programsAreTheMachinesOwn_data();
    void programsAreTheMachinesOwn();
    void signalledJobKeepsItsSignal_data();
    void signalledJobKeepsItsSignal();
    void agentAuthorization_data();
    void agentAuthorization();
    void installedProgramNamesItsAgentByMacPath();
    void installedCopyWritesItsJob();
};

// Each row pairs a variant with the complete property list it must produce, written as a JSON
// object. The calendar numbers here must match the arguments that variantsAreWhatLaunchdReads
// passes to the writers.
void TestLaunchAgent::variantsAreWhatLaunchdReads_data()
{
    const QString agent = QStringLiteral("/Applications/NorquilWipe.app/Contents/MacOS/NorquilWipeAgent.app/Contents/MacOS/NorquilWipeAgent");
    auto program = [&](const char *task) { return QJsonArray{agent, QLatin1String(task)}; };
    // The keys that the four scheduled variants share; a row then inserts only what sets it apart,
    // a calendar interval or RunAtLoad.
    auto base = [&](const char *task) {
        return QJsonObject{{QStringLiteral("Label"), QStringLiteral("com.norquil.") + QLatin1String(task)},
                           {QStringLiteral("OnDemand"), true},
                           {QStringLiteral("ProgramArguments"), program(task)}};
    };
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("task");
    QTest::addColumn<QJsonObject>("expected");

    QJsonObject once = base(FreeSpaceTaskName);
    once.insert(QStringLiteral("StartCalendarInterval"),
                QJsonObject{{QStringLiteral("Day"), 24}, {QStringLiteral("Hour"), 14}, {QStringLiteral("Minute"), 30},
                            {QStringLiteral("Month"), 12}});
    QTest::newRow("once") << "once" << FreeSpaceTaskName << once;
    QJsonObject daily = base(TracesTaskName);
    // Hour 0 has to appear as a key of its own: launchd treats a missing calendar key as a
    // wildcard, so leaving the zero out would turn a job at 00:59 into one that runs at minute 59
    // of every hour.
    daily.insert(QStringLiteral("StartCalendarInterval"), QJsonObject{{QStringLiteral("Hour"), 0}, {QStringLiteral("Minute"), 59}});
    QTest::newRow("every day") << "daily" << TracesTaskName << daily;
    QJsonObject weekly = base(FreeSpaceTaskName);
    // launchd accepts both 0 and 7 for Sunday; this row expects the 7 to be written as it was
    // given.
    weekly.insert(QStringLiteral("StartCalendarInterval"),
                  QJsonObject{{QStringLiteral("Hour"), 9}, {QStringLiteral("Minute"), 5}, {QStringLiteral("Weekday"), 7}});
    QTest::newRow("every Sunday") << "weekly" << FreeSpaceTaskName << weekly;
    QJsonObject reboot = base(TracesTaskName);
    reboot.insert(QStringLiteral("RunAtLoad"), true);
    QTest::newRow("at start-up") << "reboot" << TracesTaskName << reboot;
    for (const char *task : {FreeSpaceTaskName, TracesTaskName}) {
        // The stub keeps the label of the task it cancels, so it can take that job's place, but it
        // carries neither a calendar interval nor RunAtLoad: once loaded, it has no schedule to
        // fire it.
        const QJsonObject stub{{QStringLiteral("Label"), QStringLiteral("com.norquil.") + QLatin1String(task)},
                               {QStringLiteral("OnDemand"), true},
                               {QStringLiteral("ProgramArguments"), QJsonArray{QString()}},
                               {QString(), true}};
        QTest::newRow(qPrintable(QStringLiteral("cancel stub of ") + QLatin1String(task))) << "cancel" << task << stub;
    }
}

// Checks one variant from two sides: the file on disk, as parsed by PlistOracle and as raw bytes,
// and then the job that the simulated launchd makes of it when it is loaded, listed and unloaded.
void TestLaunchAgent::variantsAreWhatLaunchdReads()
{
    QFETCH(QString, variant);
    QFETCH(QString, task);
    QFETCH(QJsonObject, expected);
    TestRoot root;
    // Taken from the expected arguments, so that the writer and the expectation work from the same
    // path.
    AgentProgramPath = expected.value(QLatin1String("ProgramArguments")).toArray().at(0).toString();
    // The cancel stub names its task by kind, whatever the tab has selected.
    selectTask(variant == QLatin1String("cancel") ? QString() : task);
    if (variant != QLatin1String("cancel"))
        selectTask(task);
    // The once writer takes day, month, hour, minute, so (24, 12, 14, 30) is 24 December at 14:30;
    // the weekly one takes hour, minute, weekday. The cancel writer takes 1 for the free-space
    // task and 2 for the traces task. In the free-space cancel row the traces task is the one
    // selected, so the row passes only if the number decides and the selection does not.
    bool written = false;
    if (variant == QLatin1String("once"))
        written = WriteOnceAgentPlist(24, 12, 14, 30);
    else if (variant == QLatin1String("daily"))
        written = WriteDailyAgentPlist(0, 59);
    else if (variant == QLatin1String("weekly"))
        written = WriteWeeklyAgentPlist(9, 5, 7);
    else if (variant == QLatin1String("reboot"))
        written = WriteRebootAgentPlist();
    else
        written = WriteCancelAgentPlist(task == QLatin1String(FreeSpaceTaskName) ? 1 : 2);
    QVERIFY(written);

    // LaunchAgentFile gives a path of the simulated Mac. Direct file access needs root.host()
    // around it, while launchctl gets it as it is.
    const QString file = LaunchAgentFile(task);
    QCOMPARE(file, QStringLiteral("/Library/LaunchAgents/com.norquil.") + task + QStringLiteral(".plist"));
    QString error;
    // Compares whole objects, so a key too many fails just as a missing one does.
    QCOMPARE(PlistOracle::read(root.host(file), &error), expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The parsed comparison cannot show these details. JSON has a single number type, for
    // instance, so 9 and 9.0 would compare equal there, and only the raw text tells an integer
    // element from a real one.
    QFile raw(root.host(file));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray xml = raw.readAll();
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(xml.contains("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
    QVERIFY(!xml.contains("<real>")); // calendar values are integers
    // lstat looks at the entry itself, so a link in place of the file would not pass with its
    // target's mode. The mask 07777 keeps the set-ID and sticky bits in the comparison along with
    // the permissions.
    struct stat st;
    QCOMPARE(::lstat(root.host(file).toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0644));

    const auto load = runTool(Launchctl, {QStringLiteral("load"), file});
    QVERIFY2(load.ok(), load.standardError.constData());
    QCOMPARE(jobLabels(), QJsonArray{expected.value(QLatin1String("Label"))});
    // at(0) is valid because the label comparison above has just shown that exactly one job is
    // loaded.
    const QJsonObject job = platform::Machine::launchdJobs().at(0).toObject();
    QCOMPARE(job.value(QLatin1String("programArguments")), expected.value(QLatin1String("ProgramArguments")));
    // Rows without a schedule yield an undefined value on the expected side, so the job must have
    // none either. On the next line toBool() turns a missing RunAtLoad into false on both sides.
    QCOMPARE(job.value(QLatin1String("startCalendarInterval")), expected.value(QLatin1String("StartCalendarInterval")));
    QCOMPARE(job.value(QLatin1String("runAtLoad")).toBool(), expected.value(QLatin1String("RunAtLoad")).toBool());
    const auto list = runTool(Launchctl, {QStringLiteral("list")});
    // The tab before and the newline after the label make this match the complete last column, not
    // part of a longer label.
    QVERIFY(list.standardOutput.contains("\t" + expected.value(QLatin1String("Label")).toString().toUtf8() + "\n"));
    QVERIFY(runTool(Launchctl, {QStringLiteral("unload"), file}).ok());
    QCOMPARE(jobLabels(), QJsonArray());
}

// The rows fall into groups by message: content that yields no dictionary, a dictionary that does
// not describe a job, a mode that lets the group write, and no file at all.
void TestLaunchAgent::launchdRefusesWhatItCannotRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("message");
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    // A complete job definition that the damaged rows start from. The group-writable row uses it
    // unchanged, so that only the mode can explain the refusal.
    const QByteArray good = head + "<dict><key>Label</key><string>com.norquil.ScheduledFreeSpaceWiping</string>"
                                   "<key>ProgramArguments</key><array><string>/bin/true</string></array></dict></plist>\n";
    QTest::newRow("plain text") << QByteArray("Label = com.norquil.x\n") << 0644 << QByteArray("no plist was returned for: ");
    QTest::newRow("cut short") << good.left(good.size() / 2) << 0644 << QByteArray("no plist was returned for: ");
    // The length has to be given because the bytes contain a null: 8 characters, 3 escaped bytes
    // and 7 more make 18. Without it the array would end before the null, after 9 bytes.
    QTest::newRow("binary garbage") << QByteArray("bplist00\xff\x00\x13garbage", 18) << 0644
                                    << QByteArray("no plist was returned for: ");
    QTest::newRow("array at the top") << head + "<array><string>x</string></array></plist>\n" << 0644
                                      << QByteArray("no plist was returned for: ");
    QTest::newRow("no label") << head + "<dict><key>ProgramArguments</key><array><string>/bin/true</string></array></dict></plist>\n"
                              << 0644 << QByteArray("Invalid job definition in: ");
    // replace() changes the array it is called on, so it works on a copy and leaves the shared
    // definition intact for the rows after it.
    QTest::newRow("arguments not an array") << QByteArray(good).replace("<array><string>/bin/true</string></array>", "<string>/bin/true</string>")
                                            << 0644 << QByteArray("Invalid job definition in: ");
    QTest::newRow("calendar hour as text") << QByteArray(good).replace("</dict></plist>", "<key>StartCalendarInterval</key><dict><key>Hour</key><string>9</string></dict></dict></plist>")
                                           << 0644 << QByteArray("Invalid job definition in: ");
    QTest::newRow("writable by the group") << good << 0664 << QByteArray("Dubious permissions on file (skipping): ");
    // A mode of -1 tells the test to create no file.
    QTest::newRow("missing") << QByteArray() << -1 << QByteArray("Couldn't stat(\"");
}

void TestLaunchAgent::launchdRefusesWhatItCannotRead()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QByteArray, message);
    TestRoot root;
    const QString file = QStringLiteral("/Library/LaunchAgents/com.norquil.ScheduledFreeSpaceWiping.plist");
    if (mode >= 0) {
        QVERIFY(writeText(root.host(file), content));
        // An explicit chmod, since the umask may take the group's write bit away when a file is
        // created, and the 0664 row depends on that bit.
        QCOMPARE(::chmod(root.host(file).toLocal8Bit().constData(), mode_t(mode)), 0);
    }
    const auto load = runTool(Launchctl, {QStringLiteral("load"), file});
    // Separates a refusal from a tool that could not be run: launchctl must have started and then
    // failed.
    QVERIFY(load.started);
    QVERIFY(!load.ok());
    QVERIFY2(load.standardError.startsWith("launchctl: " + message), load.standardError.constData());
    // Looked for anywhere in the output, because the stat message puts the file name inside quotes
    // in mid-sentence and not at the end.
    QVERIFY(load.standardError.contains(file.toUtf8()));
    QCOMPARE(jobLabels(), QJsonArray());
}

// Follows one label through a first load, a reload with another schedule and a second load without
// an unload. The job count must stay at one throughout.
void TestLaunchAgent::reloadUnloadsThenLoads()
{
    TestRoot root;
    AgentProgramPath = QStringLiteral("/usr/local/bin/agent");
    selectTask(QLatin1String(TracesTaskName));
    QVERIFY(WriteWeeklyAgentPlist(9, 5, 1));
    // Forgets what was recorded so far, so that the comparison below sees the reload's own calls
    // alone.
    root.clearCalls();
    ReloadLaunchAgent();
    const QString file = LaunchAgentFile(QLatin1String(TracesTaskName));
    // The unload is issued even though nothing is loaded yet, and its outcome does not keep the
    // load from following.
    QCOMPARE(root.calls(), QStringList({QStringLiteral("launchctl unload ") + file, QStringLiteral("launchctl load ") + file}));
    QCOMPARE(jobLabels(), QJsonArray{QStringLiteral("com.norquil.ScheduledWebBrowserAndSystemLogsWiping")});

    // A reload after a new variant replaces the job: it is never loaded twice.
    QVERIFY(WriteDailyAgentPlist(7, 0));
    ReloadLaunchAgent();
    const QJsonArray jobs = platform::Machine::launchdJobs();
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.at(0).toObject().value(QLatin1String("startCalendarInterval")).toObject(),
             (QJsonObject{{QStringLiteral("Hour"), 7}, {QStringLiteral("Minute"), 0}}));
    // Loading a loaded job is refused as launchd refuses it.
    const auto again = runTool(Launchctl, {QStringLiteral("load"), file});
    QVERIFY(again.standardError.contains("Already loaded"));
    QCOMPARE(platform::Machine::launchdJobs().size(), 1);
}

// Puts a link where the agent file belongs. Opening that path for writing would go through the
// link and overwrite its target, so the writer has to replace the directory entry itself.
void TestLaunchAgent::writingReplacesALinkAndLeavesNoHalfFile()
{
    TestRoot root;
    AgentProgramPath = QStringLiteral("/usr/local/bin/agent");
    selectTask(QLatin1String(FreeSpaceTaskName));
    const QString victim = root.host(QStringLiteral("/tmp/victim"));
    QVERIFY(writeText(victim, "keep"));
    const QString file = root.host(LaunchAgentFile(QLatin1String(FreeSpaceTaskName)));
    QVERIFY(QFile::link(victim, file));
    QVERIFY(WriteDailyAgentPlist(1, 2));
    QVERIFY(!QFileInfo(file).isSymLink());
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    // Hidden and System are included so that a leftover temporary file shows up even if its name
    // starts with a dot.
    QCOMPARE(QDir(root.host(QStringLiteral("/Library/LaunchAgents"))).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QFileInfo(file).fileName()});

    // Without its folder nothing is written and nothing is left behind.
    QVERIFY(QDir(root.host(QStringLiteral("/Library/LaunchAgents"))).removeRecursively());
    QVERIFY(!WriteDailyAgentPlist(1, 2));
    QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/Library/LaunchAgents"))));
}

void TestLaunchAgent::startRunsTheProgramInACleanEnvironment_data()
{
    QTest::addColumn<bool>("macPath");
    QTest::newRow("program named by its host path: not the Mac's") << false;
    QTest::newRow("program named by its Mac path") << true;
}

// Writes, loads and starts a job whose program is a shell script, then reads back the arguments,
// environment and folder that the script recorded.
void TestLaunchAgent::startRunsTheProgramInACleanEnvironment()
{
    QFETCH(bool, macPath);
    TestRoot root;
    // A stand-in for the agent that records how it was started.
    const QString program = root.host(QStringLiteral("/Applications/Stand In.app/Contents/MacOS/NorquilWipeAgent"));
    QVERIFY(QDir().mkpath(QFileInfo(program).path()));
    // $0 and the arguments go to argv.txt one per line. The script finds the machine through
    // NORQUIL_ROOT, so that variable must reach the job. Exit status 3 is distinctive enough to
    // recognise later in launchctl's list.
    QVERIFY(writeText(program, "#!/bin/sh\n"
                               "printf '%s\\n' \"$0\" \"$@\" > \"$NORQUIL_ROOT/var/tmp/argv.txt\"\n"
                               "env > \"$NORQUIL_ROOT/var/tmp/env.txt\"\n"
                               "pwd > \"$NORQUIL_ROOT/var/tmp/pwd.txt\"\n"
                               "exit 3\n"));
    QCOMPARE(::chmod(program.toLocal8Bit().constData(), 0755), 0);
    AgentProgramPath = macPath ? QStringLiteral("/Applications/Stand In.app/Contents/MacOS/NorquilWipeAgent") : program;
    selectTask(QLatin1String(TracesTaskName));
    // The date, 1 January at 00:00, plays no part here: the job is started by its label and not by
    // the calendar.
    QVERIFY(WriteOnceAgentPlist(1, 1, 0, 0));
    ReloadLaunchAgent();
    // A marker in the suite's own environment that must not turn up in the job's. It is removed
    // straight after the start, before any check, because a failing check returns from the
    // function and would leave it set for later tests.
    qputenv("NORQUIL_TEST_OUTSIDE", "leaks");
    const auto started = runTool(Launchctl, {QStringLiteral("start"), LaunchAgentLabel(QLatin1String(TracesTaskName))});
    qunsetenv("NORQUIL_TEST_OUTSIDE");
    if (!macPath) {
        // launchd reads the job on the Mac: a host path names nothing there, and nothing runs.
        QVERIFY(!started.ok());
        QVERIFY(!QFile::exists(root.host(QStringLiteral("/var/tmp/argv.txt"))));
        return;
    }
    QVERIFY2(started.ok(), started.standardError.constData());

    const auto lines = [&](const char *name) { return recordedLines(root, name); };
    // The job names its program by Mac path, but the script sees the host path as $0: the
    // simulation resolves the path under the root before it runs the file.
    QCOMPARE(lines("argv.txt"), QStringList({program, QLatin1String(TracesTaskName)}));
    const QStringList environment = lines("env.txt");
    QVERIFY(environment.contains(QStringLiteral("NORQUIL_ROOT=") + root.path()));
    QVERIFY(environment.contains(QStringLiteral("HOME=") + root.host(QStringLiteral("/private/var/root"))));
    QVERIFY(!environment.filter(QStringLiteral("NORQUIL_TEST_OUTSIDE")).size());
    // The job's working folder is the root of the simulated machine, not the folder the suite was
    // started from.
    QCOMPARE(lines("pwd.txt"), QStringList{root.path()});
    const auto list = runTool(Launchctl, {QStringLiteral("list")});
    // The columns are process ID, last exit status and label: a dash because the job is no longer
    // running, then the script's 3.
    QVERIFY(list.standardOutput.contains("-\t3\tcom.norquil.ScheduledWebBrowserAndSystemLogsWiping\n"));

    // A label that is not loaded, and the cancel stub's empty program, start nothing.
    QVERIFY(!runTool(Launchctl, {QStringLiteral("start"), QStringLiteral("com.norquil.Unknown")}).ok());
    QVERIFY(WriteCancelAgentPlist(2));
    ReloadLaunchAgent();
    // The record of the first run must go first, or the last check would find it and could not
    // tell whether the stub had run something.
    QVERIFY(QFile::remove(root.host(QStringLiteral("/var/tmp/argv.txt"))));
    QVERIFY(!runTool(Launchctl, {QStringLiteral("start"), LaunchAgentLabel(QLatin1String(TracesTaskName))}).ok());
    QVERIFY(!QFile::exists(root.host(QStringLiteral("/var/tmp/argv.txt"))));
}

// A job's program is a path of the simulated Mac, resolved under its root like every other: a
// program the machine does not have runs nothing, even where the host has one at that path.
void TestLaunchAgent::programsAreTheMachinesOwn_data()
{
    QTest::addColumn<QStringList>("arguments");
    // If the host's shell were reached, this command would leave a file in the machine, so an
    // escape shows as a trace on disk and not just as a wrong status.
    const QString touch = QStringLiteral("touch \"$NORQUIL_ROOT/var/tmp/escaped\"");
    // The rows write the same shell as a plain absolute path, as a climb above the root, as a
    // detour through another folder, and as a relative path.
    QTest::newRow("/bin/sh") << QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), touch};
    QTest::newRow("/../../bin/sh") << QStringList{QStringLiteral("/../../bin/sh"), QStringLiteral("-c"), touch};
    QTest::newRow("/usr/bin/../../bin/sh") << QStringList{QStringLiteral("/usr/bin/../../bin/sh"), QStringLiteral("-c"), touch};
    QTest::newRow("a relative path") << QStringList{QStringLiteral("../../../bin/sh"), QStringLiteral("-c"), touch};
}

void TestLaunchAgent::programsAreTheMachinesOwn()
{
    QFETCH(QStringList, arguments);
    TestRoot root;
    const QString file = QStringLiteral("/Library/LaunchAgents/com.norquil.Outside.plist");
    // Written with the general property-list writer, since the variant writers build the program
    // arguments themselves and could not express these paths.
    QVERIFY(WritePropertyListFile({{QStringLiteral("Label"), QStringLiteral("com.norquil.Outside")},
                                   {QStringLiteral("ProgramArguments"), arguments}}, file));
    // Loading succeeds, because the definition is well formed; the program is turned down only
    // when the job is started.
    QVERIFY(runTool(Launchctl, {QStringLiteral("load"), file}).ok());
    const auto started = runTool(Launchctl, {QStringLiteral("start"), QStringLiteral("com.norquil.Outside")});
    QVERIFY(!started.ok());
    QVERIFY(started.standardError.contains("cannot run its program"));
    QVERIFY(!QFile::exists(root.host(QStringLiteral("/var/tmp/escaped"))));
}

// A job that a signal ended keeps 128 + the signal's number as its last exit status, as a shell
// reports it: launchd's own SIGTERM is 143.
void TestLaunchAgent::signalledJobKeepsItsSignal_data()
{
    // Signal numbers 15, 1 and 9 added to 128 give 143, 129 and 137.
    QTest::addColumn<QByteArray>("signalName");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGTERM") << QByteArray("TERM") << 143;
    QTest::newRow("SIGHUP") << QByteArray("HUP") << 129;
    QTest::newRow("SIGKILL") << QByteArray("KILL") << 137;
}

void TestLaunchAgent::signalledJobKeepsItsSignal()
{
    QFETCH(QByteArray, signalName);
    QFETCH(int, status);
    TestRoot root;
    const QString program = QStringLiteral("/Applications/Job/run");
    QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Applications/Job"))));
    // $$ is the shell's own process ID, so the script ends itself with the signal. If the signal
    // did not end it, exit 0 would be reached and the list would show 0 instead of 128 plus the
    // number.
    QVERIFY(writeText(root.host(program), "#!/bin/sh\nkill -" + signalName + " $$\nexit 0\n"));
    QCOMPARE(::chmod(root.host(program).toLocal8Bit().constData(), 0755), 0);
    const QString file = QStringLiteral("/Library/LaunchAgents/com.norquil.Signalled.plist");
    QVERIFY(WritePropertyListFile({{QStringLiteral("Label"), QStringLiteral("com.norquil.Signalled")},
                                   {QStringLiteral("ProgramArguments"), QStringList{program}}}, file));
    QVERIFY(runTool(Launchctl, {QStringLiteral("load"), file}).ok());
    // The start itself counts as a success although the job dies by a signal; how the job ended is
    // visible only in the list.
    QVERIFY(runTool(Launchctl, {QStringLiteral("start"), QStringLiteral("com.norquil.Signalled")}).ok());
    const auto list = runTool(Launchctl, {QStringLiteral("list")});
    QVERIFY2(list.standardOutput.contains("-\t" + QByteArray::number(status) + "\tcom.norquil.Signalled\n"),
             list.standardOutput.constData());
}

void TestLaunchAgent::agentAuthorization_data()
{
    // The setup word picks the one condition that agentAuthorization changes, and recorded says
    // whether the privileged commands are expected. Only the unchanged setup gets them.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("recorded");
    QTest::newRow("regular file, granted") << "" << true;
    QTest::newRow("password prompt refused") << "refused" << false;
    QTest::newRow("no authorization reference") << "nocreate" << false;
    QTest::newRow("agent is a link") << "link" << false;
    QTest::newRow("folder writable by the group") << "openfolder" << false;
    QTest::newRow("agent missing") << "missing" << false;
}

// Lays out the agent as the row asks, calls MakeAgentSetuidRoot, and compares both its result and
// the commands the simulated machine recorded.
void TestLaunchAgent::agentAuthorization()
{
    QFETCH(QString, setup);
    QFETCH(bool, recorded);
    QJsonObject machine = TestRoot::defaultMachine();
    // These settings go into the description before TestRoot is built from it. The first leaves
    // the reference obtainable but has the request refused; the second makes creating the
    // reference itself fail.
    if (setup == QLatin1String("refused"))
        machine.insert(QStringLiteral("authorization"), QJsonObject{{QStringLiteral("granted"), false}});
    if (setup == QLatin1String("nocreate"))
        machine.insert(QStringLiteral("authorization"), QJsonObject{{QStringLiteral("create"), false}});
    TestRoot root(machine);
    const QString folder = root.host(QStringLiteral("/Applications/NorquilWipe.app/Contents/MacOS"));
    QVERIFY(QDir().mkpath(folder));
    const QString agent = folder + QStringLiteral("/NorquilWipeAgent");
    const QString real = root.host(QStringLiteral("/tmp/real-agent"));
    QVERIFY(writeText(real, "#!/bin/sh\n"));
    if (setup == QLatin1String("link"))
        QVERIFY(QFile::link(real, agent));
    else if (setup != QLatin1String("missing"))
        QVERIFY(writeText(agent, "#!/bin/sh\n"));
    // With 0775 a member of the folder's group could replace the agent, whatever the mode of the
    // agent file is.
    if (setup == QLatin1String("openfolder"))
        QCOMPARE(::chmod(folder.toLocal8Bit().constData(), 0775), 0);
    struct stat before;
    // False only in the missing row, where the structure stays unfilled and the comparison at the
    // end is skipped.
    const bool exists = ::lstat(agent.toLocal8Bit().constData(), &before) == 0;

    // The program is named by its Mac path, and so are the commands that change it.
    const QString macAgent = QStringLiteral("/Applications/NorquilWipe.app/Contents/MacOS/NorquilWipeAgent");
    QCOMPARE(MakeAgentSetuidRoot(macAgent.toLocal8Bit()), recorded);
    // The owner comes before the mode because a change of owner can clear the set-user-ID bit;
    // 4755 is that bit together with 755. In a refused row neither command may appear, so a
    // refusal leaves no half-made change.
    const QStringList expected = recorded
        ? QStringList{QStringLiteral("AuthorizationExecuteWithPrivileges /usr/sbin/chown root ") + macAgent,
                      QStringLiteral("AuthorizationExecuteWithPrivileges /bin/chmod 4755 ") + macAgent}
        : QStringList();
    QCOMPARE(root.calls(), expected);
    // The program itself keeps its owner and mode: nothing here is made set-user-ID.
    struct stat after;
    // The commands are recorded and not carried out, so owner and mode must be the same
    // afterwards. In the link row lstat compares the link and not its target.
    if (exists) {
        QCOMPARE(::lstat(agent.toLocal8Bit().constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
    }
}

namespace {

// Where the suite's installed copy lies in the machine, as the main program lies in its bundle.
const QString InstalledDir = QStringLiteral("/Applications/NorquilWipe.app/Contents/MacOS");
// Built from InstalledDir when the program starts. Objects in one source file are initialised from
// top to bottom, so this has to stay below it.
const QString InstalledAgent = InstalledDir + QStringLiteral("/NorquilWipeAgent.app/Contents/MacOS/NorquilWipeAgent");

} // namespace

// The program installed in the Mac writes its job with the agent's Mac path, which launchd reads
// on the Mac; launchctl finds and runs the agent by it. This suite, linked into the machine's
// /Applications, plays the installed program (installedCopyWritesItsJob); a copy that lies outside
// the machine would name its agent by a path that means nothing on the Mac.
void TestLaunchAgent::installedProgramNamesItsAgentByMacPath()
{
    TestRoot root;
    QVERIFY(QDir().mkpath(root.host(InstalledDir)));
    const QString installed = root.host(InstalledDir + QStringLiteral("/tst_launchagent"));
    // A hard link gives the program a real name inside the machine, whereas a symbolic link could
    // be resolved back to the build folder when the copy asks for its own path. Hard links cannot
    // cross file systems, so a plain copy is the fallback.
    if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
               QFile::encodeName(installed).constData()) != 0)
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), installed));
    // A stand-in for the agent that records how it was started.
    QVERIFY(QDir().mkpath(QFileInfo(root.host(InstalledAgent)).path()));
    QVERIFY(writeText(root.host(InstalledAgent), "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$NORQUIL_ROOT/var/tmp/argv.txt\"\n"));
    QCOMPARE(::chmod(root.host(InstalledAgent).toLocal8Bit().constData(), 0755), 0);

    // A second process, so that the globals start out fresh and the program's own path lies in the
    // machine. Naming one test function keeps the copy from running the whole suite, this test
    // included. No environment is set, so it inherits this one.
    QProcess copy;
    copy.setProgram(installed);
    copy.setArguments({QStringLiteral("installedCopyWritesItsJob")});
    copy.setStandardInputFile(QProcess::nullDevice());
    copy.start();
    // Five minutes at most, given in milliseconds.
    QVERIFY(copy.waitForFinished(300000));
    const QByteArray report = copy.readAllStandardOutput();
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, report.constData());
    // A skipped test also exits with 0, so the exit code alone would pass even if the copy had
    // decided that it was not installed. The PASS line shows that its checks really ran.
    QVERIFY2(report.contains("PASS   : TestLaunchAgent::installedCopyWritesItsJob()"), report.constData());

    // From here on the suite reads what the other process left: the file on disk and the loaded
    // job, which it starts without loading it again.
    const QString file = LaunchAgentFile(QLatin1String(TracesTaskName));
    QString error;
    const QJsonObject job = PlistOracle::read(root.host(file), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(job.value(QLatin1String("ProgramArguments")).toArray(),
             (QJsonArray{InstalledAgent, QLatin1String(TracesTaskName)}));

    // launchd runs the job by that path: the agent named there starts.
    const auto started = runTool(Launchctl, {QStringLiteral("start"), LaunchAgentLabel(QLatin1String(TracesTaskName))});
    QVERIFY2(started.ok(), started.standardError.constData());
    // The file names the agent by Mac path, while the recorded $0 is the same path under the
    // host's root.
    QCOMPARE(recordedLines(root, "argv.txt"), (QStringList{root.host(InstalledAgent), QLatin1String(TracesTaskName)}));
}

// The installed copy's part: the agent's path as the program works it out, written and loaded.
void TestLaunchAgent::installedCopyWritesItsJob()
{
    // In an ordinary run of the suite the program lies outside the root and the test is skipped.
    // The added slash keeps a root such as /tmp/a from matching a program under /tmp/ab, and an
    // empty root is ruled out first because every absolute path would begin with that slash.
    const QString root = platform::systemRoot();
    if (root.isEmpty() || !QCoreApplication::applicationDirPath().startsWith(root + QLatin1Char('/')))
        QSKIP("the installed copy's part of installedProgramNamesItsAgentByMacPath");
    // Nothing has set the path in this process, so the one that ends up in the file is what the
    // program worked out from its own place. In a process where the earlier tests had run, it
    // would still hold their value.
    QVERIFY(AgentProgramPath.isEmpty());
    selectTask(QLatin1String(TracesTaskName));
    QVERIFY(WriteDailyAgentPlist(3, 4));
    // Leaves the job loaded on purpose: installedProgramNamesItsAgentByMacPath starts it after
    // this process has ended.
    ReloadLaunchAgent();
    QVERIFY(jobLabels().contains(LaunchAgentLabel(QLatin1String(TracesTaskName))));
}

// A main without a GUI, so no display is needed; it still creates the QCoreApplication that the
// two installed-copy tests ask for the program's path.
QTEST_GUILESS_MAIN(TestLaunchAgent)
#include "tst_launchagent.moc"
