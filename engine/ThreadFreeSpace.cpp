#include "engine/ThreadFreeSpace.h"
#include "app/ShownName.h"
#include "engine/AlignedBuffer.h"
#include "engine/FreeSpaceDone.h"
#include "engine/MediumLock.h"
#include "engine/MediumWriter.h"
#include "engine/WipeFlags.h"
#include "platform/Machine.h"
#include "platform/RawDevice.h"
#include "platform/ToolRunner.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Consecutive free blocks go out in writes of at most this many bytes.
constexpr uint32_t kWriteBytes = 4u << 20;
// Progress is reported every this many blocks.
constexpr uint64_t kProgressStep = 1024;
// Stretches of at least this many bytes are written through the page cache.
constexpr uint64_t kCachedBytes = 1u << 20;
// Blocks whose bitmap states are read in one piece (4 KiB of bitmap), on a volume that no one
// else writes while it is wiped.
constexpr uint64_t kStateWindow = 32768;

QString dateTimeText()
{
    return QLocale(QLocale::English).toString(QDate::currentDate(), QStringLiteral("ddd, MMMM d, yyyy"))
        + QLatin1Char(',') + QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

QString volumeSizeText(const DriveItem &item)
{
    if (item.parentNumber == 0)
        return QStringLiteral("0 KB");
    const double bytes = double(item.sectorCount) * double(item.blockSize ? item.blockSize : 512);
    double value;
    const char *unit;
    if (bytes >= double(1ull << 30)) {
        value = bytes / double(1ull << 30);
        unit = " GB";
    } else if (bytes >= double(1ull << 20)) {
        value = bytes / double(1ull << 20);
        unit = " MB";
    } else {
        value = bytes / 1024.0;
        unit = " KB";
    }
    QString number = QString::number(value, 'g', 8);
    const qsizetype point = number.indexOf(QLatin1Char('.'));
    if (point >= 0 && !number.contains(QLatin1Char('e')))
        number.truncate(std::min(number.size(), point + 3));
    return number + QLatin1String(unit);
}

} // namespace

ThreadFreeSpace::ThreadFreeSpace(QObject *parent)
    : QThread(parent)
{
    std::memset(&volumeRecord, 0, sizeof volumeRecord);
    StopRequested = false;
}

ThreadFreeSpace::~ThreadFreeSpace()
{
    condition.wakeAll();
    wait();
}

void ThreadFreeSpace::StartWipe(uint32_t sectorCount, DriveItem *item)
{
    if (isRunning()) {
        // A start request while a wipe runs ends that wipe; no second one starts.
        if (item)
            logVolumeOf(*item);
        StopRequested = true;
        condition.wakeAll();
        return;
    }
    requestedSectors = sectorCount;
    // The run works on its own copy, so that a new disk scan cannot free the record under it.
    if (item) {
        volumeRecord = *item;
        volumeRecord.next = nullptr;
    } else {
        std::memset(&volumeRecord, 0, sizeof volumeRecord);
    }
    volumeItem = &volumeRecord;
    LogVolume();
    resetReader();
    start(QThread::LowPriority);
}

bool ThreadFreeSpace::IsOffered(const DriveItem &item)
{
    if (item.parentNumber == 0 || item.isFreeSpace || item.fsKind > 1
        || strnlen(item.bsdName, sizeof item.bsdName) == 0)
        return false;
    return DriveItemName(&item) != QLatin1String("SWP");
}

void ThreadFreeSpace::run()
{
    useVolume(&volumeRecord);

    const BusyWorker busy;
    writeBegun = false;
    // One wipe per disk: the lock is held from before the unmount until after the mount.
    QString refusal;
    lock = MediumLock::takeDisk(QString::fromLatin1(volumeRecord.devicePath, qsizetype(strnlen(volumeRecord.devicePath, sizeof volumeRecord.devicePath))),
                                &refusal);
    if (!lock) {
        std::fprintf(stderr, "%s\n", qPrintable(refusal));
        emit CreateWipeFreeSpaceLog(QString(), refusal, QString());
        LogAborted();
        emit processStopped();
        StopRequested = false;
        return;
    }
    LogStarted();

    bool completed = false;
    bool unmounted = false;
    QString reason; // why a run that was not stopped ends without completing, for the report
    // A stop asked before the run began unmounts nothing.
    if (!StopRequested && unmountForWipe(&unmounted, &reason)) {
        if (!ParseVolume()) {
            if (!parseStopped())
                reason = tr("The volume cannot be read as an HFS or HFS+ volume; nothing was written.");
        } else {
            BuildFreeList();
            if (!StopRequested && !freeListTrusted()) {
                reason = tr("The volume's allocation bitmap does not agree with its header; nothing was written.");
            } else if (!StopRequested) {
                if (!WipeFreeBlocks()) {
                    FreeSpaceDone = false;
                    reason = mediumCut ? tr("The medium ends before the volume does; the wipe stopped.")
                        : writeBegun   ? tr("The free blocks could not all be written.")
                                       : tr("The volume's device cannot be opened, or is shorter than the volume; nothing was written.");
                } else if (!StopRequested) {
                    completed = true;
                }
            }
        }
    }
    resetReader();
    if (unmounted)
        mountAfterWipe();
    lock.reset();

    if (completed) {
        StopRequested = true;
        LogCompleted();
        emit processCompleted();
    } else {
        if (!reason.isEmpty() && !StopRequested)
            emit CreateWipeFreeSpaceLog(QString(), reason, QString());
        LogAborted();
        emit processStopped();
    }
    StopRequested = false;
}

// A mounted volume other than the startup volume is unmounted for the wipe, so that nothing
// allocates blocks while they are overwritten. A volume that is not mounted needs nothing, but
// one that an earlier wipe of the disk unmounted and that could not be mounted again when the
// lock was taken is mounted at the end, as that wipe would have done. A volume whose BSD name is
// unknown cannot be unmounted, nor known to be unmounted: refused.
bool ThreadFreeSpace::unmountForWipe(bool *unmounted, QString *why)
{
    *unmounted = false;
    volumeStaysMounted = volumeRecord.isStartupVolume;
    const QString bsd = QString::fromLatin1(volumeRecord.bsdName, qsizetype(strnlen(volumeRecord.bsdName, sizeof volumeRecord.bsdName)));
    if (bsd.isEmpty()) {
        *why = tr("The volume has no BSD name: it cannot be unmounted, and is not wiped.");
        std::fprintf(stderr, "%s\n", qPrintable(*why));
        return false;
    }
    const QString mountPoint = platform::Machine::partition(bsd).value(QLatin1String("mountPoint")).toString();
    if (mountPoint.isEmpty()) {
        *unmounted = lock->leftUnmounted(bsd);
        return true;
    }
    if (mountPoint == QLatin1String("/") || volumeRecord.isStartupVolume) {
        volumeStaysMounted = true;
        return true;
    }
    // Noted first: a wipe killed after the unmount leaves the note for the next one.
    lock->noteUnmounted(bsd);
    if (!platform::runTool(QStringLiteral("/usr/sbin/diskutil"), {QStringLiteral("unmount"), bsd}).ok()) {
        lock->noteMounted(bsd);
        *why = tr("The volume could not be unmounted; nothing was written.");
        return false;
    }
    *unmounted = true;
    return true;
}

void ThreadFreeSpace::mountAfterWipe()
{
    const QString bsd = QString::fromLatin1(volumeRecord.bsdName, qsizetype(strnlen(volumeRecord.bsdName, sizeof volumeRecord.bsdName)));
    lock->mountAgain(bsd);
}

// The bitmap states of blocks [first, first + count), one byte per block (1 in use), read right
// before the stretch is written. On the volume that stays mounted its file system may take any
// block at any time: the bytes holding the stretch's bits are read again for every stretch.
// Nothing else writes a volume that is not mounted: there a window of the bitmap read in one
// piece (a few KiB, covering many runs) serves, dropped at every progress mark.
const uint8_t *ThreadFreeSpace::blockStates(uint32_t first, uint32_t count)
{
    if (volumeStaysMounted) {
        readBlockStates(first, count, states);
        return states.data();
    }
    if (first < statesFirst || uint64_t(first) + count > uint64_t(statesFirst) + states.size()) {
        const uint64_t left = allocationBlockCount() > first ? allocationBlockCount() - first : 0;
        const uint32_t take = uint32_t(std::max<uint64_t>(count, std::min<uint64_t>(kStateWindow, left)));
        readBlockStates(first, take, states);
        statesFirst = first;
    }
    return states.data() + (first - statesFirst);
}

// Writes the blocks [first, first + count) that the bitmap still shows free, each stretch of
// consecutive free blocks in one write, and never a byte outside the volume, over its header or
// alternate header, or past the end the medium had when the wipe began.
bool ThreadFreeSpace::writeRun(MediumWriter &writer, MediumWriter &cached, uint32_t first, uint32_t count,
                               const unsigned char *zeroes)
{
    const uint8_t *known = blockStates(first, count);
    runStates.assign(known, known + count);
    const uint64_t block = allocationBlockSize();
    for (uint32_t i = 0; i < count; ++i)
        if (!runStates[i] && touchesVolumeHeaders(blockOffset(first + i), block))
            runStates[i] = 1;
    static const uint64_t pageBytes = uint64_t(std::max(4096L, ::sysconf(_SC_PAGESIZE)));
    bool ok = true;
    for (uint32_t i = 0; i < count;) {
        if (runStates[i]) {
            ++i;
            continue;
        }
        uint32_t n = 1;
        while (i + n < count && !runStates[i + n])
            ++n;
        uint64_t offset = blockOffset(first + i);
        uint64_t length = n * block;
        if (offset >= volumeBegin() && offset < volumeEnd() && length > 0) {
            length = std::min(length, (volumeEnd() - offset) / block * block);
            if (length > mediumAtStart || offset > mediumAtStart - length) {
                mediumCut = true;
                return false;
            }
            // Long stretches go through the page cache, which streams them fastest; short ones
            // straight to the medium, many at once. The page cache takes only whole pages that no
            // direct write touches: a cached page that also holds a direct write's bytes keeps
            // their old content, cannot be dropped when the direct write ends, and puts that old
            // content back when it is written out. A long stretch's head and tail outside its
            // whole pages therefore go directly too.
            const uint64_t end = offset + length;
            uint64_t cachedBegin = offset, cachedEnd = offset; // [cachedBegin, cachedEnd) cached
            if (length >= kCachedBytes) {
                const bool both = writer.isDirect();
                cachedBegin = both ? (offset + pageBytes - 1) / pageBytes * pageBytes : offset;
                cachedEnd = both ? end / pageBytes * pageBytes : end;
                if (cachedEnd <= cachedBegin)
                    cachedBegin = cachedEnd = offset;
            }
            if (cachedBegin > offset && !writer.writeQueued(offset, zeroes, size_t(cachedBegin - offset)))
                ok = false;
            if (cachedEnd > cachedBegin && !cached.writeQueued(cachedBegin, zeroes, size_t(cachedEnd - cachedBegin)))
                ok = false;
            if (end > cachedEnd && !writer.writeQueued(cachedEnd, zeroes, size_t(end - cachedEnd)))
                ok = false;
        }
        i += n;
    }
    return ok;
}

bool ThreadFreeSpace::WipeFreeBlocks()
{
    const uint64_t block = allocationBlockSize();
    const uint64_t blocks = block ? (volumeEnd() - volumeBegin()) / block : 0;
    const uint64_t total = std::min<uint64_t>(blocks, freeBlockCount);
    const uint32_t perWrite = uint32_t(std::max<uint64_t>(1, kWriteBytes / std::max<uint64_t>(block, 1)));
    // Aligned, so that the medium can take it directly; it comes zeroed.
    const AlignedBuffer zeroes(size_t(perWrite) * block);
    if (!zeroes)
        return false;

    emit DeletedScanMaxProgress((unsigned long)total);

    // Straight to the medium where it takes direct writes, as the drive wipe writes; elsewhere
    // through the page cache. Either way one sync at the end.
    const QByteArray device(devicePath, int(strnlen(devicePath, sizeof devicePath)));
    int fd = platform::openDevice(device, O_WRONLY | O_DIRECT, true);
    bool direct = fd >= 0;
    if (fd < 0 && errno == EINVAL) {
        fd = platform::openDevice(device, O_WRONLY, true);
        direct = false;
    }
    if (fd < 0) {
        std::perror("open");
        return false;
    }
    MediumWriter writer(fd, direct);
    // The long stretches' descriptor, through the page cache. The one sync at the end, on the
    // other descriptor of the same medium, writes its pages out too.
    const int cachedFd = direct ? platform::openDevice(device, O_WRONLY, true) : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (cachedFd < 0) {
        std::perror("open");
        return false;
    }
    MediumWriter cached(cachedFd, false);
    mediumCut = false;
    // The medium's length is learnt here, and looked at again at every progress mark and before
    // the sync: a medium that shrinks meanwhile stops the wipe.
    if (!writer.limitToMedium(false) || !cached.limitToMedium(false) || writer.mediumBytes() < volumeEnd()
        || cached.mediumBytes() < writer.mediumBytes()) {
        std::fprintf(stderr, "The medium ends before the volume does; nothing is written.\n");
        return false;
    }
    mediumAtStart = writer.mediumBytes();
    states.clear();

    writeBegun = true;
    bool ok = true;
    size_t run = 0;
    uint32_t usedOfRun = 0;
    for (uint64_t i = 0;;) {
        if (i >= blocks) {
            FreeSpaceDone = true;
            break;
        }
        if (StopRequested)
            break;
        if (i % kProgressStep == 0) {
            emit DeletedScanSectorRead(QStringLiteral("Wiping unused blocks  ") + QString::number(i)
                                           + QStringLiteral(" of  ") + QString::number(total),
                                       QString(), (unsigned long)i);
            states.clear();
            if (!writer.mediumKept())
                mediumCut = true;
        }
        if (mediumCut)
            break;
        if (i >= freeBlockCount) {
            FreeSpaceDone = true;
            break;
        }
        // Never past the next progress mark, the end of the run or the size of one write.
        const FreeRun &current = freeBlocks[run];
        uint64_t n = std::min<uint64_t>({total - i, kProgressStep - i % kProgressStep,
                                         uint64_t(current.count - usedOfRun), perWrite});
        if (!writeRun(writer, cached, current.start + usedOfRun, uint32_t(n), zeroes.data()))
            ok = false;
        if (mediumCut)
            break;
        usedOfRun += uint32_t(n);
        if (usedOfRun == current.count) {
            ++run;
            usedOfRun = 0;
        }
        i += n;
    }
    if (!writer.drain())
        ok = false;
    if (!mediumCut && !writer.mediumKept())
        mediumCut = true;
    if (mediumCut) {
        std::fprintf(stderr, "The medium ends before the volume does; the wipe stops.\n");
        ok = false;
    }
    // The zeroes must be on the medium before completion is reported: one sync of the medium
    // (its pages, whichever descriptor wrote them, and its own cache).
    if (!writer.finish())
        ok = false;
    writer.close();
    cached.close();
    return ok && cached.error() == 0;
}

void ThreadFreeSpace::LogVolume()
{
    logVolumeOf(*volumeItem);
}

void ThreadFreeSpace::logVolumeOf(const DriveItem &item)
{
    QString name = DriveItemName(&item);
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    if (comma >= 0)
        name.truncate(comma);
    name = ShownName(name);
    const QString first = item.parentNumber == 0 ? name + QStringLiteral(" Selected")
                                                 : QStringLiteral("Volume : ") + name + QStringLiteral(" Selected");
    emit CreateWipeFreeSpaceLog(first, QStringLiteral("Drive Size : ") + volumeSizeText(item), dateTimeText());
}

void ThreadFreeSpace::LogStarted()
{
    emit CreateWipeFreeSpaceLog(QStringLiteral("Wiping Free Space"), QStringLiteral("Process Started"),
                                QStringLiteral("Started on : ") + dateTimeText());
}

void ThreadFreeSpace::LogCompleted()
{
    emit CreateWipeFreeSpaceLog(QString(), QStringLiteral("Process Completed "),
                                QStringLiteral("Completed on : ") + dateTimeText());
}

void ThreadFreeSpace::LogAborted()
{
    emit CreateWipeFreeSpaceLog(QString(), QStringLiteral("Process Aborted"),
                                QStringLiteral("Aborted on : ") + dateTimeText());
}
