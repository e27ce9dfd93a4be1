#include "engine/ThreadFreeSpace.h"
#include "engine/FreeSpaceDone.h"
#include "engine/MediumLock.h"
#include "engine/WipeFlags.h"
#include "disk/SectorIO.h"
#include "platform/Machine.h"
#include "platform/RawDevice.h"
#include "platform/ToolRunner.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>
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
    if (mountPoint == QLatin1String("/") || volumeRecord.isStartupVolume)
        return true;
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

// Writes the blocks [first, first + count) that the bitmap still shows free, each stretch of
// consecutive free blocks in one write, and never a byte outside the volume, over its header or
// alternate header, or past the end the medium had when the wipe began.
bool ThreadFreeSpace::writeRun(int fd, uint32_t first, uint32_t count, std::vector<unsigned char> &zeroes)
{
    std::vector<uint8_t> inUse;
    readBlockStates(first, count, inUse);
    const uint64_t block = allocationBlockSize();
    for (uint32_t i = 0; i < count; ++i)
        if (!inUse[i] && touchesVolumeHeaders(blockOffset(first + i), block))
            inUse[i] = 1;
    bool ok = true;
    for (uint32_t i = 0; i < count;) {
        if (inUse[i]) {
            ++i;
            continue;
        }
        uint32_t n = 1;
        while (i + n < count && !inUse[i + n])
            ++n;
        uint64_t offset = blockOffset(first + i);
        uint64_t length = n * block;
        if (offset >= volumeBegin() && offset < volumeEnd() && length > 0) {
            length = std::min(length, (volumeEnd() - offset) / block * block);
            // A medium that is shorter now than when it was opened would be grown by the write.
            uint64_t medium = 0;
            if (length > 0 && (!platform::deviceMediumBytes(fd, &medium) || medium < mediumAtStart
                               || offset + length > medium)) {
                std::fprintf(stderr, "The medium ends before the volume does; the wipe stops.\n");
                mediumCut = true;
                return false;
            }
            if (length > 0 && !WriteSectors(fd, offset / 512, zeroes.data(), int32_t(length)))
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
    std::vector<unsigned char> zeroes(size_t(perWrite) * block, 0);

    emit DeletedScanMaxProgress((unsigned long)total);

    const int fd = platform::openDevice(QByteArray(devicePath, int(strnlen(devicePath, sizeof devicePath))),
                                        O_WRONLY, true);
    if (fd < 0) {
        std::perror("open");
        return false;
    }
    mediumCut = false;
    if (!platform::deviceMediumBytes(fd, &mediumAtStart) || mediumAtStart < volumeEnd()) {
        std::fprintf(stderr, "The medium ends before the volume does; nothing is written.\n");
        ::close(fd);
        return false;
    }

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
        if (i % kProgressStep == 0)
            emit DeletedScanSectorRead(QStringLiteral("Wiping unused blocks  ") + QString::number(i)
                                           + QStringLiteral(" of  ") + QString::number(total),
                                       QString(), (unsigned long)i);
        if (i >= freeBlockCount) {
            FreeSpaceDone = true;
            break;
        }
        // Never past the next progress mark, the end of the run or the size of one write.
        const FreeRun &current = freeBlocks[run];
        uint64_t n = std::min<uint64_t>({total - i, kProgressStep - i % kProgressStep,
                                         uint64_t(current.count - usedOfRun), perWrite});
        if (!writeRun(fd, current.start + usedOfRun, uint32_t(n), zeroes))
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
    // The zeroes must be on the medium before completion is reported.
    if (::fdatasync(fd) != 0) {
        std::perror("fsync");
        ok = false;
    }
    ::close(fd);
    return ok;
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
