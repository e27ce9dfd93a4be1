// The agent's disk list on a machine of every kind of disk: which disks and volumes get records,
// that each carries the number of the main program's volume list, and how volumes are named
// from the mounted ones.

#include "TestRoot.h"

#include "agent/AgentDiskList.h"
#include "disk/DiskRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

struct Record
{
    uint32_t number;
    uint32_t parent;
    uint8_t fsKind;
    QString label;
    QString bsdName;
};

} // namespace

class TestAgentDiskList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QProcess p;
        p.start(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-machine"), {root.path(), QStringLiteral("all")});
        QVERIFY(p.waitForFinished(120000) && p.exitCode() == 0);
        QFile f(root.path() + "/.macsim/machine.json");
        QVERIFY(f.open(QIODevice::ReadOnly));
        machine = QJsonDocument::fromJson(f.readAll()).object();
        // A partition is known by its disk and its first sector, as the tools reported them.
        for (const QJsonValue &m : machine.value("media").toArray())
            for (const QJsonValue &part : m.toObject().value("partitions").toArray())
                factKey.insert(part.toObject().value("bsdName").toString(),
                               m.toObject().value("bsdName").toString() + "@"
                                   + QString::number(part.toObject().value("start").toInteger()));

        agent::EnumerateWholeDisks();
        agent::GetVol volumes;
        volumes.GetVolumes();
        for (const agent::AgentDriveItem *item = agent::DriveList.head; item; item = item->next) {
            const QString disk = QString::fromLatin1(item->devicePath).mid(6);
            const QString key = item->parentNumber ? disk + "@" + QString::number(item->volumeStart64) : disk;
            records.insert(key, {item->itemNumber, item->parentNumber, item->fsKind,
                                 QString::fromUtf8(item->volumeLabel), QString::fromLatin1(item->bsdName)});
            order << key;
        }
        // The main program's numbers, from the same scan.
        for (const DriveItem *item = DriveItemList.head; item; item = item->next) {
            const QString disk = QString::fromLatin1(item->devicePath).mid(6);
            mainNumbers.insert(item->parentNumber ? disk + "@" + QString::number(item->volumeStart) : disk,
                               item->itemNumber);
        }
    }

    // Records: every block-storage disk; the HFS entries of Apple maps and the entries of GUID
    // tables (not the EFI system partition); nothing for MBR partitions, free areas, other map
    // entries, CDs or DVDs. Each as the facts of the disk tools describe the machine.
    void recordsFollowTheTools()
    {
        QStringList expected;
        for (const QJsonValue &m : machine.value("media").toArray()) {
            const QJsonObject medium = m.toObject();
            if (medium.value("kind").toString() != "block")
                continue;
            expected << medium.value("bsdName").toString();
        }
        for (const QJsonValue &m : machine.value("media").toArray()) {
            const QJsonObject medium = m.toObject();
            const QString scheme = medium.value("scheme").toString();
            for (const QJsonValue &p : medium.value("partitions").toArray()) {
                const QJsonObject part = p.toObject();
                const QString type = part.value("type").toString();
                if ((scheme == "APM" && type.startsWith("Apple_HFS"))
                    || (scheme == "GPT" && !type.startsWith("C12A7328", Qt::CaseInsensitive)))
                    expected << factKey.value(part.value("bsdName").toString());
            }
        }
        QCOMPARE(order, expected);
        for (const QString &key : std::as_const(order))
            QVERIFY2(mainNumbers.value(key) == records.value(key).number, qPrintable(key));
    }

    void volumeKindsAndLabels_data()
    {
        QTest::addColumn<QString>("bsd");
        QTest::addColumn<int>("fsKind");
        QTest::addColumn<QString>("label");
        // Every partition of the disk mounted: named from the mounted volumes, with a blank.
        QTest::newRow("GPT, all mounted") << "disk9s1" << 0 << "hfsplus_test ";
        QTest::newRow("GPT, all mounted, FAT") << "disk9s2" << 0 << "NORQUIL FAT ";
        QTest::newRow("startup volume") << "disk8s2" << 0 << "Macintosh HD ";
        QTest::newRow("Apple map, one entry, mounted") << "disk11s2" << 1 << "Norquil Image ";
        // One of three mounted: no partition of that disk is named from the mounted volumes.
        QTest::newRow("Apple map, HFS, mounted") << "disk0s2" << 1 << "Norquil HFS";
        QTest::newRow("Apple map, HFS") << "disk0s3" << 1 << "Archive";
        QTest::newRow("Apple map, HFS+") << "disk0s4" << 0 << "hfsplus_test";
    }

    void volumeKindsAndLabels()
    {
        QFETCH(QString, bsd);
        QFETCH(int, fsKind);
        QFETCH(QString, label);
        const QString key = factKey.value(bsd);
        QVERIFY(records.contains(key));
        QCOMPARE(int(records.value(key).fsKind), fsKind);
        QCOMPARE(records.value(key).label, label);
        QCOMPARE(records.value(key).parent, mainNumbers.value(bsd.left(bsd.lastIndexOf('s'))));
        const agent::AgentDriveItem *found = agent::FindPartitionRecord(records.value(key).number);
        QVERIFY(found);
        QCOMPARE(QString::fromUtf8(found->volumeLabel), label);
    }

    // A whole disk's number finds no partition record.
    void wholeDiskNumberFindsNothing()
    {
        QVERIFY(!agent::FindPartitionRecord(records.value("disk0").number));
        QVERIFY(!agent::FindPartitionRecord(0));
    }

private:
    TestRoot root;
    QJsonObject machine;
    QMap<QString, QString> factKey;
    QMap<QString, Record> records;
    QMap<QString, uint32_t> mainNumbers;
    QStringList order;
};

QTEST_MAIN(TestAgentDiskList)
#include "tst_agentdisklist.moc"
