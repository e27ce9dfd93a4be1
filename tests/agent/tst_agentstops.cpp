// Scheduled free-space wipes that meet each other or a stop: a second run of a disk while the
// first has its volume unmounted is refused and the first completes; a stop signal ends the run
// with the volume mounted again; a run killed outright leaves the volume for the next wipe of
// the disk, by either program and of any of its volumes, to mount again before it starts.

#include "FreeSpaceMachine.h"

#include "engine/QThreadDriveWipe.h"
#include "engine/ThreadFreeSpace.h"
#include "engine/WipeFlags.h"

#include <QSignalSpy>
#include <QtTest>

using namespace agentmachine;

namespace {

// The main program's record of a disk or a volume (by BSD name), from its own disk scan.
bool recordOf(const QString &bsdName, DriveItem *record)
{
    uint32_t number = 0;
    ScheduledVolume shown;
    volumeRow(bsdName, &number, &shown);
    // A whole disk's record is known by its raw device, a volume's by its BSD name.
    const bool wholeDisk = QRegularExpression(QStringLiteral("^disk[0-9]+$")).match(bsdName).hasMatch();
    for (const DriveItem *item = DriveItemList.head; item; item = item->next) {
        const bool named = wholeDisk ? item->parentNumber == 0 && QLatin1String(item->devicePath) == "/dev/r" + bsdName
                                     : QLatin1String(item->bsdName) == bsdName;
        if (named) {
            *record = *item;
            record->next = nullptr;
            return true;
        }
    }
    return false;
}

// The main program's free-space wipe of a volume, run to its end; true when it completed.
bool mainProgramFreeSpaceWipe(DriveItem record)
{
    ThreadFreeSpace thread;
    QSignalSpy completed(&thread, &ThreadFreeSpace::processCompleted);
    thread.StartWipe(uint32_t(record.sectorCount), &record);
    thread.wait();
    return completed.size() == 1;
}

// The main program's drive wipe of a whole disk (zeroes), run to its end.
bool mainProgramDriveWipe(DriveItem record)
{
    SelectedAlgorithm = 0;
    QThreadDriveWipe thread;
    QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
    thread.StartWipe(&record, 0);
    return done.wait(240000);
}

} // namespace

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
    // finds the volume unmounted by a wipe and mounts it again. A volume that the user unmounted
    // stays unmounted.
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

    // The note of a run that was killed is honoured by the next wipe of the disk whatever it
    // wipes: the main program's free-space wipe of another volume, or its drive wipe of the
    // disk, mounts the volume before it starts. A run killed after its mount had returned left
    // no note: a volume that the user unmounts afterwards stays unmounted through the next wipe
    // of the disk, of that volume too. A volume unmounted by the user is never mounted.
    void nextWipeOfTheDiskHonoursTheNote_data()
    {
        QTest::addColumn<QByteArray>("killedAfter"); // the diskutil verb after which the run was killed
        QTest::addColumn<QString>("nextWipe");       // free space of a volume, or the whole disk
        QTest::addColumn<bool>("remounted");
        QTest::addRow("killed after its unmount; free space of another volume") << QByteArray("unmount") << "disk0s2" << true;
        QTest::addRow("killed after its unmount; drive wipe of the disk") << QByteArray("unmount") << "disk0" << true;
        QTest::addRow("killed after its mount returned; free space of the volume") << QByteArray("mount") << "disk0s4" << false;
        QTest::addRow("killed after its mount returned; free space of another volume") << QByteArray("mount") << "disk0s2" << false;
        QTest::addRow("unmounted by the user; free space of another volume") << QByteArray() << "disk0s2" << false;
    }

    void nextWipeOfTheDiskHonoursTheNote()
    {
        QFETCH(QByteArray, killedAfter);
        QFETCH(QString, nextWipe);
        QFETCH(bool, remounted);
        ScheduledMacVolume scheduled;
        QVERIFY(scheduled.ok);
        TestRoot &root = scheduled.root;
        const QString volume = QStringLiteral("disk0s4");
        const QString note = root.host("/private/var/run/com.norquil.wipe.disk0.lock");

        if (!killedAfter.isEmpty()) {
            const agentrun::Result first = agentrun::startByLaunchd(root, QString::fromLatin1(FreeSpaceTaskName), 240000,
                                                                    afterDiskutil(root, killedAfter, "kill -KILL $PPID"));
            QVERIFY2(first.finished, qPrintable(first.log.join('\n')));
            QCOMPARE(first.exitCode, 128 + 9);
            QVERIFY(root.calls().contains("diskutil " + QString::fromLatin1(killedAfter) + " disk0s4"));
            // What the note says right after the kill: the volume while it is unmounted, nothing
            // once its mount has returned.
            QCOMPARE(readFile(note).trimmed(), killedAfter == "unmount" ? QByteArray("disk0s4") : QByteArray());
        }
        // The user unmounts it (or it is still unmounted after the kill).
        if (!mountPointOf(volume).isEmpty())
            QVERIFY(platform::runTool(QStringLiteral("/usr/sbin/diskutil"), {QStringLiteral("unmount"), volume}).ok());
        QCOMPARE(mountPointOf(volume), QString());

        DriveItem record;
        QVERIFY(recordOf(nextWipe, &record));
        root.clearCalls();
        if (nextWipe == QLatin1String("disk0"))
            QVERIFY(mainProgramDriveWipe(record));
        else
            QVERIFY(mainProgramFreeSpaceWipe(record));
        const QStringList calls = root.calls();
        QCOMPARE(calls.contains(QStringLiteral("diskutil mount disk0s4")), remounted);
        QCOMPARE(readFile(note).trimmed(), QByteArray());
        if (!remounted) {
            QCOMPARE(mountPointOf(volume), QString());
            return;
        }
        // Mounted before the wipe began: before its own unmount, or the erase of the disk.
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.first(), QStringLiteral("diskutil mount disk0s4"));
        if (nextWipe == QLatin1String("disk0")) {
            QVERIFY(calls.filter(QStringLiteral("diskutil eraseDisk")).size() == 1);
            return;
        }
        QCOMPARE(calls.at(1), QStringLiteral("diskutil unmount disk0s2"));
        QCOMPARE(mountPointOf(volume), scheduled.mounted);
        QCOMPARE(mountPointOf(QStringLiteral("disk0s2")), QStringLiteral("/Volumes/Norquil HFS"));
    }

};

QTEST_MAIN(TestAgentStops)
#include "tst_agentstops.moc"
