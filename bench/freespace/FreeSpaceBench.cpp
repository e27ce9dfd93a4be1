// Free-space wipe throughput and free-list memory.
//
//  1. A 1 GiB HFS+ volume that is almost all free: the free-space wipe against dd writing the
//     same free runs of the same image (4 MiB blocks, synced at the end). Ratio = wipe / dd.
//  2. The free list of a sparse 2 TiB HFS+ image (only its structures and bitmap written),
//     built in a child process whose peak resident size (getrusage) is reported.

#include "disk/DiskRecords.h"
#include "engine/HfsFreeBlockReader.h"
#include "engine/ThreadFreeSpace.h"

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
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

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
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%u %zu %lld %ld\n", reader.freeCount(), reader.freeRuns().size(), ms, usage.ru_maxrss);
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

double runWipe(qint64 size)
{
    DriveItem item = wholeImageVolume(size);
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--list"))
        return listFreeBlocks(args[2].toLongLong());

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

    double bestWipe = 1e9, bestDd = 1e9;
    for (int round = 0; round < 3; ++round) {
        bestDd = std::min(bestDd, runDd(image, runs, blockSize));
        const double wipe = runWipe(size);
        if (wipe < 0) {
            std::fprintf(stderr, "the free-space wipe did not complete\n");
            return 1;
        }
        bestWipe = std::min(bestWipe, wipe);
    }
    std::printf("free-space wipe, 1 GiB HFS+ (%lld MiB free in %lld runs): wipe %.3f s (%.0f MiB/s), "
                "dd %.3f s (%.0f MiB/s), ratio %.3f (target <= 1.15)\n",
                freeBytes >> 20, qint64(runs.size()), bestWipe, freeBytes / 1048576.0 / bestWipe, bestDd,
                freeBytes / 1048576.0 / bestDd, bestWipe / bestDd);
    QFile::remove(image);

    // 2. Free list of a sparse 2 TiB volume, in a process of its own.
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
    std::printf("free list, sparse 2 TiB HFS+: %s free blocks in %s runs, %s ms, peak RSS %.1f MiB (limit 64 MiB)\n",
                f[0].constData(), f[1].constData(), f[2].constData(), f[3].toLongLong() / 1024.0);
    return 0;
}
