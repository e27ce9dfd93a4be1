// Free-space wipe throughput and free-list memory.
//
//  1. A 1 GiB HFS+ volume that is almost all free: the free-space wipe against dd writing the
//     same free runs of the same image (4 MiB blocks, synced at the end). Ratio = wipe / dd.
//  2. 1 GiB HFS+ volumes whose free space lies in 10,000 runs (median 12 blocks, 502 MiB) and in
//     100,000 runs of one block: the wipe against one dd stream of the same number of bytes
//     (oflag=direct conv=notrunc,fsync, bs 4 MiB) into a file of the same file system, and the
//     cost of each run over dd's time; each also as the startup volume, which stays mounted and
//     has the bitmap bytes of every stretch read again right before the stretch is written.
//     Its peer on the same free runs: fio writing zeroes at the runs' own offsets of the image,
//     from an iolog made of the runs (writes of at most 4 MiB, 32 in flight, then fsync), through
//     the page cache and directly with libaio and io_uring; the fastest of these four in one
//     probe round takes the rounds. Left out, with a note, where fio is missing.
//  3. The free list of a sparse 2 TiB HFS+ image (only its structures and bitmap written),
//     built in a child process whose own peak resident size (VmHWM) is reported.
// The cases run their sides in turns, the page cache dropped before each run (as root), and give
// the minimum and the median of each side.
//
// usage: norquil-bench-freespace [--rounds N]

#include "disk/DiskRecords.h"
#include "engine/HfsFreeBlockReader.h"
#include "engine/ThreadFreeSpace.h"
#include "../BenchMemory.h"
#include "../BenchRounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void writeMachine(const QString &root, const QString &image, qint64 size)
{
    QDir().mkpath(root + QStringLiteral("/.macsim"));
    const QJsonObject machine{
        {QStringLiteral("media"), QJsonArray{QJsonObject{
             {QStringLiteral("bsdName"), QStringLiteral("disk2")},
             {QStringLiteral("kind"), QStringLiteral("block")},
             {QStringLiteral("size"), size},
             {QStringLiteral("blockSize"), 512},
             {QStringLiteral("backingFile"), image},
             {QStringLiteral("scheme"), QStringLiteral("none")}}}}};
    QFile f(root + QStringLiteral("/.macsim/machine.json"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(machine).toJson());
}

QJsonObject writeVolume(const QString &image, const QJsonObject &layout, const QString &folder)
{
    const QString layoutPath = folder + QStringLiteral("/layout.json");
    QFile f(layoutPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(QJsonDocument(layout).toJson());
    f.close();
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(NORQUIL_FIXTURES_DIR "/hfsplus_writer.py"), image, layoutPath});
    p.waitForFinished(-1);
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "writer failed: %s\n", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

DriveItem wholeImageVolume(qint64 size)
{
    DriveItem item;
    std::memset(&item, 0, sizeof item);
    std::strcpy(item.devicePath, "/dev/rdisk2");
    std::strcpy(item.bsdName, "disk2");
    item.sectorCount = quint64(size / 512);
    item.blockSize = 512;
    item.parentNumber = 1;
    item.itemNumber = 2;
    return item;
}

class ListOnly : public HfsFreeBlockReader
{
public:
    explicit ListOnly(DriveItem *item) { useVolume(item); }
    bool build()
    {
        if (!ParseVolume())
            return false;
        BuildFreeList();
        return true;
    }
};

// Child mode: build the free list of the volume and print count, runs and peak memory.
int listFreeBlocks(qint64 size)
{
    DriveItem item = wholeImageVolume(size);
    ListOnly reader(&item);
    QElapsedTimer timer;
    timer.start();
    if (!reader.build())
        return 1;
    const qint64 ms = timer.elapsed();
    const long peak = benchmemory::peakResidentKiB();
    if (peak < 0)
        return 1;
    std::printf("%u %zu %lld %ld\n", reader.freeCount(), reader.freeRuns().size(), ms, peak);
    return 0;
}

double runDd(const QString &image, const QJsonArray &runs, qint64 blockSize)
{
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QJsonValue v = runs.at(i);
        // Like the wipe, dd syncs once, after the last run.
        const QString conv = i + 1 == runs.size() ? QStringLiteral("conv=notrunc,fdatasync") : QStringLiteral("conv=notrunc");
        const qint64 offset = v.toArray().at(0).toInteger() * blockSize;
        const qint64 bytes = v.toArray().at(1).toInteger() * blockSize;
        QProcess dd;
        dd.start(QStringLiteral("/usr/bin/dd"),
                 {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + image, QStringLiteral("bs=4M"),
                  QStringLiteral("seek=%1").arg(offset), QStringLiteral("count=%1").arg(bytes),
                  QStringLiteral("oflag=seek_bytes"), QStringLiteral("iflag=count_bytes"),
                  conv, QStringLiteral("status=none")});
        dd.waitForFinished(-1);
    }
    return timer.nsecsElapsed() / 1e9;
}

double runWipe(qint64 size, bool startupVolume = false)
{
    DriveItem item = wholeImageVolume(size);
    item.isStartupVolume = startupVolume;
    ThreadFreeSpace thread;
    bool completed = false;
    QObject::connect(&thread, &ThreadFreeSpace::processCompleted, &thread, [&] { completed = true; }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    thread.StartWipe(quint32(item.sectorCount), &item);
    thread.wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return completed ? seconds : -1;
}

bool fillFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray block(4 << 20, char(0xA5));
    for (qint64 done = 0; done < size; done += block.size())
        if (f.write(block.constData(), std::min<qint64>(block.size(), size - done)) < 0)
            return false;
    f.flush();
    return ::fsync(f.handle()) == 0;
}

// A 1 GiB volume whose free space lies in about `runs` runs of `gap` blocks: files of many
// fragments with `gap` free blocks between fragments. Returns the manifest.
QJsonObject fragmentedVolume(const QString &image, const QString &folder, int files, int fragments, int gap, qint64 fileBytes)
{
    QJsonArray list;
    for (int i = 0; i < files; ++i)
        list.append(QJsonObject{{QStringLiteral("path"), QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0'))},
                                {QStringLiteral("size"), fileBytes},
                                {QStringLiteral("fragments"), fragments},
                                {QStringLiteral("gap"), gap}});
    return writeVolume(image, QJsonObject{{QStringLiteral("size"), 1ll << 30}, {QStringLiteral("fillFree"), 0xA5},
                                          {QStringLiteral("name"), QStringLiteral("Fragmented")}, {QStringLiteral("files"), list}},
                       folder);
}

// An iolog for fio that writes the free runs of the image: one write per run, runs longer than
// 4 MiB in pieces of 4 MiB. Empty when it cannot be written.
QString writeIolog(const QString &folder, const QString &image, const QJsonArray &runs, qint64 blockSize)
{
    const QString path = folder + QStringLiteral("/free-runs.iolog");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    const QByteArray file = QFile::encodeName(image);
    QByteArray text = "fio version 2 iolog\n" + file + " add\n" + file + " open\n";
    constexpr qint64 Piece = 4 << 20;
    for (const QJsonValue &v : runs) {
        const qint64 offset = v.toArray().at(0).toInteger() * blockSize;
        const qint64 bytes = v.toArray().at(1).toInteger() * blockSize;
        for (qint64 done = 0; done < bytes; done += Piece)
            text += file + " write " + QByteArray::number(offset + done) + ' ' + QByteArray::number(std::min(Piece, bytes - done)) + '\n';
    }
    text += file + " close\n";
    return f.write(text) == text.size() ? path : QString();
}

struct FioPeer
{
    QString program; // empty: fio is missing
    QStringList arguments;
    QString name;
};

// Probes fio on the iolog once in each way (page cache or direct, libaio or io_uring, 32 writes in
// flight, zeroes, one fsync at the end) and keeps the fastest.
FioPeer fastestFio(const QString &log)
{
    FioPeer best;
    const QString program = QStringLiteral("/usr/bin/fio");
    if (!QFile::exists(program)) {
        std::printf("  note: fio is missing (bench/run installs it as root): no fio row\n");
        return best;
    }
    double bestSeconds = -1;
    for (const char *engine : {"libaio", "io_uring"}) {
        for (const bool direct : {false, true}) {
            const QStringList arguments = {QStringLiteral("--name=free-runs"), QStringLiteral("--read_iolog=") + log,
                                           QStringLiteral("--ioengine=") + QLatin1String(engine), QStringLiteral("--iodepth=32"),
                                           QStringLiteral("--direct=%1").arg(direct ? 1 : 0), QStringLiteral("--zero_buffers=1"),
                                           QStringLiteral("--end_fsync=1"), QStringLiteral("--replay_no_stall=1"),
                                           QStringLiteral("--output=/dev/null")};
            benchrounds::dropCaches();
            const double seconds = benchrounds::timeTool(program, arguments);
            if (seconds >= 0 && (bestSeconds < 0 || seconds < bestSeconds)) {
                bestSeconds = seconds;
                best = {program, arguments,
                        QStringLiteral("fio %1 %2 iodepth 32 on the free runs").arg(QLatin1String(engine), direct ? QStringLiteral("direct") : QStringLiteral("buffered"))};
            }
        }
    }
    if (best.program.isEmpty())
        std::printf("  note: fio ran in none of its four ways: no fio row\n");
    return best;
}

// The wipe of a fragmented volume against one dd stream of its free bytes into `peer` and against
// fio on the free runs themselves, as a volume that is not mounted and as the startup volume.
bool fragmentedCase(const QString &folder, const QString &image, const QString &peer, const QJsonObject &manifest, int rounds)
{
    if (manifest.isEmpty())
        return false;
    const qint64 size = 1ll << 30;
    writeMachine(folder, image, size);
    const QJsonArray runs = manifest.value(QStringLiteral("freeRuns")).toArray();
    const qint64 freeBytes = manifest.value(QStringLiteral("freeBlocks")).toInteger() * manifest.value(QStringLiteral("blockSize")).toInteger();
    QStringList dd = {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + peer, QStringLiteral("bs=4M"),
                      QStringLiteral("count=%1").arg(freeBytes), QStringLiteral("iflag=count_bytes"),
                      QStringLiteral("oflag=direct"), QStringLiteral("conv=notrunc,fsync"), QStringLiteral("status=none")};
    QString ddName = QStringLiteral("dd oflag=direct conv=notrunc,fsync");
    if (benchrounds::timeTool(QStringLiteral("/usr/bin/dd"), dd) < 0) {
        dd.removeAll(QStringLiteral("oflag=direct"));
        ddName = QStringLiteral("dd conv=notrunc,fsync");
    }
    qint64 lengths = 0;
    QList<qint64> counts;
    for (const QJsonValue &v : runs)
        counts << v.toArray().at(1).toInteger();
    std::sort(counts.begin(), counts.end());
    lengths = counts.isEmpty() ? 0 : counts.at(counts.size() / 2);
    const QString log = writeIolog(folder, image, runs, manifest.value(QStringLiteral("blockSize")).toInteger());
    const FioPeer fio = log.isEmpty() ? FioPeer{} : fastestFio(log);
    for (const bool startup : {false, true}) {
        QList<std::function<double()>> sides = {[&] { return runWipe(size, startup); },
                                                [&] { return benchrounds::timeTool(QStringLiteral("/usr/bin/dd"), dd); }};
        if (!fio.program.isEmpty())
            sides << [&] { return benchrounds::timeTool(fio.program, fio.arguments); };
        const QList<QList<double>> times = benchrounds::interleaveAll(rounds, sides);
        if (times.isEmpty()) {
            std::fprintf(stderr, "the fragmented free-space case failed\n");
            return false;
        }
        const QString row = QStringLiteral("free-space wipe, 1 GiB HFS+%4, %1 MiB free in %2 runs (median %3 blocks), goal <= 1.10")
                                .arg(freeBytes >> 20).arg(runs.size()).arg(lengths)
                                .arg(startup ? QStringLiteral(" startup volume (bitmap read again for each stretch)") : QString());
        benchrounds::printRow(row, times[0], ddName + QStringLiteral(" of the same bytes"), times[1]);
        std::printf("  cost per run over dd: min %.2f us, median %.2f us\n",
                    (benchrounds::minimum(times[0]) - benchrounds::minimum(times[1])) * 1e6 / double(runs.size()),
                    (benchrounds::median(times[0]) - benchrounds::median(times[1])) * 1e6 / double(runs.size()));
        if (times.size() > 2)
            benchrounds::printRow(QStringLiteral("  the same against fio"), times[0], fio.name, times[2]);
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--list"))
        return listFreeBlocks(args[2].toLongLong());

    int rounds = 5;
    if (args.size() == 3 && args[1] == QLatin1String("--rounds"))
        rounds = std::max(1, args[2].toInt());

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("NORQUIL_ROOT", dir.path().toLocal8Bit());
    const QString image = dir.path() + QStringLiteral("/volume.img");

    // 1. Throughput on 1 GiB that is almost all free.
    const qint64 size = 1ll << 30;
    const QJsonObject manifest = writeVolume(image, QJsonObject{
        {QStringLiteral("size"), size}, {QStringLiteral("fillFree"), 0xA5}, {QStringLiteral("name"), QStringLiteral("Bench")},
        {QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("/kept.bin")},
                                                         {QStringLiteral("size"), 8 << 20}, {QStringLiteral("fragments"), 10}}}}},
        dir.path());
    if (manifest.isEmpty())
        return 1;
    writeMachine(dir.path(), image, size);
    const QJsonArray runs = manifest.value(QStringLiteral("freeRuns")).toArray();
    const qint64 blockSize = manifest.value(QStringLiteral("blockSize")).toInteger();
    const qint64 freeBytes = manifest.value(QStringLiteral("freeBlocks")).toInteger() * blockSize;

    const benchrounds::Sides mostlyFree = benchrounds::interleave(
        rounds, [&] { return runWipe(size); }, [&] { return runDd(image, runs, blockSize); });
    if (mostlyFree.failed) {
        std::fprintf(stderr, "the free-space wipe did not complete\n");
        return 1;
    }
    benchrounds::printRow(QStringLiteral("free-space wipe, 1 GiB HFS+ (%1 MiB free in %2 runs)").arg(freeBytes >> 20).arg(runs.size()),
                          mostlyFree.ours, QStringLiteral("dd of the same runs"), mostlyFree.theirs);
    QFile::remove(image);

    // 2. Fragmented free space, against one dd stream of the same bytes in a file of its own.
    const QString peer = dir.path() + QStringLiteral("/peer.img");
    if (!fillFile(peer, size))
        return 1;
    // 25 files of 401 fragments, 12 free blocks between fragments: 10,001 runs, 502 MiB free.
    if (!fragmentedCase(dir.path(), image, peer, fragmentedVolume(image, dir.path(), 25, 401, 12, 21800000), rounds))
        return 1;
    QFile::remove(image);
    // 100 files of 1001 fragments, one free block between fragments: 100,001 runs.
    if (!fragmentedCase(dir.path(), image, peer, fragmentedVolume(image, dir.path(), 100, 1001, 1, 5900000), rounds))
        return 1;
    QFile::remove(image);
    QFile::remove(peer);

    // 3. Free list of a sparse 2 TiB volume, in a process of its own.
    const qint64 bigSize = 2ll << 40;
    if (writeVolume(image, QJsonObject{{QStringLiteral("size"), bigSize}, {QStringLiteral("sparse"), true},
                                       {QStringLiteral("name"), QStringLiteral("Big")}},
                    dir.path()).isEmpty())
        return 1;
    writeMachine(dir.path(), image, bigSize);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--list"), QString::number(bigSize)});
    child.waitForFinished(-1);
    const QList<QByteArray> f = child.readAllStandardOutput().simplified().split(' ');
    if (child.exitCode() != 0 || f.size() != 4) {
        std::fprintf(stderr, "free list of the 2 TiB volume failed\n");
        return 1;
    }
    std::printf("free list, sparse 2 TiB HFS+: %s free blocks in %s runs, %s ms, peak RSS %.1f MiB (limit 32 MiB)\n",
                f[0].constData(), f[1].constData(), f[2].constData(), f[3].toLongLong() / 1024.0);
    return 0;
}
