#pragma once

#include "disk/DiskRecords.h"
#include "engine/HfsFreeBlockReader.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <memory>

class MediumLock;
class MediumWriter;

// Overwrites the free allocation blocks of one HFS or HFS+ volume with zero bytes through the
// raw device, leaving the volume's files untouched. The wiping page starts it with the volume's
// record; the thread reads the volume's structures, writes every free block and reports its
// progress, its report lines and its end.
class ThreadFreeSpace : public QThread, public HfsFreeBlockReader
{
    Q_OBJECT

public:
    explicit ThreadFreeSpace(QObject *parent = nullptr);
    ~ThreadFreeSpace() override;

    // Starts a wipe of the volume (sectorCount is kept and never read). On a running thread it
    // stops the running wipe instead of starting another.
    void StartWipe(uint32_t sectorCount, DriveItem *item);

    // Whether the volume lists (the wiping page's and the scheduler's) offer the record's volume
    // for a free-space wipe: a partition (not a free area, not the swap volume "SWP") holding an
    // HFS or HFS+ volume whose BSD name is known, since it must be unmounted first. The wipe can
    // wipe nothing else.
    static bool IsOffered(const DriveItem &item);

    // After a run that did not complete: true when it ended before it wrote anything (another
    // wipe held the disk, the volume could not be unmounted or read, the medium was too short).
    bool nothingWritten() const { return !writeBegun; }

signals:
    void DeletedScanMaxProgress(unsigned long maximum);
    void DeletedScanSectorRead(const QString &text, const QString &unused, unsigned long blocks);
    void processCompleted();
    void processStopped();
    void CreateWipeFreeSpaceLog(const QString &first, const QString &second, const QString &third);

protected:
    void run() override;

    // Writes the free list; false when the device could not be opened, written or synced.
    bool WipeFreeBlocks();
    void LogVolume();
    void LogStarted();
    void LogCompleted();
    void LogAborted();

    QMutex mutex;
    QWaitCondition condition;

private:
    // False when the volume cannot be unmounted for the wipe, with the reason in *why.
    bool unmountForWipe(bool *unmounted, QString *why);
    void mountAfterWipe();
    void logVolumeOf(const DriveItem &item);
    bool writeRun(MediumWriter &writer, MediumWriter &cached, uint32_t first, uint32_t count, const unsigned char *zeroes);
    const uint8_t *blockStates(uint32_t first, uint32_t count);

    DriveItem volumeRecord;     // the wipe's own copy of the chosen record
    uint32_t requestedSectors = 0;
    uint64_t mediumAtStart = 0; // bytes of the medium when the wipe opened it
    bool mediumCut = false;     // the medium shrank during the wipe
    std::vector<uint8_t> states;  // bitmap states of blocks [statesFirst, + states.size())
    uint32_t statesFirst = 0;
    std::vector<uint8_t> runStates; // the states of the run being written
    std::atomic<bool> writeBegun{false};  // the run began to write the free blocks
    bool volumeStaysMounted = false;      // the startup volume: mounted while it is wiped
    std::unique_ptr<MediumLock> lock;     // the disk's, held by the running wipe
};
