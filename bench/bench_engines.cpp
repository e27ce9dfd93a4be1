// Throughput of the wipe engines against the system's own tools, on one file system in one run:
//   drive:        one pass of zeroes over an image by the drive thread, against
//                 dd if=/dev/zero bs=4M oflag=direct (conv=fsync where direct I/O is refused)
//   large file:   the file engine on one file, against shred -n 0 -z -u
//   small files:  the file engine on many 4 KiB files, against shred -n 0 -z -u on the same set
//   two drives:   two drive threads at once, each over an image of its own, against two
//                 dd conv=notrunc,fsync run at once over the same images (interleaved rounds, the
//                 page cache dropped before each, minimum and median)
// Each case runs ours and theirs in turns a few times and compares the best run of each side. One line per
// case, ending in the ratio ours/theirs.
//
// usage: norquil-bench [--dir DIR] [--drive-mib N] [--file-mib N] [--files N] [--repeat N]
//                      [--case drive|large|small|two]   (one case only; all without it)

#include "disk/DiskRecords.h"
#include "engine/QNorquilWipe.h"
#include "engine/QThreadDriveWipe.h"
#include "engine/WipeFlags.h"
#include "BenchFiles.h"
#include "BenchRounds.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;

bool fillFile(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QByteArray block(int(std::min<qint64>(size, 4 * MiB)), char(0xA5));
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - done);
        if (::write(fd, block.constData(), size_t(n)) != n) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    const bool ok = ::fsync(fd) == 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return ok;
}

// Leaves none of the file's pages in the cache, so that every run starts from the same state.
void dropCached(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// A machine root with one disk backed by an image of the given size.
bool makeMachine(const QString &root, const QString &image, qint64 size)
{
    QDir().mkpath(root + QStringLiteral("/.macsim"));
    const QJsonObject machine{
        {QStringLiteral("consoleUser"), QStringLiteral("bench")},
        {QStringLiteral("media"), QJsonArray{QJsonObject{
            {QStringLiteral("bsdName"), QStringLiteral("disk9")},
            {QStringLiteral("name"), QStringLiteral("Bench Disk Media")},
            {QStringLiteral("kind"), QStringLiteral("block")},
            {QStringLiteral("size"), size},
            {QStringLiteral("blockSize"), 512},
            {QStringLiteral("backingFile"), image},
        }}},
    };
    QFile file(root + QStringLiteral("/.macsim/machine.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(machine).toJson()) > 0;
}

// The whole run of the drive thread (with the erase, unmount and table tool runs the wipe makes)
// and, inside it, the writing alone: from the device opened to everything written and synced,
// the span between the started and the completed report lines.
struct DriveTimes
{
    double run = -1;
    double writing = -1;
};

DriveTimes timeDriveEngine(qint64 size)
{
    DriveItem item;
    std::memset(&item, 0, sizeof item);
    std::strcpy(item.devicePath, "/dev/rdisk9");
    item.sizeBytes = uint64_t(size);
    item.mediaKind = 1;
    QThreadDriveWipe thread;
    QEventLoop loop;
    bool aborted = false;
    QElapsedTimer writing;
    double written = -1;
    QObject::connect(&thread, &QThreadDriveWipe::CreateWipeDriveLog, &thread,
                     [&](const QString &, const QString &status, const QString &) {
                         if (status.startsWith(QLatin1String("Process Started")))
                             writing.start();
                         else if (status.startsWith(QLatin1String("Process Completed")))
                             written = double(writing.nsecsElapsed()) / 1e9;
                         else
                             aborted = true;
                     }, Qt::DirectConnection);
    QObject::connect(&thread, &QThreadDriveWipe::ProcessCompleted, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    thread.StartWipe(&item, 0);
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    thread.wait();
    if (aborted)
        return {};
    return {seconds, written};
}

// A machine root with two disks, disk9 and disk10, each backed by an image of the given size.
bool makeTwoDiskMachine(const QString &root, const QString &first, const QString &second, qint64 size)
{
    QDir().mkpath(root + QStringLiteral("/.macsim"));
    QJsonArray media;
    int n = 9;
    for (const QString &image : {first, second}) {
        media.append(QJsonObject{{QStringLiteral("bsdName"), QStringLiteral("disk%1").arg(n)},
                                 {QStringLiteral("name"), QStringLiteral("Bench Disk %1 Media").arg(n)},
                                 {QStringLiteral("kind"), QStringLiteral("block")},
                                 {QStringLiteral("size"), size},
                                 {QStringLiteral("blockSize"), 512},
                                 {QStringLiteral("backingFile"), image}});
        ++n;
    }
    QFile file(root + QStringLiteral("/.macsim/machine.json"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(QJsonObject{{QStringLiteral("consoleUser"), QStringLiteral("bench")},
                                                {QStringLiteral("media"), media}}).toJson()) > 0;
}

// Two drive threads started at once, as the page starts them: the whole run (to both threads'
// ends) and the writing span (from the first started line to the last completed one).
DriveTimes timeTwoDrives(qint64 size)
{
    DriveItem items[2];
    for (int i = 0; i < 2; ++i) {
        std::memset(&items[i], 0, sizeof items[i]);
        std::snprintf(items[i].devicePath, sizeof items[i].devicePath, "/dev/rdisk%d", 9 + i);
        items[i].sizeBytes = uint64_t(size);
        items[i].mediaKind = 1;
    }
    QThreadDriveWipe threads[2];
    QEventLoop loop;
    QElapsedTimer timer;
    bool aborted = false;
    double firstStart = -1, lastEnd = -1;
    int ended = 0;
    QMutex guard;
    for (QThreadDriveWipe &thread : threads) {
        QObject::connect(&thread, &QThreadDriveWipe::CreateWipeDriveLog, &thread,
                         [&](const QString &, const QString &status, const QString &) {
                             const double at = double(timer.nsecsElapsed()) / 1e9;
                             QMutexLocker locker(&guard);
                             if (status.startsWith(QLatin1String("Process Started")))
                                 firstStart = firstStart < 0 ? at : std::min(firstStart, at);
                             else if (status.startsWith(QLatin1String("Process Completed")))
                                 lastEnd = std::max(lastEnd, at);
                             else
                                 aborted = true;
                         }, Qt::DirectConnection);
        QObject::connect(&thread, &QThreadDriveWipe::ProcessCompleted, &loop, [&] {
            if (++ended == 2)
                loop.quit();
        });
    }
    timer.start();
    threads[0].StartWipe(&items[0], 0);
    threads[1].StartWipe(&items[1], 1);
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    for (QThreadDriveWipe &thread : threads)
        thread.wait();
    if (aborted || firstStart < 0 || lastEnd < 0)
        return {};
    return {seconds, lastEnd - firstStart};
}

// Two dd runs at once, one per image; the time until both have ended.
double timeTwoDd(const QStringList &first, const QStringList &second)
{
    QProcess a, b;
    for (QProcess *p : {&a, &b}) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
    }
    QElapsedTimer timer;
    timer.start();
    a.start(QStringLiteral("/usr/bin/dd"), first);
    b.start(QStringLiteral("/usr/bin/dd"), second);
    const bool ok = a.waitForFinished(-1) && b.waitForFinished(-1) && a.exitCode() == 0 && b.exitCode() == 0;
    return ok ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

double timeFileEngine(const QStringList &files)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files) {
        QNorquilWipe wipe;
        if (!wipe.WipeFile(file)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(wipe.errorString()));
            return -1;
        }
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Wipe engine throughput against dd and shred"));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder on the file system to test."),
                                       QStringLiteral("DIR"), QDir::tempPath());
    const QCommandLineOption driveOption(QStringLiteral("drive-mib"), QStringLiteral("Image size in MiB."), QStringLiteral("N"), QStringLiteral("1024"));
    const QCommandLineOption fileOption(QStringLiteral("file-mib"), QStringLiteral("Large file size in MiB."), QStringLiteral("N"), QStringLiteral("1024"));
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Number of 4 KiB files."), QStringLiteral("N"), QStringLiteral("2000"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"), QStringLiteral("Runs per side and case."), QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption caseOption(QStringLiteral("case"), QStringLiteral("Run this case only."), QStringLiteral("NAME"));
    parser.addOptions({dirOption, driveOption, fileOption, filesOption, repeatOption, caseOption});
    parser.process(app);
    const auto wanted = [&](const char *name) { return !parser.isSet(caseOption) || parser.value(caseOption) == QLatin1String(name); };

    QTemporaryDir work(parser.value(dirOption) + QStringLiteral("/norquil-bench-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(parser.value(dirOption)));
        return 1;
    }
    const qint64 driveSize = parser.value(driveOption).toLongLong() * MiB;
    const qint64 fileSize = parser.value(fileOption).toLongLong() * MiB;
    const int fileCount = parser.value(filesOption).toInt();
    const int repeat = std::max(1, parser.value(repeatOption).toInt());
    const QString root = work.path() + QStringLiteral("/root");
    qputenv("NORQUIL_ROOT", QFile::encodeName(root));
    SelectedAlgorithm = 0;

    // Drive: ours writes the image through the raw-device stand-in, dd writes the same file.
    const QString image = work.path() + QStringLiteral("/disk9.img");
    if (wanted("drive")) {
        if (!makeMachine(root, image, driveSize) || !fillFile(image, driveSize)) {
            std::fprintf(stderr, "cannot make the disk image\n");
            return 1;
        }
        const QStringList ddDirect = {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + image,
                                      QStringLiteral("bs=4M"), QStringLiteral("count=%1").arg(driveSize / (4 * MiB)),
                                      QStringLiteral("oflag=direct"), QStringLiteral("conv=notrunc"),
                                      QStringLiteral("status=none")};
        QStringList ddArguments = ddDirect;
        QString ddName = QStringLiteral("dd oflag=direct");
        if (benchrounds::timeTool(QStringLiteral("/usr/bin/dd"), ddArguments) < 0) {
            ddArguments.replaceInStrings(QStringLiteral("oflag=direct"), QStringLiteral("conv=fsync"));
            ddName = QStringLiteral("dd conv=fsync");
        }
        // The wipe syncs before it reports completion; dd does so only when asked (conv=fsync), which
        // is the same work and shown for reference.
        QStringList ddSynced = ddArguments;
        ddSynced.replaceInStrings(QStringLiteral("conv=notrunc"), QStringLiteral("conv=notrunc,fsync"));
        QList<double> ours, oursWriting, theirs, theirsSynced;
        // The sides take turns at going first.
        for (int i = 0; i < 3 * repeat; ++i) {
            dropCached(image);
            const int side = (i + i / 3) % 3;
            if (side == 0) {
                const DriveTimes times = timeDriveEngine(driveSize);
                ours << times.run;
                oursWriting << times.writing;
            } else if (side == 1) {
                theirs << benchrounds::timeTool(QStringLiteral("/usr/bin/dd"), ddArguments);
            } else {
                theirsSynced << benchrounds::timeTool(QStringLiteral("/usr/bin/dd"), ddSynced);
            }
        }
        if (ours.contains(-1) || oursWriting.contains(-1) || theirs.contains(-1) || theirsSynced.contains(-1)) {
            std::fprintf(stderr, "drive case failed\n");
            return 1;
        }
        benchrounds::printBest(QStringLiteral("drive %1 MiB, one pass of zeroes, writing (open to synced)").arg(driveSize / MiB),
               benchrounds::minimum(oursWriting), ddName, benchrounds::minimum(theirs));
        benchrounds::printBest(QStringLiteral("drive %1 MiB, one pass of zeroes, whole run (with the erase, unmount and table tool runs)").arg(driveSize / MiB),
               benchrounds::minimum(ours), ddName, benchrounds::minimum(theirs));
        benchrounds::printBest(QStringLiteral("drive %1 MiB, one pass of zeroes, writing (open to synced), for reference").arg(driveSize / MiB),
               benchrounds::minimum(oursWriting), ddName + QStringLiteral(" conv=fsync"), benchrounds::minimum(theirsSynced));
        QFile::remove(image);
    }

    // Large file: the same file made afresh before every run.
    // The files lie below the machine root, where the engine looks for them.
    const QString home = root + QStringLiteral("/Users/bench");
    QDir().mkpath(home);
    const QString big = home + QStringLiteral("/large.dat");
    QList<double> ours, theirs;
    if (wanted("large")) {
        for (int i = 0; i < 2 * repeat; ++i) {
            if (!fillFile(big, fileSize))
                return 1;
            if ((i + i / 2) % 2 == 0)
                ours << timeFileEngine({big});
            else
                theirs << benchrounds::timeTool(QStringLiteral("/usr/bin/shred"), {QStringLiteral("-n"), QStringLiteral("0"), QStringLiteral("-z"), QStringLiteral("-u"), big});
        }
        if (ours.contains(-1) || theirs.contains(-1)) {
            std::fprintf(stderr, "large file case failed\n");
            return 1;
        }
        benchrounds::printBest(QStringLiteral("large file %1 MiB").arg(fileSize / MiB), benchrounds::minimum(ours),
               QStringLiteral("shred -n 0 -z -u"), benchrounds::minimum(theirs));
    }

    // Small files: the same set of files made afresh before every run.
    QStringList files;
    ours.clear();
    theirs.clear();
    if (wanted("small")) {
        for (int i = 0; i < 2 * repeat; ++i) {
            files = benchfiles::makeFiles(home + QStringLiteral("/small"), fileCount);
            if (files.isEmpty())
                return 1;
            if ((i + i / 2) % 2 == 0)
                ours << timeFileEngine(files);
            else
                theirs << benchrounds::timeTool(QStringLiteral("/usr/bin/shred"),
                               QStringList{QStringLiteral("-n"), QStringLiteral("0"), QStringLiteral("-z"), QStringLiteral("-u")} + files);
        }
        if (ours.contains(-1) || theirs.contains(-1)) {
            std::fprintf(stderr, "small files case failed\n");
            return 1;
        }
        benchrounds::printBest(QStringLiteral("%1 small files of 4 KiB").arg(fileCount), benchrounds::minimum(ours),
               QStringLiteral("shred -n 0 -z -u"), benchrounds::minimum(theirs));
    }

    // Two drives side by side, each with an image of its own.
    if (!wanted("two"))
        return 0;
    const QString second = work.path() + QStringLiteral("/disk10.img");
    if (!makeTwoDiskMachine(root, image, second, driveSize) || !fillFile(image, driveSize) || !fillFile(second, driveSize)) {
        std::fprintf(stderr, "cannot make the disk images\n");
        return 1;
    }
    const auto ddOver = [&](const QString &target) {
        return QStringList{QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + target, QStringLiteral("bs=4M"),
                           QStringLiteral("count=%1").arg(driveSize / (4 * MiB)), QStringLiteral("conv=notrunc,fsync"),
                           QStringLiteral("status=none")};
    };
    QList<double> spans;
    const benchrounds::Sides two = benchrounds::interleave(
        repeat,
        [&] {
            const DriveTimes times = timeTwoDrives(driveSize);
            spans << times.writing;
            return times.run;
        },
        [&] { return timeTwoDd(ddOver(image), ddOver(second)); });
    if (two.failed || spans.contains(-1)) {
        std::fprintf(stderr, "two-drive case failed\n");
        return 1;
    }
    const QString twoName = QStringLiteral("two drives of %1 MiB at once, one pass of zeroes").arg(driveSize / MiB);
    benchrounds::printRow(twoName + QStringLiteral(", writing span (first started to last completed), goal <= 1.02"), spans,
                          QStringLiteral("two dd conv=notrunc,fsync at once"), two.theirs);
    benchrounds::printRow(twoName + QStringLiteral(", whole run (with the erase, unmount and table tool runs), goal <= 1.02"),
                          two.ours, QStringLiteral("two dd conv=notrunc,fsync at once"), two.theirs);
    QFile::remove(image);
    QFile::remove(second);
    return 0;
}
