#pragma once

#include "engine/ExtentMap.h"
#include "engine/FolderWalk.h"
#include "engine/OverwriteMethods.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class MediumWriter;
class PatternBuffer;

// The one file-overwrite core of both programs: the main program's engine and the agent's derive
// from it and differ only by its parameters (their pass table, chunk size, where a triplet starts
// and the progress text). For one entry of a FolderWalk it opens the file without following a
// link, checks that it is the entry that was walked, refuses a file with other hard links, maps
// its data (ExtentMap), writes every pass through one descriptor (each pass reaching the medium
// before the next) over the ranges that hold data (a hole holds nothing, and writing it would
// only take space), goes over bytes added meanwhile with every pass again (a few times at most,
// then the file is kept), truncates it and removes its name from the folder the walk holds, only
// while that name still names the file written: checked right before the removal, since no call
// removes a name by what it names. A locked file is unlocked only once a descriptor opened for
// reading showed it to be the walked entry, a plain file and its only name; a file that is kept
// after it was unlocked gets its lock back through that descriptor. A file that could not be
// opened, mapped or written, that became shorter while the passes ran (the blocks it gave up are
// out of reach of every later write), or whose data came to lie in other blocks (its map differs
// after a pass or before the removal: emptied and written again, a hole punched, saved in place,
// copied on write) is kept. A stop request ends the pass under way before its next chunk and
// skips the passes left; the file is then truncated and removed like a finished one, and
// reported as stopped before every pass was written and removed, not as wiped.
class FileOverwrite : public QObject
{
    Q_OBJECT

public:
    struct Parameters
    {
        // The passes of the method selected now.
        const std::vector<WipePass> &(*passes)();
        // The thread's pattern buffer, of chunkBytes (and two bytes more for a triplet kept in
        // phase with the file).
        PatternBuffer &(*buffer)();
        uint64_t chunkBytes;
        // A triplet runs on from the file's first byte, or starts afresh at each chunk.
        bool tripletInFilePhase;
        // Whether pending events run between the chunks of a triplet pass (they always do
        // between those of a fixed-byte or one-draw random pass, never in the others).
        bool eventsInTripletPasses;
        // The text of the progress signals, followed by the path.
        QString progressText;
    };

    explicit FileOverwrite(const Parameters &parameters);
    ~FileOverwrite() override;

    // Wipes one entry handed over by a FolderWalk (never a folder): a file is overwritten and
    // removed, a link or special file removed as a name. True only when that was done; false,
    // with errorString() saying why, when the file could not be opened, written or removed, had
    // other hard links (its name is removed, its data not touched; a locked one is kept as it
    // is), kept growing, became shorter or had its data moved to other blocks (kept), its name
    // came to name something else meanwhile (the name is kept), the method has no passes or no
    // buffer could be had (nothing touched), or a stop cut the passes short (emptied and removed).
    bool WipeEntry(const FolderWalk::Entry &entry);
    QString errorString() const { return error; }

    // The file being wiped.
    QString path;

signals:
    void ProgressMaximumValue(qint64 maximum);
    void SetProgressValue(const QString &text, unsigned long amount);

protected:
    void setError(const QString &what, int errnum);

    QString error;

private:
    // How many times bytes added during the passes are gone over before the file is kept.
    static constexpr int GrowthRounds = 3;
    static constexpr uint64_t EachPassLength = UINT64_MAX;

    int openForWriting(const FolderWalk::Entry &entry, int *unlocked, bool *otherLinks);
    bool measure(int fd, uint64_t *length);
    bool mapsHold(int fd);
    bool writePasses(MediumWriter &writer, PatternBuffer &buffer, uint64_t from, uint64_t to, uint64_t *covered);
    bool writePass(MediumWriter &writer, PatternBuffer &buffer, const WipePass &pass, uint8_t drawn, int index,
                   uint64_t from, uint64_t to);
    bool removeName(const FolderWalk::Entry &entry, dev_t device, ino_t inode);

    const Parameters parameters;
    // The longest the file being wiped was seen to be, and whether it was found shorter since.
    uint64_t longest = 0;
    bool shortened = false;
    // The maps of the file being wiped: the one taken before the passes, and one more for each
    // time bytes added meanwhile were gone over; each must hold after every pass. Whether one
    // no longer held, and the errno of a map that could not be taken.
    std::vector<ExtentMap> maps;
    bool moved = false;
    int unmapped = 0;
};
