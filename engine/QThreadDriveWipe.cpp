#include "engine/QThreadDriveWipe.h"
#include "engine/MediumWriter.h"
#include "engine/OverwriteMethods.h"
#include "engine/PassObserver.h"
#include "engine/WipeClock.h"
#include "engine/WipeFlags.h"
#include "engine/WipeRandom.h"
#include "platform/RawDevice.h"
#include "platform/ToolRunner.h"

#include <QLocale>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>

uint64_t ChunkSectors = 8192;

namespace {

constexpr uint64_t SectorBytes = 512;

struct AlignedFree
{
    void operator()(unsigned char *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char[], AlignedFree>;

Buffer allocateBuffer(size_t length)
{
    void *p = nullptr;
    if (posix_memalign(&p, MediumWriter::Alignment, length ? length : MediumWriter::Alignment) != 0)
        return nullptr;
    std::memset(p, 0, length);
    return Buffer(static_cast<unsigned char *>(p));
}

// What the write buffer holds now, so that a pass whose content is already there is not filled
// again: a one-pass method fills its buffer once for the whole drive.
struct BufferContent
{
    PassKind kind = PassKind::Fixed;
    uint8_t a = 0, b = 0, c = 0;
    size_t length = 0; // bytes from the start that hold the content; 0: nothing reusable

    bool holds(PassKind k, uint8_t x, uint8_t y, uint8_t z, size_t n) const
    {
        return length >= n && kind == k && a == x && b == y && c == z;
    }
};

QString reportDate(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when, QStringLiteral("ddd, MMMM d, yyyy")) + QLatin1Char(',')
        + when.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

QThreadDriveWipe::QThreadDriveWipe(QObject *parent)
    : QThread(parent)
{
    std::memset(&driveItem, 0, sizeof driveItem);
}

QThreadDriveWipe::~QThreadDriveWipe()
{
    condition.wakeAll();
    wait();
}

void QThreadDriveWipe::StartWipe(const DriveItem *item, int index)
{
    QMutexLocker locker(&mutex);
    if (item) {
        driveItem = *item;
        driveItem.next = nullptr; // the copy belongs to no list
    } else {
        std::memset(&driveItem, 0, sizeof driveItem);
    }
    driveIndex = index;
    if (isRunning())
        condition.wakeOne();
    else
        start(QThread::LowPriority);
}

void QThreadDriveWipe::run()
{
    QMutexLocker locker(&mutex);
    const BusyWorker busy;
    WipeDrive();
}

void QThreadDriveWipe::WipeDrive()
{
    const DriveItem *item = &driveItem;
    const QByteArray devicePath(item->devicePath, int(strnlen(item->devicePath, sizeof item->devicePath)));
    QString bsdName = QString::fromUtf8(devicePath);
    if (bsdName.contains(QLatin1String("/dev")))
        bsdName.remove(QLatin1String("/dev"));
    if (bsdName.contains(QLatin1String("/r")))
        bsdName.remove(QLatin1String("/r"));
    const uint64_t sectors = item->sizeBytes / SectorBytes;

    platform::runTool(QStringLiteral("/usr/sbin/diskutil"),
                      {QStringLiteral("eraseDisk"), QStringLiteral("HFS"), QStringLiteral("diskTest"), bsdName});
    platform::runTool(QStringLiteral("/usr/sbin/diskutil"), {QStringLiteral("unmountdisk"), bsdName});

    const uint64_t chunkSectors = ChunkSectors ? ChunkSectors : 8192;
    const size_t bufferBytes = size_t(chunkSectors * SectorBytes);
    Buffer buffer = allocateBuffer(bufferBytes);

    // Every pass goes to the medium directly where it takes O_DIRECT; elsewhere through the
    // page cache with a sync after each pass.
    int fd = platform::openDevice(devicePath, O_WRONLY | O_DIRECT, true);
    bool direct = fd >= 0;
    if (fd < 0 && errno == EINVAL) {
        fd = platform::openDevice(devicePath, O_WRONLY, true);
        direct = false;
    }
    const int openError = fd < 0 ? errno : 0;
    MediumWriter writer(fd, direct);

    LogStarted(item, WipeAlgorithmCode(SelectedAlgorithm.load()));

    bool failed = fd < 0 || !buffer;
    if (fd < 0)
        std::fprintf(stderr, "open %s: %s\n", devicePath.constData(), std::strerror(openError));
    // The registry's size must fit the medium behind it: writing on would grow an image.
    if (!failed && (!writer.limitToMedium() || writer.mediumBytes() < sectors * SectorBytes)) {
        std::fprintf(stderr, "%s: the medium is smaller than the drive's size; nothing is written.\n",
                     devicePath.constData());
        failed = true;
    }
    const wipehooks::PassObserver observer = wipehooks::passObserver();
    BufferContent content;
    uint64_t next = 0;
    while (!failed && next < sectors) {
        while (pauseFlag.load())
            QThread::msleep(2000);
        if (stopFlag.load())
            break;
        const uint64_t chunk = std::min(chunkSectors, sectors - next);
        const size_t length = size_t(chunk * SectorBytes);
        const uint64_t offset = next * SectorBytes;

        const std::vector<WipePass> &passes = DrivePasses(SelectedAlgorithm.load());
        for (size_t pass = 0; pass < passes.size() && !failed; ++pass) {
            const WipePass &p = passes[pass];
            unsigned char *data = buffer.get();
            switch (p.kind) {
            case PassKind::RandomBlock:
                FillRandomBlock(data, length);
                content.length = 0;
                break;
            case PassKind::Triplet:
                if (!content.holds(PassKind::Triplet, p.a, p.b, p.c, length)) {
                    const bool whole = FillTriplet(data, length, p.a, p.b, p.c);
                    content = {PassKind::Triplet, p.a, p.b, p.c, whole ? length : 0};
                }
                break;
            default: {
                uint8_t value = p.a;
                if (p.kind == PassKind::RandomLow)
                    value = RandomLowByte();
                else if (p.kind != PassKind::Fixed)
                    value = RandomHalfByte();
                if (!content.holds(PassKind::Fixed, value, 0, 0, length)) {
                    std::memset(data, value, length);
                    content = {PassKind::Fixed, value, 0, 0, length};
                }
                break;
            }
            }
            if (!writer.write(offset, data, length) || !writer.endPass()) {
                failed = true;
                break;
            }
            if (observer)
                observer(int(pass), offset, data, length);
        }
        if (failed)
            break;

        const int percent = int(next * 100 / sectors);
        const QString text = pauseFlag.load()
            ? QStringLiteral("Process Paused at Sector %1 of %2").arg(next).arg(sectors)
            : QStringLiteral("Wiping Sector %1 of %2").arg(next).arg(sectors);
        emit setProgressValue(percent, text, driveIndex);
        next += chunk;
    }
    // Completion is reported only once everything written is on the medium.
    if (!failed && fd >= 0 && !writer.finish())
        failed = true;
    buffer.reset();
    writer.close();

    if (failed || stopFlag.load())
        LogAborted(item);
    else
        LogCompleted(item);

    platform::runTool(QStringLiteral("/sbin/gpt"), {QStringLiteral("destroy"), QStringLiteral("-r"), bsdName});
    emit ProcessCompleted(driveIndex);
}

// Builds the random block over the first length bytes: each sector is the base block combined
// with a byte drawn for that sector (the same byte for every sector drawn within one second).
void QThreadDriveWipe::FillRandomBlock(unsigned char *buffer, size_t length)
{
    unsigned char sector[SectorBytes];
    int sectorValue = -1;
    for (size_t at = 0; at + SectorBytes <= length; at += SectorBytes) {
        if (stopFlag.load(std::memory_order_relaxed)) {
            std::memset(buffer + at, 0, length - at);
            return;
        }
        const uint8_t value = RandomHalfByte();
        if (value != sectorValue) {
            for (size_t i = 0; i < SectorBytes; ++i)
                sector[i] = uint8_t(RandomBlockBase[i]) ^ value;
            sectorValue = value;
        }
        std::memcpy(buffer + at, sector, SectorBytes);
    }
}

// Fills a, b, c, a, b, c, ... from the first byte. A stop leaves the rest of the buffer zero;
// returns false then, so that the buffer is not taken for a whole pattern later.
bool QThreadDriveWipe::FillTriplet(unsigned char *buffer, size_t length, uint8_t a, uint8_t b, uint8_t c)
{
    constexpr size_t Step = 64 * 1024 - (64 * 1024) % 3; // a multiple of three
    const uint8_t pattern[3] = {a, b, c};
    const size_t first = std::min(length, Step);
    for (size_t i = 0; i < first; ++i)
        buffer[i] = pattern[i % 3];
    for (size_t at = first; at < length; at += Step) {
        if (stopFlag.load(std::memory_order_relaxed)) {
            std::memset(buffer + at, 0, length - at);
            return false;
        }
        std::memcpy(buffer + at, buffer, std::min(Step, length - at));
    }
    return true;
}

namespace {

// The drive as the report names it: its name up to the first comma and its size text; nothing
// for a record that is not a block-storage disk.
QString driveLine(const DriveItem *item)
{
    QString name, size;
    if (item->mediaKind == 1) {
        name = DriveItemName(item).section(QLatin1Char(','), 0, 0);
        size = QString::fromLatin1(item->sizeText, int(strnlen(item->sizeText, sizeof item->sizeText)));
    }
    return QStringLiteral("Drive:  ") + name + QLatin1Char(' ') + size;
}

} // namespace

void QThreadDriveWipe::LogStarted(const DriveItem *item, uint32_t code)
{
    emit CreateWipeDriveLog(driveLine(item) + QLatin1Char('\n') + tr("Wipe Algo Used: ") + DriveReportName(code),
                            tr("Process Started"),
                            tr("Started on : ") + reportDate(wipeclock::currentDateTime()));
}

void QThreadDriveWipe::LogCompleted(const DriveItem *item)
{
    emit CreateWipeDriveLog(driveLine(item), tr("Process Completed "),
                            tr("Completed on : ") + reportDate(wipeclock::currentDateTime()));
}

void QThreadDriveWipe::LogAborted(const DriveItem *item)
{
    emit CreateWipeDriveLog(driveLine(item), tr("Process Aborted "),
                            tr("Aborted on : ") + reportDate(wipeclock::currentDateTime()));
}
