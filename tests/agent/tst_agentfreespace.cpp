// The scheduled free-space wipe, run by the agent program on a fixture machine: the volume made
// on a Mac, inside an Apple partition map, gets its free blocks zeroed and keeps every file; a
// schedule that no longer names the same volume is refused with nothing written.

#include "AgentRun.h"
#include "hfs/HfsTestKit.h"

#include "disk/DiskRecords.h"
#include "disk/GetVolume.h"
#include "disk/WholeDisks.h"
#include "platform/PlistSettings.h"
#include "settings/ScheduleStore.h"

#include <QCryptographicHash>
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

// The number and size text that the main application's volume list shows for a partition.
bool volumeRow(const QString &bsdName, uint32_t *number, QString *sizeText)
{
    EnumerateWholeDisks();
    GetVol volumes;
    volumes.GetVolumes();
    for (const DriveItem *item = DriveItemList.head; item; item = item->next) {
        if (QLatin1String(item->bsdName) == bsdName) {
            *number = item->itemNumber;
            *sizeText = QString::fromLatin1(item->sizeText);
            return true;
        }
    }
    return false;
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

QByteArray hashOf(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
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
        QTest::addRow("store 100000 arrays deep") << task << "deep" << "cannot be read";
        QTest::addRow("task name in lower case") << task.toLower() << "" << "Unknown scheduled task";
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
        QString size;
        QVERIFY(volumeRow(QStringLiteral("disk0s4"), &number, &size));
        QVariantMap store{{"DriveInfo/Id", QString::number(number)}, {"DriveInfo/DriveSize", size}};
        if (change == QLatin1String("size"))
            store["DriveInfo/DriveSize"] = QStringLiteral("3.97 MB");
        else if (change == QLatin1String("whole"))
            store["DriveInfo/Id"] = QStringLiteral("1");
        else if (change == QLatin1String("text"))
            store["DriveInfo/Id"] = QStringLiteral("four");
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
        const QByteArray before = hashOf(image);

        // A known task is started by launchd; a name that no launch-agent file carries directly.
        const agentrun::Result r = task == QLatin1String(FreeSpaceTaskName) ? agentrun::startByLaunchd(root, task)
                                                                            : agentrun::runAgent(root, {task});
        QVERIFY2(r.finished, qPrintable(r.log.join('\n')));
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(agentrun::logHas(r.log, reason), qPrintable(r.log.join('\n')));
        QVERIFY(agentrun::logHas(r.log, QStringLiteral("Exit status 2")));
        QCOMPARE(hashOf(image), before);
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
