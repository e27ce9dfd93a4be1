// The scheduled free-space wipe, run by the agent program on a fixture machine: the volume made
// on a Mac, inside an Apple partition map, gets its free blocks zeroed and keeps every file; a
// schedule that no longer names the same volume is refused with nothing written, and so is a
// second wipe of a disk that another wipe holds. A stop signal ends the run with the volume
// mounted again, and a run killed outright leaves it for the next run to mount.

#include "AgentRun.h"
#include "hfs/HfsTestKit.h"

#include "disk/DiskRecords.h"
#include "disk/GetVolume.h"
#include "disk/WholeDisks.h"
#include "engine/MediumLock.h"
#include "platform/PlistSettings.h"
#include "platform/ToolRunner.h"
#include "settings/ScheduleStore.h"
#include "settings/ScheduledVolume.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace hfskit;

namespace {

// The Mac-made volume: its free allocation blocks (runs of 4096-byte blocks), as the tools see
// them, and where make-machine put it (disk0s4 of the apm-hfs machine).
const QList<QPair<quint32, quint32>> MacVolumeFreeRuns{{26, 160}, {194, 80}, {282, 731}};
constexpr qint64 MacVolumeOffset = 22528LL * 512;
constexpr qint64 BlockBytes = 4096;

bool makeMachine(const TestRoot &root, const QString &name)
{
    const Run r = run(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-machine"), {root.path(), name});
    return r.code == 0;
}

// The number of a partition (by BSD name or volume name) in the main application's volume
// list, and what the list shows of it.
bool volumeRow(const QString &bsdName, uint32_t *number, ScheduledVolume *shown)
{
    EnumerateWholeDisks();
    GetVol volumes;
    volumes.GetVolumes();
    for (const DriveItem *item = DriveItemList.head; item; item = item->next) {
        if (item->parentNumber != 0 && (QLatin1String(item->bsdName) == bsdName || DriveItemName(item) == bsdName)) {
            *number = item->itemNumber;
            *shown = ScheduledVolume::of(*item);
            return true;
        }
    }
    return false;
}

bool volumeRow(const QString &bsdName, uint32_t *number, QString *sizeText)
{
    ScheduledVolume shown;
    const bool found = volumeRow(bsdName, number, &shown);
    *sizeText = shown.sizeText;
    return found;
}

QString mountPointOf(const QString &bsdName)
{
    return platform::Machine::partition(bsdName).value(QLatin1String("mountPoint")).toString();
}

// The machine leaves the Mac-made volume unmounted; a scheduled wipe finds it mounted.
bool mountVolume(const QString &bsdName)
{
    return platform::runTool(QStringLiteral("/usr/sbin/diskutil"), {QStringLiteral("mount"), bsdName}).ok();
}

// A tool stand-in that answers as the build's does, and right after `diskutil unmount` returns
// runs a shell command while the agent still waits for the unmount: a moment during the wipe,
// after the volume was unmounted and before its free blocks are written.
QString afterUnmount(const TestRoot &root, const QByteArray &command)
{
    const QString path = root.host("/.macsim/after-unmount");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write("#!/bin/sh\n\"" + qgetenv("NORQUIL_MACSIM") + "\" \"$@\"\nstatus=$?\n"
            "if [ \"$1\" = diskutil ] && [ \"$2\" = unmount ]; then\n" + command + "\nfi\nexit $status\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

bool writeStore(const QVariantMap &values)
{
    std::unique_ptr<QSettings> store = openScheduleStore(QString::fromLatin1(FreeSpaceTaskName));
    if (!store)
        return false;
    for (auto it = values.begin(); it != values.end(); ++it)
        store->setValue(it.key(), it.value());
    return saveScheduleStore(*store);
}

// Fills the volume's free blocks with a marker, so that the wipe has something to overwrite.
bool markFreeBlocks(const QString &image)
{
    for (const auto &r : MacVolumeFreeRuns)
        if (!writeAt(image, MacVolumeOffset + r.first * BlockBytes, QByteArray(r.second * BlockBytes, 'Q')))
            return false;
    return true;
}

} // namespace

class TestAgentFreeSpace : public QObject
{
    Q_OBJECT

private slots:
    void freeSpaceOfTheMacVolume()
    {
        TestRoot root;
        QVERIFY(makeMachine(root, QStringLiteral("apm-hfs")));
        const QString image = root.host("/disks/disk0.img");
        QVERIFY(markFreeBlocks(image));
        uint32_t number = 0;
        QString size;
        QVERIFY(volumeRow(QStringLiteral("disk0s4"), &number, &size));
        QVERIFY(writeStore({{"DriveInfo/Id", QString::number(number)}, {"DriveInfo/DriveSize", size},
                            {"DriveInfo/DriveName", "hfsplus_test"}}));
        const QMap<QString, QString> digests = fshfsDigests(image, MacVolumeOffset, root.path());
        QVERIFY(digests.contains(QStringLiteral("/passwords.txt")));
        const QByteArray before = readFile(image);

        const agentrun::Result r = agentrun::startByLaunchd(root, QString::fromLatin1(FreeSpaceTaskName));
        QVERIFY2(r.finished, qPrintable(r.log.join('\n')));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(root.calls().contains(QStringLiteral("launchctl start com.norquil.ScheduledFreeSpaceWiping")));
        QVERIFY(readFile(image) == withRunsZeroed(before, MacVolumeOffset, BlockBytes, MacVolumeFreeRuns));
        QCOMPARE(fshfsDigests(image, MacVolumeOffset, root.path()), digests);

        // The agent ends about 600 ms after the wipe's end, with its status in its log.
        const QDateTime end = agentrun::timeOf(r.log, QStringLiteral("Free space wiped."));
        const QDateTime exit = agentrun::timeOf(r.log, QStringLiteral("Exit status 0"));
        QVERIFY2(end.isValid() && exit.isValid(), qPrintable(r.log.join('\n')));
        QVERIFY(end.msecsTo(exit) >= 600);
        QVERIFY(end.msecsTo(exit) < 5000);
    }

    // Every schedule that cannot be carried out safely ends the agent with a reason in its log
    // and leaves the disk exactly as it was.
    void refusedWithNothingWritten_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        const QString task = QString::fromLatin1(FreeSpaceTaskName);
        QTest::addRow("a CD now comes first") << task << "cd" << "has changed";
        QTest::addRow("size no longer matches") << task << "size" << "has changed";
        QTest::addRow("number of a whole disk") << task << "whole" << "not attached";
        QTest::addRow("number is no number") << task << "text" << "not attached";
        QTest::addRow("no store") << task << "nostore" << "missing";
        QTest::addRow("task name in lower case") << task.toLower() << "" << "Unknown scheduled task";
        // The disks were swapped: the number now names the classic HFS volume, which shows the
        // same size text (8128 sectors against 8112, both "3.96 MB").
        QTest::addRow("another volume of the same size text") << task << "swapped" << "has changed";
        QTest::addRow("another volume, store from before") << task << "swapped-old" << "has changed";
        QTest::addRow("partition grown by 8 sectors") << task << "grown" << "its size in sectors";
        QTest::addRow("another file system") << task << "kind" << "its file system";
        QTest::addRow("image cut short inside the volume") << task << "cut" << "nothing was written";
        QTest::addRow("another wipe holds the disk") << task << "locked" << "Another wipe of this disk is running";
    }

    void refusedWithNothingWritten()
    {
        QFETCH(QString, task);
        QFETCH(QString, change);
        QFETCH(QString, reason);
        TestRoot root;
        QVERIFY(makeMachine(root, QStringLiteral("apm-hfs")));
        const QString image = root.host("/disks/disk0.img");
        QVERIFY(markFreeBlocks(image));
        uint32_t number = 0;
        ScheduledVolume scheduled;
        QVERIFY(volumeRow(QStringLiteral("disk0s4"), &number, &scheduled));
        QCOMPARE(scheduled.name, QStringLiteral("hfsplus_test"));
        QVariantMap store{{"DriveInfo/Id", QString::number(number)}, {"DriveInfo/DriveSize", scheduled.sizeText},
                          {"DriveInfo/DriveName", scheduled.name}};
        auto withIdentity = [&] {
            store["DriveInfo/FileSystem"] = scheduled.fileSystem;
            store["DriveInfo/SectorCount"] = scheduled.sectors;
        };
        if (change == QLatin1String("size"))
            store["DriveInfo/DriveSize"] = QStringLiteral("3.97 MB");
        else if (change == QLatin1String("whole"))
            store["DriveInfo/Id"] = QStringLiteral("1");
        else if (change == QLatin1String("text"))
            store["DriveInfo/Id"] = QStringLiteral("four");
        if (change.startsWith(QLatin1String("swapped"))) {
            uint32_t other = 0;
            ScheduledVolume classic;
            QVERIFY(volumeRow(QStringLiteral("Norquil HFS"), &other, &classic));
            QCOMPARE(classic.sizeText, scheduled.sizeText);
            QVERIFY(classic.sectors != scheduled.sectors);
            store["DriveInfo/Id"] = QString::number(other);
            if (change == QLatin1String("swapped"))
                withIdentity();
        } else if (change == QLatin1String("grown")) {
            withIdentity();
            store["DriveInfo/SectorCount"] = QString::number(scheduled.sectors.toULongLong() - 8);
        } else if (change == QLatin1String("kind")) {
            withIdentity();
            store["DriveInfo/FileSystem"] = QStringLiteral("HFS");
        } else {
            withIdentity();
        }
        if (change != QLatin1String("nostore"))
            QVERIFY(writeStore(store));
        if (change == QLatin1String("cd")) {
            // A CD inserted since the scheduling takes the first number: every number moves on.
            QFile f(root.host("/.macsim/machine.json"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QJsonObject machine = QJsonDocument::fromJson(f.readAll()).object();
            f.close();
            QJsonArray media = machine.value(QStringLiteral("media")).toArray();
            media.prepend(QJsonObject{{"bsdName", "disk9"}, {"name", "Audio CD Media"}, {"kind", "cd"},
                                      {"size", 737280000}, {"blockSize", 2048}});
            machine["media"] = media;
            root.writeMachine(machine);
        }
        if (change == QLatin1String("cut"))
            QVERIFY(QFile::resize(image, MacVolumeOffset + 1024 * 1024));
        // What the main program's own wipe of the disk would hold while it runs.
        std::unique_ptr<MediumLock> held;
        if (change == QLatin1String("locked")) {
            QString why;
            held = MediumLock::takeDisk(QStringLiteral("/dev/rdisk0"), &why);
            QVERIFY2(held, qPrintable(why));
        }
        const QByteArray before = readFile(image);
        const QString mountedBefore = mountPointOf(QStringLiteral("disk0s4"));

        // A known task is started by launchd; a name that no launch-agent file carries directly.
        const agentrun::Result r = task == QLatin1String(FreeSpaceTaskName) ? agentrun::startByLaunchd(root, task)
                                                                            : agentrun::runAgent(root, {task});
        QVERIFY2(r.finished, qPrintable(r.log.join('\n')));
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(agentrun::logHas(r.log, reason), qPrintable(r.log.join('\n')));
        QVERIFY(agentrun::logHas(r.log, QStringLiteral("Exit status 2")));
        QVERIFY(readFile(image) == before);
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), mountedBefore);
    }

    // Two scheduled runs of one volume: the second starts while the first has the volume
    // unmounted. It is refused at once; the first completes and mounts the volume again.
    void secondWipeOfTheDiskIsRefused()
    {
        TestRoot root;
        QVERIFY(makeMachine(root, QStringLiteral("apm-hfs")));
        const QString image = root.host("/disks/disk0.img");
        QVERIFY(markFreeBlocks(image));
        uint32_t number = 0;
        ScheduledVolume volume;
        QVERIFY(volumeRow(QStringLiteral("disk0s4"), &number, &volume));
        QVERIFY(writeStore({{"DriveInfo/Id", QString::number(number)}, {"DriveInfo/DriveSize", volume.sizeText},
                            {"DriveInfo/DriveName", volume.name}, {"DriveInfo/FileSystem", volume.fileSystem},
                            {"DriveInfo/SectorCount", volume.sectors}}));
        QVERIFY(mountVolume(QStringLiteral("disk0s4")));
        const QString mounted = mountPointOf(QStringLiteral("disk0s4"));
        QVERIFY(!mounted.isEmpty());
        const QByteArray before = readFile(image);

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
        QVERIFY(readFile(image) == withRunsZeroed(before, MacVolumeOffset, BlockBytes, MacVolumeFreeRuns));
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), mounted);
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
        TestRoot root;
        QVERIFY(makeMachine(root, QStringLiteral("apm-hfs")));
        const QString image = root.host("/disks/disk0.img");
        QVERIFY(markFreeBlocks(image));
        uint32_t number = 0;
        ScheduledVolume volume;
        QVERIFY(volumeRow(QStringLiteral("disk0s4"), &number, &volume));
        QVERIFY(writeStore({{"DriveInfo/Id", QString::number(number)}, {"DriveInfo/DriveSize", volume.sizeText},
                            {"DriveInfo/DriveName", volume.name}}));
        QVERIFY(mountVolume(QStringLiteral("disk0s4")));
        const QString mounted = mountPointOf(QStringLiteral("disk0s4"));
        QVERIFY(!mounted.isEmpty());
        const QByteArray before = readFile(image);

        const agentrun::Result stopped = agentrun::startByLaunchd(root, QString::fromLatin1(FreeSpaceTaskName), 240000,
                                                                  afterUnmount(root, "kill -" + signalName + " $PPID"));
        QVERIFY2(stopped.finished, qPrintable(stopped.log.join('\n')));
        QCOMPARE(stopped.exitCode, 3);
        QVERIFY2(agentrun::logHas(stopped.log, QStringLiteral("Stop signal %1 received").arg(signalNumber)),
                 qPrintable(stopped.log.join('\n')));
        QVERIFY(agentrun::logHas(stopped.log, QStringLiteral("Exit status 3")));
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), mounted);
        QVERIFY(root.calls().contains(QStringLiteral("diskutil mount disk0s4")));

        const agentrun::Result rerun = agentrun::startByLaunchd(root, QString::fromLatin1(FreeSpaceTaskName));
        QVERIFY2(rerun.finished, qPrintable(rerun.log.join('\n')));
        QCOMPARE(rerun.exitCode, 0);
        QVERIFY(readFile(image) == withRunsZeroed(before, MacVolumeOffset, BlockBytes, MacVolumeFreeRuns));
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), mounted);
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
        TestRoot root;
        QVERIFY(makeMachine(root, QStringLiteral("apm-hfs")));
        const QString image = root.host("/disks/disk0.img");
        QVERIFY(markFreeBlocks(image));
        uint32_t number = 0;
        ScheduledVolume volume;
        QVERIFY(volumeRow(QStringLiteral("disk0s4"), &number, &volume));
        QVERIFY(writeStore({{"DriveInfo/Id", QString::number(number)}, {"DriveInfo/DriveSize", volume.sizeText},
                            {"DriveInfo/DriveName", volume.name}}));
        QVERIFY(mountVolume(QStringLiteral("disk0s4")));
        const QString mounted = mountPointOf(QStringLiteral("disk0s4"));
        QVERIFY(!mounted.isEmpty());
        const QByteArray before = readFile(image);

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
        QVERIFY(readFile(image) == withRunsZeroed(before, MacVolumeOffset, BlockBytes, MacVolumeFreeRuns));
        QCOMPARE(mountPointOf(QStringLiteral("disk0s4")), killed ? mounted : QString());
        QCOMPARE(root.calls().contains(QStringLiteral("diskutil mount disk0s4")), killed);
    }

    // Without a task name the agent would host the Finder service; with none built in it ends.
    void servicesModeEnds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addRow("no argument") << QStringList{};
        QTest::addRow("empty argument") << QStringList{QString()};
    }

    void servicesModeEnds()
    {
        QFETCH(QStringList, arguments);
        TestRoot root;
        const agentrun::Result r = agentrun::runAgent(root, arguments, 60000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(agentrun::logHas(r.log, QStringLiteral("Finder service")));
    }
};

QTEST_MAIN(TestAgentFreeSpace)
#include "tst_agentfreespace.moc"
