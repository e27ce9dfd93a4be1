#pragma once

#include "engine/FileOverwrite.h"

#include <QString>

#include <cstdint>

namespace agent {

// The agent's file-overwrite engine: overwrites one file in place with every pass of the agent's
// own table for its method SelectedAlgorithm in chunks of 4 MiB (a triplet restarts at every
// chunk), then truncates and removes it. Used by the scheduled traces wipe and by the Finder
// service wipe, one object per file:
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
// A folder is not a file: WipeFile refuses it (WipingTask walks folders). Links, locked files,
// hard links and the passes reaching the medium are handled by the shared core (FileOverwrite).
class QNorquilWipe : public FileOverwrite
{
    Q_OBJECT

public:
    static constexpr uint64_t ChunkBytes = 4194304;

    QNorquilWipe();
    ~QNorquilWipe() override;

    // What the agent's engine gives the shared overwrite core.
    static FileOverwrite::Parameters overwriteParameters();

    // True when the file was overwritten with every pass and is gone (or was a link, now
    // removed). False, with errorString() saying why, when nothing was at the path, when it could
    // not be opened, written or removed, when it was not overwritten (hard links, not a regular
    // file), or when a stop cut its passes short.
    bool WipeFile(const QString &path);
};

} // namespace agent
