// Every overwrite method against one pass of zeroes, in the same run and on the same file system:
//   drive:        the drive thread over an image, each method code; MB/s per pass and the ratio
//                 time / (passes x time of one pass of zeroes); the first line says whether the
//                 image takes direct writes (the drive thread then writes chunk by chunk)
//   drive-buf:    the same with direct writes refused at the open, as on file systems without
//                 them: the drive thread writes pass by pass with one sync per pass
//   file:         the file engine on one file, each method code, the same figures
//   small files:  the file engine on many 64 KiB files with the 35-pass method, against the same
//                 files with 35 fixed passes (five runs of the 7-pass method of fixed bytes)
// Each figure is the best of --repeat runs; each line also gives the median of the rounds' own
// ratios (a round: one run of the method and one of zeroes, one right after the other), which a
// disk whose speed drifts from run to run moves less than the best runs. One line per case.
//
// usage: norquil-bench-methods [--dir DIR] [--drive-mib N] [--file-mib N] [--files N] [--repeat N]

#include "DirectRefusal.h"
#include "disk/DiskRecords.h"
#include "engine/OverwriteMethods.h"
#include "engine/QNorquilWipe.h"
#include "engine/QThreadDriveWipe.h"
#include "engine/WipeFlags.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;
const uint32_t Codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};

bool fillFile(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(int(std::min<qint64>(std::max<qint64>(size, 1), 4 * MiB)), char(0xA5));
    bool ok = true;
    for (qint64 done = 0; ok && done < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - done);
        ok = ::write(fd, block.constData(), size_t(n)) == n;
        done += n;
    }
    ok = ok && ::fdatasync(fd) == 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return ok;
}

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

// The drive thread's writing alone: from the started report line to the completed one (the
// device opened, every pass written, everything synced). -1 when the wipe did not complete.
double timeDrive(qint64 size, uint32_t code)
{
    SelectedAlgorithm = code;
    DriveItem item;
    std::memset(&item, 0, sizeof item);
    std::strcpy(item.devicePath, "/dev/rdisk9");
    item.sizeBytes = uint64_t(size);
    item.mediaKind = 1;
    QThreadDriveWipe thread;
    QEventLoop loop;
    QElapsedTimer writing;
    double written = -1;
    QObject::connect(&thread, &QThreadDriveWipe::CreateWipeDriveLog, &thread,
                     [&](const QString &, const QString &status, const QString &) {
                         if (status.startsWith(QLatin1String("Process Started")))
                             writing.start();
                         else if (status.startsWith(QLatin1String("Process Completed")))
                             written = double(writing.nsecsElapsed()) / 1e9;
                     }, Qt::DirectConnection);
    QObject::connect(&thread, &QThreadDriveWipe::ProcessCompleted, &loop, &QEventLoop::quit);
    thread.StartWipe(&item, 0);
    loop.exec();
    thread.wait();
    return written;
}

double timeFiles(const QStringList &files, uint32_t code)
{
    SelectedAlgorithm = code;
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

// Whether the image takes an aligned direct write where it lies, as the drive thread's first write.
bool takesDirectWrites(const QString &image)
{
    const int fd = ::open(QFile::encodeName(image).constData(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0)
        return false;
    void *block = nullptr;
    bool taken = false;
    if (posix_memalign(&block, 4096, 4096) == 0) {
        std::memset(block, 0, 4096);
        taken = ::pwrite(fd, block, 4096, 0) == 4096;
        std::free(block);
    }
    ::close(fd);
    return taken;
}

struct Pair
{
    double method = -1;
    double zero = -1;
    QList<double> roundRatios; // a round's method run over its zero run
};

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The best of `repeat` runs of a method and of one pass of zeroes, taking turns, so that both
// see the same machine; each run starts from freshly made content.
template<typename Prepare, typename Run>
Pair bestOf(int repeat, Prepare prepare, Run run, uint32_t code)
{
    Pair best;
    double round[2] = {};
    for (int i = 0; i < 2 * repeat; ++i) {
        const bool zero = (i + i / 2) % 2 == 1;
        if (!prepare())
            return {};
        const double t = run(zero ? 0 : code);
        if (t < 0)
            return {};
        double &slot = zero ? best.zero : best.method;
        slot = slot < 0 ? t : std::min(slot, t);
        round[zero ? 1 : 0] = t;
        if (i % 2 == 1)
            best.roundRatios << round[0] / round[1];
    }
    return best;
}

void line(const char *engine, uint32_t code, size_t passes, qint64 bytes, const Pair &t)
{
    const double perPass = double(bytes) * double(passes) / t.method / 1e6;
    std::printf("%-9s code %2u %-52s %2zu passes %8.3f s %8.0f MB/s per pass, ratio to %zu x zero pass %.3f, "
                "median of the rounds' %.3f\n",
                engine, code, qPrintable(DriveReportName(code)), passes, t.method, perPass, passes,
                t.method / (double(passes) * t.zero), median(t.roundRatios) / double(passes));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Every overwrite method against one pass of zeroes"));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder on the file system to test."),
                                       QStringLiteral("DIR"), QDir::tempPath());
    const QCommandLineOption driveOption(QStringLiteral("drive-mib"), QStringLiteral("Image size in MiB."), QStringLiteral("N"), QStringLiteral("512"));
    const QCommandLineOption fileOption(QStringLiteral("file-mib"), QStringLiteral("File size in MiB."), QStringLiteral("N"), QStringLiteral("512"));
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Number of 64 KiB files."), QStringLiteral("N"), QStringLiteral("2000"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"), QStringLiteral("Runs per case."), QStringLiteral("N"), QStringLiteral("5"));
    parser.addOptions({dirOption, driveOption, fileOption, filesOption, repeatOption});
    parser.process(app);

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
    std::printf("on %s\n", qPrintable(parser.value(dirOption)));

    // Drive: the image is written once and then overwritten by every run.
    const QString image = work.path() + QStringLiteral("/disk9.img");
    if (!makeMachine(root, image, driveSize) || !fillFile(image, driveSize)) {
        std::fprintf(stderr, "cannot make the disk image\n");
        return 1;
    }
    std::printf("drive: the image %s direct writes\n", takesDirectWrites(image) ? "takes" : "refuses");
    const auto noPreparation = [] { return true; };
    for (const bool buffered : {false, true}) {
        const directrefusal::Scope refusal(buffered ? directrefusal::Refuse::AtOpen : directrefusal::Refuse::Nothing);
        for (uint32_t code : Codes) {
            const Pair t = bestOf(repeat, noPreparation, [&](uint32_t c) { return timeDrive(driveSize, c); }, code);
            if (t.method < 0 || t.zero <= 0) {
                std::fprintf(stderr, "drive case %u failed\n", code);
                return 1;
            }
            line(buffered ? "drive-buf" : "drive", code, DrivePasses(code).size(), driveSize, t);
        }
    }
    QFile::remove(image);

    // One file, made afresh before every run, below the machine root.
    const QString home = root + QStringLiteral("/Users/bench");
    QDir().mkpath(home);
    const QString big = home + QStringLiteral("/large.dat");
    const auto freshFile = [&] { return fillFile(big, fileSize); };
    for (uint32_t code : Codes) {
        const Pair t = bestOf(repeat, freshFile, [&](uint32_t c) { return timeFiles({big}, c); }, code);
        if (t.method < 0 || t.zero <= 0) {
            std::fprintf(stderr, "file case %u failed\n", code);
            return 1;
        }
        line("file", code, FilePasses(code).size(), fileSize, t);
    }

    // Small files with the 35-pass method, against 35 passes of zeroes over the same files.
    QStringList files;
    const auto freshFiles = [&] {
        QDir().mkpath(home + QStringLiteral("/small"));
        files.clear();
        for (int i = 0; i < fileCount; ++i) {
            const QString path = home + QStringLiteral("/small/f%1.dat").arg(i, 5, 10, QLatin1Char('0'));
            if (!fillFile(path, 64 * 1024))
                return false;
            files << path;
        }
        return true;
    };
    // 35 fixed passes: the 7-pass method of fixed bytes, five times over the same files.
    const Pair small = bestOf(repeat, freshFiles, [&](uint32_t c) { return timeFiles(files, c ? c : 7); }, 8);
    if (small.method < 0 || small.zero <= 0)
        return 1;
    std::printf("small  %d files of 64 KiB, 35-pass method %.3f s, 35 fixed passes (5 x code 7) %.3f s, ratio %.3f, "
                "median of the rounds' %.3f\n",
                fileCount, small.method, 5 * small.zero, small.method / (5 * small.zero), median(small.roundRatios) / 5);
    return 0;
}
