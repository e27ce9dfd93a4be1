// The whole-drive wipe thread on a disk image registered in the machine description: the passes
// of every method per chunk, progress values and texts, pause and resume, stop, the report
// lines, the order of the tool calls, and a drive that cannot be opened. Where the medium refuses
// direct writes, the passes go pass by pass over the drive with one sync each.

#include "DirectRefusal.h"
#include "PassTable.h"
#include "SyncWatch.h"
#include "TestRoot.h"
#include "disk/DiskRecords.h"
#include "disk/SectorIO.h"
#include "engine/MediumLock.h"
#include "engine/OverwriteMethods.h"
#include "engine/PassObserver.h"
#include "engine/QNorquilWipe.h"
#include "engine/QThreadDriveWipe.h"
#include "engine/WipeClock.h"
#include "engine/WipeFlags.h"

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

Q_DECLARE_METATYPE(directrefusal::Refuse)

namespace {

constexpr int64_t Frozen = 1797481289; // Thu, December 17, 2026, 04:21:29 UTC
int64_t frozenClock() { return Frozen; }
std::atomic<int64_t> tick{0};
int64_t tickingClock() { return Frozen + tick++; }

constexpr uint64_t TestChunkSectors = 8; // 4 KiB chunks keep 35 passes over a few chunks fast
constexpr qsizetype ChunkBytes = TestChunkSectors * 512;

struct Write
{
    QThread *thread;
    int pass;
    uint64_t offset;
    QByteArray data;
};

QMutex recordLock;
QList<Write> writes;
// Called on the wiping thread after each write; tests set it to act at a given chunk.
std::function<void(const Write &)> onWrite;

void recordWrite(int pass, uint64_t offset, const unsigned char *data, size_t length)
{
    Write w{QThread::currentThread(), pass, offset, QByteArray(reinterpret_cast<const char *>(data), qsizetype(length))};
    std::function<void(const Write &)> act;
    {
        QMutexLocker locker(&recordLock);
        writes << w;
        act = onWrite;
    }
    if (act)
        act(w);
}

// A sync on a wiping thread, recorded among the writes with this pass number and, as its data,
// what the synced file held at that moment.
constexpr int SyncPass = -1;

void recordSync(int fd)
{
    QFile file(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)));
    Write w{QThread::currentThread(), SyncPass, 0, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()};
    QMutexLocker locker(&recordLock);
    writes << w;
}

// The writes and syncs of one thread as text: "pass@chunk" for a write, "S" for a sync.
QString sequence(QThread *thread)
{
    QStringList out;
    QMutexLocker locker(&recordLock);
    for (const Write &w : writes)
        if (w.thread == thread)
            out << (w.pass == SyncPass ? QStringLiteral("S") : QStringLiteral("%1@%2").arg(w.pass).arg(w.offset / ChunkBytes));
    return out.join(QLatin1Char(' '));
}

// Whether direct writes are taken in the folder where the tests keep their images.
bool folderTakesDirectWrites(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/direct-probe"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
    bool taken = false;
    if (fd >= 0) {
        void *block = nullptr;
        if (posix_memalign(&block, 4096, 4096) == 0) {
            std::memset(block, 0, 4096);
            taken = ::pwrite(fd, block, 4096, 0) == 4096;
            std::free(block);
        }
        ::close(fd);
    }
    ::unlink(path.constData());
    return taken;
}

QByteArray markers(qsizetype length)
{
    QByteArray data;
    for (int i = 0; data.size() < length; ++i)
        data += QByteArray("DRIVE-MARKER-") + QByteArray::number(i).rightJustified(6, '0') + '|';
    data.truncate(length);
    return data;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject medium(int number, qint64 size, const QString &backing)
{
    return QJsonObject{
        {QStringLiteral("bsdName"), QStringLiteral("disk%1").arg(number)},
        {QStringLiteral("name"), QStringLiteral("Test Disk, Inc. Media")},
        {QStringLiteral("kind"), QStringLiteral("block")},
        {QStringLiteral("size"), size},
        {QStringLiteral("blockSize"), 512},
        {QStringLiteral("removable"), true},
        {QStringLiteral("backingFile"), backing},
        {QStringLiteral("scheme"), QStringLiteral("none")},
    };
}

// A machine with block-storage disks disk2, disk3, ... of the given sizes.
QJsonObject machineWithDisks(const QList<qint64> &sizes)
{
    QJsonObject machine = TestRoot::defaultMachine();
    QJsonArray media;
    for (int i = 0; i < sizes.size(); ++i)
        media.append(medium(2 + i, sizes[i], QStringLiteral("disks/disk%1.img").arg(2 + i)));
    machine[QStringLiteral("media")] = media;
    return machine;
}

QJsonObject machineWithDisk(qint64 size, const QString &backing = QStringLiteral("disks/disk2.img"))
{
    QJsonObject machine = TestRoot::defaultMachine();
    machine[QStringLiteral("media")] = QJsonArray{medium(2, size, backing)};
    return machine;
}

// The image of disk<number>, filled with markers, and the record the disk scan gives it.
struct Disk
{
    Disk(const TestRoot &root, int number, qint64 size)
    {
        QDir().mkpath(root.host(QStringLiteral("/disks")));
        image = root.host(QStringLiteral("/disks/disk%1.img").arg(number));
        original = markers(size);
        QFile f(image);
        if (f.open(QIODevice::WriteOnly))
            f.write(original);
        std::memset(&item, 0, sizeof item);
        const QString name = QStringLiteral("Test Disk, Inc. Media");
        std::memcpy(item.displayName, name.utf16(), size_t(name.size()) * 2);
        std::snprintf(item.devicePath, sizeof item.devicePath, "/dev/rdisk%d", number);
        FormatSizeText(uint64_t(size) / 512, item.sizeText, 512);
        item.sizeBytes = uint64_t(size);
        item.mediaKind = 1;
        item.itemNumber = uint32_t(number - 1);
        item.blockSize = 512;
    }

    QString image;
    QByteArray original;
    DriveItem item;
};

// One machine with one disk, disk2.
struct Drive
{
    explicit Drive(qint64 size)
        : root(machineWithDisk(size))
        , disk(root, 2, size)
        , image(disk.image)
        , original(disk.original)
        , item(disk.item)
    {
    }

    TestRoot root;
    Disk disk;
    QString &image;
    QByteArray &original;
    DriveItem &item;
};

QStringList logLines(const QSignalSpy &spy)
{
    QStringList lines;
    for (const auto &signal : spy)
        lines << signal.at(0).toString() + QLatin1Char('|') + signal.at(1).toString() + QLatin1Char('|')
                + signal.at(2).toString();
    return lines;
}

} // namespace

class TestDriveWipe : public QObject
{
    Q_OBJECT

private:
    uint64_t builtInChunkSectors = 0;
    bool directTaken = false;

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
        builtInChunkSectors = ChunkSectors;
        ChunkSectors = TestChunkSectors;
        QCOMPARE(qstrlen(RandomBlockBase), size_t(512));
        for (int i = 0; i < 512; ++i)
            QVERIFY(RandomBlockBase[i] >= 32 && RandomBlockBase[i] < 127);
        directTaken = folderTakesDirectWrites(QDir::tempPath());
        if (!directTaken)
            qWarning("the temporary folder refuses direct writes: the cases that need them are skipped");
    }

    void init()
    {
        writes.clear();
        onWrite = nullptr;
        SelectedAlgorithm = 0;
        wipeclock::setSource(frozenClock);
        wipehooks::setPassObserver(recordWrite);
    }

    void cleanup()
    {
        syncwatch::onSync() = nullptr;
        directrefusal::mode() = directrefusal::Refuse::Nothing;
        wipehooks::setPassObserver(nullptr);
        wipeclock::setSource(nullptr);
        onWrite = nullptr;
    }

    void passTable_data()
    {
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<QString>("reportName");
        const QStringList names = {
            "Zeroes", "Pseudo random", "Pseudo random & Zeroes", "DoD 5200.22-M(3 passes)",
            "DoD 5200.28-STD(7 passes)", "Russian Standard - GOST", "B.Schneiers's algorithm(7 passes)",
            "German Standard, VSITR(7 passes)", "Peter Gutmann,(35 passes)", "US Army AR 380-19",
            "North Atlantic Treaty Organization - NATO Standard", "Zeroes", "US Air Force, AFSSI 5020"};
        QTest::addColumn<bool>("buffered");
        for (const bool buffered : {false, true})
            for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 0xFFFFFFFFu})
                QTest::addRow("code %u, %s", code, buffered ? "buffered" : "direct")
                    << code << names.value(int(code), QStringLiteral("Zeroes")) << buffered;
    }

    // Every chunk gets every pass of the method, each pattern starting afresh with the chunk;
    // what is left on the image is the last pass; the bytes behind the last whole sector stay.
    // Written directly, the passes of a chunk come before the next chunk and one sync ends the
    // run. On media that refuse direct writes, each pass goes over the whole drive and is synced
    // before the next pass starts, the file then holding that pass everywhere; a last sync ends
    // the run. The sizes are wiped at once, one drive each, as the page wipes several drives.
    void passTable()
    {
        QFETCH(uint32_t, code);
        QFETCH(QString, reportName);
        QFETCH(bool, buffered);
        if (!buffered && !directTaken)
            QSKIP("the temporary folder refuses direct writes");
        const directrefusal::Scope refusal(buffered ? directrefusal::Refuse::AtOpen : directrefusal::Refuse::Nothing);
        syncwatch::onSync() = recordSync;
        const QList<qint64> sizes = {0, 1, ChunkBytes, ChunkBytes + 1, 2 * ChunkBytes + 512};
        TestRoot root(machineWithDisks(sizes));
        std::vector<std::unique_ptr<Disk>> disks;
        std::vector<std::unique_ptr<QThreadDriveWipe>> threads;
        std::vector<std::unique_ptr<QSignalSpy>> done, logs;
        SelectedAlgorithm = code;
        for (int i = 0; i < sizes.size(); ++i) {
            disks.push_back(std::make_unique<Disk>(root, 2 + i, sizes[i]));
            threads.push_back(std::make_unique<QThreadDriveWipe>());
            done.push_back(std::make_unique<QSignalSpy>(threads.back().get(), &QThreadDriveWipe::ProcessCompleted));
            logs.push_back(std::make_unique<QSignalSpy>(threads.back().get(), &QThreadDriveWipe::CreateWipeDriveLog));
        }
        for (int i = 0; i < sizes.size(); ++i)
            threads[i]->StartWipe(&disks[i]->item, 10 + i);
        for (int i = 0; i < sizes.size(); ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(done[i]->size(), 1, 60000);
            QCOMPARE(done[i]->first().at(0).toInt(), 10 + i);
        }
        for (const auto &thread : threads)
            QVERIFY(thread->wait(10000));

        const QStringList passes = passtable::drivePasses(code);
        for (int d = 0; d < sizes.size(); ++d) {
            const qsizetype size = sizes[d];
            QList<Write> own;
            for (const Write &w : writes)
                if (w.thread == threads[d].get())
                    own << w;
            const qsizetype written = size / 512 * 512;
            const QByteArray tail = disks[d]->original.mid(written);
            QList<qsizetype> chunks;
            for (qsizetype offset = 0; offset < written; offset += ChunkBytes)
                chunks << offset;
            const auto expected = [&](int p, qsizetype offset) {
                return passtable::expectedBytes(passes[p], std::min(ChunkBytes, written - offset), Frozen, RandomBlockBase);
            };
            // The whole image as it is after pass p.
            const auto imageAfter = [&](int p) {
                QByteArray image;
                for (const qsizetype offset : chunks)
                    image += expected(p, offset);
                return image + tail;
            };
            // A write of a pass at an offset, or a sync with the image as it is after pass `at`.
            struct Expected { int pass; qsizetype at; };
            QList<Expected> order;
            if (buffered) {
                for (int p = 0; p < passes.size() && !chunks.isEmpty(); ++p) {
                    for (const qsizetype offset : chunks)
                        order << Expected{p, offset};
                    order << Expected{SyncPass, p};
                }
            } else {
                for (const qsizetype offset : chunks)
                    for (int p = 0; p < passes.size(); ++p)
                        order << Expected{p, offset};
            }
            order << Expected{SyncPass, passes.size() - 1};
            const QString seen = sequence(threads[d].get());
            QVERIFY2(own.size() == order.size(), qPrintable(seen));
            for (int i = 0; i < order.size(); ++i) {
                const Write &w = own[i];
                const QString where = QStringLiteral("size %1, step %2 of %3").arg(size).arg(i).arg(seen);
                QVERIFY2(w.pass == order[i].pass, qPrintable(where));
                if (w.pass == SyncPass) {
                    QVERIFY2(w.data == (chunks.isEmpty() ? disks[d]->original : imageAfter(int(order[i].at))), qPrintable(where));
                } else {
                    QVERIFY2(qsizetype(w.offset) == order[i].at, qPrintable(where));
                    QVERIFY2(w.data == expected(w.pass, order[i].at), qPrintable(where + QLatin1Char(' ') + passes[w.pass]));
                }
            }
            QCOMPARE(readFile(disks[d]->image), chunks.isEmpty() ? disks[d]->original : imageAfter(int(passes.size()) - 1));

            const QSignalSpy &log = *logs[d];
            QCOMPARE(log.size(), 2);
            const QString driveLine = QStringLiteral("Drive:  Test Disk ") + QString::fromLatin1(disks[d]->item.sizeText);
            QCOMPARE(log[0].at(0).toString(), driveLine + QStringLiteral("\nWipe Algo Used: ") + reportName);
            QCOMPARE(log[1].at(1).toString(), QStringLiteral("Process Completed "));
        }
        // Each drive is erased and unmounted before its own writes, and its table destroyed.
        const QStringList calls = root.calls();
        for (int i = 0; i < sizes.size(); ++i) {
            const QString bsd = QStringLiteral("disk%1").arg(2 + i);
            const qsizetype erase = calls.indexOf(QStringLiteral("diskutil eraseDisk HFS diskTest ") + bsd);
            const qsizetype unmount = calls.indexOf(QStringLiteral("diskutil unmountdisk ") + bsd);
            const qsizetype destroy = calls.indexOf(QStringLiteral("gpt destroy -r ") + bsd);
            QVERIFY(erase >= 0 && erase < unmount && unmount < destroy);
        }
        QVERIFY(!ProcessBusy.load());
    }

    void randomBlockDrawsPerSector_data()
    {
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<QList<int>>("blockPasses");
        QTest::newRow("one block after zeroes") << 5u << QList<int>{1};
        QTest::newRow("35 passes: four blocks in a row, twice") << 8u << QList<int>{0, 1, 2, 3, 31, 32, 33, 34};
    }

    // With a clock that moves, every random pass of a chunk draws anew (a block is never taken
    // over from the pass before) and every sector of a random block is the base block combined
    // with its own draw.
    void randomBlockDrawsPerSector()
    {
        QFETCH(uint32_t, code);
        QFETCH(QList<int>, blockPasses);
        Drive drive(ChunkBytes);
        tick = 0;
        wipeclock::setSource(tickingClock);
        SelectedAlgorithm = code;
        QThreadDriveWipe thread;
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 0);
        QVERIFY(done.wait(60000));
        QCOMPARE(writes.size(), passtable::drivePasses(code).size());
        QSet<QByteArray> blocks;
        for (const int pass : blockPasses) {
            const QByteArray block = writes[pass].data;
            blocks << block;
            QSet<int> values;
            for (qsizetype sector = 0; sector < block.size() / 512; ++sector) {
                const uint8_t v = uint8_t(block[sector * 512]) ^ uint8_t(RandomBlockBase[0]);
                values << v;
                for (int i = 0; i < 512; ++i)
                    QCOMPARE(uint8_t(block[sector * 512 + i]), uint8_t(uint8_t(RandomBlockBase[i]) ^ v));
            }
            QVERIFY(values.size() > 1);
        }
        QCOMPARE(blocks.size(), blockPasses.size());
    }

    // The busy flag is the program's, not the drive's: a drive that ends while another worker
    // (here one standing for a free-space wipe) still runs leaves it set.
    void busyWhileAnotherWorkerRuns()
    {
        Drive drive(8 * 512);
        SelectedAlgorithm = 0;
        QVERIFY(!ProcessBusy.load());
        {
            const BusyWorker freeSpaceWipe;
            QThreadDriveWipe thread;
            QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
            thread.StartWipe(&drive.item, 0);
            QVERIFY(done.wait(60000));
            QVERIFY(thread.wait(60000));
            QVERIFY(ProcessBusy.load());
            QCOMPARE(RunningWipeWorkers(), 1);
        }
        QVERIFY(!ProcessBusy.load());
        QCOMPARE(RunningWipeWorkers(), 0);
    }

    // A file wipe on the GUI thread counts as a worker while it writes: it sets the busy flag
    // and, ending while a drive is still being wiped, leaves it set; the drive ending clears it.
    // Alone, a file wipe leaves the flag clear behind it.
    void busyWithFileAndDriveOverlapping()
    {
        Drive drive(8 * 512);
        const QString file = drive.root.host(QStringLiteral("/Users/alice/notes.txt"));
        QDir().mkpath(QFileInfo(file).path());
        for (int round = 0; round < 2; ++round) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(3000, 'n'));
            f.close();
            const bool withDrive = round == 0;
            QSemaphore driveWriting, fileDone;
            std::atomic<int> fileWritesWhileBusy{0}, fileWrites{0};
            onWrite = [&](const Write &w) {
                if (w.thread == QCoreApplication::instance()->thread()) {
                    ++fileWrites;
                    if (ProcessBusy.load())
                        ++fileWritesWhileBusy;
                } else if (w.offset == 0 && w.pass == 0) {
                    driveWriting.release();
                    fileDone.acquire();
                }
            };
            QThreadDriveWipe thread;
            QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
            if (withDrive) {
                thread.StartWipe(&drive.item, 0);
                QVERIFY(driveWriting.tryAcquire(1, 20000));
            }
            QNorquilWipe engine;
            QVERIFY(engine.WipeFile(QStringLiteral("/Users/alice/notes.txt")));
            QVERIFY(!QFile::exists(file));
            QVERIFY(fileWrites.load() > 0);
            QCOMPARE(fileWritesWhileBusy.load(), fileWrites.load());
            QCOMPARE(ProcessBusy.load(), withDrive);
            QCOMPARE(RunningWipeWorkers(), withDrive ? 1 : 0);
            if (withDrive) {
                fileDone.release();
                QVERIFY(done.wait(20000));
                QVERIFY(thread.wait(10000));
            }
            onWrite = nullptr;
            QVERIFY(!ProcessBusy.load());
            QCOMPARE(RunningWipeWorkers(), 0);
        }
    }

    void progressAndReport_data()
    {
        QTest::addColumn<bool>("buffered");
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<QString>("method");
        QTest::addColumn<char>("lastByte");
        QTest::addColumn<QList<int>>("percents");
        QTest::addColumn<QList<int>>("sectors");
        QTest::newRow("direct, one pass") << false << 11u << "Zeroes" << '\0' << QList<int>{0, 40, 80}
                                          << QList<int>{0, 8, 16};
        // Pass by pass, the percent covers the whole run and the text the sector within the pass.
        QTest::newRow("buffered, three passes")
            << true << 3u << "DoD 5200.22-M(3 passes)" << char(0xF6) << QList<int>{0, 13, 26, 33, 46, 60, 66, 80, 93}
            << QList<int>{0, 8, 16, 0, 8, 16, 0, 8, 16};
    }

    // A 20-sector drive in chunks of 8: one progress value per chunk written, texts naming the
    // chunk's first sector, then the report lines.
    void progressAndReport()
    {
        QFETCH(bool, buffered);
        QFETCH(uint32_t, code);
        QFETCH(QString, method);
        QFETCH(char, lastByte);
        QFETCH(QList<int>, percents);
        QFETCH(QList<int>, sectors);
        if (!buffered && !directTaken)
            QSKIP("the temporary folder refuses direct writes");
        const directrefusal::Scope refusal(buffered ? directrefusal::Refuse::AtOpen : directrefusal::Refuse::Nothing);
        Drive drive(20 * 512 + 100);
        SelectedAlgorithm = code;
        QThreadDriveWipe thread;
        QSignalSpy progress(&thread, &QThreadDriveWipe::setProgressValue);
        QSignalSpy log(&thread, &QThreadDriveWipe::CreateWipeDriveLog);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 7);
        QVERIFY(done.wait(60000));
        QCOMPARE(progress.size(), percents.size());
        for (int i = 0; i < percents.size(); ++i) {
            QCOMPARE(progress[i].at(0).toInt(), percents[i]);
            QCOMPARE(progress[i].at(1).toString(), QStringLiteral("Wiping Sector %1 of 20").arg(sectors[i]));
            QCOMPARE(progress[i].at(2).toInt(), 7);
        }
        const QString drv = QStringLiteral("Drive:  Test Disk 10  KB");
        QCOMPARE(logLines(log), (QStringList{
            drv + QStringLiteral("\nWipe Algo Used: ") + method + QStringLiteral("|Process Started|Started on : Thu, December 17, 2026,04:21:29"),
            drv + QStringLiteral("|Process Completed |Completed on : Thu, December 17, 2026,04:21:29")}));
        // The code that names no method was written as zeroes.
        QCOMPARE(readFile(drive.image), QByteArray(20 * 512, lastByte) + drive.original.mid(20 * 512));
        QVERIFY(thread.wait(60000));
        QVERIFY(!ProcessBusy.load());
    }

    // With the chunk the program ships with, 4 MiB: a 10 MiB drive is written in chunks of 8192,
    // 8192 and 4096 sectors, reported at 0, 40 and 80 percent.
    void builtInChunkOf4MiB()
    {
        QCOMPARE(builtInChunkSectors, uint64_t(8192));
        ChunkSectors = builtInChunkSectors;
        auto restore = qScopeGuard([] { ChunkSectors = TestChunkSectors; });
        Drive drive(10 * 1048576);
        QThreadDriveWipe thread;
        QSignalSpy progress(&thread, &QThreadDriveWipe::setProgressValue);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 0);
        QVERIFY(done.wait(60000));
        QVERIFY(thread.wait(60000));
        QCOMPARE(progress.size(), 3);
        const QList<int> percents = {0, 40, 80};
        const QStringList texts = {"Wiping Sector 0 of 20480", "Wiping Sector 8192 of 20480",
                                   "Wiping Sector 16384 of 20480"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(progress[i].at(0).toInt(), percents[i]);
            QCOMPARE(progress[i].at(1).toString(), texts[i]);
        }
        QList<qsizetype> lengths;
        for (const Write &w : writes)
            lengths << w.data.size();
        QCOMPARE(lengths, (QList<qsizetype>{4194304, 4194304, 2097152}));
        QCOMPARE(readFile(drive.image), QByteArray(10 * 1048576, '\0'));
    }

    // The drive is erased and unmounted before the first write, and its table destroyed after
    // the last one; a record that is not a block-storage disk is reported without name or size.
    void toolCallsInOrder()
    {
        Drive drive(3 * ChunkBytes);
        drive.item.mediaKind = 0;
        int callsAtFirstWrite = -1;
        onWrite = [&](const Write &) {
            if (callsAtFirstWrite < 0)
                callsAtFirstWrite = drive.root.calls().size();
        };
        QThreadDriveWipe thread;
        QSignalSpy log(&thread, &QThreadDriveWipe::CreateWipeDriveLog);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 0);
        QVERIFY(done.wait(60000));
        QCOMPARE(drive.root.calls(), (QStringList{"diskutil eraseDisk HFS diskTest disk2", "diskutil unmountdisk disk2",
                                                  "gpt destroy -r disk2"}));
        QCOMPARE(callsAtFirstWrite, 2);
        QCOMPARE(log[0].at(0).toString(), QStringLiteral("Drive:   \nWipe Algo Used: Zeroes"));
    }

    // Pausing during a chunk: its text already says so, nothing more is written while paused,
    // and the wipe ends normally once resumed.
    void pauseThenResume()
    {
        Drive drive(5 * ChunkBytes);
        QThreadDriveWipe thread;
        onWrite = [&](const Write &w) {
            if (w.offset == uint64_t(ChunkBytes))
                thread.pauseFlag = true;
        };
        QSignalSpy progress(&thread, &QThreadDriveWipe::setProgressValue);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 1);
        QTRY_COMPARE_WITH_TIMEOUT(progress.size(), 2, 60000);
        QCOMPARE(progress[1].at(1).toString(), QStringLiteral("Process Paused at Sector 8 of 40"));
        QTest::qWait(800);
        QCOMPARE(progress.size(), 2);
        {
            QMutexLocker locker(&recordLock);
            QCOMPARE(writes.size(), 2);
        }
        QCOMPARE(readFile(drive.image).mid(2 * ChunkBytes), drive.original.mid(2 * ChunkBytes));
        thread.pauseFlag = false;
        QVERIFY(done.wait(60000));
        QCOMPARE(progress.size(), 5);
        QCOMPARE(progress[2].at(1).toString(), QStringLiteral("Wiping Sector 16 of 40"));
        QCOMPARE(readFile(drive.image), QByteArray(5 * ChunkBytes, '\0'));
    }

    void stopDuringChunk_data()
    {
        QTest::addColumn<bool>("buffered");
        QTest::addColumn<int>("stopPass");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("chunkBytes"); // per chunk: its byte, or '-' for the markers
        QTest::newRow("direct: stop on the first pass of chunk 1")
            << false << 0 << "0@0 1@0 2@0 0@1 1@1 2@1" << QByteArray("\xF6\xF6--");
        QTest::newRow("buffered: stop on the second pass at chunk 1")
            << true << 1 << "0@0 0@1 0@2 0@3 1@0 1@1" << QByteArray("\x01\x01\x00\x00", 4);
    }

    // A stop during a chunk: written directly, the chunk gets all its passes and no later chunk
    // is written; pass by pass, the pass stops after that chunk. The aborted lines follow, never
    // the completed ones; the table is still destroyed and the end is still signalled.
    void stopDuringChunk()
    {
        QFETCH(bool, buffered);
        QFETCH(int, stopPass);
        QFETCH(QString, written);
        QFETCH(QByteArray, chunkBytes);
        if (!buffered && !directTaken)
            QSKIP("the temporary folder refuses direct writes");
        const directrefusal::Scope refusal(buffered ? directrefusal::Refuse::AtOpen : directrefusal::Refuse::Nothing);
        Drive drive(4 * ChunkBytes);
        SelectedAlgorithm = 3;
        QThreadDriveWipe thread;
        onWrite = [&](const Write &w) {
            if (w.offset == uint64_t(ChunkBytes) && w.pass == stopPass)
                thread.stopFlag = true;
        };
        QSignalSpy log(&thread, &QThreadDriveWipe::CreateWipeDriveLog);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 2);
        QVERIFY(done.wait(60000));
        QCOMPARE(sequence(&thread), written);
        const QByteArray image = readFile(drive.image);
        QCOMPARE(image.size(), 4 * ChunkBytes);
        for (int c = 0; c < 4; ++c)
            QCOMPARE(image.mid(c * ChunkBytes, ChunkBytes), chunkBytes[c] == '-' ? drive.original.mid(c * ChunkBytes, ChunkBytes)
                                                                                  : QByteArray(ChunkBytes, chunkBytes[c]));
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[1].at(1).toString(), QStringLiteral("Process Aborted "));
        QCOMPARE(log[1].at(2).toString(), QStringLiteral("Aborted on : Thu, December 17, 2026,04:21:29"));
        QCOMPARE(drive.root.calls().last(), QStringLiteral("gpt destroy -r disk2"));
    }

    void directEndsDuringRun_data()
    {
        QTest::addColumn<directrefusal::Refuse>("refuse");
        QTest::addColumn<int>("fromWrite");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QList<int>>("percents");
        const QString passByPass = "0@0 0@1 0@2 0@3 S 1@0 1@1 1@2 1@3 S 2@0 2@1 2@2 2@3 S S";
        const QList<int> wholeRun = {0, 8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91};
        QTest::newRow("refused at open") << directrefusal::Refuse::AtOpen << 0 << passByPass << wholeRun;
        QTest::newRow("first write refused") << directrefusal::Refuse::WritesFromNth << 0 << passByPass << wholeRun;
        // The chunk whose first pass was refused starts the region written pass by pass.
        QTest::newRow("refused from the first pass of chunk 2")
            << directrefusal::Refuse::WritesFromNth << 6 << "0@0 1@0 2@0 0@1 1@1 2@1 0@2 0@3 S 1@2 1@3 S 2@2 2@3 S S"
            << QList<int>{0, 25, 50, 58, 66, 75, 83, 91};
        // A chunk refused on a later pass gets its remaining passes each synced; the region
        // starts with the next chunk.
        QTest::newRow("refused from the second pass of chunk 2")
            << directrefusal::Refuse::WritesFromNth << 7 << "0@0 1@0 2@0 0@1 1@1 2@1 0@2 1@2 S 2@2 S 0@3 S 1@3 S 2@3 S S"
            << QList<int>{0, 25, 50, 75, 83, 91};
        QTest::newRow("refused on the last pass of the last chunk")
            << directrefusal::Refuse::WritesFromNth << 11 << "0@0 1@0 2@0 0@1 1@1 2@1 0@2 1@2 2@2 0@3 1@3 2@3 S S"
            << QList<int>{0, 25, 50, 75};
    }

    // A medium that refuses direct writes, at the open or from some write on: the rest of the
    // run goes pass by pass with a sync after each pass, no chunk misses a pass, every write
    // holds its pass's bytes, and the progress keeps rising over the whole run.
    void directEndsDuringRun()
    {
        QFETCH(directrefusal::Refuse, refuse);
        QFETCH(int, fromWrite);
        QFETCH(QString, order);
        QFETCH(QList<int>, percents);
        if (!directTaken)
            QSKIP("the temporary folder refuses direct writes");
        const directrefusal::Scope refusal(refuse, fromWrite);
        syncwatch::onSync() = recordSync;
        Drive drive(4 * ChunkBytes);
        SelectedAlgorithm = 3;
        QThreadDriveWipe thread;
        QSignalSpy progress(&thread, &QThreadDriveWipe::setProgressValue);
        QSignalSpy log(&thread, &QThreadDriveWipe::CreateWipeDriveLog);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 0);
        QVERIFY(done.wait(60000));
        QVERIFY(thread.wait(60000));
        syncwatch::onSync() = nullptr;
        QCOMPARE(sequence(&thread), order);
        const QStringList passes = passtable::drivePasses(3);
        for (const Write &w : writes)
            if (w.pass != SyncPass)
                QCOMPARE(w.data, passtable::expectedBytes(passes[w.pass], ChunkBytes, Frozen, RandomBlockBase));
        QList<int> seen;
        for (const auto &signal : progress)
            seen << signal.at(0).toInt();
        QCOMPARE(seen, percents);
        QCOMPARE(readFile(drive.image), QByteArray(4 * ChunkBytes, char(0xF6)));
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[1].at(1).toString(), QStringLiteral("Process Completed "));
    }

    // Completion is reported only once the last pass is on the medium: a sync comes after the
    // last write and before the completed lines.
    void syncedBeforeCompletion()
    {
        Drive drive(3 * ChunkBytes);
        SelectedAlgorithm = 3;
        QMutex lock;
        QStringList events;
        onWrite = [&](const Write &) {
            QMutexLocker locker(&lock);
            events << QStringLiteral("write");
        };
        syncwatch::onSync() = [&](int) {
            QMutexLocker locker(&lock);
            events << QStringLiteral("sync");
        };
        QThreadDriveWipe thread;
        connect(&thread, &QThreadDriveWipe::CreateWipeDriveLog, &thread,
                [&](const QString &, const QString &status, const QString &) {
                    QMutexLocker locker(&lock);
                    events << status;
                }, Qt::DirectConnection);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 0);
        const bool ended = done.wait(60000);
        QVERIFY(thread.wait(60000));
        syncwatch::onSync() = nullptr;
        QVERIFY(ended);
        QCOMPARE(events.count(QStringLiteral("write")), 9);
        const qsizetype lastWrite = events.lastIndexOf(QStringLiteral("write"));
        const qsizetype completed = events.indexOf(QStringLiteral("Process Completed "));
        QVERIFY2(completed > lastWrite, qPrintable(events.join(QLatin1Char(','))));
        QVERIFY2(events.mid(lastWrite, completed - lastWrite).contains(QStringLiteral("sync")),
                 qPrintable(events.join(QLatin1Char(','))));
    }

    // A drive whose backing file cannot be opened ends with the aborted lines, never completed.
    void unopenableDriveAborts_data()
    {
        QTest::addColumn<QString>("backing");
        QTest::newRow("missing image") << QStringLiteral("disks/none.img");
        QTest::newRow("folder as image") << QStringLiteral("disks");
    }

    void unopenableDriveAborts()
    {
        QFETCH(QString, backing);
        Drive drive(2 * ChunkBytes);
        drive.root.writeMachine(machineWithDisk(2 * ChunkBytes, backing));
        QThreadDriveWipe thread;
        QSignalSpy log(&thread, &QThreadDriveWipe::CreateWipeDriveLog);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        QSignalSpy progress(&thread, &QThreadDriveWipe::setProgressValue);
        thread.StartWipe(&drive.item, 4);
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().at(0).toInt(), 4);
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].at(1).toString(), QStringLiteral("Process Started"));
        QCOMPARE(log[1].at(1).toString(), QStringLiteral("Process Aborted "));
        QCOMPARE(progress.size(), 0);
        QVERIFY(writes.isEmpty());
        QCOMPARE(readFile(drive.image), drive.original);
    }

    // One wipe per disk: while another wipe (a free-space wipe of one of its volumes, here or in
    // the agent) holds the disk, a drive wipe is refused at once: no tool runs, nothing is
    // written, and the report says why. Once the disk is free it is wiped.
    void refusedWhileAnotherWipeHoldsTheDisk()
    {
        Drive drive(2 * ChunkBytes);
        QString why;
        std::unique_ptr<MediumLock> held = MediumLock::takeDisk(QStringLiteral("disk2s3"), &why);
        QVERIFY2(held, qPrintable(why));
        QThreadDriveWipe thread;
        QSignalSpy log(&thread, &QThreadDriveWipe::CreateWipeDriveLog);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 1);
        QVERIFY(done.wait(60000));
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].at(0).toString().endsWith(QLatin1String("\nAnother wipe of this disk is running; this wipe is not started.")));
        QCOMPARE(log[0].at(1).toString(), QStringLiteral("Process Aborted "));
        QVERIFY(drive.root.calls().isEmpty());
        QVERIFY(writes.isEmpty());
        QCOMPARE(readFile(drive.image), drive.original);

        held.reset();
        QVERIFY(thread.wait(10000));
        done.clear();
        thread.StartWipe(&drive.item, 1);
        QVERIFY(done.wait(60000));
        QVERIFY(!writes.isEmpty());
        QVERIFY(drive.root.calls().contains(QStringLiteral("diskutil unmountdisk disk2")));
    }

    // A write that fails ends the run at once with the aborted lines.
    void writeErrorAborts()
    {
        Drive drive(4 * ChunkBytes);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit saved;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limited = saved;
        limited.rlim_cur = 2 * ChunkBytes;
        QThreadDriveWipe thread;
        QSignalSpy log(&thread, &QThreadDriveWipe::CreateWipeDriveLog);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        QSignalSpy progress(&thread, &QThreadDriveWipe::setProgressValue);
        // The limit is process-wide: the tool runs before the writes have ended by the time the
        // first chunk is written, and it is lifted before the table tool runs.
        onWrite = [&](const Write &w) {
            if (w.offset == 0)
                ::setrlimit(RLIMIT_FSIZE, &limited);
        };
        connect(&thread, &QThreadDriveWipe::CreateWipeDriveLog, &thread,
                [&](const QString &, const QString &status, const QString &) {
                    if (status != QLatin1String("Process Started"))
                        ::setrlimit(RLIMIT_FSIZE, &saved);
                }, Qt::DirectConnection);
        thread.StartWipe(&drive.item, 0);
        QVERIFY(done.wait(60000));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[1].at(1).toString(), QStringLiteral("Process Aborted "));
        QCOMPARE(progress.size(), 2);
        QCOMPARE(writes.size(), 2);
        QCOMPARE(readFile(drive.image).mid(2 * ChunkBytes), drive.original.mid(2 * ChunkBytes));
    }

    // A medium smaller than the drive's registry size, or cut short while it is wiped, is never
    // written back to full size: the wipe ends with the aborted lines.
    void neverGrowsTheMedium_data()
    {
        QTest::addColumn<qint64>("sizeAtStart");
        QTest::addColumn<qint64>("cutDuringWipe");
        QTest::newRow("image smaller than its registry size") << qint64(2 * ChunkBytes + 512) << qint64(-1);
        QTest::newRow("image cut short during the wipe") << qint64(4 * ChunkBytes) << qint64(2 * ChunkBytes);
    }

    void neverGrowsTheMedium()
    {
        QFETCH(qint64, sizeAtStart);
        QFETCH(qint64, cutDuringWipe);
        Drive drive(4 * ChunkBytes);
        QVERIFY(QFile::resize(drive.image, sizeAtStart));
        SelectedAlgorithm = 3;
        onWrite = [&](const Write &w) {
            if (cutDuringWipe >= 0 && w.offset == uint64_t(ChunkBytes) && w.pass == 2)
                QFile::resize(drive.image, cutDuringWipe);
        };
        QThreadDriveWipe thread;
        QSignalSpy log(&thread, &QThreadDriveWipe::CreateWipeDriveLog);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        thread.StartWipe(&drive.item, 0);
        QVERIFY(done.wait(20000));
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[1].at(1).toString(), QStringLiteral("Process Aborted "));
        const QByteArray image = readFile(drive.image);
        if (cutDuringWipe < 0) {
            QVERIFY(writes.isEmpty());
            QCOMPARE(image, drive.original.left(sizeAtStart));
        } else {
            QCOMPARE(image.size(), cutDuringWipe);
            QCOMPARE(writes.size(), 6);
        }
    }

    // The thread works on its own copy of the record: a list freed by a later scan is not read.
    void keepsCopyOfRecord()
    {
        Drive drive(ChunkBytes);
        auto *item = new DriveItem(drive.item);
        QThreadDriveWipe thread;
        QSignalSpy log(&thread, &QThreadDriveWipe::CreateWipeDriveLog);
        QSignalSpy done(&thread, &QThreadDriveWipe::ProcessCompleted);
        onWrite = [](const Write &) { QThread::msleep(50); };
        thread.StartWipe(item, 0);
        std::memset(item, 0xEE, sizeof *item);
        delete item;
        QVERIFY(done.wait(60000));
        QCOMPARE(log[1].at(0).toString(), QStringLiteral("Drive:  Test Disk ") + QString::fromLatin1(drive.item.sizeText));
        QCOMPARE(readFile(drive.image), QByteArray(ChunkBytes, '\0'));
    }
};

QTEST_GUILESS_MAIN(TestDriveWipe)
#include "tst_drivewipe.moc"
