#pragma once

#include "agent/FilePasses.h"
#include "engine/FolderWalk.h"

#include <QObject>
#include <QString>

#include <cstdint>

class MediumWriter;

namespace agent {

// The agent's file-overwrite engine: overwrites one file in place with every pass of the agent's
// method SelectedAlgorithm in chunks of 4 MiB, then truncates and removes it. Used by the
// scheduled traces wipe and by the Finder service wipe, one object per file:
//
//     agent::QNorquilWipe engine;
//     connect(&engine, &agent::QNorquilWipe::ProgressMaximumValue, ...);
//     connect(&engine, &agent::QNorquilWipe::SetProgressValue, ...);
//     const bool wiped = engine.WipeFile(path);   // a path of this Mac
//     if (!wiped) ... engine.errorString() ...
//
// The signals come synchronously from inside WipeFile; amounts are increments. Between the full
// chunks of a fixed-byte pass pending events run once, so a stop (StopRequested) can arrive: it
// ends the running pass at its next chunk and skips the rest; the file is removed all the same.
// A folder is not a file: WipeFile refuses it (WipingTask walks folders). A symbolic link is
// removed as a link. A locked file is unlocked and then overwritten. A file
// with other hard links is not overwritten (its data stays reachable through them): this name
// is removed and the result says so. Every pass reaches the medium before the next one.
class QNorquilWipe : public QObject
{
    Q_OBJECT

public:
    static constexpr uint64_t ChunkBytes = 4194304;

    QNorquilWipe();
    ~QNorquilWipe() override;

    // True when the file was overwritten with every pass and is gone (or was a link, now
    // removed). False, with errorString() saying why, when nothing was at the path, when it could
    // not be opened, written or removed, when it was not overwritten (hard links, not a regular
    // file), or when a stop cut its passes short.
    bool WipeFile(const QString &path);
    // The same for an entry that a FolderWalk hands over (never a folder).
    bool WipeEntry(const FolderWalk::Entry &entry);
    QString errorString() const { return error; }

    // The file being wiped.
    QString path;

signals:
    void SetProgressValue(const QString &text, unsigned long amount);
    void ProgressMaximumValue(long long maximum);

private:
    bool WriteFixedPass(MediumWriter &writer, uint8_t value, int pass);
    bool WriteXorBytePass(MediumWriter &writer, uint8_t value, int pass);
    bool WriteTripletPass(MediumWriter &writer, const uint8_t pattern[3], int pass);
    bool WritePatternPass(MediumWriter &writer, int index, int pass);
    bool WriteRandomPass(MediumWriter &writer, int unused, int pass);

    enum class Fill { Byte, Triplet, RandomPerChunk };
    bool writePass(MediumWriter &writer, Fill fill, const uint8_t pattern[3], bool letEventsThrough, int pass);
    void setError(const QString &what, int errnum);
    bool removeWithTool(int folder, const QByteArray &name, const QByteArray &hostPath);

    QString error;
};

} // namespace agent
