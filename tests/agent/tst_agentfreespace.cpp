// The scheduled free-space wipe, run by the agent program on a fixture machine: the volume made
// on a Mac, inside an Apple partition map, gets its free blocks zeroed and keeps every file; a
// schedule that no longer names the same volume is refused with nothing written, and so is a
// run on a disk that another wipe holds.

#include "DirectRefusal.h"
#include "FreeSpaceMachine.h"

#include "agent/AgentDiskList.h"
#include "agent/ThreadFreeSpace.h"
#include "engine/MediumLock.h"
#include "platform/PlistSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

using namespace agentmachine;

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

    // The agent's worker on the startup volume, which stays mounted while it is wiped: blocks its
    // file system takes after the wipe's first write, in a stretch not written yet, keep what was
    // written into them, and every other free block is zeroed. The volume that the wipe unmounts
    // is written by nothing else: there every free block is zeroed, and with nothing taken the
    // startup volume's are too. Every file is kept.
    void blocksTakenOnTheStartupVolume_data()
    {
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<bool>("take");
        QTest::addColumn<bool>("kept");
        QTest::addRow("startup volume, blocks taken") << "/" << true << true;
        QTest::addRow("startup volume, nothing taken") << "/" << false << false;
        QTest::addRow("volume unmounted by the wipe, blocks taken") << "mounted" << true << false;
    }

    void blocksTakenOnTheStartupVolume()
    {
        QFETCH(QString, mountPoint);
        QFETCH(bool, take);
        QFETCH(bool, kept);
        TestRoot root;
        QVERIFY(makeMachine(root, QStringLiteral("apm-hfs")));
        const QString image = root.host("/disks/disk0.img");
        QVERIFY(markFreeBlocks(image));
        if (mountPoint == QLatin1String("/")) {
            QFile f(root.host("/.macsim/machine.json"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QJsonObject machine = QJsonDocument::fromJson(f.readAll()).object();
            f.close();
            QJsonArray media = machine.value(QStringLiteral("media")).toArray();
            QJsonObject disk = media[0].toObject();
            QJsonArray parts = disk.value(QStringLiteral("partitions")).toArray();
            for (qsizetype i = 0; i < parts.size(); ++i) {
                QJsonObject part = parts[i].toObject();
                if (part.value(QStringLiteral("bsdName")).toString() == QLatin1String("disk0s4"))
                    part[QStringLiteral("mountPoint")] = QStringLiteral("/");
                parts[i] = part;
            }
            disk[QStringLiteral("partitions")] = parts;
            media[0] = disk;
            machine[QStringLiteral("media")] = media;
            root.writeMachine(machine);
        } else {
            QVERIFY(mountVolume(QStringLiteral("disk0s4")));
        }
        uint32_t number = 0;
        QString size;
        QVERIFY(volumeRow(QStringLiteral("disk0s4"), &number, &size));
        agent::EnumerateWholeDisks();
        agent::GetVol volumes;
        volumes.GetVolumes();
        agent::AgentDriveItem *item = agent::FindPartitionRecord(number);
        QVERIFY(item);
        const QMap<QString, QString> digests = fshfsDigests(image, MacVolumeOffset, root.path());
        QVERIFY(digests.contains(QStringLiteral("/passwords.txt")));

        // Two blocks of the second free stretch, which the first progress interval holds too.
        const quint32 taken = MacVolumeFreeRuns[1].first + 6;
        const QByteArray header = readFile(image).mid(MacVolumeOffset + 1024, 512);
        const qint64 bitmap = MacVolumeOffset + qint64(qFromBigEndian<quint32>(header.constData() + 128)) * BlockBytes;
        const QByteArray newData(2 * BlockBytes, 'N');
        auto takeBlocks = [&](QByteArray &disk) {
            for (quint32 b = taken; b < taken + 2; ++b)
                disk[bitmap + b / 8] = char(uchar(disk[bitmap + b / 8]) | (0x80 >> (b % 8)));
            disk.replace(MacVolumeOffset + qint64(taken) * BlockBytes, newData.size(), newData);
        };
        QByteArray expected = readFile(image);
        bool took = false;
        if (take) {
            struct stat disk;
            QVERIFY(::stat(QFile::encodeName(image).constData(), &disk) == 0);
            directrefusal::beforeWrite() = [&, disk](int fd, uint64_t, uint64_t) {
                struct stat target;
                if (took || ::fstat(fd, &target) != 0 || target.st_ino != disk.st_ino || target.st_dev != disk.st_dev)
                    return;
                took = true;
                QByteArray now = readFile(image);
                takeBlocks(now);
                writeAt(image, bitmap + taken / 8, now.mid(bitmap + taken / 8, 2));
                writeAt(image, MacVolumeOffset + qint64(taken) * BlockBytes, newData);
            };
            takeBlocks(expected);
        }
        int completed = 0;
        {
            agent::ThreadFreeSpace worker;
            QObject::connect(&worker, &::ThreadFreeSpace::processCompleted, &worker, [&] { ++completed; }, Qt::DirectConnection);
            worker.StartWipe(item);
            QVERIFY(worker.wait(120000));
        }
        directrefusal::beforeWrite() = nullptr;
        QCOMPARE(completed, 1);
        QCOMPARE(took, take);
        QList<QPair<quint32, quint32>> zeroed = MacVolumeFreeRuns;
        if (kept) {
            zeroed[1] = {MacVolumeFreeRuns[1].first, taken - MacVolumeFreeRuns[1].first};
            zeroed.append({taken + 2, MacVolumeFreeRuns[1].first + MacVolumeFreeRuns[1].second - taken - 2});
        }
        const QByteArray after = readFile(image);
        QCOMPARE(after.mid(MacVolumeOffset + qint64(taken) * BlockBytes, newData.size()) == newData, kept);
        QVERIFY(after == withRunsZeroed(expected, MacVolumeOffset, BlockBytes, zeroed));
        QCOMPARE(fshfsDigests(image, MacVolumeOffset, root.path()), digests);
        agent::FreeAgentDriveList();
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
        QTest::addRow("store 100000 arrays deep") << task << "deep" << "cannot be read";
        QTest::addRow("task name in lower case") << task.toLower() << "" << "Unknown scheduled task";
        // The disks were swapped: the number now names the classic HFS volume, which shows the
        // same size text (8128 sectors against 8112, both "3.96 MB").
        QTest::addRow("another volume of the same size text") << task << "swapped" << "has changed";
        QTest::addRow("another volume, store from before") << task << "swapped-old" << "has changed";
        QTest::addRow("partition grown by 8 sectors") << task << "grown" << "its size in sectors";
        QTest::addRow("another file system") << task << "kind" << "its file system";
        QTest::addRow("image cut short inside the volume") << task << "cut" << "nothing was written";
        QTest::addRow("another wipe holds the disk") << task << "locked" << "Another wipe of this disk is running";
        QTest::addRow("scheduled once, for a week ahead") << task << "once" << "does not run on another date";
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
        if (change == QLatin1String("once"))
            store["ScheduleInfo/Date"] = onceDateText(QDate::currentDate().addDays(7));
        if (change != QLatin1String("nostore"))
            QVERIFY(writeStore(store));
        if (change == QLatin1String("deep")) {
            QFile deep(scheduleStoreFile(task));
            QVERIFY(deep.open(QIODevice::WriteOnly | QIODevice::Truncate));
            deep.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>"
                       + QByteArray("<array>").repeated(100000) + QByteArray("</array>").repeated(100000)
                       + "</dict></plist>\n");
        }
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
