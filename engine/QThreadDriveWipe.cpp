#include "engine/QThreadDriveWipe.h"
#include "app/ShownName.h"
#include "engine/AlignedBuffer.h"
#include "engine/FillAhead.h"
#include "engine/MediumLock.h"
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

// What a write buffer holds now, so that a pass whose content is already there is not filled
// again: a one-pass method fills its buffers once for the whole drive, and random blocks drawn
// within the same second are one block. A random block is kept (a = its draw) only when every
// sector got the same draw.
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

struct Slot
{
    AlignedBuffer data;
    BufferContent content;
};

// What a pass puts into a buffer: its kind and bytes, the byte of a random pass drawn when the
// pass is prepared. A random block names the draw of that moment; its sectors draw their own.
struct Wanted
{
    PassKind kind;
    uint8_t a = 0, b = 0, c = 0;
};

Wanted wantedFor(const WipePass &p)
{
    switch (p.kind) {
    case PassKind::Triplet:
        return {PassKind::Triplet, p.a, p.b, p.c};
    case PassKind::RandomBlock:
        return {PassKind::RandomBlock, RandomHalfByte()};
    case PassKind::RandomLow:
        return {PassKind::Fixed, RandomLowByte()};
    case PassKind::Fixed:
        return {PassKind::Fixed, p.a};
    default:
        return {PassKind::Fixed, RandomHalfByte()};
    }
}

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

    // One wipe per disk: held from before the disk is erased and unmounted to the run's end.
    QString refusal;
    const std::unique_ptr<MediumLock> lock = MediumLock::takeDisk(QString::fromUtf8(devicePath), &refusal);
    if (!lock) {
        std::fprintf(stderr, "%s: %s\n", devicePath.constData(), qPrintable(refusal));
        LogAborted(item, refusal);
        emit ProcessCompleted(driveIndex);
        return;
    }

    platform::runTool(QStringLiteral("/usr/sbin/diskutil"),
                      {QStringLiteral("eraseDisk"), QStringLiteral("HFS"), QStringLiteral("diskTest"), bsdName});
    platform::runTool(QStringLiteral("/usr/sbin/diskutil"), {QStringLiteral("unmountdisk"), bsdName});

    const uint64_t chunkSectors = ChunkSectors ? ChunkSectors : 8192;
    const size_t bufferBytes = size_t(chunkSectors * SectorBytes);
    // Two buffers: one is written while the next pass is filled into the other.
    Slot buffers[2] = {{AlignedBuffer(bufferBytes), {}}, {AlignedBuffer(bufferBytes), {}}};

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

    bool failed = fd < 0 || !buffers[0].data || !buffers[1].data;
    if (fd < 0)
        std::fprintf(stderr, "open %s: %s\n", devicePath.constData(), std::strerror(openError));
    // The registry's size must fit the medium behind it: writing on would grow an image.
    if (!failed && (!writer.limitToMedium() || writer.mediumBytes() < sectors * SectorBytes)) {
        std::fprintf(stderr, "%s: the medium is smaller than the drive's size; nothing is written.\n",
                     devicePath.constData());
        failed = true;
    }
    const wipehooks::PassObserver observer = wipehooks::passObserver();

    // Fills one buffer with what a pass wants over length bytes.
    const auto fill = [this](Slot &slot, const Wanted &w, size_t length) {
        unsigned char *data = slot.data.data();
        switch (w.kind) {
        case PassKind::RandomBlock: {
            uint8_t value = 0;
            const bool uniform = FillRandomBlock(data, length, &value);
            slot.content = {PassKind::RandomBlock, value, 0, 0, uniform ? length : 0};
            break;
        }
        case PassKind::Triplet: {
            const bool whole = FillTriplet(data, length, w.a, w.b, w.c);
            slot.content = {PassKind::Triplet, w.a, w.b, w.c, whole ? length : 0};
            break;
        }
        default:
            std::memset(data, w.a, length);
            slot.content = {PassKind::Fixed, w.a, 0, 0, length};
            break;
        }
    };
    // The buffer for a pass while `busy` (-1: none) is being written: one that holds its content
    // already, else the other one, filled on the helper thread (ahead) or here.
    FillAhead helper;
    bool filling = false;
    const auto prepare = [&](int busy, const WipePass &p, size_t length, bool ahead) {
        const Wanted w = wantedFor(p);
        for (const int s : {busy, 1 - busy})
            if (s >= 0 && s <= 1 && buffers[s].content.holds(w.kind, w.a, w.b, w.c, length))
                return s;
        const int target = busy == 0 ? 1 : 0;
        // Queued writes may still read from the buffer: they end before it is filled again (a
        // failure is remembered by the writer and ends the run below).
        writer.drain();
        buffers[target].content.length = 0;
        if (ahead) {
            helper.start([&fill, &slot = buffers[target], w, length] { fill(slot, w, length); });
            filling = true;
        } else {
            fill(buffers[target], w, length);
        }
        return target;
    };

    // The order of the writes. While every write goes straight to the medium, all passes of a
    // chunk are written before the next chunk, so that the head sweeps the drive once and a stop
    // or pause takes effect within one chunk. Through the page cache that order would let the
    // cache merge the passes of a chunk so that only the last one reached the medium, unless every
    // pass of every chunk were synced; there the drive is written pass by pass instead: one pass
    // over the whole region, one sync, then the next pass, with the method read once for the
    // region. A medium that stops taking direct writes during the run (its first write refused,
    // or a tail it cannot take directly) goes over to that order for the rest of the run: when
    // that happens on a chunk's first pass, the region starts at that chunk, whose first pass is
    // already written; on a later pass, the chunk's remaining passes are written with a sync after
    // each and the region starts at the next chunk. Either way every chunk gets every pass, each
    // on the medium before the next one.
    struct Step
    {
        size_t pass;
        uint64_t next; // first sector of the chunk
        const std::vector<WipePass> *method;
    };
    bool byPass = !writer.isDirect();
    uint64_t regionStart = 0; // first sector written pass by pass
    const auto chunkAt = [&](uint64_t next) { return std::min(chunkSectors, sectors - next); };
    const auto lengthOf = [&](const Step &s) { return size_t(chunkAt(s.next) * SectorBytes); };
    // The write after s in the present order; false after the last one.
    const auto following = [&](const Step &s, Step *after) {
        const uint64_t end = s.next + chunkAt(s.next);
        if (byPass) {
            if (end < sectors)
                *after = {s.pass, end, s.method};
            else if (s.pass + 1 < s.method->size())
                *after = {s.pass + 1, regionStart, s.method};
            else
                return false;
        } else {
            if (s.pass + 1 < s.method->size())
                *after = {s.pass + 1, s.next, s.method};
            else if (end < sectors)
                *after = {0, end, &DrivePasses(SelectedAlgorithm.load())};
            else
                return false;
        }
        return true;
    };
    const auto same = [](const Step &x, const Step &y) { return x.pass == y.pass && x.next == y.next; };

    Step step{0, 0, &DrivePasses(SelectedAlgorithm.load())};
    bool more = !failed && sectors > 0 && !step.method->empty();
    int ready = more ? prepare(-1, (*step.method)[0], lengthOf(step), false) : -1; // buffer of the next write
    while (more) {
        // Pause and stop take effect between chunks: between the chunks of a pass when written
        // pass by pass.
        if (byPass || step.pass == 0) {
            // A paused drive has nothing on its way: what was queued ends before the sleep.
            if (pauseFlag.load())
                writer.drain();
            while (pauseFlag.load())
                QThread::msleep(2000);
            if (stopFlag.load())
                break;
        }
        if (filling) {
            helper.wait();
            filling = false;
        }
        const int slot = ready;
        // The next write's buffer is filled while this one is written.
        Step after{};
        more = following(step, &after);
        if (more)
            ready = prepare(slot, (*after.method)[after.pass], lengthOf(after), true);
        const size_t length = lengthOf(step);
        const uint64_t offset = step.next * SectorBytes;
        const unsigned char *data = buffers[slot].data.data();
        // Written directly, the write is queued and the loop goes on while it is on its way, up to
        // the writer's bound of writes in flight; every queued write has ended before another pass
        // goes over the same chunk.
        if (!writer.writeQueued(offset, data, length) || !writer.collect() || writer.error()) {
            failed = true;
            break;
        }
        if (observer)
            observer(int(step.pass), offset, data, length);

        if (!byPass && !writer.isDirect() && step.pass == 0) {
            // Direct writes ended on this chunk's first pass: the region starts here, and its
            // first pass is synced once it has gone over the whole region.
            byPass = true;
            regionStart = step.next;
            Step instead{};
            more = following(step, &instead);
            if (more && !same(instead, after)) {
                if (filling) {
                    helper.wait();
                    filling = false;
                }
                ready = prepare(slot, (*instead.method)[instead.pass], lengthOf(instead), false);
            }
            after = instead;
        }
        const uint64_t end = step.next + chunkAt(step.next);
        // A pass ends (its writes waited for, what went through the page cache synced) before the
        // next pass over the same chunk, after every write once direct writes have ended, and at
        // the end; pass by pass, at the end of each pass over the region.
        const bool passEnds = byPass ? end >= sectors : !more || after.next == step.next || !writer.isDirect();
        if (passEnds && !writer.endPass()) {
            failed = true;
            break;
        }

        const size_t passCount = step.method->size();
        // One progress value per chunk: after its last pass, or pass by pass after each chunk.
        if (byPass || step.pass + 1 == passCount) {
            // The share of the whole run written before this write: every pass of the chunks
            // before the region, the earlier passes over the region and this pass up to here.
            const uint64_t done = byPass
                ? regionStart * passCount + step.pass * (sectors - regionStart) + (step.next - regionStart)
                : step.next * passCount;
            const int percent = int(done * 100 / (passCount * sectors));
            const QString text = pauseFlag.load()
                ? QStringLiteral("Process Paused at Sector %1 of %2").arg(step.next).arg(sectors)
                : QStringLiteral("Wiping Sector %1 of %2").arg(step.next).arg(sectors);
            emit setProgressValue(percent, text, driveIndex);
        }
        if (!byPass && !writer.isDirect() && step.pass + 1 == passCount) {
            // Direct writes ended during this chunk, whose passes are all written and synced.
            byPass = true;
            regionStart = end;
        }
        step = after;
    }
    if (filling)
        helper.wait();
    // Completion is reported only once everything written is on the medium.
    if (!failed && fd >= 0 && !writer.finish())
        failed = true;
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
bool QThreadDriveWipe::FillRandomBlock(unsigned char *buffer, size_t length, uint8_t *value)
{
    bool uniform = true;
    bool first = true;
    // Sectors with the same draw form a run: its first sector is built, the rest of the run is
    // copied from what is already built, doubling, so that a 4 MiB run takes a handful of copies.
    size_t at = 0;
    while (at + SectorBytes <= length) {
        if (stopFlag.load(std::memory_order_relaxed)) {
            std::memset(buffer + at, 0, length - at);
            return false;
        }
        const uint8_t drawn = RandomHalfByte();
        if (first)
            *value = drawn;
        uniform = uniform && drawn == *value;
        first = false;
        size_t end = at + SectorBytes;
        while (end + SectorBytes <= length && RandomHalfByte() == drawn)
            end += SectorBytes;
        unsigned char *run = buffer + at;
        for (size_t i = 0; i < SectorBytes; ++i)
            run[i] = uint8_t(RandomBlockBase[i]) ^ drawn;
        for (size_t filled = SectorBytes; filled < end - at;) {
            const size_t step = std::min(filled, end - at - filled);
            std::memcpy(run + filled, run, step);
            filled += step;
        }
        at = end;
    }
    return uniform && !first;
}

// Fills a, b, c, a, b, c, ... from the first byte. A stop leaves the rest of the buffer zero;
// returns false then, so that the buffer is not taken for a whole pattern later.
bool QThreadDriveWipe::FillTriplet(unsigned char *buffer, size_t length, uint8_t a, uint8_t b, uint8_t c)
{
    constexpr size_t Step = 64 * 1024 - (64 * 1024) % 3; // a multiple of three
    const uint8_t pattern[3] = {a, b, c};
    const size_t first = std::min(length, Step);
    // The three bytes, then doubled in place up to the first step: copies of a multiple of three
    // bytes keep the pattern's phase.
    size_t filled = std::min<size_t>(first, 3);
    std::memcpy(buffer, pattern, filled);
    while (filled < first) {
        const size_t step = std::min(filled, first - filled);
        std::memcpy(buffer + filled, buffer, step);
        filled += step;
    }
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
        name = ShownName(DriveItemName(item).section(QLatin1Char(','), 0, 0));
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

void QThreadDriveWipe::LogAborted(const DriveItem *item, const QString &reason)
{
    emit CreateWipeDriveLog(reason.isEmpty() ? driveLine(item) : driveLine(item) + QLatin1Char('\n') + reason,
                            tr("Process Aborted "),
                            tr("Aborted on : ") + reportDate(wipeclock::currentDateTime()));
}
