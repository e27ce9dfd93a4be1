// The whole disk scan on the fixture machines, whose images were made by parted, sgdisk, sfdisk,
// fdisk, hformat, mkfs.fat, mkfs.exfat and xorriso: every record is compared with what those
// tools reported (machine.json and .macsim/facts). Also: the startup disk when the tools fail,
// the "Size Missing" box, an iPod's map, and two scans started at once.

#include "DiskImage.h"
#include "disk/DiskScanLock.h"
#include "disk/SectorIO.h"
#include "disk/ThreadLoad.h"

#include <QJsonDocument>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// These are compared as whole strings with the type in the machine description, so letter case
// counts.
const char *const EfiGuid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const char *const HfsPlusGuid = "48465300-0000-11AA-AA11-00306543ECAC";
const char *const BasicDataGuid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

// The common shape of an expected and a scanned record. Tests mostly compare the text of
// describe(), so a new field is checked only once expectedRecords(), fromItem() and describe() all
// handle it.
struct Record
{
    uint32_t item = 0;
    uint32_t parent = 0;
    QString name;
    uint32_t nameBytes = 0;
    QByteArray device;
    QByteArray bsd;
    qulonglong start = 0;
    // Sectors for a partition, but bytes for a whole disk: a partition of 2048 sectors holds 2048
    // here, while a disk of 64 sectors of 512 bytes holds 32768.
    qulonglong count = 0;
    uint32_t blockSize = 0;
    uint32_t mediaKind = 0;
    int fsKind = 0;
    QByteArray fsName;
    bool startup = false;
    bool free = false;
    QByteArray sizeText;

    QString describe() const
    {
        return QStringLiteral("item=%1 parent=%2 name=\"%3\" nameBytes=%4 device=%5 bsd=%6 start=%7 count=%8 "
                              "blockSize=%9 mediaKind=%10 fsKind=%11 fsName=%12 startup=%13 free=%14 size=\"%15\"")
            .arg(item).arg(parent).arg(name).arg(nameBytes).arg(QString::fromUtf8(device), QString::fromUtf8(bsd))
            .arg(start).arg(count).arg(blockSize).arg(mediaKind).arg(fsKind).arg(QString::fromUtf8(fsName))
            .arg(startup).arg(free).arg(QString::fromUtf8(sizeText));
    }
};

// Copies texts as well as numbers, so the result outlives both the list and the lock under which
// it was read.
Record fromItem(const DriveItem *d)
{
    Record r;
    r.item = d->itemNumber;
    r.parent = d->parentNumber;
    r.name = NameOf(d);
    r.nameBytes = d->displayNameBytes;
    r.device = d->devicePath;
    r.bsd = d->bsdName;
    r.start = d->startSector;
    // A record without a parent is a whole disk. Its byte size is taken because the machine
    // description gives disks in bytes and partitions in sectors.
    r.count = d->parentNumber ? d->sectorCount : d->sizeBytes;
    r.blockSize = d->blockSize;
    r.mediaKind = d->mediaKind;
    r.fsKind = d->fsKind;
    r.fsName = d->fsName;
    r.startup = d->isStartupVolume;
    r.free = d->isFreeSpace;
    r.sizeText = d->sizeText;
    return r;
}

// Uses the same formatter as the scan, so comparing size texts checks which count and unit the
// scan passed on, not the formatting itself.
QByteArray sizeText(uint64_t count, uint32_t unit)
{
    char text[32];
    FormatSizeText(count, text, unit);
    return text;
}

// The sector of allocation block 0 of a classic HFS volume: no tool reports it, so it is read
// from the master directory block (two sectors into the volume, big-endian 16 bits at 28).
uint16_t firstAllocationSector(const QString &image, qint64 partitionStart)
{
    QFile file(image);
    // For a partition at sector 64 this seeks to (64 + 2) * 512 + 28 = 33820. A file that cannot
    // be opened or read gives 0, which leaves the caller's start unshifted.
    if (!file.open(QIODevice::ReadOnly) || !file.seek((partitionStart + 2) * 512 + 28))
        return 0;
    const QByteArray b = file.read(2);
    // The uchar casts keep bytes from 0x80 up from being sign-extended: 0x00 0x90 must give 144,
    // not a value with its high bits set.
    return b.size() == 2 ? uint16_t(uchar(b[0]) << 8 | uchar(b[1])) : 0;
}

// The type GUID of an sgdisk type code, as the machine description holds it.
QString guidOfCode(const QByteArray &code)
{
    // Every code except 8300 is taken as HFS+, so a test row with a further code needs its own
    // case here.
    return code == "8300" ? QStringLiteral("0FC63DAF-8483-4772-8E79-3D69D8477DE4")
                          : QStringLiteral("48465300-0000-11AA-AA11-00306543ECAC");
}

// The sort is stable, so entries with equal indexes keep the order of the array; a missing index
// counts as 0 and sorts before the positive ones.
QList<QJsonObject> byIndex(const QJsonArray &array)
{
    QList<QJsonObject> list;
    for (const QJsonValue &v : array)
        list.append(v.toObject());
    std::stable_sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QLatin1String("index")).toInt() < b.value(QLatin1String("index")).toInt();
    });
    return list;
}

// What the scan must make of a machine, from the facts that the making tools reported.
QList<Record> expectedRecords(const QJsonObject &machine, const QString &rootPath)
{
    // Disks and partitions are gathered apart because the scan lists all whole disks first. One
    // number runs through both: after three disks, the first partition is item 4.
    QList<Record> disks, parts;
    uint32_t number = 1;
    QList<QPair<QJsonObject, uint32_t>> blockDisks;
    for (const QJsonValue &v : machine.value(QLatin1String("media")).toArray()) {
        const QJsonObject m = v.toObject();
        const QString kind = m.value(QLatin1String("kind")).toString();
        // A DVD is skipped before it takes a number, so the disks after it count on without a gap.
        if (kind == QLatin1String("dvd"))
            continue;
        Record r;
        r.item = number++;
        r.name = m.value(QLatin1String("name")).toString();
        r.nameBytes = uint32_t(2 * r.name.size());
        r.device = "/dev/r" + m.value(QLatin1String("bsdName")).toString().toUtf8();
        r.count = uint64_t(m.value(QLatin1String("size")).toInteger());
        r.mediaKind = kind == QLatin1String("cd") ? 2 : 1;
        // A CD is expected with 2048-byte blocks whatever its description says. The size text
        // below still counts in units of 512 bytes, for CDs and block disks alike.
        r.blockSize = r.mediaKind == 2 ? 2048 : uint32_t(m.value(QLatin1String("blockSize")).toInt());
        r.sizeText = sizeText(r.count / 512, 512);
        disks.append(r);
        // Only block disks go on to the second pass, so a CD gets its own record but no
        // partitions.
        if (r.mediaKind == 1)
            blockDisks.append({m, r.item});
    }

    for (const auto &[m, diskNumber] : blockDisks) {
        const QString scheme = m.value(QLatin1String("scheme")).toString();
        const QByteArray device = "/dev/r" + m.value(QLatin1String("bsdName")).toString().toUtf8();
        const uint32_t block = uint32_t(m.value(QLatin1String("blockSize")).toInt());
        const QString image = rootPath + QLatin1Char('/') + m.value(QLatin1String("backingFile")).toString();
        // Each call uses up the next item number. It must therefore run once for each expected
        // record, in list order, and after any test that leaves a partition out.
        auto base = [&](const QJsonObject &p) {
            Record r;
            r.item = number++;
            r.parent = diskNumber;
            r.device = device;
            r.start = uint64_t(p.value(QLatin1String("start")).toInteger());
            r.count = uint64_t(p.value(QLatin1String("length")).toInteger());
            r.blockSize = block;
            // The unit is the disk's own block size: 2048 sectors make 1 MiB at 512 bytes, but 8
            // MiB at 4096.
            r.sizeText = sizeText(r.count, block);
            r.startup = p.value(QLatin1String("mountPoint")).toString() == QLatin1String("/");
            return r;
        };
        // The volume name replaces the table name only if the partition has a BSD name as well, so
        // r.bsd must be set before this call. A replaced name takes two bytes for each UTF-16
        // unit, so "DATA" gives 8; otherwise the length is the one passed in, since the schemes
        // count their table names differently.
        auto named = [](Record &r, const QJsonObject &p, const QString &tableName, uint32_t tableBytes) {
            const QString volume = p.value(QLatin1String("volumeName")).toString();
            const bool replaced = !r.bsd.isEmpty() && !volume.isEmpty();
            r.name = replaced ? volume : tableName;
            r.nameBytes = replaced ? uint32_t(2 * volume.size()) : tableBytes;
        };

        if (scheme == QLatin1String("APM")) {
            // Counts only the free areas of this disk, so the first is FreeSpace0 on every Apple
            // map.
            int freeAreas = 0;
            for (const QJsonObject &p : byIndex(m.value(QLatin1String("partitions")).toArray())) {
                const QString type = p.value(QLatin1String("type")).toString();
                const QString fs = p.value(QLatin1String("fileSystem")).toString();
                // Other types, such as the map's own entry, get no record. The test comes before
                // base() so that they use up no item number.
                if (!type.startsWith(QLatin1String("Apple_HFS")) && type != QLatin1String("Apple_Free")
                    && type != QLatin1String("DOS_FAT_32") && type != QLatin1String("Windows_NTFS"))
                    continue;
                Record r = base(p);
                if (type == QLatin1String("Apple_Free")) {
                    r.free = true;
                    r.name = QStringLiteral("FreeSpace%1").arg(freeAreas++);
                    r.nameBytes = uint32_t(2 * r.name.size());
                    // base() may have set the mark from a mount point; a free area is never
                    // expected to carry it. It also keeps its empty BSD name.
                    r.startup = false;
                } else if (fs == QLatin1String("HFS")) {
                    // Classic HFS starts at its allocation block 0; its partition still gets the
                    // BSD name that pdisk lists for the partition's start.
                    r.start += firstAllocationSector(image, qint64(r.start));
                    r.fsKind = 1;
                    r.fsName = "HFS";
                    r.bsd = p.value(QLatin1String("bsdName")).toString().toUtf8();
                    named(r, p, p.value(QLatin1String("name")).toString(), 0);
                    // This replaces the length that named() has set, so the 0 passed to it never
                    // reaches the record: table name and volume name both count two bytes a
                    // character.
                    r.nameBytes = uint32_t(2 * r.name.size());
                } else {
                    r.bsd = p.value(QLatin1String("bsdName")).toString().toUtf8();
                    // Variants whose description contains "HFS+" are all expected as plain "HFS+",
                    // and other names are kept as they are. The kind stays 0 here, unlike the 1 of
                    // classic HFS.
                    r.fsName = fs.contains(QLatin1String("HFS+")) ? "HFS+" : fs.toUtf8();
                    const QString tableName = p.value(QLatin1String("name")).toString();
                    named(r, p, tableName, uint32_t(2 * tableName.size()));
                }
                parts.append(r);
            }
        } else if (scheme == QLatin1String("GPT")) {
            QList<QJsonObject> list = byIndex(m.value(QLatin1String("partitions")).toArray());
            // Only an EFI partition that comes first by index is left out, and it goes before
            // base() can give it a number.
            if (!list.isEmpty() && list.first().value(QLatin1String("type")).toString() == QLatin1String(EfiGuid))
                list.removeFirst();
            for (const QJsonObject &p : list) {
                Record r = base(p);
                r.bsd = p.value(QLatin1String("bsdName")).toString().toUtf8();
                const QString type = p.value(QLatin1String("type")).toString();
                const QString fs = p.value(QLatin1String("fileSystem")).toString();
                if (type == QLatin1String(BasicDataGuid)) {
                    // Basic data alone does not tell the file system, so it comes from the
                    // described one. A text ending in FAT32 gives "FAT32", one ending in FAT16
                    // gives "FAT16", and what remains is "FAT"; all three share kind 2.
                    r.fsKind = fs == QLatin1String("ExFAT") ? 3 : 2;
                    r.fsName = fs == QLatin1String("ExFAT") ? "ExFAT"
                             : fs.endsWith(QLatin1String("FAT32")) ? "FAT32"
                             : fs.endsWith(QLatin1String("FAT16")) ? "FAT16" : "FAT";
                } else {
                    // Every GUID type other than basic data is expected as HFS+, the Linux type
                    // included, with the kind left at 0.
                    r.fsName = "HFS+";
                }
                // A table name is cut to 32 characters and always counts 32 * 2 = 64 bytes, even
                // if it is shorter. A volume name that replaces it is neither cut nor padded.
                named(r, p, p.value(QLatin1String("name")).toString().left(32), 64);
                parts.append(r);
            }
        } else if (scheme == QLatin1String("MBR")) {
            // The Mac's fdisk lists the MBR's four entries: the slots before the extended one
            // are named by their numbers, later ones count on from the extended slot, and the
            // logical partitions it does not list stay unnamed.
            QList<QJsonObject> logical;
            // The boot record's entries and the partitions are separate arrays in the description,
            // and the start sector is what joins them. Indexes above 4 are logical partitions,
            // which are also set aside.
            QMap<qulonglong, QJsonObject> byStart;
            for (const QJsonObject &p : byIndex(m.value(QLatin1String("partitions")).toArray())) {
                if (p.value(QLatin1String("index")).toInt() > 4)
                    logical.append(p);
                byStart.insert(qulonglong(p.value(QLatin1String("start")).toInteger()), p);
            }
            // Two counts run side by side: counter gives BSD numbers after an extended entry,
            // while entryNumber gives the "Drive" names and moves only for entries that are not
            // extended.
            int counter = 0, entryNumber = 1;
            bool afterExtended = false;
            auto mbrRecord = [&](const QJsonObject &p, int tableNumber, const QByteArray &bsd) {
                Record r = base(p);
                r.bsd = bsd;
                // Without a BSD name a partition is not expected to be the startup volume, even if
                // its mount point is "/".
                if (r.bsd.isEmpty())
                    r.startup = false;
                const int type = p.value(QLatin1String("type")).toString().toInt(nullptr, 16);
                // The type is text such as "0x0B", which toInt reads with its prefix in base 16.
                // 0x07 gives kind 3, 0xAF kind 0, and all else counts as FAT with kind 2.
                r.fsKind = type == 0x07 ? 3 : type == 0xAF ? 0 : 2;
                r.fsName = type == 0x07 ? "ExFAT" : type == 0xAF ? "HFS+" : type == 0x0B ? "FAT32" : type == 0x04 ? "FAT16" : "FAT";
                named(r, p, QStringLiteral("Drive %1").arg(tableNumber), 64);
                parts.append(r);
            };
            for (const QJsonObject &e : byIndex(m.value(QLatin1String("mbrEntries")).toArray())) {
                const int slot = e.value(QLatin1String("slot")).toInt();
                const QString type = e.value(QLatin1String("type")).toString();
                if (type == QLatin1String("0x05") || type == QLatin1String("0x0F")) {
                    // Only the first extended entry sets the count; a later one must not move it
                    // back or forward.
                    if (!afterExtended)
                        counter = slot;
                    afterExtended = true;
                    // The logical partitions take the place of the extended entry in the list. All
                    // of them are called "Drive 1" and have no BSD name, so their volume names are
                    // never used.
                    for (const QJsonObject &p : logical)
                        mbrRecord(p, 1, QByteArray());
                    continue;
                }
                // An entry whose start matches no partition yields an empty object, and so a
                // record of zeros; the description must hold a partition for each of these
                // entries.
                const QJsonObject p = byStart.value(qulonglong(e.value(QLatin1String("start")).toInteger()));
                // With the extended entry in slot 2 and the next used entry in slot 4, the latter
                // becomes s3, not s4. Before an extended entry the slot itself is the number.
                const QByteArray bsd = m.value(QLatin1String("bsdName")).toString().toUtf8() + 's'
                    + QByteArray::number(afterExtended ? ++counter : slot);
                mbrRecord(p, entryNumber++, bsd);
            }
        } else if (m.contains(QLatin1String("volume"))) {
            // The disk has no partition table and is one volume, so start and length come from the
            // volume's description and the BSD name is the disk's own.
            const QJsonObject v = m.value(QLatin1String("volume")).toObject();
            const QString fs = v.value(QLatin1String("fileSystem")).toString();
            if (fs.startsWith(QLatin1String("MS-DOS"))) {
                Record r = base(v);
                r.bsd = m.value(QLatin1String("bsdName")).toString().toUtf8();
                r.fsKind = 2;
                r.fsName = fs.endsWith(QLatin1String("FAT16")) ? "FAT16" : "FAT32";
                // The label as the boot sector holds it (mkfs.fat pads it with blanks); Disk
                // Arbitration's names reach only BSD names longer than five characters.
                const QString label = v.value(QLatin1String("volumeName")).toString().leftJustified(11);
                // "disk9" has five characters, so a volume "STICK" keeps its label padded to 11
                // characters and counts 64 bytes. On "disk10" it is plain "STICK" with 10 bytes.
                r.name = r.bsd.size() > 5 ? v.value(QLatin1String("volumeName")).toString() : label;
                r.nameBytes = r.bsd.size() > 5 ? uint32_t(2 * r.name.size()) : 64;
                parts.append(r);
            }
        }
    }
    return disks + parts;
}

// Reports failure with a reason instead of failing the test, so callers can skip where the making
// tools are not installed.
bool makeMachine(const TestRoot &root, const QString &name, QString *error)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
        *error = QStringLiteral("python3 is missing");
        return false;
    }
    QProcess maker;
    maker.start(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-machine"), {root.path(), name});
    // The exit status and code mean something only after the process has finished, so the wait is
    // tested first. It is also false if the script could not be started or ran longer than two
    // minutes.
    if (!maker.waitForFinished(120000) || maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0) {
        *error = QString::fromLocal8Bit(maker.readAllStandardError());
        return false;
    }
    return true;
}

// A missing or unreadable description gives an empty object, which haveAll() takes as no machine.
QJsonObject loadMachine(const TestRoot &root)
{
    QFile file(root.host(QStringLiteral("/.macsim/machine.json")));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// One scan on a thread of its own, as the owners run it.
bool runScan()
{
    QThreadLoad thread;
    // The spy must exist before the thread starts, or a quick scan could send its signal unseen.
    // wait() runs the event loop meanwhile, so timers and windows of this thread still work; it
    // gives false after two minutes without the signal.
    QSignalSpy done(&thread, &QThreadLoad::OnDiskInitialized);
    thread.start(QThread::InheritPriority);
    return done.wait(120000);
}

QList<Record> scannedRecords()
{
    QList<Record> records;
    // A scan holds this lock for writing, so the read waits until the list is complete. The
    // records are copies and stay usable after the lock is released.
    QReadLocker reading(&DiskListLock());
    for (const DriveItem *d = DriveItemList.head; d; d = d->next)
        records.append(fromItem(d));
    return records;
}

} // namespace

// A macro and not a function, because QSKIP returns from the function it stands in: inside a
// helper it would leave only the helper, and the test would go on without a machine.
#define MAKE_MACHINE(root, name)                                                        \
    do {                                                                               \
        QString error;                                                                 \
        if (!makeMachine(root, name, &error))                                          \
            QSKIP(qPrintable(QStringLiteral("fixture machine not made: ") + error));    \
    } while (false)

class TestDiskScan : public QObject
{
    Q_OBJECT

private:
    // One machine with every fixture disk, made once: making it takes seconds.
    std::unique_ptr<TestRoot> all;
    // The description as it was made. Tests change copies of it and write those out, so it serves
    // both to restore the machine and to work out the expected records.
    QJsonObject allFacts;

    bool haveAll()
    {
        return all && !allFacts.isEmpty();
    }

private slots:
    void initTestCase()
    {
        all = std::make_unique<TestRoot>();
        QString error;
        // A failure here is only a warning. The tests that build their own image do not need this
        // machine and can still run; the others skip through haveAll().
        if (makeMachine(*all, QStringLiteral("all"), &error))
            allFacts = loadMachine(*all);
        else
            qWarning("fixture machine not made: %s", qPrintable(error));
    }

    // Qt Test runs this before each test function and each data row. It undoes changes to the
    // shared machine, such as the architecture, and empties the log of tool calls.
    void init()
    {
        if (haveAll()) {
            all->writeMachine(allFacts);
            all->clearCalls();
        }
    }

    void cleanupTestCase()
    {
        all.reset();
    }

    // The machine with every fixture disk (Apple map with HFS volumes and free areas, GUID
    // disks, MBR with an extended chain, whole-disk FAT sticks, CD and DVD, a blank disk, a
    // 4096-byte-sector disk, the solid-state startup disk and a disk image).
    void fixtureMachines_data()
    {
        QTest::addColumn<int>("architecture");
        QTest::newRow("Intel host") << 10;
        // A big-endian host writes each capture afresh, with the error output of unfiltered tools.
        QTest::newRow("PowerPC host") << 2;
    }

    void fixtureMachines()
    {
        QFETCH(int, architecture);
        if (!haveAll())
            QSKIP("fixture machine not made");
        QJsonObject machine = allFacts;
        QJsonObject gestalt = machine.value(QLatin1String("gestalt")).toObject();
        // Only the architecture changes between the rows, so both hosts are held to the same
        // records, worked out from the unchanged facts.
        gestalt.insert(QStringLiteral("sysa"), architecture);
        machine.insert(QStringLiteral("gestalt"), gestalt);
        all->writeMachine(machine);
        const QList<Record> expected = expectedRecords(allFacts, all->path());
        QVERIFY(runScan());
        const QList<Record> scanned = scannedRecords();
        // Runs to the longer of the two lists, so a missing or extra record is shown in full
        // against "(none)" instead of as a mere difference in counts.
        for (int i = 0; i < std::max(expected.size(), scanned.size()); ++i) {
            const QString want = i < expected.size() ? expected[i].describe() : QStringLiteral("(none)");
            const QString got = i < scanned.size() ? scanned[i].describe() : QStringLiteral("(none)");
            QVERIFY2(want == got, qPrintable(QStringLiteral("\n  expected %1\n  scanned  %2").arg(want, got)));
        }
        // The block size of the last disk whose table was read stays behind.
        uint32_t lastBlock = 512;
        // CDs are passed over, as their 2048 bytes must not show up in SectorSize. With no block
        // disk at all the value stays 512.
        for (const Record &r : expected)
            if (r.parent == 0 && r.mediaKind == 1)
                lastBlock = r.blockSize;
        QCOMPARE(SectorSize, lastBlock);
        QCOMPARE(HostIsPowerPC, uint8_t(architecture == 2));
        // The captured tool output must be gone once the scan has ended.
        QVERIFY(!QFile::exists(all->host(QStringLiteral("/var/tmp/Info"))));
        QVERIFY(!QFile::exists(all->host(QStringLiteral("/var/tmp/TempFile"))));
        // This is a global that the PowerPC row leaves at 1, so it is put back for the tests that
        // follow.
        HostIsPowerPC = 0;
    }

    // A single machine whose last disk has 4096-byte sectors.
    void sectorSizeOfLastDisk()
    {
        TestRoot root;
        MAKE_MACHINE(root, QStringLiteral("4k"));
        const QList<Record> expected = expectedRecords(loadMachine(root), root.path());
        QVERIFY(runScan());
        // The value comes from the last disk of this machine, so it would be wrong if the scan
        // kept the usual 512 or the size of an earlier disk.
        QCOMPARE(SectorSize, 4096u);
        const QList<Record> scanned = scannedRecords();
        QCOMPARE(scanned.size(), expected.size());
        for (int i = 0; i < scanned.size(); ++i)
            QCOMPARE(scanned[i].describe(), expected[i].describe());
    }

    // Whatever the tools answer (here: none can run), the disk that holds "/" keeps a partition
    // marked as the startup volume, and no other disk gets one.
    void startupDiskWithoutTools()
    {
        if (!haveAll())
            QSKIP("fixture machine not made");
        TestRoot &root = *all;
        const QByteArray macsim = qgetenv("NORQUIL_MACSIM");
        // The path lies inside the test root and names no file, so every tool the scan starts
        // through this variable fails.
        qputenv("NORQUIL_MACSIM", root.host(QStringLiteral("/no-such-tool")).toLocal8Bit());
        const bool scanned = runScan();
        // Restored before the result is checked: a failed QVERIFY returns at once, and the later
        // tests would then run without tools.
        qputenv("NORQUIL_MACSIM", macsim);
        QVERIFY(scanned);
        QList<Record> startup;
        for (const Record &r : scannedRecords()) {
            // BSD names of partitions come from the tools' listings, so none may appear here. A
            // volume that fills a disk without a table starts at 0 and may carry the disk's own
            // name.
            QVERIFY(r.bsd.isEmpty() || r.start == 0);
            if (r.startup)
                startup.append(r);
        }
        // Exactly one mark in the whole list covers both halves of the rule: the startup disk has
        // one, and no other disk does.
        QCOMPARE(startup.size(), 1);
        QCOMPARE(startup[0].device, QByteArray("/dev/rdisk8"));
        QCOMPARE(startup[0].start, 10240ull);
    }

    // The medium's name and removable flag are all that changes on an ordinary Apple map. The scan
    // must then ask pdisk about /dev/disk0 and not about the raw /dev/rdisk0.
    void ipodMapReadThroughBlockDevice()
    {
        TestRoot root;
        MAKE_MACHINE(root, QStringLiteral("apm-hfs"));
        QJsonObject machine = loadMachine(root);
        QJsonArray media = machine.value(QLatin1String("media")).toArray();
        QJsonObject disk = media.at(0).toObject();
        disk.insert(QStringLiteral("name"), QStringLiteral("Apple iPod Media"));
        disk.insert(QStringLiteral("removable"), true);
        // Qt's JSON values are copies, so each changed level has to be put back into the one above
        // it: the disk into the list, the list into the machine.
        media.replace(0, disk);
        machine.insert(QStringLiteral("media"), media);
        root.writeMachine(machine);
        root.clearCalls();
        QVERIFY(runScan());
        const QStringList calls = root.calls();
        QVERIFY2(calls.contains(QStringLiteral("pdisk /dev/disk0 -dump")), qPrintable(calls.join(QLatin1Char('\n'))));
        QVERIFY(!calls.contains(QStringLiteral("pdisk /dev/rdisk0 -dump")));
        // Every record is checked, partitions included, and the mark must follow the disk. The
        // records still name the raw device, although the map was read through the block device.
        for (const DriveItem *d = DriveItemList.head; d; d = d->next)
            QCOMPARE(d->isIpod, uint8_t(QByteArray(d->devicePath) == "/dev/rdisk0"));
        // The HFS+ volume is still found, named and given its volume name.
        bool found = false;
        for (const DriveItem *d = DriveItemList.head; d; d = d->next)
            found = found || (QByteArray(d->bsdName) == "disk0s4" && NameOf(d) == QLatin1String("hfsplus_test"));
        QVERIFY(found);
    }

    // Each partition gets the BSD name of its own entry, and so its own volume name: on a GUID
    // disk whose entries are not in disk order or have an unused entry between them (sgdisk),
    // and on an Apple map where one entry's length equals a later entry's start (parted).
    void bsdNamesFromTheStartColumn_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QStringList>("arguments");
        // Entry 3 starts at 4096 and entry 2 at 8192, so the disk order is 1, 3, 2. Numbering by
        // position would give the second partition s2 instead of s3.
        const QString sgdisk = QStringLiteral("-n 1:2048:+1M -t 1:AF00 -c 1:One -n 3:4096:+1M -t 3:AF00 -c 3:Three "
                                              "-n 2:8192:+1M -t 2:AF00 -c 2:Two");
        QTest::newRow("GUID entries not in disk order") << "GPT" << sgdisk.split(QLatin1Char(' '));
        QTest::newRow("GUID table with an unused entry")
            << "GPT" << QStringLiteral("-n 1:2048:+1M -t 1:AF00 -c 1:One -n 3:8192:+1M -t 3:AF00 -c 3:Three").split(QLatin1Char(' '));
        QTest::newRow("GUID entry of a type wider than diskutil's column")
            << "GPT" << QStringLiteral("-n 1:2048:+1M -t 1:AF00 -c 1:One -n 2:4096:+1M -t 2:8300 -c 2:Linux").split(QLatin1Char(' '));
        // "Late" runs from 10240 to 12287, which is 2048 sectors, and "Early" starts at 2048. A
        // search for 2048 that did not keep to the start column would find the line of "Late"
        // first.
        QTest::newRow("Apple map, a length equal to a later start")
            << "APM" << QStringLiteral("mklabel mac mkpart Late hfs+ 10240s 12287s mkpart Early hfs+ 2048s 4095s").split(QLatin1Char(' '));
    }

    void bsdNamesFromTheStartColumn()
    {
        QFETCH(QString, scheme);
        QFETCH(QStringList, arguments);
        TestRoot root;
        QDir().mkpath(root.host(QStringLiteral("/disks")));
        const QString image = root.host(QStringLiteral("/disks/disk0.img"));
        // Opening the temporary file for writing creates it, and it is closed again at the end of
        // the statement; resize then extends it to 8 MiB for the tool to partition.
        QVERIFY(QFile(image).open(QIODevice::WriteOnly));
        QVERIFY(QFile::resize(image, 8 << 20));
        const bool gpt = scheme == QLatin1String("GPT");
        QProcess tool;
        tool.start(gpt ? QStringLiteral("/usr/sbin/sgdisk") : QStringLiteral("/usr/sbin/parted"),
                   gpt ? arguments + QStringList{image} : QStringList{QStringLiteral("-s"), image} + arguments);
        QVERIFY(tool.waitForFinished(30000) && tool.exitCode() == 0);

        // The partitions as the making tool lists them.
        QJsonArray partitions;
        QProcess list;
        list.start(gpt ? QStringLiteral("/usr/sbin/sgdisk") : QStringLiteral("/usr/sbin/parted"),
                   gpt ? QStringList{QStringLiteral("-p"), image}
                       : QStringList{QStringLiteral("-m"), QStringLiteral("-s"), image, QStringLiteral("unit"), QStringLiteral("s"), QStringLiteral("print")});
        QVERIFY(list.waitForFinished(30000));
        for (const QByteArray &line : list.readAllStandardOutput().split('\n')) {
            // sgdisk's columns are split at blanks, so the names in the test rows must be single
            // words. parted's -m output is split at colons and needs no such care.
            const QList<QByteArray> f = gpt ? line.simplified().split(' ') : line.split(':');
            int index = 0;
            qint64 start = 0, length = 0;
            QString name;
            // Headings and empty lines have no positive number in the first field and fall through
            // to the continue below.
            if (gpt && f.size() >= 7 && f[0].toInt() > 0) {
                index = f[0].toInt();
                start = f[1].toLongLong();
                // sgdisk gives the last sector, not the length, and it belongs to the partition:
                // 2048 to 4095 is 4095 - 2048 + 1 = 2048 sectors.
                length = f[2].toLongLong() - start + 1;
                name = QString::fromUtf8(f[6]);
            } else if (!gpt && f.size() >= 6 && f[0].toInt() > 0 && f[1].endsWith('s')) {
                index = f[0].toInt();
                // parted was asked for sectors, so its numbers end in "s", which is cut off before
                // the conversion. The length has a field of its own.
                start = f[1].chopped(1).toLongLong();
                length = f[3].chopped(1).toLongLong();
                name = QString::fromUtf8(f[5]);
            } else {
                continue;
            }
            // On an Apple map the first entry is the map itself. It gets no file system and no
            // volume name, and no record is expected for it.
            const bool map = !gpt && index == 1;
            partitions.append(QJsonObject{
                {QStringLiteral("bsdName"), QStringLiteral("disk0s%1").arg(index)}, {QStringLiteral("index"), index},
                {QStringLiteral("start"), start}, {QStringLiteral("length"), length},
                {QStringLiteral("type"), gpt ? guidOfCode(f[5]) : map ? QStringLiteral("Apple_partition_map")
                                                                   : QStringLiteral("Apple_HFS")},
                {QStringLiteral("name"), name}, {QStringLiteral("fileSystem"), map ? QString() : QStringLiteral("HFS+")},
                {QStringLiteral("volumeName"), map ? QString() : QStringLiteral("Volume of ") + name}});
        }
        // If the tool's output were not understood, the list would be empty and the loop below
        // would have nothing to check.
        QVERIFY(partitions.size() >= 2);
        // The machine lists partitions in table order, as the Mac's tools do.
        QList<QJsonObject> ordered = byIndex(partitions);
        partitions = QJsonArray();
        for (const QJsonObject &p : ordered)
            partitions.append(p);
        QJsonObject machine = TestRoot::defaultMachine();
        machine.insert(QStringLiteral("media"), QJsonArray{QJsonObject{
            {QStringLiteral("bsdName"), QStringLiteral("disk0")}, {QStringLiteral("name"), QStringLiteral("Test Media")},
            {QStringLiteral("kind"), QStringLiteral("block")}, {QStringLiteral("size"), 8 << 20},
            {QStringLiteral("blockSize"), 512}, {QStringLiteral("backingFile"), QStringLiteral("disks/disk0.img")},
            {QStringLiteral("scheme"), scheme}, {QStringLiteral("partitions"), partitions}}});
        root.writeMachine(machine);

        QVERIFY(runScan());
        int named = 0;
        for (const Record &r : scannedRecords()) {
            if (r.parent == 0 || r.free)
                continue;
            QJsonObject own;
            // The start sector finds the entry because it does not depend on the two things under
            // test, the BSD name and the volume name.
            for (const QJsonValue &v : partitions)
                if (qulonglong(v.toObject().value(QLatin1String("start")).toInteger()) == r.start)
                    own = v.toObject();
            QVERIFY2(!own.isEmpty(), qPrintable(r.describe()));
            QCOMPARE(QString::fromUtf8(r.bsd), own.value(QLatin1String("bsdName")).toString());
            QCOMPARE(r.name, own.value(QLatin1String("volumeName")).toString());
            ++named;
        }
        // Every partition must have been found, less the map's own entry on an Apple map. Without
        // this count a scan that lost one would pass.
        QCOMPARE(named, partitions.size() - (gpt ? 0 : 1));
    }

    // A stale capture file that cannot be removed (planted immutable in the shared folder, on an
    // ext4 image mounted there) is never read: the scan takes the tool's answer as missing, and
    // gives no volume the BSD name or the startup mark the planted lines claim.
    void plantedCaptureFilesAreNotRead()
    {
        TestRoot root;
        MAKE_MACHINE(root, QStringLiteral("apm-hfs"));
        const QString varTmp = root.host(QStringLiteral("/var/tmp"));
        const QString ext4 = root.path() + QStringLiteral("/vartmp.img");
        QVERIFY(QFile(ext4).open(QIODevice::WriteOnly));
        QVERIFY(QFile::resize(ext4, 8 << 20));
        if (QProcess::execute(QStringLiteral("/usr/sbin/mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), ext4}) != 0)
            QSKIP("mkfs.ext4 is not available");
        // Mounting needs rights that an ordinary user often lacks, so a failure skips the test.
        // Nothing is mounted yet at that point, and so there is nothing to undo.
        if (QProcess::execute(QStringLiteral("/usr/bin/mount"), {QStringLiteral("-o"), QStringLiteral("loop"), ext4, varTmp}) != 0)
            QSKIP("loop devices cannot be mounted here");
        const QStringList planted = {varTmp + QStringLiteral("/TempFile"), varTmp + QStringLiteral("/Info")};
        // Runs on every way out, failed checks included. The immutable flag is cleared before the
        // file system is unmounted. The guard is declared after root, so it is destroyed first and
        // the mount is gone when the root goes.
        auto unmount = qScopeGuard([&] {
            for (const QString &file : planted)
                QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("-i"), file});
            QProcess::execute(QStringLiteral("/usr/bin/umount"), {varTmp});
        });
        // Qt's permission flags use one hexadecimal digit for each class, so 0x7777 gives read,
        // write and execute to all; it is not the octal mode 7777.
        QVERIFY(QFile::setPermissions(varTmp, QFileDevice::Permissions(0x7777)));
        // Every Apple-map entry at every start listed under the wrong number, and a mount point "/".
        QByteArray dump = "/dev/rdisk0\tmap block size=512\n";
        QByteArray info = "   Mount Point:              /\n";
        // Each line pairs a real start with the number 9, as in "9: Apple_HFS Planted 100 @ 64"
        // for a start of 64. If the scan read the file, its partitions would get a BSD name and
        // fail the check below.
        for (const QJsonValue &v : loadMachine(root).value(QLatin1String("media")).toArray().at(0).toObject()
                                       .value(QLatin1String("partitions")).toArray())
            dump += "   9:  Apple_HFS Planted  100 @ " + QByteArray::number(v.toObject().value(QLatin1String("start")).toInteger()) + "\n";
        for (const QString &file : planted) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file.endsWith(QLatin1String("Info")) ? info : dump);
            f.close();
            QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("+i"), file}), 0);
        }
        // Shows that the flag really holds. If the files could be removed, the scan could simply
        // replace them and the test would prove nothing.
        QVERIFY(!QFile::remove(planted.first()));

        QVERIFY(runScan());
        int partitions = 0;
        for (const Record &r : scannedRecords()) {
            if (r.parent == 0)
                continue;
            ++partitions;
            QVERIFY2(r.bsd.isEmpty(), qPrintable(r.describe()));
            QVERIFY2(!r.startup, qPrintable(r.describe()));
        }
        // The partitions come from the map in the image, so they must be listed even without the
        // tools' answers. The count also keeps the loop above from passing on an empty list.
        QVERIFY(partitions > 3);
    }

    // The box is shown by the user-interface thread; the scan goes on and lists the medium.
    void sizeMissingShownByInterfaceThread()
    {
        TestRoot root;
        DiskImage image(64);
        image.install(root);
        QJsonObject machine = loadMachine(root);
        QJsonArray media = machine.value(QLatin1String("media")).toArray();
        QJsonObject disk = media.at(0).toObject();
        // The size is removed from the written description because install() fills in a missing
        // one, so it cannot be left out beforehand.
        disk.remove(QStringLiteral("size"));
        media.replace(0, disk);
        machine.insert(QStringLiteral("media"), media);
        root.writeMachine(machine);

        QString title, text;
        QThread *shownOn = nullptr;
        QTimer poll;
        // The test function is blocked while runScan() waits, but that wait runs the event loop,
        // so the timer still fires. It looks for an open modal box every 20 ms, notes its texts
        // and accepts it; otherwise the box would stay open.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                shownOn = QThread::currentThread();
                box->accept();
            }
        });
        poll.start(20);
        QVERIFY(runScan());
        // The scan does not wait for the box, so the box may appear only after runScan() has
        // returned.
        QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty(), 60000);
        QCOMPARE(title, QStringLiteral("Size Missing"));
        QCOMPARE(text, QStringLiteral("kIOMediaSizeKey property missing"));
        QCOMPARE(shownOn, qApp->thread());
        QVERIFY(DriveItemList.head);
        QCOMPARE(DriveItemList.head->sizeBytes, 0u);
        // The missing size counts as 0, and the text is compared exactly, with its two blanks.
        QCOMPARE(QByteArray(DriveItemList.head->sizeText), QByteArray("0  KB"));
    }

    // Two owners start scans at once: the second waits for the first, so the tools' calls of the
    // two scans do not interleave and the lists end complete.
    void scansStartedTogetherRunOneAfterTheOther()
    {
        TestRoot root;
        MAKE_MACHINE(root, QStringLiteral("gpt"));
        // A single scan comes first and gives the measure for both the sequence of tool calls and
        // the finished list.
        QVERIFY(runScan());
        const QStringList single = root.calls();
        const QList<Record> once = scannedRecords();
        // With too few calls, two overlapping scans could look like two in turn.
        QVERIFY(single.size() > 3);
        root.clearCalls();

        QThreadLoad first, second;
        QSignalSpy firstDone(&first, &QThreadLoad::OnDiskInitialized);
        QSignalSpy secondDone(&second, &QThreadLoad::OnDiskInitialized);
        first.start();
        second.start();
        // QThread::wait() blocks without running the event loop, so any signal queued for this
        // thread is delivered only in the timed check that follows.
        QVERIFY(first.wait(120000) && second.wait(120000));
        QTRY_COMPARE_WITH_TIMEOUT(firstDone.count() + secondDone.count(), 2, 60000);
        // If one scan calls A and then B, the log must read A B A B. Overlapping scans could give
        // A A B B, which has the same calls but a different order.
        QCOMPARE(root.calls(), single + single);
        const QList<Record> twice = scannedRecords();
        // The later scan must replace the records of the earlier one: if it added to them, the
        // list would be twice as long.
        QCOMPARE(twice.size(), once.size());
        for (int i = 0; i < once.size(); ++i)
            QCOMPARE(twice[i].describe(), once[i].describe());
    }
};

QTEST_MAIN(TestDiskScan)
#include "tst_diskscan.moc"
