// The agent's scheduled free-space wipe against the main program's free-space thread, on the same
// 1 GiB HFS+ image that is almost all free (its free blocks refilled before every run). Both
// write the same blocks; ratio = agent / main program, best of three each.

#include "agent/AgentDiskList.h"
#include "agent/ThreadFreeSpace.h"
#include "disk/DiskRecords.h"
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
#include <unistd.h>

namespace {

// Describes a single simulated disk to the machine root. The name disk2 must match the device
// paths in runMain and runAgent, and with no partition scheme the volume starts at byte 0 of the
// image, which refill's offsets rely on.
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

// Has a Python script build the image from a JSON layout and returns the manifest it prints. main
// takes the block size and the free runs from there; an empty object stands for failure, and
// output that is no JSON object gives the same.
QJsonObject writeVolume(const QString &image, qint64 size, const QString &folder)
{
    const QJsonObject layout{
        {QStringLiteral("size"), size}, {QStringLiteral("fillFree"), 0xA5}, {QStringLiteral("name"), QStringLiteral("Bench")},
        {QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("/kept.bin")},
                                                         {QStringLiteral("size"), 8 << 20}, {QStringLiteral("fragments"), 10}}}}};
    const QString layoutPath = folder + QStringLiteral("/layout.json");
    QFile f(layoutPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(QJsonDocument(layout).toJson());
    // Closing hands QFile's buffered text to the system before the script opens the layout.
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

// Puts the marker back into every free run, so that each wipe has the same work to do.
bool refill(const QString &image, const QJsonArray &runs, qint64 blockSize)
{
    QFile f(image);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    for (const QJsonValue &v : runs) {
        // A run is a pair of first block and block count. With 4096-byte blocks, [100, 2000]
        // starts at byte 409600 and spans 8192000 bytes: one full chunk of 4194304, then 3997696.
        // The cut last write keeps the marker out of the blocks after the run, which are in use.
        const qint64 offset = v.toArray().at(0).toInteger() * blockSize;
        const qint64 bytes = v.toArray().at(1).toInteger() * blockSize;
        const QByteArray chunk(4 << 20, char(0xA5));
        if (!f.seek(offset))
            return false;
        for (qint64 done = 0; done < bytes; done += chunk.size())
            f.write(chunk.constData(), std::min<qint64>(chunk.size(), bytes - done));
    }
    // First QFile's buffer goes to the kernel, then the kernel's pages to the medium; otherwise
    // the timed wipe would also pay for writing back the refill.
    return f.flush() && ::fdatasync(f.handle()) == 0;
}

// Seconds for one wipe by the main program's thread, or -1 when it ended without reporting
// completion.
double runMain(qint64 size)
{
    DriveItem item;
    std::memset(&item, 0, sizeof item);
    std::strcpy(item.devicePath, "/dev/rdisk2");
    std::strcpy(item.bsdName, "disk2");
    // 1 GiB gives 2097152 sectors, which fits the 32-bit count passed to StartWipe.
    item.sectorCount = quint64(size / 512);
    item.blockSize = 512;
    item.parentNumber = 1;
    item.itemNumber = 2;
    ThreadFreeSpace thread;
    bool completed = false;
    // The direct connection runs the lambda in the emitting thread. A queued call would never
    // arrive, since this thread blocks in wait() and runs no event loop. wait() also makes the
    // plain bool readable afterwards.
    QObject::connect(&thread, &ThreadFreeSpace::processCompleted, &thread, [&] { completed = true; }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    thread.StartWipe(quint32(item.sectorCount), &item);
    thread.wait();
    return completed ? timer.nsecsElapsed() / 1e9 : -1;
}

// The same measurement for the agent's thread, which derives from the main program's and so shares
// its completion signal. The record must describe the same disk as in runMain for the ratio to
// mean anything.
double runAgent(qint64 size)
{
    agent::AgentDriveItem item{};
    std::strcpy(item.devicePath, "/dev/rdisk2");
    std::strcpy(item.bsdName, "disk2");
    item.sectorCount = quint64(size / 512);
    item.blockSize = 512;
    item.parentNumber = 1;
    item.itemNumber = 2;
    agent::ThreadFreeSpace thread;
    bool completed = false;
    QObject::connect(&thread, &::ThreadFreeSpace::processCompleted, &thread, [&] { completed = true; }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    thread.StartWipe(&item);
    thread.wait();
    return completed ? timer.nsecsElapsed() / 1e9 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Set before any wipe starts, as the machine description is written below this folder.
    qputenv("NORQUIL_ROOT", dir.path().toLocal8Bit());
    const QString image = dir.path() + QStringLiteral("/volume.img");
    const qint64 size = 1ll << 30;
    const QJsonObject manifest = writeVolume(image, size, dir.path());
    if (manifest.isEmpty())
        return 1;
    writeMachine(dir.path(), image, size);
    const QJsonArray runs = manifest.value(QStringLiteral("freeRuns")).toArray();
    const qint64 blockSize = manifest.value(QStringLiteral("blockSize")).toInteger();
    const qint64 freeBytes = manifest.value(QStringLiteral("freeBlocks")).toInteger() * blockSize;

    // Start values far above any real run, so the first round replaces them.
    double bestMain = 1e9, bestAgent = 1e9;
    for (int round = 0; round < 3; ++round) {
        if (!refill(image, runs, blockSize))
            return 1;
        const double main = runMain(size);
        if (!refill(image, runs, blockSize))
            return 1;
        const double agent = runAgent(size);
        if (main < 0 || agent < 0) {
            std::fprintf(stderr, "a free-space wipe did not complete\n");
            return 1;
        }
        bestMain = std::min(bestMain, main);
        bestAgent = std::min(bestAgent, agent);
    }
    // For 1000 MiB free, 2.2 s against 2.0 s prints 455 and 500 MiB/s and a ratio of 1.100. The
    // target is only printed: a higher ratio still exits with 0.
    std::printf("agent free-space wipe, 1 GiB HFS+ (%lld MiB free): agent %.3f s (%.0f MiB/s), main program "
                "%.3f s (%.0f MiB/s), ratio %.3f (target <= 1.10)\n",
                freeBytes >> 20, bestAgent, freeBytes / 1048576.0 / bestAgent, bestMain,
                freeBytes / 1048576.0 / bestMain, bestAgent / bestMain);
    return 0;
}
