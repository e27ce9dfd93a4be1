// Scheduled free-space wipes that meet each other or a stop: a second run of a disk while the
// first has its volume unmounted is refused and the first completes; a stop signal ends the run
// with the volume mounted again; a run killed outright leaves the volume for the next run of
// the disk to mount again.

#include "FreeSpaceMachine.h"

#include <QtTest>

using namespace agentmachine;

class TestAgentStops : public QObject
{
    Q_OBJECT

private slots:
    // Two scheduled runs of one volume: the second starts while the first has the volume
    // unmounted. It is refused at once; the first completes and mounts the volume again.
    void secondWipeOfTheDiskIsRefused()
    {
        ScheduledMacVolume scheduled;
        QVERIFY(scheduled.ok);
        TestRoot &root = scheduled.root;

        const QByteArray second = "NORQUIL_MACSIM=\"" + qgetenv("NORQUIL_MACSIM") + "\" QT_QPA_PLATFORM=offscreen "
            "ASAN_OPTIONS=detect_leaks=0 \"" NORQUIL_AGENT_EXE "\" " + QByteArray(FreeSpaceTaskName)
            + " 2>\"$NORQUIL_ROOT/var/tmp/second.log\"\necho $? >\"$NORQUIL_ROOT/var/tmp/second.status\"";
        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(FreeSpaceTaskName), 240000,
                                                            afterUnmount(root, second));
        QVERIFY2(r.finished, qPrintable(r.log.join('\n')));
        QCOMPARE(readFile(root.host("/var/tmp/second.status")).trimmed(), QByteArray("2"));
        const QByteArray secondLog = readFile(root.host("/var/tmp/second.log"));
        QVERIFY2(secondLog.contains("Another wipe of this disk is running"), secondLog.constData());
        QVERIFY(secondLog.contains("Exit status 2"));

        QCOMPARE(r.exitCode, 0);
        QVERIFY(agentrun::logHas(r.log, QStringLiteral("Free space wiped.")));
        QVERIFY(scheduled.wiped());
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), scheduled.mounted);
    }

    // launchd stops a job with SIGTERM; an interrupt or a hang-up stops it the same way. The run
    // ends as on Stop: whatever the interrupted pass left in the free blocks, the volume is
    // mounted again and the agent exits 3; the next run wipes everything.
    void stopSignalEndsTheRunCleanly_data()
    {
        QTest::addColumn<QByteArray>("signalName");
        QTest::addColumn<int>("signalNumber");
        QTest::addRow("SIGTERM") << QByteArray("TERM") << 15;
        QTest::addRow("SIGINT") << QByteArray("INT") << 2;
        QTest::addRow("SIGHUP") << QByteArray("HUP") << 1;
    }

    void stopSignalEndsTheRunCleanly()
    {
        QFETCH(QByteArray, signalName);
        QFETCH(int, signalNumber);
        // A schedule from before the file system and the sector count were kept runs the same.
        ScheduledMacVolume scheduled(true);
        QVERIFY(scheduled.ok);
        TestRoot &root = scheduled.root;

        const agentrun::Result stopped = agentrun::startByLaunchd(root, QString::fromLatin1(FreeSpaceTaskName), 240000,
                                                                  afterUnmount(root, "kill -" + signalName + " $PPID"));
        QVERIFY2(stopped.finished, qPrintable(stopped.log.join('\n')));
        QCOMPARE(stopped.exitCode, 3);
        QVERIFY2(agentrun::logHas(stopped.log, QStringLiteral("Stop signal %1 received").arg(signalNumber)),
                 qPrintable(stopped.log.join('\n')));
        QVERIFY(agentrun::logHas(stopped.log, QStringLiteral("Exit status 3")));
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), scheduled.mounted);
        QVERIFY(root.calls().contains(QStringLiteral("diskutil mount disk0s4")));

        if (signalNumber != 15)
            return; // the next run is the same after each of them
        const agentrun::Result rerun = agentrun::startByLaunchd(root, QString::fromLatin1(FreeSpaceTaskName));
        QVERIFY2(rerun.finished, qPrintable(rerun.log.join('\n')));
        QCOMPARE(rerun.exitCode, 0);
        QVERIFY(scheduled.wiped());
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), scheduled.mounted);
    }

    // A run killed outright cannot mount again what it unmounted: the next run of the disk
    // finds the volume unmounted by a wipe and mounts it again at its end. A volume that the
    // user unmounted stays unmounted.
    void nextRunMountsWhatAKilledRunLeft_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addRow("unmounted by a run that was killed") << true;
        QTest::addRow("unmounted by the user") << false;
    }

    void nextRunMountsWhatAKilledRunLeft()
    {
        QFETCH(bool, killed);
        ScheduledMacVolume scheduled(true);
        QVERIFY(scheduled.ok);
        TestRoot &root = scheduled.root;

        if (killed) {
            const agentrun::Result first = agentrun::startByLaunchd(root, QString::fromLatin1(FreeSpaceTaskName), 240000,
                                                                    afterUnmount(root, "kill -KILL $PPID"));
            QVERIFY(first.finished);
            QCOMPARE(first.exitCode, 128 + 9);
        } else {
            QVERIFY(platform::runTool(QStringLiteral("/usr/sbin/diskutil"), {QStringLiteral("unmount"), QStringLiteral("disk0s4")}).ok());
        }
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), QString());

        root.clearCalls();
        const agentrun::Result next = agentrun::startByLaunchd(root, QString::fromLatin1(FreeSpaceTaskName));
        QVERIFY2(next.finished, qPrintable(next.log.join('\n')));
        QCOMPARE(next.exitCode, 0);
        QVERIFY(scheduled.wiped());
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), killed ? scheduled.mounted : QString());
        QCOMPARE(root.calls().contains(QStringLiteral("diskutil mount disk0s4")), killed);
    }

};

QTEST_MAIN(TestAgentStops)
#include "tst_agentstops.moc"
