// The macsim tools that the application shell runs: defaults read, lsregister -dump, open, ps,
// osascript and the script runner, as the program's runner sees them.

#include "TestRoot.h"
#include "platform/Machine.h"
#include "platform/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>

using namespace platform;

// Each test builds a simulated Mac in a TestRoot, runs a command line through runTool and compares
// the ToolResult, the recorded calls or the machine's saved state with fixed expectations. Tests
// that need preferences, bundles or processes insert them into the JSON of defaultMachine before
// the root is made; the others take TestRoot's default. The root has to exist before the first
// runTool, and it stays in scope until the test ends. The class has no members, so nothing is
// carried from one test to the next.
class TestMacsimShell : public QObject
{
    Q_OBJECT

private slots:
    void defaultsReadPrintsOldStylePropertyLists()
    {
        QJsonObject m = TestRoot::defaultMachine();
        // The inner pair is inserted with LSHandlerURLScheme first, yet the expected text has
        // LSHandlerRoleAll first, because R sorts before U.
        m.insert(QStringLiteral("preferences"),
                 QJsonObject{{QStringLiteral("com.apple.LaunchServices"),
                              QJsonObject{{QStringLiteral("LSHandlers"),
                                           QJsonArray{QJsonObject{{QStringLiteral("LSHandlerURLScheme"), QStringLiteral("http")},
                                                                  {QStringLiteral("LSHandlerRoleAll"), QStringLiteral("com.apple.safari")}}}}}}});
        TestRoot root(m);
        // By full path or by name; keys in sorted order, identifiers quoted, plain words bare.
        const QByteArray expected = "{\n    LSHandlers = (\n        {\n            LSHandlerRoleAll = \"com.apple.safari\";\n"
                                    "            LSHandlerURLScheme = http;\n        }\n    );\n}\n";
        // Both spellings of the domain must give the same bytes. The full path is passed without a
        // .plist ending.
        for (const QString &domain : {QStringLiteral("/Users/alice/Library/Preferences/com.apple.LaunchServices"),
                                      QStringLiteral("com.apple.LaunchServices")}) {
            const ToolResult r = runTool(QStringLiteral("/usr/bin/defaults"), {QStringLiteral("read"), domain});
            QVERIFY(r.ok());
            QCOMPARE(r.standardOutput, expected);
        }
        // An unknown domain is told apart by exit code 1 and an empty standard output, so a caller
        // that parses the output finds nothing to misread.
        const ToolResult missing = runTool(QStringLiteral("/usr/bin/defaults"), {QStringLiteral("read"), QStringLiteral("com.nobody")});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY(missing.standardOutput.isEmpty());
    }

    void lsregisterDumpsBundleAndPathLines()
    {
        QJsonObject m = TestRoot::defaultMachine();
        m.insert(QStringLiteral("launchServices"),
                 QJsonObject{{QStringLiteral("bundles"), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("/Applications/Safari.app")},
                                                                                {QStringLiteral("identifier"), QStringLiteral("com.apple.Safari")}}}}});
        TestRoot root(m);
        const ToolResult r = runTool(QStringLiteral("/System/Library/Frameworks/CoreServices.framework/Versions/A/Frameworks/"
                                                    "LaunchServices.framework/Versions/A/Support/lsregister"),
                                     {QStringLiteral("-dump")});
        QVERIFY(r.ok());
        const QStringList lines = QString::fromUtf8(r.standardOutput).split(QLatin1Char('\n'));
        // indexOf with a regular expression matches whole lines, so the trailing .* is needed to
        // take in whatever follows the colon, while \s+ leaves the column width open.
        const int bundle = lines.indexOf(QRegularExpression(QStringLiteral("bundle\\s+id:.*")));
        QVERIFY(bundle >= 0);
        // value() gives an empty string past the end of the list, so a bundle line with nothing
        // after it fails the comparison instead of reading out of range.
        QCOMPARE(lines.value(bundle + 1), QStringLiteral("\tpath:          /Applications/Safari.app"));
    }

    void psPrintsWholeCommandLines()
    {
        QJsonObject m = TestRoot::defaultMachine();
        // The second process is given no time, which ps must print as 0:00.00. Its command has
        // spaces both inside the path and before the argument, so cutting it at a space would show
        // up.
        m.insert(QStringLiteral("processes"),
                 QJsonArray{QJsonObject{{QStringLiteral("pid"), 1}, {QStringLiteral("command"), QStringLiteral("/sbin/launchd")},
                                        {QStringLiteral("time"), QStringLiteral("0:12.34")}},
                            QJsonObject{{QStringLiteral("pid"), 211},
                                        {QStringLiteral("command"),
                                         QStringLiteral("/Applications/Norquil Wipe.app/Contents/MacOS/NorquilWipeAgent ScheduledFreeSpaceWiping")}}});
        TestRoot root(m);
        const ToolResult r = runTool(QStringLiteral("/bin/ps"), {QStringLiteral("-A")});
        QVERIFY(r.ok());
        // The process number is right-aligned to five places: 211 becomes two spaces and 211.
        QCOMPARE(r.standardOutput,
                 QByteArray("  PID TTY           TIME CMD\n"
                            "    1 ??         0:12.34 /sbin/launchd\n"
                            "  211 ??         0:00.00 /Applications/Norquil Wipe.app/Contents/MacOS/NorquilWipeAgent ScheduledFreeSpaceWiping\n"));
        // The call is recorded under the tool's bare name, although it was started as /bin/ps.
        QCOMPARE(root.calls(), QStringList{QStringLiteral("ps -A")});
    }

    void openStartsAProgramInsideTheRootOnly()
    {
        TestRoot root;
        // A stand-in agent that runs until it is killed: tail following its own file.
        const QString agent = QStringLiteral("/Applications/Norquil.app/Contents/MacOS/NorquilWipeAgent.app/Contents/MacOS/NorquilWipeAgent");
        // section(0, -2) drops the last part of the path, leaving the directory that must exist
        // before the file can be created in it.
        QVERIFY(QDir().mkpath(root.host(agent.section(QLatin1Char('/'), 0, -2))));
        QFile program(root.host(agent));
        QVERIFY(program.open(QIODevice::WriteOnly));
        // The kernel starts this file as "tail -f" followed by the file's own path, which gives a
        // real process that waits and does not end by itself.
        program.write("#!/usr/bin/tail -f\n");
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // Programs outside the machine, or named without a path, are never started.
        for (const QString &outside : {QStringLiteral("/usr/bin/yes"), QStringLiteral("yes")}) {
            const ToolResult refused = runTool(QStringLiteral("/usr/bin/open"), {QStringLiteral("-a"), outside});
            QCOMPARE(refused.exitCode, 1);
        }
        // A refused open must leave no trace in the machine's state, not even an empty process
        // list.
        QVERIFY(!Machine::load().contains(QStringLiteral("processes")));

        // The bundle's path is enough: open starts its executable, without arguments.
        const QString bundle = agent.section(QLatin1Char('/'), 0, -4);
        // section(0, -4) cuts Contents, MacOS and the executable's name from the end, so the path
        // stops at the inner bundle and not at the Norquil.app around it.
        QVERIFY(bundle.endsWith(QLatin1String("NorquilWipeAgent.app")));
        // The bundle by its Mac path: its host path names nothing on the Mac.
        QVERIFY(!runTool(QStringLiteral("/usr/bin/open"), {QStringLiteral("-a"), root.host(bundle)}).ok());
        QVERIFY(!Machine::load().contains(QStringLiteral("processes")));
        const ToolResult started = runTool(QStringLiteral("/usr/bin/open"), {QStringLiteral("-a"), bundle});
        QVERIFY(started.ok());
        const QJsonArray processes = Machine::load().value(QStringLiteral("processes")).toArray();
        QCOMPARE(processes.size(), 1);
        // The recorded command equals the executable's path exactly, which also shows that no
        // argument was added.
        QCOMPARE(processes.at(0).toObject().value(QStringLiteral("command")).toString(), agent);
        const qint64 pid = processes.at(0).toObject().value(QStringLiteral("pid")).toInteger();
        // This check has to come before any kill: a missing number reads as 0, and kill with 0 or
        // a negative number signals a group of processes instead of one.
        QVERIFY(pid > 1);
        // A failing QVERIFY returns from the test at once. The guard still ends the agent then,
        // which would otherwise go on running after the test.
        const auto stop = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });

        // ps lists it, by its whole path, while it runs, and no longer once it is gone.
        QVERIFY(::kill(pid_t(pid), 0) == 0);
        // The expected row is built with the same five-place padding as the ps table, so 4321 gets
        // one leading space. A longer number is kept whole, since rightJustified does not cut by
        // default.
        const QByteArray line = QByteArray::number(pid).rightJustified(5, ' ') + " ??         0:00.00 " + agent.toUtf8() + '\n';
        QVERIFY(runTool(QStringLiteral("ps"), {QStringLiteral("-A")}).standardOutput.contains(line));
        ::kill(pid_t(pid), SIGKILL);
        // kill returns before the process is sure to be gone, so ps is asked again for up to 60000
        // ms. The search is for the path alone, so a row with any other number or time would still
        // count as listed.
        QTRY_VERIFY_WITH_TIMEOUT(!runTool(QStringLiteral("ps"), {QStringLiteral("-A")}).standardOutput.contains(agent.toUtf8()), 60000);
    }

    void openRecordsAddresses()
    {
        TestRoot root;
        // The address holds a space but is one list element, so it must reach the log as a single
        // line, with the space neither split nor encoded.
        const ToolResult r = runTool(QStringLiteral("/usr/bin/open"),
                                     {QStringLiteral("-a"), QStringLiteral("Safari"), QStringLiteral("http://example.com/a b")});
        QVERIFY(r.ok());
        QFile log(root.host(QStringLiteral("/.macsim/opened-urls.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("http://example.com/a b\n"));
    }

    void scriptsRunOnlyMacsimTools()
    {
        TestRoot root;
        QFile script(root.host(QStringLiteral("/var/tmp/script")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script feeds osascript in both ways, by a here-document and by -e, with a touch
        // between them that must be recorded but not carried out.
        script.write("#!/bin/bash\nosascript << EOT\ntell application \"Finder\"\nshut down\nend\nEOT\n"
                     "touch /tmp/should-not-exist\nosascript -e beep\n");
        script.close();
        const ToolResult r = runTool(QStringLiteral("/var/tmp/script"), {});
        QVERIFY(r.started);
        // Calls are listed in the order they ran. Script text given to osascript follows its call,
        // one entry per line with a leading tab, whether it came from standard input or from -e.
        QCOMPARE(root.calls(), (QStringList{QStringLiteral("sh /var/tmp/script"), QStringLiteral("osascript"),
                                            QStringLiteral("\ttell application \"Finder\""), QStringLiteral("\tshut down"),
                                            QStringLiteral("\tend"), QStringLiteral("touch /tmp/should-not-exist"),
                                            QStringLiteral("osascript -e beep"), QStringLiteral("\tbeep")}));
        // The path is looked up on the host itself, without root.host, because that is where a
        // real touch would have left the file.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/should-not-exist")));

        // A file that is not a script is not run at all.
        QFile plain(root.host(QStringLiteral("/var/tmp/plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("osascript -e beep\n");
        plain.close();
        // This file differs from the one above in having no #! line. Neither is given execute
        // permission here, so that is not what separates them.
        QVERIFY(!runTool(QStringLiteral("/var/tmp/plain"), {}).started);
    }
};

QTEST_MAIN(TestMacsimShell)
#include "tst_macsimshell.moc"
