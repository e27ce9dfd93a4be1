// The partition-table scan on images built byte by byte: the classifications of Apple maps,
// GUID tables, MBR chains and whole-disk FAT volumes, and hostile tables that must end quickly
// with the disk listed and the bad part left out. Runs the scan without the disk tools, as the
// agent numbers its disks.

#include "DiskImage.h"
#include "ReadCount.h"
#include "disk/GetVolume.h"
#include "disk/PartitionScan.h"

#include <QProcess>
#include <QJsonDocument>
#include <QtTest>

class TestPartitionScan : public QObject
{
    Q_OBJECT

private:
    struct Expect
    {
        QString name;
        uint64_t start;
        uint64_t count;
        uint64_t volumeStart;
        QByteArray fsName;
        int fsKind;
        bool free;
    };

    static void compareRecords(const QList<Expect> &expected, uint8_t scheme)
    {
        const QList<const DriveItem *> found = PartitionsOf(1);
        QCOMPARE(found.size(), expected.size());
        for (int i = 0; i < found.size(); ++i) {
            const DriveItem *d = found[i];
            const Expect &e = expected[i];
            const QByteArray where = QByteArray::number(i) + ": " + NameOf(d).toUtf8();
            QVERIFY2(NameOf(d) == e.name, where.constData());
            QVERIFY2(d->startSector == e.start, where.constData());
            QVERIFY2(d->sectorCount == e.count, where.constData());
            QVERIFY2(d->volumeStart == e.volumeStart, where.constData());
            QVERIFY2(QByteArray(d->fsName) == e.fsName, where.constData());
            QVERIFY2(d->fsKind == e.fsKind, where.constData());
            QVERIFY2(bool(d->isFreeSpace) == e.free, where.constData());
            QCOMPARE(d->scheme, scheme);
            QCOMPARE(d->itemNumber, uint32_t(i + 2));
            QCOMPARE(QByteArray(d->devicePath), QByteArray("/dev/rdisk0"));
        }
    }

    // Runs the scan and checks that it left the disk in the list; reads, when asked, is the
    // number of read calls the scan made.
    static void scan(qint64 *reads = nullptr)
    {
        const qint64 before = readCalls();
        BuildDiskList();
        if (reads) {
            QVERIFY(before >= 0);
            *reads = readCalls() - before;
        }
        QVERIFY(DriveItemList.head);
        QCOMPARE(DriveItemList.head->itemNumber, 1u);
        QCOMPARE(DriveItemList.head->parentNumber, 0u);
    }

    // A hostile table ends after a bounded number of reads (a few dozen, some hundreds for the
    // deepest chain the walk follows): a scan that followed its counts or its loops would make
    // thousands or millions.
    static constexpr qint64 HostileReadBound = 1024;

private slots:
    void appleMapClassifiesVolumes()
    {
        TestRoot root;
        DiskImage image(4096);
        image.apmEntry(1, 9, 1, 63, "Apple", "Apple_partition_map");
        image.apmEntry(2, 9, 64, 32, "Driver", "Apple_Driver43");
        image.apmEntry(3, 9, 64, 512, "Classic", "Apple_HFS");
        image.text(66, 0, "BD");
        image.be16(66, 28, 6);                 // first allocation block at sector 6
        image.apmEntry(4, 9, 600, 200, "Case", "Apple_HFSX");
        image.text(602, 0, "HX");
        image.apmEntry(5, 9, 800, 100, "", "Apple_Free");
        image.apmEntry(6, 9, 900, 100, "Win", "Windows_NTFS");
        image.apmEntry(7, 9, 1000, 100, "Fat", "DOS_FAT_32");
        image.apmEntry(8, 9, 1100, 1000, "Wrapper", "Apple_HFS");
        image.text(1102, 0, "BD");
        image.be32(1102, 20, 1024);            // allocation block size
        image.be16(1102, 28, 4);
        image.at(1102, 36)[0] = 7;
        image.text(1102, 37, "Wrapped");
        image.text(1102, 124, "H+");
        image.be16(1102, 126, 10);             // embedded volume at allocation block 10
        // 10 x 1024 / 512 + 1100 + 4 + 2: the embedded volume header.
        image.text(1126, 0, "H+");
        image.be32(1126, 40, 4096);
        image.be32(1126, 44, 100);
        image.apmEntry(9, 9, 2100, 1996, "", "Apple_Free");
        image.install(root);

        scan();
        compareRecords({
            {QStringLiteral("Classic"), 70, 512, 64, "HFS", 1, false},
            {QStringLiteral("Case"), 600, 200, 600, "HFSX", 0, false},
            {QStringLiteral("FreeSpace0"), 800, 100, 800, "", 0, true},
            {QStringLiteral("Win"), 900, 100, 0, "ExFAT", 3, false},
            {QStringLiteral("Fat"), 1000, 100, 0, "FAT32", 2, false},
            {QStringLiteral("Wrapped"), 1124, 800, 1100, "HFS+", 0, false},
            {QStringLiteral("FreeSpace1"), 2100, 1996, 2100, "", 0, true},
        }, 1);
        QCOMPARE(QByteArray(PartitionsOf(1).at(0)->sizeText), QByteArray("256  KB"));
        QCOMPARE(SectorSize, 512u);
    }

    // A map that claims 4 billion entries, an unterminated name and a wrapper whose embedded
    // volume lies far outside its partition.
    void hostileAppleMap()
    {
        TestRoot root;
        DiskImage image(2048);
        image.apmEntry(1, 0xFFFFFFFF, 1, 0xFFFFFFFF, "Apple", "Apple_partition_map");
        image.apmEntry(2, 0xFFFFFFFF, 100, 100, QByteArray(32, 'N'), "Apple_HFS");
        image.text(102, 0, "H+");
        image.apmEntry(3, 0xFFFFFFFF, 300, 100, "Bad Wrapper", "Apple_HFS");
        image.text(302, 0, "BD");
        image.be32(302, 20, 0xFFFFFFFF);
        image.be16(302, 28, 0xFFFF);
        image.at(302, 36)[0] = char(255);      // a name length beyond the field
        memset(image.at(302, 37), 'W', 60);
        image.text(302, 124, "H+");
        image.be16(302, 126, 0xFFFF);
        image.install(root);

        qint64 reads = 0;
        scan(&reads);
        QVERIFY2(reads < HostileReadBound, qPrintable(QString::number(reads)));
        const QList<const DriveItem *> found = PartitionsOf(1);
        QCOMPARE(found.size(), 2);
        QCOMPARE(NameOf(found[0]), QString(32, QLatin1Char('N')));
        QCOMPARE(found[0]->displayNameBytes, 64u);
        QCOMPARE(NameOf(found[1]), QString(27, QLatin1Char('W')));
        // The embedded volume it points at is not inside the partition: nothing of it is listed.
        QCOMPARE(found[1]->sectorCount, 0u);
    }

    // A map that claims 0xFFFFFFFF entries on a 2 TiB disk ends at the first sector without the
    // map signature, long before the end of the medium.
    void hostileAppleMapOnHugeDisk()
    {
        TestRoot root;
        DiskImage image(8);
        image.apmEntry(1, 0xFFFFFFFF, 1, 0xFFFFFFFF, "Apple", "Apple_partition_map");
        image.apmEntry(2, 0xFFFFFFFF, 64, 100, "Only", "Apple_HFS");
        const qint64 size = qint64(2) << 40;
        image.install(root, QJsonObject{{QStringLiteral("size"), size}});
        QVERIFY(QFile::resize(root.host(QStringLiteral("/disks/disk0.img")), size));
        qint64 reads = 0;
        scan(&reads);
        QVERIFY2(reads < HostileReadBound, qPrintable(QString::number(reads)));
        const QList<const DriveItem *> found = PartitionsOf(1);
        QCOMPARE(found.size(), 1);
        QCOMPARE(NameOf(found[0]), QStringLiteral("Only"));
    }

    // A table made by sgdisk whose second entry is unused and whose entries are not in disk
    // order: every partition after the gap is listed, and a 36-unit name with a surrogate pair
    // across unit 32 is cut before the pair, not inside it.
    void guidTableWithGapMadeBySgdisk()
    {
        TestRoot root;
        const QString image = root.host(QStringLiteral("/disks/disk0.img"));
        QDir().mkpath(root.host(QStringLiteral("/disks")));
        QVERIFY(QFile(image).open(QIODevice::WriteOnly));
        QVERIFY(QFile::resize(image, 8 << 20));
        const QString longName = QString(31, QLatin1Char('A')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("BCD");
        QCOMPARE(longName.size(), 36);
        QProcess sgdisk;
        sgdisk.start(QStringLiteral("/usr/sbin/sgdisk"),
                     {QStringLiteral("-n"), QStringLiteral("1:2048:+1M"), QStringLiteral("-t"), QStringLiteral("1:AF00"),
                      QStringLiteral("-c"), QStringLiteral("1:First"),
                      QStringLiteral("-n"), QStringLiteral("4:4096:+1M"), QStringLiteral("-t"), QStringLiteral("4:AF00"),
                      QStringLiteral("-c"), QStringLiteral("4:") + longName,
                      QStringLiteral("-n"), QStringLiteral("3:8192:+1M"), QStringLiteral("-t"), QStringLiteral("3:0700"),
                      QStringLiteral("-c"), QStringLiteral("3:Behind"), image});
        QVERIFY(sgdisk.waitForFinished(30000));
        QCOMPARE(sgdisk.exitCode(), 0);
        QFile file(image);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole image: the table's 128 entries run past the first 16 KiB, and bytes a
        // resize adds are not zeroed, so a cut copy would end the table in stray heap bytes.
        DiskImage disk(0);
        disk.bytes = file.readAll();
        QCOMPARE(disk.bytes.size(), qsizetype(8 << 20));
        disk.install(root);

        scan();
        const QList<const DriveItem *> found = PartitionsOf(1);
        QCOMPARE(found.size(), 3);
        QCOMPARE(NameOf(found[0]), QStringLiteral("First"));
        QCOMPARE(found[0]->startSector, 2048u);
        QCOMPARE(NameOf(found[1]), QStringLiteral("Behind"));
        QCOMPARE(found[1]->startSector, 8192u);
        QCOMPARE(NameOf(found[2]), QString(31, QLatin1Char('A')));
        QCOMPARE(found[2]->startSector, 4096u);
    }

    void loopingExtendedChain_data()
    {
        QTest::addColumn<uint32_t>("link");
        QTest::addColumn<QList<qulonglong>>("starts");
        QTest::newRow("links to itself") << 0u << QList<qulonglong>{2048, 110};
        QTest::newRow("two records link to each other") << 100u << QList<qulonglong>{2048, 110, 210};
        QTest::newRow("links outside the disk") << 0xFFFFFF00u << QList<qulonglong>{2048, 110};
    }

    void loopingExtendedChain()
    {
        QFETCH(uint32_t, link);
        QFETCH(QList<qulonglong>, starts);
        TestRoot root;
        DiskImage image(4096);
        image.mbrEntry(0, 0, 0x0B, 2048, 100);
        image.mbrEntry(0, 1, 0x05, 100, 1000);
        image.mbrEntry(100, 0, 0x06, 10, 20);
        image.mbrEntry(100, 1, 0x05, link, 100);
        image.mbrEntry(200, 0, 0x07, 10, 20);
        image.mbrEntry(200, 1, 0x05, 0, 100);   // back to the first extended record
        image.install(root);

        qint64 reads = 0;
        scan(&reads);
        QVERIFY2(reads < HostileReadBound, qPrintable(QString::number(reads)));
        QList<qulonglong> found;
        for (const DriveItem *d : PartitionsOf(1))
            found.append(d->startSector);
        QCOMPARE(found, starts);
        QCOMPARE(NameOf(PartitionsOf(1).last()), QStringLiteral("Drive 1"));
    }

    // A chain of distinct records deeper than the walk follows ends at the depth limit.
    void deepExtendedChain()
    {
        TestRoot root;
        DiskImage image(2048);
        image.mbrEntry(0, 0, 0x05, 100, 1800);
        for (int k = 0; k < 600; ++k) {
            image.mbrEntry(100 + 2 * k, 0, 0x0B, 1, 1);
            image.mbrEntry(100 + 2 * k, 1, 0x05, uint32_t(2 * (k + 1)), 2);
        }
        image.install(root);
        qint64 reads = 0;
        scan(&reads);
        QVERIFY2(reads < HostileReadBound, qPrintable(QString::number(reads)));
        const qsizetype count = PartitionsOf(1).size();
        QVERIFY2(count >= 100 && count <= MaxMbrWalkDepth + 1, qPrintable(QString::number(count)));
    }

    void unusableBlockSize_data()
    {
        QTest::addColumn<qint64>("blockSize");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("smaller than a boot record") << qint64(100);
        QTest::newRow("larger than the buffers") << qint64(0x80000000ll);
    }

    void unusableBlockSize()
    {
        QFETCH(qint64, blockSize);
        TestRoot root;
        DiskImage image(256);
        image.mbrEntry(0, 0, 0x0B, 64, 100);
        image.install(root, QJsonObject{{QStringLiteral("blockSize"), blockSize}});
        scan();
        QCOMPARE(DriveItemList.head->blockSize, uint32_t(blockSize));
        QCOMPARE(DriveItemList.head->mediaKind, 1u);
        QVERIFY(PartitionsOf(1).isEmpty());
        QCOMPARE(NextItemNumber, 2u);
    }

    void guidTable()
    {
        TestRoot root;
        DiskImage image(1024);
        image.mbrEntry(0, 0, 0xEE, 1, 1023);
        image.text(1, 0, "EFI PART");
        const char efi[] = "\x28\x73\x2A\xC1\x1F\xF8\xD2\x11\xBA\x4B\x00\xA0\xC9\x3E\xC9\x3B";
        const char hfs[] = "\x00\x53\x46\x48\x00\x00\xAA\x11\xAA\x11\x00\x30\x65\x43\xEC\xAC";
        const char basic[] = "\xA2\xA0\xD0\xEB\xE5\xB9\x33\x44\x87\xC0\x68\xB6\xB7\x26\x99\xC7";
        auto entry = [&](int i, const char *type, uint64_t first, uint64_t last, const QString &name) {
            const qint64 sector = 2 + i / 4;
            const int offset = (i % 4) * 128;
            memcpy(image.at(sector, offset), type, 16);
            image.at(sector, offset + 16)[0] = 1;   // unique GUID
            image.le64(sector, offset + 32, first);
            image.le64(sector, offset + 40, last);
            for (int u = 0; u < name.size() && u < 36; ++u)
                image.le16(sector, offset + 56 + 2 * u, name.at(u).unicode());
        };
        entry(0, efi, 40, 59, QStringLiteral("EFI"));
        entry(1, hfs, 100, 199, QString(36, QLatin1Char('H')));  // 36 units, no terminator
        entry(2, basic, 300, 399, QStringLiteral("Data"));
        image.raw(300, 0, {0xEB, 0x58, 0x90});
        image.text(300, 82, "FAT32   ");
        entry(3, basic, 500, 450, QStringLiteral("Backwards"));  // ends before it starts
        entry(4, basic, 600, 5000, QStringLiteral("Beyond"));    // ends outside the disk
        image.at(2 + 5 / 4, (5 % 4) * 128 + 16)[0] = 1;          // unused slot, unique GUID set
        entry(6, hfs, 700, 799, QStringLiteral("Last"));
        image.install(root);

        scan();
        const QList<const DriveItem *> found = PartitionsOf(1);
        QCOMPARE(found.size(), 3);
        QCOMPARE(NameOf(found[0]), QString(32, QLatin1Char('H')));
        QCOMPARE(found[0]->displayNameBytes, 64u);
        QCOMPARE(found[0]->startSector, 100u);
        QCOMPARE(found[0]->sectorCount, 100u);
        QCOMPARE(QByteArray(found[0]->fsName), QByteArray("HFS+"));
        QCOMPARE(NameOf(found[1]), QStringLiteral("Data"));
        QCOMPARE(QByteArray(found[1]->fsName), QByteArray("FAT32"));
        QCOMPARE(found[1]->fsKind, 2);
        QCOMPARE(NameOf(found[2]), QStringLiteral("Last"));
        QCOMPARE(found[2]->scheme, 2);
    }

    // Partitions that begin beyond 2^32 sectors keep their whole first sector.
    void guidPartitionBeyond32Bits()
    {
        TestRoot root;
        DiskImage image(8);
        image.mbrEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
        image.text(1, 0, "EFI PART");
        const char hfs[] = "\x00\x53\x46\x48\x00\x00\xAA\x11\xAA\x11\x00\x30\x65\x43\xEC\xAC";
        memcpy(image.at(2), hfs, 16);
        image.le64(2, 32, 0x100000010ull);
        image.le64(2, 40, 0x100000010ull + 99);
        image.install(root, QJsonObject{{QStringLiteral("size"), qint64(1) << 42}});   // 4 TiB
        scan();
        const QList<const DriveItem *> found = PartitionsOf(1);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0]->startSector, 0x100000010ull);
        QCOMPARE(found[0]->volumeStart, 0x100000010ull);
        QCOMPARE(found[0]->sectorCount, 100u);
    }

    // Names are cut to their field without splitting a character.
    void textFieldsCutAtCharacters()
    {
        char16_t field[8];
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(5);   // 10 units
        QCOMPARE(SetText16(field, 8, emoji), 6);
        QCOMPARE(Text16(field, 8), emoji.left(6));
        QCOMPARE(SetText16(field, 8, QStringLiteral("abcdefghij")), 7);
        QCOMPARE(field[7], u'\0');
        char text[4];
        SetText8(text, sizeof text, "disk12");
        QCOMPARE(QByteArray(text), QByteArray("dis"));
    }

    // A table header on a disk too small to hold its entries.
    void guidTableCutShort()
    {
        TestRoot root;
        DiskImage image(3);
        image.mbrEntry(0, 0, 0xEE, 1, 2);
        image.text(1, 0, "EFI PART");
        memset(image.at(2), 0xA2, 512);
        image.install(root);
        scan();
        QVERIFY(PartitionsOf(1).isEmpty());
    }

    void wholeDiskFat_data()
    {
        QTest::addColumn<uint16_t>("rootEntries");
        QTest::addColumn<uint16_t>("smallCount");
        QTest::addColumn<uint32_t>("largeCount");
        QTest::addColumn<QByteArray>("fsName");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qulonglong>("count");
        // A small FAT16 volume counts its sectors in the 16-bit field; the other one is not read.
        QTest::newRow("FAT16, 16-bit count") << uint16_t(512) << uint16_t(2000) << 0xFFFFFFF0u
                                             << QByteArray("FAT16") << QStringLiteral("SMALL VOL  ") << 2000ull;
        QTest::newRow("FAT32, 32-bit count") << uint16_t(0) << uint16_t(0) << 4000u
                                             << QByteArray("FAT32") << QStringLiteral("STICK") << 4000ull;
    }

    void wholeDiskFat()
    {
        QFETCH(uint16_t, rootEntries);
        QFETCH(uint16_t, smallCount);
        QFETCH(uint32_t, largeCount);
        QFETCH(QByteArray, fsName);
        QFETCH(QString, label);
        QFETCH(qulonglong, count);
        TestRoot root;
        DiskImage image(4096);
        image.raw(0, 0, {0xEB, 0x3C, 0x90});
        image.at(0, 13)[0] = 4;
        image.le16(0, 17, rootEntries);
        image.le16(0, 19, smallCount);
        image.raw(0, 21, {0xF8});
        image.le32(0, 32, largeCount);
        if (fsName == "FAT16") {
            image.text(0, 43, label.toLatin1());
            image.text(0, 54, "FAT16   ");
        } else {
            image.text(0, 71, label.toLatin1() + QByteArray(11 - label.size(), '\0'));
            image.text(0, 82, "FAT32   ");
        }
        image.raw(0, 510, {0x55, 0xAA});
        image.install(root);
        scan();
        const QList<const DriveItem *> found = PartitionsOf(1);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0]->startSector, 0u);
        QCOMPARE(found[0]->sectorCount, count);
        QCOMPARE(NameOf(found[0]), label);
        QCOMPARE(QByteArray(found[0]->fsName), fsName);
        QCOMPARE(found[0]->scheme, 3);
        QCOMPARE(found[0]->fsKind, 2);
    }

    // The host byte order comes from the architecture query each time a scan object is made.
    void architectureQuery_data()
    {
        QTest::addColumn<QJsonValue>("sysa");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("Intel") << QJsonValue(10) << 1 << 0;
        QTest::newRow("PowerPC") << QJsonValue(2) << 0 << 1;
        QTest::newRow("68k") << QJsonValue(1) << 0 << 1;
        QTest::newRow("other answer, was set") << QJsonValue(5) << 1 << 1;
        QTest::newRow("other answer, was clear") << QJsonValue(5) << 0 << 0;
        QTest::newRow("query fails") << QJsonValue() << 1 << 1;
    }

    void architectureQuery()
    {
        QFETCH(QJsonValue, sysa);
        QFETCH(int, before);
        QFETCH(int, after);
        QJsonObject machine = TestRoot::defaultMachine();
        QJsonObject gestalt;
        if (!sysa.isUndefined() && !sysa.isNull())
            gestalt.insert(QStringLiteral("sysa"), sysa);
        machine.insert(QStringLiteral("gestalt"), gestalt);
        TestRoot root(machine);
        HostIsPowerPC = uint8_t(before);
        GetVol volumes;
        QCOMPARE(int(HostIsPowerPC), after);
        HostIsPowerPC = 0;
    }

    // A medium without a BSD name is listed without a device and keeps the block size of the
    // medium before it; a DVD takes no number.
    void mediaWithoutNamesAndDvds()
    {
        TestRoot root;
        DiskImage image(64, 4096);
        image.install(root);
        QJsonObject machine = TestRoot::defaultMachine();
        QJsonArray media;
        QFile file(root.host(QStringLiteral("/.macsim/machine.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject disk = QJsonDocument::fromJson(file.readAll()).object()
                                     .value(QLatin1String("media")).toArray().at(0).toObject();
        media.append(disk);
        media.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("DVD Media")}, {QStringLiteral("kind"), QStringLiteral("dvd")},
                                 {QStringLiteral("bsdName"), QStringLiteral("disk1")}, {QStringLiteral("size"), 4096}});
        media.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Nameless Media")}, {QStringLiteral("kind"), QStringLiteral("block")},
                                 {QStringLiteral("size"), 1 << 20}});
        machine.insert(QStringLiteral("media"), media);
        root.writeMachine(machine);
        scan();
        QCOMPARE(DriveItemList.head->blockSize, 4096u);
        const DriveItem *nameless = DriveItemList.head->next;
        QVERIFY(nameless);
        QCOMPARE(nameless->itemNumber, 2u);
        QCOMPARE(QByteArray(nameless->mediaName), QByteArray("Nameless Media"));
        QCOMPARE(QByteArray(nameless->devicePath), QByteArray());
        QCOMPARE(nameless->blockSize, 4096u);
        QVERIFY(!nameless->next);
    }

    // After the first disk is gone, the next scan numbers the remaining ones from 1 again.
    void renumberedAfterUnplugging()
    {
        TestRoot root;
        DiskImage first(256), second(256);
        first.mbrEntry(0, 0, 0x0B, 64, 100);
        second.mbrEntry(0, 0, 0x07, 32, 100);
        second.mbrEntry(0, 1, 0x0C, 160, 50);
        QDir().mkpath(root.host(QStringLiteral("/disks")));
        auto medium = [&](const QString &bsd, const DiskImage &image) {
            QFile file(root.host(QStringLiteral("/disks/%1.img").arg(bsd)));
            file.open(QIODevice::WriteOnly);
            file.write(image.bytes);
            return QJsonObject{{QStringLiteral("bsdName"), bsd}, {QStringLiteral("name"), bsd + QStringLiteral(" Media")},
                               {QStringLiteral("kind"), QStringLiteral("block")}, {QStringLiteral("size"), image.bytes.size()},
                               {QStringLiteral("blockSize"), 512}, {QStringLiteral("backingFile"), QStringLiteral("disks/%1.img").arg(bsd)}};
        };
        QJsonObject machine = TestRoot::defaultMachine();
        machine.insert(QStringLiteral("media"), QJsonArray{medium(QStringLiteral("disk0"), first), medium(QStringLiteral("disk1"), second)});
        root.writeMachine(machine);
        scan();
        QCOMPARE(PartitionsOf(2).size(), 2);
        QCOMPARE(PartitionsOf(2).first()->itemNumber, 4u);

        machine.insert(QStringLiteral("media"), QJsonArray{medium(QStringLiteral("disk1"), second)});
        root.writeMachine(machine);
        scan();
        QCOMPARE(QByteArray(DriveItemList.head->devicePath), QByteArray("/dev/rdisk1"));
        const QList<const DriveItem *> parts = PartitionsOf(1);
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0]->itemNumber, 2u);
        QCOMPARE(parts[1]->itemNumber, 3u);
        QCOMPARE(NameOf(parts[1]), QStringLiteral("Drive 2"));
        QCOMPARE(NextItemNumber, 4u);
    }

    void noTableNoPartitions()
    {
        TestRoot root;
        DiskImage image(64);
        memset(image.at(0), 0x5A, 64 * 512);
        image.install(root);
        scan();
        QVERIFY(PartitionsOf(1).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPartitionScan)
#include "tst_partitionscan.moc"
