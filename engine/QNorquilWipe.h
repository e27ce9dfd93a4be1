#pragma once

#include "engine/FileOverwrite.h"

#include <QString>

// Overwrites one file with the passes of the current method (SelectedAlgorithm), then truncates
// and removes it, in pieces of 1 MiB with a triplet kept in phase with the file. Runs on the
// user-interface thread and lets events through between the pieces of its fixed-byte and triplet
// passes, so that a stop request (StopRequested) can arrive.
class QNorquilWipe : public FileOverwrite
{
    Q_OBJECT

public:
    QNorquilWipe();
    ~QNorquilWipe() override;

    // What this engine gives the shared overwrite core.
    static FileOverwrite::Parameters overwriteParameters();

    // Wipes and removes what is at path (a path of this Mac): a file is overwritten and removed,
    // a link removed as a link, a folder walked (FolderWalk) with every entry wiped and each folder
    // removed once empty. True only when everything was overwritten and nothing is left; false
    // when nothing exists at the path, something could not be opened, written or removed, a file
    // had other hard links (its name is removed, its data not touched), or a stop cut the work
    // short. The reason is in errorString().
    bool WipeFile(const QString &path);
};
