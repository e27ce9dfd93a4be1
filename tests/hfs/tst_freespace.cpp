// The free-block reader and the free-space wipe on volumes made by others: a volume made on a
// Mac, HFS+ and HFSX volumes from the test writer (read back by fshfsinfo), classic HFS
// volumes from hfsutils, inside Apple-map and GUID disks with 512- and 4096-byte sectors.

#include "CallCount.h"
#include "DirectRefusal.h"
#include "HfsTestKit.h"
#include "SyncWatch.h"
#include "engine/FreeSpaceDone.h"
#include "engine/MediumLock.h"
#include "engine/ThreadFreeSpace.h"
#include "engine/WipeFlags.h"
#include "platform/Machine.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hfskit;
using RunList = QList<QPair<quint32, quint32>>;

namespace {

// What one wipe reported, gathered by wipeVolume. The signal handlers fill it while the wipe runs,
// and it is read after the thread has ended, so it has no lock.
struct Outcome
{
    int completed = 0;
    int stopped = 0;
    // Three strings to a report: a title, the status line and the time line. The closing reports
    // have an empty title, as in "", "Process Aborted", "Aborted on : ...".
    QList<QStringList> logs;
    QList<unsigned long> progress;
    QStringList progressTexts;
    // Stays empty when the wipe is refused before its first write, which the refusal tests rely
    // on.
    QList<unsigned long> maximum;
    QStringList events; // the status line of every report and every sync, in order
    QList<int> syncFlags; // the status flags of the descriptor at every sync
};

// Runs one wipe to its end. onMaximum runs on the wiping thread right before the first write,
// onProgress at every progress mark.
Outcome wipeVolume(DriveItem item, const std::function<void()> &onMaximum = {},
                   const std::function<void(unsigned long)> &onProgress = {})
{
    Outcome o;
    ThreadFreeSpace thread;
    // Direct connections run the handlers on the thread that emits, and that thread waits until
    // they return. This lets a callback change the image at an exact point of the wipe, and keeps
    // the order in events the true order; queued signals would arrive too late for both.
    QObject::connect(&thread, &ThreadFreeSpace::CreateWipeFreeSpaceLog, &thread,
                     [&](const QString &a, const QString &b, const QString &c) {
                         o.logs.append({a, b, c});
                         o.events.append(b);
                     },
                     Qt::DirectConnection);
    QObject::connect(&thread, &ThreadFreeSpace::DeletedScanSectorRead, &thread,
                     [&](const QString &text, const QString &, unsigned long n) {
                         o.progress.append(n);
                         o.progressTexts.append(text);
                         if (onProgress)
                             onProgress(n);
                     },
                     Qt::DirectConnection);
    QObject::connect(&thread, &ThreadFreeSpace::DeletedScanMaxProgress, &thread,
                     [&](unsigned long n) {
                         o.maximum.append(n);
                         // Both callbacks default to empty functions, and calling an empty
                         // std::function throws, hence the test here and at the progress marks.
                         if (onMaximum)
                             onMaximum();
                     },
                     Qt::DirectConnection);
    QObject::connect(&thread, &ThreadFreeSpace::processCompleted, &thread, [&] { ++o.completed; }, Qt::DirectConnection);
    QObject::connect(&thread, &ThreadFreeSpace::processStopped, &thread, [&] { ++o.stopped; }, Qt::DirectConnection);
    // The flags are read inside the hook because the descriptor is known to be open only at that
    // moment. Whether O_DIRECT is among them tells which way the zeroes were written.
    syncwatch::onSync() = [&](int fd) {
        o.events.append(QStringLiteral("sync"));
        o.syncFlags.append(::fcntl(fd, F_GETFL));
    };
    // A global that an earlier wipe may have left true; without the reset, a check for completion
    // could pass on the old value.
    FreeSpaceDone = false;
    // item is this function's own copy, and wait() below keeps it alive until the wiping thread
    // has ended.
    thread.StartWipe(quint32(item.sectorCount), &item);
    thread.wait();
    // The hook is global and captures the local outcome by reference, so it has to be gone before
    // this function returns.
    syncwatch::onSync() = nullptr;
    return o;
}

// The same size and seed give the same bytes, so file contents can be made again at will;
// bounded(256) yields 0 to 255.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator g(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(g.bounded(256));
    return data;
}

// The layout that most tests extend in a copy of their own. Free blocks are filled with 0xA5, so a
// free block that was missed shows up against the expected zeroes. The file in twelve fragments
// breaks up the free space, the empty file has no blocks at all, and the attribute gives the
// volume content outside the files' data.
QJsonObject baseLayout()
{
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("Test")},
        {QStringLiteral("fillFree"), 0xA5},
        {QStringLiteral("folders"), QJsonArray{QStringLiteral("/docs"), QStringLiteral("/docs/old")}},
        {QStringLiteral("files"), QJsonArray{
             QJsonObject{{QStringLiteral("path"), QStringLiteral("/readme.txt")}, {QStringLiteral("size"), 5000}},
             QJsonObject{{QStringLiteral("path"), QStringLiteral("/docs/split.bin")}, {QStringLiteral("size"), 300000},
                         {QStringLiteral("fragments"), 12}},
             QJsonObject{{QStringLiteral("path"), QStringLiteral("/docs/old/note")}, {QStringLiteral("size"), 17}},
             QJsonObject{{QStringLiteral("path"), QStringLiteral("/docs/empty")}, {QStringLiteral("size"), 0}}}},
        {QStringLiteral("attributes"), QJsonArray{
             QJsonObject{{QStringLiteral("path"), QStringLiteral("/readme.txt")}, {QStringLiteral("name"), QStringLiteral("com.example.note")},
                         {QStringLiteral("value"), QStringLiteral("kept")}}}},
    };
}

// Gives the same map of path to MD5 as fshfsDigests, so that what the writer meant to store and
// what the independent reader finds can be compared directly.
QMap<QString, QString> manifestDigests(const QJsonObject &manifest)
{
    QMap<QString, QString> digests;
    const QJsonObject files = manifest.value(QStringLiteral("files")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it)
        digests.insert(it.key(), it.value().toObject().value(QStringLiteral("md5")).toString());
    return digests;
}

} // namespace

// Tests that run the reader and the wipe on image files in a temporary root. The usual check
// compares the whole image after the wipe with a copy from before in which just the expected runs
// are zeroed, so a block missed and a byte changed elsewhere both fail. The engine's state flags
// are globals shared by all tests in the process, which therefore check that a wipe leaves them
// cleared.
class TestFreeSpace : public QObject
{
    Q_OBJECT

private:
    // A disk image with three partitions (Apple map, GUID, or GUID on 4096-byte sectors), its
    // free bytes filled with a marker; the second data partition is the one to wipe.
    struct Disk
    {
        QString image;
        // The unit of the partitions' start and length; 4096 in the last branch of makeDisk.
        int sectorSize = 512;
        QList<Partition> parts;
        int target = 0;       // index into parts
        QString scheme;
    };

    // The image is 8 MiB larger than the target partition. That room holds the partition table, a
    // partition before the target and one after it, so that a wipe working from a wrong offset
    // would hit bytes the tests compare.
    static Disk makeDisk(const TestRoot &root, const QString &kind, int targetMiB = 24)
    {
        Disk d;
        d.image = root.path() + QStringLiteral("/disk.img");
        // The marker is not zero, so stray zeroes outside the target partition are visible.
        makeFile(d.image, qint64(targetMiB + 8) << 20, 'Z');
        const QString target = QString::number(targetMiB);
        if (kind == QLatin1String("apm")) {
            // Sectors 0 to 63 are left to the map and 4032 go to the first partition, so the
            // target starts at sector 4096, or 2 MiB. Shifting by 11 turns MiB into 512-byte
            // sectors: 24 MiB is 49152 sectors and volLast is 53247. The tail partition of 8192
            // sectors then ends at 30 MiB, inside the 32 MiB image.
            const qint64 volFirst = 64 + 4032, volLast = volFirst + (qint64(targetMiB) << 11) - 1;
            run(QStringLiteral("/usr/sbin/parted"), {QStringLiteral("-s"), d.image, QStringLiteral("mklabel"), QStringLiteral("mac"),
                                                  QStringLiteral("mkpart"), QStringLiteral("Other"), QStringLiteral("hfs"), QStringLiteral("64s"), QStringLiteral("%1s").arg(volFirst - 1),
                                                  QStringLiteral("mkpart"), QStringLiteral("Vol"), QStringLiteral("hfs+"), QStringLiteral("%1s").arg(volFirst), QStringLiteral("%1s").arg(volLast),
                                                  QStringLiteral("mkpart"), QStringLiteral("Tail"), QStringLiteral("hfs"), QStringLiteral("%1s").arg(volLast + 1), QStringLiteral("%1s").arg(volLast + 8192)});
            d.parts = partedPartitions(d.image);
            d.target = 2;   // the map itself is partition 1
            d.scheme = QStringLiteral("APM");
        } else if (kind == QLatin1String("gpt")) {
            // The script counts 512-byte sectors, so 24 MiB becomes 49152. Entries without a start
            // follow the one before, and the last, without a size, takes the rest. The empty home
            // argument is there to reach the input parameter after it.
            run(QStringLiteral("/usr/sbin/sfdisk"), {QStringLiteral("-q"), d.image}, QString(),
                QStringLiteral("label: gpt\n"
                               "start=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
                               "size=%1, type=48465300-0000-11AA-AA11-00306543ECAC\n"
                               "type=48465300-0000-11AA-AA11-00306543ECAC\n").arg(targetMiB * 2048).toLatin1());
            d.parts = partedPartitions(d.image);
            d.target = 1;
            d.scheme = QStringLiteral("GPT");
        } else {
            d.sectorSize = 4096;
            // The lines answer fdisk's prompts: a new GUID table, then three partitions, where an
            // empty line accepts the default. The first is 2 MiB, the second the target size, the
            // third takes what is left, and w writes the table. A line too few or too many would
            // shift every answer after it.
            run(QStringLiteral("/usr/sbin/fdisk"), {QStringLiteral("-b"), QStringLiteral("4096"), d.image}, QString(),
                QStringLiteral("g\nn\n1\n\n+2M\nn\n2\n\n+%1M\nn\n3\n\n\nw\n").arg(target).toLatin1());
            // Read back with the sector size the table was made with, so start and length count
            // 4096-byte sectors.
            d.parts = fdiskPartitions(d.image, 4096);
            d.target = 1;
            d.scheme = QStringLiteral("GPT");
        }
        return d;
    }

private slots:
    // Both flags are globals of the engine; the tests start from the idle state.
    void initTestCase()
    {
        StopRequested = false;
        ProcessBusy = false;
    }

    void volumeMadeOnMac()
    {
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/mac.raw");
        // The wipe writes to its medium, so it works on a copy and the fixture stays as it is.
        QVERIFY(QFile::copy(QStringLiteral(NORQUIL_FIXTURES_DIR "/real/hfsplus-made-on-mac.raw"), image));
        // QFile::copy carries the permissions over, and a read-only fixture would give an image
        // that cannot be wiped.
        QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner);
        const qint64 size = QFileInfo(image).size();
        // There is no partition table: one partition covers the image from sector 0, so volume
        // offsets are image offsets.
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        DriveItem item = volumeRecord(QStringLiteral("hfsplus_test"), 1, 0, quint64(size / 512), 0, 0, 512);

        Reader reader(&item);
        QVERIFY(reader.parse());
        reader.build();
        // Written out by hand because this volume has no manifest. The three runs hold 160 + 80 +
        // 731 = 971 blocks, the number expected below from freeCount() and as the progress
        // maximum. Between them lie eight used blocks each time, 186 to 193 and 274 to 281.
        const RunList expected{{26, 160}, {194, 80}, {282, 731}};
        QCOMPARE(reader.runs(), expected);
        QCOMPARE(reader.freeCount(), 971u);

        const QMap<QString, QString> digests = fshfsDigests(image, 0, root.path());
        // fshfsDigests returns an empty map on failure, and two empty maps would compare equal at
        // the end; a known file rules that out.
        QVERIFY(digests.contains(QStringLiteral("/passwords.txt")));
        const QByteArray before = readFile(image);
        const Outcome o = wipeVolume(item);
        QCOMPARE(o.completed, 1);
        QCOMPARE(o.stopped, 0);
        QCOMPARE(o.maximum, QList<unsigned long>{971});
        QVERIFY(readFile(image) == withRunsZeroed(before, 0, 4096, expected));
        QCOMPARE(fshfsDigests(image, 0, root.path()), digests);
    }

    void hfsPlusVolumes_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QJsonObject>("layout");

        QTest::newRow("HFS+ in an Apple map") << "apm" << baseLayout();

        QJsonObject hfsx = baseLayout();
        hfsx[QStringLiteral("hfsx")] = true;
        hfsx[QStringLiteral("blockSize")] = 512;
        // Catalog and allocation file both continue in the extents tree, whose small nodes
        // make an index level with a leaf boundary inside the allocation file's records.
        hfsx[QStringLiteral("allocationFragments")] = 32;
        // A fork's own record has room for eight extents, so of 48 catalog pieces 40 have to be
        // found through the extents tree, and of 32 allocation file pieces 24.
        hfsx[QStringLiteral("catalogFragments")] = 48;
        hfsx[QStringLiteral("extentsNodeSize")] = 512;
        QJsonArray files = hfsx[QStringLiteral("files")].toArray();
        // This path differs from /docs/split.bin in case alone, which takes a case-sensitive
        // volume. Its 120 fragments also go far beyond the eight extents of a catalog record.
        files.append(QJsonObject{{QStringLiteral("path"), QStringLiteral("/docs/Split.bin")}, {QStringLiteral("size"), 150000},
                                 {QStringLiteral("fragments"), 120}});
        hfsx[QStringLiteral("files")] = files;
        QTest::newRow("HFSX, 512-byte blocks, overflow extents of catalog, allocation file and a file, GUID")
            << "gpt" << hfsx;

        QJsonObject wrapped = baseLayout();
        // The HFS+ volume then starts some way into the partition, so the start of the partition
        // and the start of the volume are different sectors.
        wrapped[QStringLiteral("wrapper")] = true;
        QTest::newRow("HFS+ inside an HFS wrapper") << "apm" << wrapped;

        QTest::newRow("HFS+ on a disk of 4096-byte sectors") << "gpt4k" << baseLayout();
    }

    void hfsPlusVolumes()
    {
        QFETCH(QString, disk);
        QFETCH(QJsonObject, layout);
        TestRoot root;
        const Disk d = makeDisk(root, disk);
        // The Apple map lists itself as a partition, hence four there and three with GUID. A tool
        // that failed to make the table is caught here, before the list is indexed.
        QCOMPARE(d.parts.size(), d.scheme == QLatin1String("APM") ? 4 : 3);
        const Partition part = d.parts[d.target];
        // The writer takes bytes, the partition table gives sectors of the disk.
        layout[QStringLiteral("offset")] = part.start * d.sectorSize;
        layout[QStringLiteral("size")] = part.length * d.sectorSize;
        const QJsonObject manifest = writeHfsPlus(d.image, layout, root.path());
        QVERIFY(!manifest.isEmpty());
        // embeddedOffset is counted from the start of the partition. Everything below that works
        // in blocks of the HFS+ volume uses this sum as the position of block 0.
        const qint64 volumeOffset = part.start * d.sectorSize + manifest.value(QStringLiteral("embeddedOffset")).toInteger();
        const qint64 volumeBytes = manifest.value(QStringLiteral("embeddedSize")).toInteger();
        const qint64 blockSize = manifest.value(QStringLiteral("blockSize")).toInteger();

        // The writer's volume reads back with an independent reader.
        const QMap<QString, QString> digests = manifestDigests(manifest);
        QCOMPARE(fshfsDigests(d.image, volumeOffset, root.path()), digests);

        root.writeMachine(machineWith(d.image, QFileInfo(d.image).size(), d.sectorSize, d.scheme, d.parts));
        // startSector is where the HFS+ volume begins and volumeStart where its partition begins.
        // In the wrapper row they differ, so a mix-up of the two fails there.
        DriveItem item = volumeRecord(QStringLiteral("Test, the volume"), d.target + 1, quint64(volumeOffset / d.sectorSize),
                                      quint64(volumeBytes / d.sectorSize), quint32(part.start), 0, quint32(d.sectorSize));
        Reader reader(&item);
        QVERIFY(reader.parse());
        reader.build();
        const RunList runs = manifestRuns(manifest);
        // Checked before the wipe, so that a misread free list is told apart from a fault in the
        // writing.
        QCOMPARE(reader.runs(), runs);

        const QByteArray before = readFile(d.image);
        const Outcome o = wipeVolume(item);
        QCOMPARE(o.completed, 1);
        QVERIFY(FreeSpaceDone);
        const QByteArray after = readFile(d.image);
        // A wipe that made the image longer or shorter is reported by the two sizes, before the
        // comparison of the bytes.
        QCOMPARE(after.size(), before.size());
        QVERIFY(after == withRunsZeroed(before, volumeOffset, blockSize, runs));
        QCOMPARE(fshfsDigests(d.image, volumeOffset, root.path()), digests);
        const Run entry = run(QStringLiteral("/usr/bin/fshfsinfo"), {QStringLiteral("-o"), QString::number(volumeOffset),
                                                                   QStringLiteral("-F"), QStringLiteral("/readme.txt"), d.image});
        // The attribute's name comes from the attributes tree, which the file digests do not
        // cover.
        QVERIFY2(entry.out.contains("com.example.note"), entry.out.constData());
    }

    void classicHfsVolumes_data()
    {
        QTest::addColumn<int>("volumeMiB");
        QTest::newRow("small volume, 512-byte blocks") << 7;
        // Classic HFS counts blocks in 16 bits. 7 MiB is 14336 blocks of 512 bytes and fits, while
        // 40 MiB would be 81920, more than 65535, so the format needs larger blocks.
        QTest::newRow("larger volume, bigger blocks") << 40;
    }

    void classicHfsVolumes()
    {
        QFETCH(int, volumeMiB);
        TestRoot root;
        // A home of its own keeps the hfsutils state of this test apart from that of the user who
        // runs it.
        const QString home = root.path() + QStringLiteral("/home");
        QDir().mkpath(home);
        const QString vol = root.path() + QStringLiteral("/classic.img");
        // hfsutils works on the volume as a file by itself; the finished volume is copied into its
        // partition later.
        makeFile(vol, qint64(volumeMiB) << 20, char(0xA5));
        QCOMPARE(run(QStringLiteral("/usr/bin/hformat"), {QStringLiteral("-l"), QStringLiteral("Classic"), vol}, home).code, 0);
        QCOMPARE(run(QStringLiteral("/usr/bin/hmount"), {vol}, home).code, 0);
        QMap<QString, QByteArray> contents;
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("file%1").arg(i);
            // Sizes run from 3000 to 262000 bytes, and each file has its own seed, so contents
            // swapped between files would be noticed.
            const QByteArray data = randomBytes(3000 + i * 37000, quint32(i + 1));
            const QString local = root.path() + QLatin1Char('/') + name;
            writeAt(local, 0, data);
            // -r copies the raw bytes; a translating mode could change them. The leading colon
            // makes the name a path on the mounted HFS volume.
            QCOMPARE(run(QStringLiteral("/usr/bin/hcopy"), {QStringLiteral("-r"), local, QLatin1Char(':') + name}, home).code, 0);
            contents.insert(name, data);
        }
        // Deleting every other file leaves the volume fragmented.
        for (int i = 1; i < 8; i += 2) {
            QCOMPARE(run(QStringLiteral("/usr/bin/hdel"), {QStringLiteral(":file%1").arg(i)}, home).code, 0);
            contents.remove(QStringLiteral("file%1").arg(i));
        }
        // hvol reports on the mounted volume, so it has to run before humount.
        const Run vinfo = run(QStringLiteral("/usr/bin/hvol"), {}, home);
        run(QStringLiteral("/usr/bin/humount"), {}, home);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Volume has (\\d+) bytes free"))
                                              .match(QString::fromLatin1(vinfo.out));
        QVERIFY2(m.hasMatch(), vinfo.out.constData());
        // The tool's own figure, independent of the reader under test, which must arrive at the
        // same number of bytes.
        const qint64 freeBytes = m.captured(1).toLongLong();

        const Disk d = makeDisk(root, QStringLiteral("apm"), volumeMiB);
        const Partition part = d.parts[d.target];
        // The whole volume has to fit, or the copy below would run over into the next partition.
        QVERIFY(part.length * 512 >= (qint64(volumeMiB) << 20));
        QVERIFY(writeAt(d.image, part.start * 512, readFile(vol)));
        // The master directory block lies 1024 bytes into the volume. Offset 20 holds the
        // allocation block size in bytes, offset 28 the sector where allocation block 0 starts,
        // counted from the start of the volume.
        const QByteArray mdb = readFile(vol).mid(1024, 162);
        const quint32 blockSize = ReadBigEndian32(mdb.constData() + 20);
        const quint16 firstBlockSector = ReadBigEndian16(mdb.constData() + 28);

        root.writeMachine(machineWith(d.image, QFileInfo(d.image).size(), 512, d.scheme, d.parts));
        // For classic HFS the record's start is the sector of allocation block 0 and not that of
        // the volume. With HFS+ the two are the same, because block 0 is the start of the volume.
        // The byte offset given to withRunsZeroed below uses the same sum.
        DriveItem item = volumeRecord(QStringLiteral("Classic"), d.target + 1, quint64(part.start + firstBlockSector),
                                      quint64((qint64(volumeMiB) << 20) / 512), quint32(part.start), 1, 512);
        Reader reader(&item);
        QVERIFY(reader.parse());
        reader.build();
        QCOMPARE(qint64(reader.freeCount()) * blockSize, freeBytes);
        // Makes sure that the deletions left holes; a single free run at the end would not test
        // the handling of runs.
        QVERIFY(reader.runs().size() > 2);
        // The expected runs come from the reader itself here. They are backed by the free total
        // from hvol above, and by the surviving files read back at the end.
        const RunList runs = reader.runs();

        const QByteArray before = readFile(d.image);
        std::vector<directrefusal::WriteRecord> writes;
        Outcome o;
        {
            // Recording is limited to this scope, so that just the writes of the wipe are looked
            // at. The list is copied out before the recorder goes away.
            const directrefusal::Recording recording;
            o = wipeVolume(item);
            writes = recording.writes();
        }
        QCOMPARE(o.completed, 1);
        const QByteArray after = readFile(d.image);
        QVERIFY(after == withRunsZeroed(before, (part.start + firstBlockSector) * 512, blockSize, runs));
        // Blocks of other sizes than a page: no page holds bytes of a direct write and of a write
        // through the page cache, whose stale copy of the direct write's bytes would be written
        // back over them.
        QVERIFY(!writes.empty());
        // A result of -1 says that no such page was found.
        QCOMPARE(directrefusal::pageSharedByBoth(writes, uint64_t(::sysconf(_SC_PAGESIZE))), int64_t(-1));

        // The surviving files read back unchanged through hfsutils.
        QVERIFY(writeAt(vol, 0, after.mid(part.start * 512, volumeMiB << 20)));
        // The volume was unmounted before it was copied into the partition, so it has to be
        // mounted again for hcopy.
        QCOMPARE(run(QStringLiteral("/usr/bin/hmount"), {vol}, home).code, 0);
        // contents holds the files with even numbers; the deleted ones were taken out above.
        for (auto it = contents.begin(); it != contents.end(); ++it) {
            const QString out = root.path() + QStringLiteral("/out-") + it.key();
            QCOMPARE(run(QStringLiteral("/usr/bin/hcopy"), {QStringLiteral("-r"), QLatin1Char(':') + it.key(), out}, home).code, 0);
            QVERIFY2(readFile(out) == it.value(), qPrintable(it.key()));
        }
        run(QStringLiteral("/usr/bin/humount"), {}, home);
    }

    void corruptVolumes_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("header claims more blocks than the partition") << "blocks";
        QTest::newRow("zero block size") << "blocksize";
        QTest::newRow("bad catalog tree") << "catalog";
        QTest::newRow("truncated image") << "truncated";
        QTest::newRow("no header at all") << "noheader";
        QTest::newRow("classic HFS with zero block size") << "classic";
    }

    // Each row damages a fresh volume in one way and expects the same outcome: the wipe stops
    // before its first write, says why, and leaves the image byte for byte as it was.
    void corruptVolumes()
    {
        QFETCH(QString, damage);
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        const qint64 size = 4 << 20;
        quint8 fsKind = 0;
        quint64 startSector = 0;
        if (damage == QLatin1String("classic")) {
            const QString home = root.path() + QStringLiteral("/home");
            QDir().mkpath(home);
            makeFile(image, size, char(0xA5));
            QCOMPARE(run(QStringLiteral("/usr/bin/hformat"), {QStringLiteral("-l"), QStringLiteral("C"), image}, home).code, 0);
            // Offset 20 of the master directory block is the allocation block size.
            QVERIFY(writeAt(image, 1024 + 20, QByteArray(4, '\0')));
            fsKind = 1;
            // Read after the damage, which does not touch this field, so the record still points
            // at the right sector.
            startSector = ReadBigEndian16(readFile(image).constData() + 1024 + 28);
        } else {
            QJsonObject layout = baseLayout();
            layout[QStringLiteral("size")] = size;
            const QJsonObject manifest = writeHfsPlus(image, layout, root.path());
            QVERIFY(!manifest.isEmpty());
            if (damage == QLatin1String("blocks")) {
                // The header is kept twice, 1024 bytes from the start and 1024 bytes from the end,
                // and both copies get the false count so that neither gives the true one. Offset
                // 44 is the total number of blocks: 0x800 is 2048 blocks of 4096 bytes, or 8 MiB,
                // on an image of 4 MiB.
                for (qint64 at : {qint64(1024), size - 1024})
                    QVERIFY(writeAt(image, at + 44, QByteArray::fromHex("00000800")));
            } else if (damage == QLatin1String("blocksize")) {
                // Offset 40 is the block size. The alternate header keeps its good value, and the
                // volume must still be refused.
                QVERIFY(writeAt(image, 1024 + 40, QByteArray(4, '\0')));
            } else if (damage == QLatin1String("catalog")) {
                const QByteArray header = readFile(image).mid(1024, 512);
                // Offsets 288 and 292 hold the first block and the block count of the catalog's
                // first extent.
                const quint32 start = ReadBigEndian32(header.constData() + 288);
                const quint32 count = ReadBigEndian32(header.constData() + 292);
                // Overwrites the whole first extent and not just the tree's header record, since a
                // damaged header record alone can be survived, as damagedButReadable shows.
                QVERIFY(writeAt(image, qint64(start) * 4096, QByteArray(int(count) * 4096, char(0xFF))));
            } else if (damage == QLatin1String("noheader")) {
                // Both copies have to go: with the alternate left in place the volume can still be
                // read.
                for (qint64 at : {qint64(1024), size - 1024})
                    QVERIFY(writeAt(image, at, QByteArray(512, '\0')));
            } else if (damage == QLatin1String("truncated")) {
                // The machine description and the volume record below still give the full 4 MiB,
                // so the medium ends before the volume does.
                QVERIFY(QFile::resize(image, size / 2));
            }
        }
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        DriveItem item = volumeRecord(QStringLiteral("Broken"), 1, startSector, quint64(size / 512), 0, fsKind, 512);

        const QByteArray before = readFile(image);
        const Outcome o = wipeVolume(item);
        QCOMPARE(o.completed, 0);
        QCOMPARE(o.stopped, 1);
        QVERIFY(!FreeSpaceDone);
        // That signal comes right before the first write, so its absence shows how early the wipe
        // stopped.
        QVERIFY(o.maximum.isEmpty());
        // The volume, the start, why nothing was written, and the end.
        QCOMPARE(o.logs.size(), 4);
        QVERIFY2(o.logs[2].at(1).endsWith(QStringLiteral("nothing was written.")), qPrintable(o.logs[2].join('|')));
        QCOMPARE(o.logs.last().mid(0, 2), (QStringList{QString(), QStringLiteral("Process Aborted")}));
        QVERIFY(o.logs.last().at(2).startsWith(QStringLiteral("Aborted on : ")));
        QVERIFY(readFile(image) == before);
        // Both flags must be back to idle after a refusal too, as later wipes in this process
        // start from them.
        QVERIFY(!StopRequested);
        QVERIFY(!ProcessBusy);
    }

    // A bitmap that is not the volume's own (one field of a writer-made volume changed) is
    // refused before anything is written; the same volumes intact are wiped as always.
    void bitmapNotTheVolumes_data()
    {
        QTest::addColumn<QJsonObject>("layout");
        QTest::addColumn<QString>("damage");

        QJsonObject hfsx = baseLayout();
        hfsx[QStringLiteral("hfsx")] = true;
        hfsx[QStringLiteral("blockSize")] = 512;
        QJsonObject wrapped = baseLayout();
        wrapped[QStringLiteral("wrapper")] = true;
        QJsonObject overflow = baseLayout();
        // At 24 MiB these blocks number 49152, which makes a bitmap of 6144 bytes, or twelve
        // blocks.
        overflow[QStringLiteral("blockSize")] = 512;
        overflow[QStringLiteral("allocationFragments")] = 32;
        overflow[QStringLiteral("extentsNodeSize")] = 512;
        // Large enough that the bitmap reaches into the extents kept in the overflow tree.
        overflow[QStringLiteral("size")] = 24 << 20;
        const QList<QPair<const char *, QJsonObject>> kinds = {
            {"HFS+, 4096-byte blocks", baseLayout()}, {"HFSX, 512-byte blocks", hfsx},
            {"HFS+ in a wrapper", wrapped}, {"allocation file with overflow extents", overflow}};
        const QStringList damages = {"intact", "allocation extent moved", "allocation extent shortened",
                                     "free count one less", "free count one more", "header blocks free",
                                     "alternate header block free", "catalog block free"};
        // Four layouts with eight states make 32 rows. The intact row of each layout is the
        // control: it shows that the layout by itself is accepted, so a refusal in the other rows
        // is due to the damage.
        for (const auto &kind : kinds)
            for (const QString &damage : damages)
                QTest::addRow("%s, %s", kind.first, qPrintable(damage)) << kind.second << damage;
        // Stands apart from the loop because the damage needs an allocation file record in the
        // extents tree, which this layout is built to have.
        QTest::addRow("allocation file with overflow extents, its overflow record moved")
            << overflow << QStringLiteral("overflow record moved");
    }

    void bitmapNotTheVolumes()
    {
        QFETCH(QJsonObject, layout);
        QFETCH(QString, damage);
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        // The overflow layout brings its own 24 MiB; the others get 8 MiB.
        const qint64 size = layout.value(QStringLiteral("size")).toInteger(8 << 20);
        layout[QStringLiteral("size")] = size;
        const QJsonObject manifest = writeHfsPlus(image, layout, root.path());
        QVERIFY(!manifest.isEmpty());
        // The image has no partition table, so this offset is already a position in the image; it
        // is where a wrapped volume begins.
        const qint64 volume = manifest.value(QStringLiteral("embeddedOffset")).toInteger();
        const qint64 volumeBytes = manifest.value(QStringLiteral("embeddedSize")).toInteger();
        const qint64 bs = manifest.value(QStringLiteral("blockSize")).toInteger();
        // A copy taken before the damage. u32 reads from it, so it returns the writer's values
        // whatever is changed in the image afterwards.
        const QByteArray header = readFile(image).mid(volume + 1024, 512);
        auto u32 = [&](int at) { return ReadBigEndian32(header.constData() + at); };
        // HFS+ stores its numbers big-endian: 0x800 becomes the bytes 00 00 08 00.
        auto be = [](quint32 v) {
            const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            return QByteArray(bytes, 4);
        };
        const qint64 bitmap = volume + qint64(u32(128)) * bs;   // the allocation file's first block
        const quint32 catalogStart = u32(288);
        // Clears the bitmap bit of a block and counts it free in the header, so that only the
        // block's own check can tell.
        auto freeInBitmap = [&](quint32 block) {
            // The bitmap runs from the highest bit down: block 10 is in byte 1 under the mask 0x80
            // >> 2, which is 0x20. The free count at header offset 48 is raised by one to match.
            QByteArray byte = readFile(image).mid(bitmap + block / 8, 1);
            byte[0] = char(uchar(byte[0]) & ~(0x80 >> (block % 8)));
            return writeAt(image, bitmap + block / 8, byte)
                && writeAt(image, volume + 1024 + 48, be(u32(48) + 1));
        };
        if (damage == QLatin1String("allocation extent moved")) {
            // The bitmap would now be read from the first blocks of the catalog.
            QVERIFY(writeAt(image, volume + 1024 + 128, be(catalogStart)));
        } else if (damage == QLatin1String("allocation extent shortened")) {
            // Offset 132 is the block count of the allocation file's first extent, so one block of
            // the bitmap is no longer accounted for by the extents.
            QVERIFY(writeAt(image, volume + 1024 + 132, be(u32(132) - 1)));
        } else if (damage == QLatin1String("free count one less")) {
            // The bitmap itself stays right here and in the next case; it is the header's count
            // that disagrees with it, by one in either direction.
            QVERIFY(writeAt(image, volume + 1024 + 48, be(u32(48) - 1)));
        } else if (damage == QLatin1String("free count one more")) {
            QVERIFY(writeAt(image, volume + 1024 + 48, be(u32(48) + 1)));
        } else if (damage == QLatin1String("header blocks free")) {
            // Block 0 is in use on every HFS+ volume. With 4096-byte blocks it also contains the
            // header at byte 1024; with 512-byte blocks the header is in block 2, and block 0
            // belongs to the reserved sectors before it.
            QVERIFY(freeInBitmap(0));
        } else if (damage == QLatin1String("alternate header block free")) {
            // The alternate header starts 1024 bytes before the end. On 8 MiB that is block 2047,
            // the last one, with 4096-byte blocks, and block 16382, the last but one, with
            // 512-byte blocks.
            QVERIFY(freeInBitmap(quint32((volumeBytes - 1024) / bs)));
        } else if (damage == QLatin1String("catalog block free")) {
            QVERIFY(freeInBitmap(catalogStart));
        } else if (damage == QLatin1String("overflow record moved")) {
            // The allocation file's record in a leaf of the extents tree: key length 10, data
            // fork, file 6; its first extent now points at the catalog.
            const qint64 extents = volume + qint64(u32(208)) * bs;
            // Offsets 208 and 212 are the first block and the block count of the extents tree's
            // first extent.
            const QByteArray tree = readFile(image).mid(extents, qint64(u32(212)) * bs);
            const QByteArray key = QByteArray::fromHex("000a000000000006");
            qint64 at = -1;
            // The step is 512 because the layout sets extentsNodeSize to 512.
            for (qint64 node = 0; node + 512 <= tree.size() && at < 0; node += 512) {
                // Byte 8 of a node is its kind, and 0xFF marks a leaf. Index nodes can hold the
                // same key, but followed by a node number and not by extents, so changing one
                // there would damage something else.
                if (uchar(tree[node + 8]) != 0xFF)
                    continue;
                const qint64 hit = tree.mid(node, 512).indexOf(key);
                if (hit >= 0)
                    at = node + hit;
            }
            QVERIFY(at >= 0);
            // The key takes 12 bytes, two for its length and the ten it counts; the start block of
            // the first extent comes right after.
            QVERIFY(writeAt(image, extents + at + 12, be(catalogStart)));
        }
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, quint64(volume / 512), quint64(volumeBytes / 512), 0, 0, 512);
        const QByteArray before = readFile(image);
        const Outcome o = wipeVolume(item);
        // The control row: the same steps without damage must end in a complete wipe.
        if (damage == QLatin1String("intact")) {
            QCOMPARE(o.completed, 1);
            QVERIFY(readFile(image) == withRunsZeroed(before, volume, bs, manifestRuns(manifest)));
            return;
        }
        QCOMPARE(o.completed, 0);
        QCOMPARE(o.stopped, 1);
        QVERIFY(o.maximum.isEmpty());
        QCOMPARE(o.logs.last().at(1), QStringLiteral("Process Aborted"));
        QVERIFY(readFile(image) == before);
    }

    // A volume whose BSD name is unknown cannot be unmounted first: it is not wiped.
    void volumeWithoutBsdName()
    {
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        const qint64 size = 4 << 20;
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("size")] = size;
        QVERIFY(!writeHfsPlus(image, layout, root.path()).isEmpty());
        // The mount point says that the volume is mounted, so the wipe would have to unmount it,
        // and for that it needs the name cleared below.
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}, {{1, QStringLiteral("/Volumes/Vol")}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, 0, quint64(size / 512), 0, 0, 512);
        std::memset(item.bsdName, 0, sizeof item.bsdName);
        // Forgets the calls made so far, so that the list checked at the end holds those of the
        // wipe alone.
        root.clearCalls();
        const QByteArray before = readFile(image);
        const Outcome o = wipeVolume(item);
        QCOMPARE(o.completed, 0);
        QCOMPARE(o.stopped, 1);
        QCOMPARE(o.logs.last().at(1), QStringLiteral("Process Aborted"));
        QVERIFY(readFile(image) == before);
        // The refusal comes before any attempt to unmount, not after a failed one.
        QVERIFY(root.calls().isEmpty());
    }

    // A medium cut short while the wipe runs: the wipe stops with the aborted lines and the
    // image is not written back to its former size.
    void mediumCutShortDuringTheWipe()
    {
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        const qint64 size = 8 << 20;
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("size")] = size;
        QVERIFY(!writeHfsPlus(image, layout, root.path()).isEmpty());
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, 0, quint64(size / 512), 0, 0, 512);
        // The cut falls after the volume has been read and accepted and before the first write, so
        // the wipe has to notice it during the writing.
        const Outcome o = wipeVolume(item, [&] { QFile::resize(image, size / 2); });
        QCOMPARE(o.completed, 0);
        QCOMPARE(o.stopped, 1);
        QVERIFY(!FreeSpaceDone);
        QCOMPARE(o.logs.last().at(1), QStringLiteral("Process Aborted"));
        // A write past the end would make a regular file grow again, so the unchanged size shows
        // that nothing was written there.
        QCOMPARE(QFileInfo(image).size(), size / 2);
    }

    // The same, when the medium is cut short after the first progress mark's blocks went out:
    // the wipe stops at the next mark, and the image is not written back to its former size;
    // also on the startup volume, whose bitmap is read again for every stretch.
    void mediumCutShortAfterTheFirstMark_data()
    {
        QTest::addColumn<bool>("startup");
        QTest::newRow("volume not mounted") << false;
        QTest::newRow("startup volume") << true;
    }

    void mediumCutShortAfterTheFirstMark()
    {
        QFETCH(bool, startup);
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        const qint64 size = 16 << 20;
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("size")] = size;
        const QJsonObject manifest = writeHfsPlus(image, layout, root.path());
        // More than 2048 free blocks mean that an undisturbed wipe would also report a mark at
        // 2048. Without that, the two marks expected below would prove nothing.
        QVERIFY(manifest.value(QStringLiteral("freeBlocks")).toInteger() > 2048);
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, 0, quint64(size / 512), 0, 0, 512);
        item.isStartupVolume = startup;
        const Outcome o = wipeVolume(item, {}, [&](unsigned long done) {
            // The handler runs on the wiping thread, so the image is already short when the wipe
            // goes on from this mark.
            if (done == 1024)
                QFile::resize(image, size / 2);
        });
        // Marks are 1024 blocks apart; the missing 2048 shows that the wipe ended within the
        // interval after the cut.
        QCOMPARE(o.progress, (QList<unsigned long>{0, 1024}));
        QCOMPARE(o.completed, 0);
        QCOMPARE(o.stopped, 1);
        QVERIFY(!FreeSpaceDone);
        QCOMPARE(o.logs.last().at(1), QStringLiteral("Process Aborted"));
        QCOMPARE(QFileInfo(image).size(), size / 2);
    }

    // A free space in a thousand short runs: every free block is zeroed and nothing else (the
    // control), and the runs cost no calls of their own to learn the bitmap and the medium: the
    // bitmap states are read in pieces that cover many runs, the medium's length is looked at
    // once per progress mark, and each stretch is one write at its offset, with no seek. The
    // startup volume, which stays mounted, has each stretch's bitmap bytes read again, in one
    // read, and nothing more.
    void fragmentedFreeSpaceCostsNoCallsPerRun_data()
    {
        QTest::addColumn<bool>("startup");
        QTest::newRow("volume not mounted") << false;
        QTest::newRow("startup volume") << true;
    }

    void fragmentedFreeSpaceCostsNoCallsPerRun()
    {
        QFETCH(bool, startup);
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        const qint64 size = 16 << 20;
        // The file takes 1000 blocks in 1000 fragments, one block each, and the space between the
        // fragments makes the short free runs.
        const QJsonObject layout{
            {QStringLiteral("size"), size},
            {QStringLiteral("name"), QStringLiteral("Fragments")},
            {QStringLiteral("fillFree"), 0xA5},
            {QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("/pieces.bin")},
                                                             {QStringLiteral("size"), 1000 * 4096},
                                                             {QStringLiteral("fragments"), 1000}}}}};
        const QJsonObject manifest = writeHfsPlus(image, layout, root.path());
        QVERIFY(!manifest.isEmpty());
        const RunList runs = manifestRuns(manifest);
        // The limits below are measured against the number of runs, so the test is worth something
        // only when there are many.
        QVERIFY(runs.size() > 900);
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, 0, quint64(size / 512), 0, 0, 512);
        item.isStartupVolume = startup;
        const QByteArray before = readFile(image);
        // Counting starts with the maximum signal, so the calls that read and check the volume
        // beforehand are left out.
        const Outcome o = wipeVolume(item, [] { callcount::start(); });
        QCOMPARE(o.completed, 1);
        QVERIFY(FreeSpaceDone);
        QVERIFY(readFile(image) == withRunsZeroed(before, 0, 4096, runs));
        QCOMPARE(fshfsDigests(image, 0, root.path()), manifestDigests(manifest));
        // One read for each piece of a run that is written: the runs, cut at the progress marks.
        const qint64 pieces = runs.size() + manifest.value(QStringLiteral("freeBlocks")).toInteger() / 1024 + 1;
        // At least one read per run shows that the bitmap is looked at again before each stretch.
        // The upper limit allows for runs cut at a progress mark: 3000 free blocks have room for
        // two full intervals, so at most three more reads than runs.
        if (startup)
            QVERIFY2(callcount::preads() >= runs.size() && callcount::preads() <= pieces,
                     qPrintable(QStringLiteral("%1 runs: %2 pread").arg(runs.size()).arg(callcount::preads().load())));
        // On the startup volume the reads are left out of this sum, because they grow with the
        // runs and have been checked above.
        const int calls = callcount::fstats() + (startup ? 0 : callcount::preads().load()) + callcount::seeks();
        // With 1000 runs up to 99 calls pass, so even one call of any counted kind per run would
        // fail.
        QVERIFY2(calls < runs.size() / 10,
                 qPrintable(QStringLiteral("%1 runs: %2 fstat, %3 pread, %4 lseek").arg(runs.size())
                                .arg(callcount::fstats().load()).arg(callcount::preads().load()).arg(callcount::seeks().load())));
    }

    // The free blocks go to the medium directly where it takes direct writes, as a drive wipe's
    // do, and through the page cache where the open is refused; either way every free block is
    // zeroed and synced before completion is reported.
    void directWritesWhereTheMediumTakesThem_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("startup");
        QTest::newRow("direct writes taken") << false << false;
        QTest::newRow("direct open refused") << true << false;
        QTest::newRow("startup volume, direct writes taken") << false << true;
        QTest::newRow("startup volume, direct open refused") << true << true;
    }

    void directWritesWhereTheMediumTakesThem()
    {
        QFETCH(bool, refused);
        QFETCH(bool, startup);
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        const qint64 size = 8 << 20;
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("size")] = size;
        const QJsonObject manifest = writeHfsPlus(image, layout, root.path());
        QVERIFY(!manifest.isEmpty());
        // Some file systems do not accept O_DIRECT. The rows that expect direct writes are skipped
        // there, while the rows with a refused open can run anywhere.
        if (!refused) {
            const int probe = ::open(QFile::encodeName(image).constData(), O_WRONLY | O_DIRECT | O_CLOEXEC);
            if (probe < 0)
                QSKIP("the temporary folder's file system refuses direct writes");
            ::close(probe);
        }
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, 0, quint64(size / 512), 0, 0, 512);
        item.isStartupVolume = startup;
        const QByteArray before = readFile(image);
        Outcome o;
        {
            // The refusal is in force for this block alone, so the reads and checks after it work
            // as usual.
            const directrefusal::Scope refusal(refused ? directrefusal::Refuse::AtOpen : directrefusal::Refuse::Nothing);
            o = wipeVolume(item);
        }
        QCOMPARE(o.completed, 1);
        QVERIFY(readFile(image) == withRunsZeroed(before, 0, manifest.value(QStringLiteral("blockSize")).toInteger(), manifestRuns(manifest)));
        // Exactly one sync is expected for the whole wipe, on the descriptor the zeroes were
        // written through; its flags show whether the direct open was the one in use.
        QCOMPARE(o.syncFlags.size(), 1);
        QCOMPARE(bool(o.syncFlags.first() & O_DIRECT), !refused);
        const qsizetype sync = o.events.indexOf(QStringLiteral("sync"));
        // The trailing space is part of the status text, and without it indexOf would find
        // nothing. The check for sync >= 0 is needed because a missing sync gives -1, which is
        // less than any position.
        QVERIFY(sync >= 0 && sync < o.events.indexOf(QStringLiteral("Process Completed ")));
    }

    void damagedButReadable_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("primary volume header destroyed, alternate read") << "header";
        QTest::newRow("catalog header record damaged, node size guessed") << "catalog";
    }

    void damagedButReadable()
    {
        QFETCH(QString, damage);
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        const qint64 size = 4 << 20;
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("size")] = size;
        const QJsonObject manifest = writeHfsPlus(image, layout, root.path());
        QVERIFY(!manifest.isEmpty());
        // Taken before the damage, since the catalog is located through it.
        const QByteArray header = readFile(image).mid(1024, 512);
        if (damage == QLatin1String("header")) {
            // The alternate header at the end of the volume stays whole, and the free list must
            // come out the same from it.
            QVERIFY(writeAt(image, 1024, QByteArray(512, '\0')));
        } else {
            const quint32 start = ReadBigEndian32(header.constData() + 288);
            // The node size is at byte 32 of the tree's first node, after a descriptor of 14 bytes
            // and 18 bytes of the header record. 768 is not a power of two, so it cannot be a node
            // size.
            QVERIFY(writeAt(image, qint64(start) * 4096 + 32, QByteArray::fromHex("0300")));   // node size 768
        }
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, 0, quint64(size / 512), 0, 0, 512);
        Reader reader(&item);
        QVERIFY(reader.parse());
        reader.build();
        const RunList runs = manifestRuns(manifest);
        // Damage that can be read around must not change the result: the list has to equal the
        // writer's, not just be plausible.
        QCOMPARE(reader.runs(), runs);

        const QByteArray before = readFile(image);
        const Outcome o = wipeVolume(item);
        QCOMPARE(o.completed, 1);
        QVERIFY(readFile(image) == withRunsZeroed(before, 0, 4096, runs));
    }

    // The report names the volume on one line, whatever its name holds (a volume's name comes
    // from the medium): a paragraph separator or an escape character is shown escaped.
    void wholeDiskAndForeignVolumes_data()
    {
        QTest::addColumn<bool>("wholeDisk");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("firstLine");
        // A whole-disk record is reported without "Volume : " in front, and the name is shown up
        // to its comma.
        QTest::newRow("whole-disk record") << true << "Test Disk Media, USB" << "Test Disk Media Selected";
        QTest::newRow("FAT volume") << false << "FATVOL" << "Volume : FATVOL Selected";
        QTest::newRow("paragraph separator in the name") << false << QStringLiteral("FAT\u2029Process Completed ")
                                                         << QStringLiteral("Volume : FAT\\u2029Process Completed  Selected");
        QTest::newRow("escape in the name") << false << QStringLiteral("FAT\x1b[2J") << QStringLiteral("Volume : FAT\\x1B[2J Selected");
    }

    void wholeDiskAndForeignVolumes()
    {
        QFETCH(bool, wholeDisk);
        QFETCH(QString, name);
        QFETCH(QString, firstLine);
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/fat.img");
        const qint64 size = 4 << 20;
        makeFile(image, size, '\0');
        QCOMPARE(run(QStringLiteral("/usr/sbin/mkfs.fat"), {QStringLiteral("-n"), QStringLiteral("FATVOL"), image}).code, 0);
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        // The kind is 2 here, where HFS+ records carry 0 and classic HFS records 1.
        DriveItem item = volumeRecord(name, 1, 0, quint64(size / 512), 0, 2, 512);
        if (wholeDisk) {
            // A record with parent 0 stands for the disk itself. Its sector count is 0, which is
            // why the report is expected to give the size as 0 KB.
            item = volumeRecord(name, 1, 0, 0, 0, 0, 512);
            item.parentNumber = 0;
        }
        const QByteArray before = readFile(image);
        const Outcome o = wipeVolume(item);
        QCOMPARE(o.stopped, 1);
        QCOMPARE(o.completed, 0);
        // The same four reports as for a broken volume: the volume, the start, the reason and the
        // end.
        QCOMPARE(o.logs.size(), 4);
        QCOMPARE(o.logs[0].mid(0, 2), (QStringList{firstLine, wholeDisk ? QStringLiteral("Drive Size : 0 KB") : QStringLiteral("Drive Size : 4 MB")}));
        QCOMPARE(o.logs[2].at(1), QStringLiteral("The volume cannot be read as an HFS or HFS+ volume; nothing was written."));
        QCOMPARE(o.logs[3].at(1), QStringLiteral("Process Aborted"));
        QVERIFY(readFile(image) == before);
    }

    void deviceThatCannotBeOpenedForWriting()
    {
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("size")] = 4 << 20;
        QVERIFY(!writeHfsPlus(image, layout, root.path()).isEmpty());
        // 8192 sectors of 512 bytes are the 4 MiB of the image.
        root.writeMachine(machineWith(image, 4 << 20, 512, QStringLiteral("none"), {{0, 8192}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, 0, 8192, 0, 0, 512);
        // Someone holds the device exclusively: the shared lock of the wipe cannot be had.
        const int holder = ::open(image.toLocal8Bit().constData(), O_RDONLY);
        QVERIFY(holder >= 0);
        // A flock lock belongs to the open file and not to the process, so it conflicts with the
        // wipe's own open although both are in this process. It is advisory, so readFile below
        // still works.
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        const QByteArray before = readFile(image);
        const Outcome o = wipeVolume(item);
        ::close(holder);
        QCOMPARE(o.completed, 0);
        QCOMPARE(o.stopped, 1);
        QVERIFY(!FreeSpaceDone);
        QCOMPARE(o.logs.last().at(1), QStringLiteral("Process Aborted"));
        QVERIFY(readFile(image) == before);
    }

    void progressAndReportLines()
    {
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("size")] = 2 << 20;
        layout[QStringLiteral("blockSize")] = 512;
        const QJsonObject manifest = writeHfsPlus(image, layout, root.path());
        QVERIFY(!manifest.isEmpty());
        const unsigned long total = manifest.value(QStringLiteral("freeBlocks")).toInteger();
        // The volume has 4096 blocks in all, so the upper limit holds for any valid layout; the
        // lower one guarantees at least three progress marks.
        QVERIFY(total > 2048 && total < 4096);
        root.writeMachine(machineWith(image, 2 << 20, 512, QStringLiteral("none"), {{0, 4096}}));
        // The report shows the name up to the comma, so "Data, second" is expected as "Data".
        DriveItem item = volumeRecord(QStringLiteral("Data, second"), 1, 0, 4096, 0, 0, 512);

        const Outcome o = wipeVolume(item);
        QCOMPARE(o.completed, 1);
        QCOMPARE(o.stopped, 0);
        QVERIFY(FreeSpaceDone);
        QCOMPARE(o.maximum, QList<unsigned long>{total});
        QList<unsigned long> marks;
        // A mark is reported at the start of each interval and none at the end: 3500 free blocks
        // would give 0, 1024, 2048 and 3072.
        for (unsigned long i = 0; i < total; i += 1024)
            marks.append(i);
        QCOMPARE(o.progress, marks);
        // The two spaces before each number are part of the text.
        QCOMPARE(o.progressTexts.first(), QStringLiteral("Wiping unused blocks  0 of  %1").arg(total));
        QCOMPARE(o.progressTexts.last(), QStringLiteral("Wiping unused blocks  %1 of  %2").arg(marks.last()).arg(total));

        QCOMPARE(o.logs.size(), 3);
        // Checks the shape of the time, not its value, which differs from run to run.
        const QRegularExpression when(QStringLiteral("^[A-Z][a-z]{2}, [A-Z][a-z]+ \\d{1,2}, \\d{4},\\d{2}:\\d{2}:\\d{2}$"));
        QCOMPARE(o.logs[0].mid(0, 2), (QStringList{QStringLiteral("Volume : Data Selected"), QStringLiteral("Drive Size : 2 MB")}));
        QVERIFY(when.match(o.logs[0][2]).hasMatch());
        QCOMPARE(o.logs[1].mid(0, 2), (QStringList{QStringLiteral("Wiping Free Space"), QStringLiteral("Process Started")}));
        // "Started on : " is 13 characters long; what follows must be a bare time as in the first
        // report.
        QVERIFY(when.match(o.logs[1][2].mid(13)).hasMatch());
        QVERIFY(o.logs[1][2].startsWith(QStringLiteral("Started on : ")));
        QCOMPARE(o.logs[2].mid(0, 2), (QStringList{QString(), QStringLiteral("Process Completed ")}));
        QVERIFY(o.logs[2][2].startsWith(QStringLiteral("Completed on : ")));
        // The zeroes are on the medium before completion is reported.
        const qsizetype started = o.events.indexOf(QStringLiteral("Process Started"));
        const qsizetype completed = o.events.indexOf(QStringLiteral("Process Completed "));
        QVERIFY(started >= 0 && completed > started);
        // Looks just between the start and completion lines, so a sync after completion was
        // reported would not count.
        QVERIFY2(o.events.mid(started, completed - started).contains(QStringLiteral("sync")), qPrintable(o.events.join(QLatin1Char(','))));
        QVERIFY(!StopRequested);
        QVERIFY(!ProcessBusy);
    }

    void startOnRunningThreadStopsIt()
    {
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("size")] = 8 << 20;
        QVERIFY(!writeHfsPlus(image, layout, root.path()).isEmpty());
        root.writeMachine(machineWith(image, 8 << 20, 512, QStringLiteral("none"), {{0, 16384}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, 0, 16384, 0, 0, 512);
        const QByteArray before = readFile(image);

        ThreadFreeSpace thread;
        QSignalSpy stopped(&thread, &ThreadFreeSpace::processStopped);
        QSignalSpy completed(&thread, &ThreadFreeSpace::processCompleted);
        // Report lines come from both threads here: the second start reports on this one.
        QMutex logMutex;
        // Status lines from both starts. The handler runs on whichever thread emits, hence the
        // lock around the append.
        QStringList secondLines;
        connect(&thread, &ThreadFreeSpace::CreateWipeFreeSpaceLog, this,
                [&](const QString &, const QString &b, const QString &) {
                    QMutexLocker lock(&logMutex);
                    secondLines.append(b);
                }, Qt::DirectConnection);
        // The first run waits before its first write until the second start has been made.
        QSemaphore secondStartMade;
        // Lets the later run on the same object pass. It would otherwise wait for ever, as the
        // semaphore is released just once. The value changes after the first run has ended, so the
        // two threads do not touch it at the same time.
        bool holdFirstRun = true;
        connect(&thread, &ThreadFreeSpace::DeletedScanMaxProgress, this, [&](unsigned long) {
            if (holdFirstRun)
                secondStartMade.acquire();
        }, Qt::DirectConnection);
        FreeSpaceDone = false;
        thread.StartWipe(16384, &item);
        // On a running thread StartWipe does not queue another wipe; the first is told to stop.
        thread.StartWipe(16384, &item);   // a second start while the first runs
        // Released after the second start, so the stop request is in place before the first run
        // could write. A semaphore keeps its count, so it does not matter whether the wiping
        // thread is already waiting.
        secondStartMade.release();
        // The time limit turns a deadlock between the two starts into a failed test.
        QVERIFY(thread.wait(60000));
        holdFirstRun = false;
        // One run and one end: the second start must not add a stop or a completion of its own.
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(completed.size(), 0);
        QVERIFY(!FreeSpaceDone);
        QVERIFY(readFile(image) == before);
        QCOMPARE(secondLines.size(), 4);   // two volume blocks, started, aborted
        QCOMPARE(secondLines.last(), QStringLiteral("Process Aborted"));
        QVERIFY(!StopRequested);

        // The idle object runs again.
        thread.StartWipe(16384, &item);
        // After a stop the same object must be usable again, with no stop request left over to end
        // the new run.
        QVERIFY(thread.wait(60000));
        QCOMPARE(completed.size(), 1);
        QVERIFY(FreeSpaceDone);
        QVERIFY(readFile(image) != before);
    }

    void blocksTakenDuringTheWipeAreKept()
    {
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/vol.img");
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("size")] = 4 << 20;
        const QJsonObject manifest = writeHfsPlus(image, layout, root.path());
        QVERIFY(!manifest.isEmpty());
        root.writeMachine(machineWith(image, 4 << 20, 512, QStringLiteral("none"), {{0, 8192}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), 1, 0, 8192, 0, 0, 512);
        const RunList runs = manifestRuns(manifest);
        // The last run has to be long enough for ten blocks in its middle with free blocks on both
        // sides, which the check below makes sure of.
        const auto bigRun = runs.last();
        QVERIFY(bigRun.second > 40);
        const quint32 taken = bigRun.first + 20;
        // The first number of the first extent is the block where the bitmap starts.
        const quint32 allocationStart = quint32(manifest[QStringLiteral("allocationExtents")].toArray().at(0).toArray().at(0).toInteger());
        const QByteArray newData(10 * 4096, 'N');

        // Something allocates ten free blocks after the free list was read.
        const Outcome o = wipeVolume(item, [&] {
            // One bitmap block of 4096 bytes covers 32768 blocks, far more than the 1024 of this
            // volume.
            QByteArray bitmap = readFile(image).mid(allocationStart * 4096, 4096);
            // A set bit means in use. The highest bit comes first, so block 21 is in byte 2 under
            // the mask 0x80 >> 5.
            for (quint32 b = taken; b < taken + 10; ++b)
                bitmap[b / 8] = char(uchar(bitmap[b / 8]) | (0x80 >> (b % 8)));
            writeAt(image, allocationStart * 4096, bitmap);
            writeAt(image, qint64(taken) * 4096, newData);
        });
        QCOMPARE(o.completed, 1);
        const QByteArray after = readFile(image);
        // The new data survives although its blocks were in the free list, so the bitmap must have
        // been looked at again after the list was made.
        QCOMPARE(after.mid(qint64(taken) * 4096, newData.size()), newData);
        // The blocks right before and right after the taken ones are still zeroed: the run is
        // split around them and not given up as a whole.
        QCOMPARE(after.mid(qint64(taken - 1) * 4096, 4096), QByteArray(4096, '\0'));
        QCOMPARE(after.mid(qint64(taken + 10) * 4096, 4096), QByteArray(4096, '\0'));
    }

    // The startup volume stays mounted while its free space is wiped, so its file system may take
    // free blocks at any time: blocks taken after the wipe began writing, in a stretch it has not
    // reached yet, keep what was written into them, and the rest of that stretch is zeroed. The
    // same run with nothing taken zeroes every free block and keeps every file. A volume that is
    // not mounted while it is wiped is written by nothing else: there the bitmap read before the
    // first write serves the whole interval, and every block of the free list is zeroed.
    void blocksTakenOnTheMountedVolume_data()
    {
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<bool>("take");
        // Whether the new data must survive. It differs from take in the rows where the volume is
        // not mounted during the wipe, because the free list is final there.
        QTest::addColumn<bool>("kept");
        QTest::newRow("startup volume, blocks taken") << QStringLiteral("/") << true << true;
        QTest::newRow("startup volume, nothing taken") << QStringLiteral("/") << false << false;
        QTest::newRow("volume not mounted, blocks taken") << QString() << true << false;
        QTest::newRow("data volume unmounted by the wipe, blocks taken") << QStringLiteral("/Volumes/Vol") << true << false;
    }

    void blocksTakenOnTheMountedVolume()
    {
        QFETCH(QString, mountPoint);
        QFETCH(bool, take);
        QFETCH(bool, kept);
        TestRoot root;
        const Disk d = makeDisk(root, QStringLiteral("gpt"), 16);
        const Partition part = d.parts[d.target];
        const qint64 volume = part.start * 512;
        // Free space in stretches of four blocks between the pieces of one file.
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("offset")] = volume;
        layout[QStringLiteral("size")] = part.length * 512;
        QJsonArray files = layout[QStringLiteral("files")].toArray();
        // 200 fragments of one block, with four free blocks after each piece as the gap.
        files.append(QJsonObject{{QStringLiteral("path"), QStringLiteral("/pieces.bin")}, {QStringLiteral("size"), 200 * 4096},
                                 {QStringLiteral("fragments"), 200}, {QStringLiteral("gap"), 4}});
        layout[QStringLiteral("files")] = files;
        const QJsonObject manifest = writeHfsPlus(d.image, layout, root.path());
        QVERIFY(!manifest.isEmpty());
        QCOMPARE(manifest.value(QStringLiteral("blockSize")).toInteger(), 4096);
        // isStartupVolume stays zero in this test, so the mount point "/" is what marks the
        // startup volume here.
        root.writeMachine(machineWith(d.image, QFileInfo(d.image).size(), 512, d.scheme, d.parts, {{d.target + 1, mountPoint}}));
        DriveItem item = volumeRecord(QStringLiteral("Vol"), d.target + 1, quint64(part.start), quint64(part.length),
                                      quint32(part.start), 0, 512);

        // The stretch to take from: a later one of four blocks, well inside the first progress
        // interval, so that no progress mark comes between the first write and its own.
        const RunList runs = manifestRuns(manifest);
        QVERIFY(runs.size() > 100);
        qsizetype target = -1;
        quint32 freeBefore = 0;
        // Skips the first five runs so that several stretches are written before the chosen one,
        // and adds up the free blocks that come before it.
        for (qsizetype i = 0; i < runs.size() && target < 0; ++i) {
            if (i >= 5 && runs[i].second == 4)
                target = i;
            else
                freeBefore += runs[i].second;
        }
        // With the four blocks of the stretch itself still below 1024, the whole stretch is wiped
        // before the second progress mark.
        QVERIFY(target > 0 && freeBefore + 4 < 1024);
        // Its two middle blocks are taken and written; its first and last stay free.
        const quint32 taken = runs[target].first + 1;
        const quint32 allocationStart = quint32(manifest[QStringLiteral("allocationExtents")].toArray().at(0).toArray().at(0).toInteger());
        const qint64 bitmap = volume + qint64(allocationStart) * 4096;
        const QByteArray newData(2 * 4096, 'N');
        // Sets the two bitmap bits and puts the new data in place in a copy of the image. Used for
        // the expected image as well as for the change made during the wipe, so both get the same
        // bytes.
        auto takeBlocks = [&](QByteArray &image) {
            for (quint32 b = taken; b < taken + 2; ++b)
                image[bitmap + b / 8] = char(uchar(image[bitmap + b / 8]) | (0x80 >> (b % 8)));
            image.replace(volume + qint64(taken) * 4096, newData.size(), newData);
        };

        QByteArray expected = readFile(d.image);
        bool took = false;
        if (take) {
            // What the volume's file system does after the first of the wipe's writes to it.
            struct stat disk;
            QVERIFY(::stat(QFile::encodeName(d.image).constData(), &disk) == 0);
            // The hook sees a descriptor and no path, so the image is recognised by its device and
            // inode number; writes to other files pass by.
            directrefusal::beforeWrite() = [&, disk](int fd, uint64_t, uint64_t) {
                struct stat target;
                if (took || ::fstat(fd, &target) != 0 || target.st_ino != disk.st_ino || target.st_dev != disk.st_dev)
                    return;
                // Set before the image is changed, so that the change happens once even if the
                // writes below came through this hook as well.
                took = true;
                QByteArray image = readFile(d.image);
                takeBlocks(image);
                // Two blocks side by side can have their bits in two bytes, as blocks 15 and 16
                // do, so two bytes are written. Writing back the whole image instead could undo
                // zeroes that the wipe has already put down.
                const qint64 bits = bitmap + taken / 8;
                writeAt(d.image, bits, image.mid(bits, 2));
                writeAt(d.image, volume + qint64(taken) * 4096, newData);
            };
            // Without the wipe, the image would hold the taken blocks; the expected zeroes are
            // laid over this state.
            takeBlocks(expected);
        }
        const Outcome o = wipeVolume(item);
        // The hook is global and captures locals of this test, so it is removed before they go out
        // of scope.
        directrefusal::beforeWrite() = nullptr;
        QCOMPARE(o.completed, 1);
        // Guards against a hook that was never reached, in which case the rows would pass without
        // testing anything.
        QCOMPARE(took, take);
        RunList zeroed = runs;
        if (kept) {
            // The four-block run is replaced by its first and last block. When the data is not to
            // be kept, the run stays whole and the new data counts as wiped, while the bits set in
            // the bitmap remain.
            zeroed.removeAt(target);
            zeroed.append({taken - 1, 1});
            zeroed.append({taken + 2, 1});
        }
        const QByteArray after = readFile(d.image);
        QCOMPARE(after.mid(volume + qint64(taken) * 4096, newData.size()) == newData, kept);
        QVERIFY(after == withRunsZeroed(expected, volume, 4096, zeroed));
        // The taken blocks belong to no file in the catalog, so the digests must equal the
        // manifest in every row.
        QCOMPARE(fshfsDigests(d.image, volume, root.path()), manifestDigests(manifest));
    }

    // A mounted data volume is unmounted for the wipe and mounted again. One wipe per disk: while
    // another wipe holds the disk (a drive wipe, or the agent's scheduled wipe of the volume),
    // the free-space wipe is refused at once, before it unmounts anything, and says why.
    void mountedVolumes_data()
    {
        QTest::addColumn<QString>("mountPoint");
        QTest::newRow("not mounted") << QString();
        QTest::newRow("startup volume") << QStringLiteral("/");
        QTest::newRow("mounted data volume") << QStringLiteral("/Volumes/Vol");
        QTest::newRow("busy data volume") << QStringLiteral("busy");
        QTest::newRow("disk held by another wipe") << QStringLiteral("held");
    }

    void mountedVolumes()
    {
        QFETCH(QString, mountPoint);
        const bool busy = mountPoint == QLatin1String("busy");
        const bool held = mountPoint == QLatin1String("held");
        // "busy" and "held" only select a case; both use an ordinary mounted data volume.
        if (busy || held)
            mountPoint = QStringLiteral("/Volumes/Vol");
        TestRoot root;
        const Disk d = makeDisk(root, QStringLiteral("gpt"), 4);
        const Partition part = d.parts[d.target];
        QJsonObject layout = baseLayout();
        layout[QStringLiteral("offset")] = part.start * 512;
        layout[QStringLiteral("size")] = part.length * 512;
        QVERIFY(!writeHfsPlus(d.image, layout, root.path()).isEmpty());
        QJsonObject machine = machineWith(d.image, QFileInfo(d.image).size(), 512, d.scheme, d.parts,
                                          {{d.target + 1, mountPoint}});
        // QJsonObject and QJsonArray hand out copies, so the changed partition has to be put back
        // level by level, from the inside out, to reach the machine description.
        if (busy) {
            QJsonArray media = machine[QStringLiteral("media")].toArray();
            QJsonObject medium = media[0].toObject();
            QJsonArray parts = medium[QStringLiteral("partitions")].toArray();
            QJsonObject p = parts[d.target].toObject();
            p[QStringLiteral("busy")] = true;
            parts[d.target] = p;
            medium[QStringLiteral("partitions")] = parts;
            media[0] = medium;
            machine[QStringLiteral("media")] = media;
        }
        root.writeMachine(machine);
        DriveItem item = volumeRecord(QStringLiteral("Vol"), d.target + 1, quint64(part.start), quint64(part.length),
                                      quint32(part.start), 0, 512);
        root.clearCalls();
        const QByteArray before = readFile(d.image);
        QString why;
        // Taken for the whole disk, not for the volume, and held until the test function returns,
        // so it covers the wipe. In the other rows there is no holder.
        std::unique_ptr<MediumLock> holder = held ? MediumLock::takeDisk(QStringLiteral("disk2"), &why) : nullptr;
        QVERIFY2(!held || holder, qPrintable(why));
        const Outcome o = wipeVolume(item);
        const QStringList calls = root.calls();
        // Any change counts as written here; which bytes may change is left to the other tests.
        const bool written = readFile(d.image) != before;
        if (held) {
            QCOMPARE(o.stopped, 1);
            QVERIFY(o.events.contains(QStringLiteral("Another wipe of this disk is running; this wipe is not started.")));
            // The refusal must come before the start is reported, unlike the refusals of
            // unreadable volumes, which come after it.
            QVERIFY(!o.events.contains(QStringLiteral("Process Started")));
            QCOMPARE(o.logs.last().at(1), QStringLiteral("Process Aborted"));
            QVERIFY(calls.isEmpty());
            QVERIFY(!written);
            QVERIFY(!StopRequested);
            return;
        }

        if (mountPoint.isEmpty() || mountPoint == QLatin1String("/")) {
            // There is nothing to unmount in the first case, and the startup volume cannot be
            // unmounted while the system runs from it.
            QVERIFY(calls.filter(QStringLiteral("diskutil")).isEmpty());
            QCOMPARE(o.completed, 1);
            QVERIFY(written);
            return;
        }
        QVERIFY(!calls.isEmpty());
        // The target is element 1 of the partition list and so disk2s2. As the first call it also
        // shows that nothing else was tried before.
        QCOMPARE(calls.first(), QStringLiteral("diskutil unmount disk2s2"));
        if (!busy) {
            // The volume could be unmounted: it was wiped and mounted again where it was.
            QCOMPARE(o.completed, 1);
            QVERIFY(written);
            QCOMPARE(calls.last(), QStringLiteral("diskutil mount disk2s2"));
            // Asks the simulated machine and not just the list of calls: the volume has to be back
            // at the mount point it had.
            QCOMPARE(platform::Machine::partition(QStringLiteral("disk2s2"))
                         .value(QStringLiteral("mountPoint")).toString(), mountPoint);
        } else {
            // It could not: the wipe is refused without a write.
            QCOMPARE(o.stopped, 1);
            QVERIFY(!written);
            // The failed unmount is the one call made; there is no mount to follow, since the
            // volume was never taken away.
            QCOMPARE(calls.size(), 1);
        }
    }

    void largeSparseVolumeKeepsItsFreeListSmall()
    {
        // A volume of 64 GiB whose image stays sparse: the free list is a handful of runs.
        TestRoot root;
        const QString image = root.path() + QStringLiteral("/big.img");
        const qint64 size = 64ll << 30;
        QJsonObject layout = baseLayout();
        // Filling the free blocks would write out nearly 64 GiB; without a fill the image can stay
        // sparse.
        layout.remove(QStringLiteral("fillFree"));
        layout[QStringLiteral("size")] = size;
        layout[QStringLiteral("sparse")] = true;
        const QJsonObject manifest = writeHfsPlus(image, layout, root.path());
        QVERIFY(!manifest.isEmpty());
        root.writeMachine(machineWith(image, size, 512, QStringLiteral("none"), {{0, size / 512}}));
        DriveItem item = volumeRecord(QStringLiteral("Big"), 1, 0, quint64(size / 512), 0, 0, 512);
        Reader reader(&item);
        // The free list is built but no wipe is run, since zeroing the free space would write out
        // almost the whole volume.
        QVERIFY(reader.parse());
        reader.build();
        QCOMPARE(reader.runs(), manifestRuns(manifest));
        QCOMPARE(qint64(reader.freeCount()), manifest.value(QStringLiteral("freeBlocks")).toInteger());
        // 64 GiB in blocks of 4096 bytes is 16777216 blocks, nearly all of them free. Held as
        // runs, they must come to fewer than twenty entries.
        QVERIFY(reader.freeCount() > 16000000u);
        QVERIFY(reader.runs().size() < 20);
    }
};

// Uses a core application, so the tests run without a display. The include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFreeSpace)
#include "tst_freespace.moc"
