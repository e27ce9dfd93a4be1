#pragma once

#include "disk/DiskRecords.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>

// Sectors of 512 bytes in one chunk of the drive wipe (4 MiB). Set once before the first wipe.
extern uint64_t ChunkSectors;

// Overwrites one whole drive through its raw device, chunk by chunk, with every pass of the
// current method on a chunk before the next chunk; where the medium is written through the page
// cache, pass by pass over the whole drive instead, with one sync per pass. The buffer of the next write is filled on a
// helper thread while the current one is written. The drive-wipe page starts one per drive and
// stops or pauses it through stopFlag and pauseFlag, which the thread reads between chunks.
class QThreadDriveWipe : public QThread
{
    Q_OBJECT

public:
    explicit QThreadDriveWipe(QObject *parent = nullptr);
    ~QThreadDriveWipe() override;

    // Keeps a copy of the drive's record (a later disk scan may free the list) and the row
    // index, then starts the thread at low priority, or wakes it when it already runs.
    void StartWipe(const DriveItem *item, int index);

    std::atomic<bool> stopFlag{false};
    std::atomic<bool> pauseFlag{false};

signals:
    void setProgressValue(int percent, QString text, int driveIndex);
    void CreateWipeDriveLog(QString driveLine, QString statusLine, QString dateLine);
    void ProcessCompleted(int driveIndex);

protected:
    void run() override;

private:
    void WipeDrive();
    void LogStarted(const DriveItem *item, uint32_t code);
    void LogCompleted(const DriveItem *item);
    // The reason, when there is one, follows the drive's line.
    void LogAborted(const DriveItem *item, const QString &reason = QString());
    // True when every sector got the same draw, which is then in *value.
    bool FillRandomBlock(unsigned char *buffer, size_t length, uint8_t *value);
    bool FillTriplet(unsigned char *buffer, size_t length, uint8_t a, uint8_t b, uint8_t c);

    DriveItem driveItem;
    QMutex mutex;
    QWaitCondition condition;
    int driveIndex = 0;
};
