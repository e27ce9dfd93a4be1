#include "engine/FileOverwrite.h"
#include "engine/ExtentMap.h"
#include "engine/MediumWriter.h"
#include "engine/PassObserver.h"
#include "engine/PatternBuffer.h"
#include "engine/WipeFlags.h"
#include "engine/WipeRandom.h"
#include "platform/FileFlags.h"

#include <QCoreApplication>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileOverwrite::FileOverwrite(const Parameters &parameters)
    : parameters(parameters)
{
}

FileOverwrite::~FileOverwrite() = default;

void FileOverwrite::setError(const QString &what, int errnum)
{
    if (error.isEmpty())
        error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errnum));
}

// Removes the entry's name from the folder that the walk holds open, and only while it still names
// what was wiped (the same device and inode, links not followed): a name that now names another
// file or a folder, put there while the wipe ran, is kept. Nothing else is tried where the file
// system refuses: a path resolved again by name could lead anywhere. False, with the reason, when
// the name stays.
bool FileOverwrite::removeName(const FolderWalk::Entry &entry, dev_t device, ino_t inode)
{
    switch (removeIfStill(entry.folder, entry.name, device, inode, 0)) {
    case NameRemoval::Removed:
    case NameRemoval::Gone: // gone already: nothing bears the name
        return true;
    case NameRemoval::Replaced:
        error = tr("Not wiped: replaced during the wipe");
        return false;
    case NameRemoval::Failed:
        break;
    }
    const int err = errno;
    if (err == ENOENT)
        return true; // gone between the check and the removal
    setError(tr("Could not remove"), err);
    return false;
}

// Opens the entry for writing without following a link. A locked file refuses that: it is opened
// for reading, and only once that descriptor shows the entry that was listed, a plain file with
// no other name, is its flag cleared through it and the open for writing tried again. A locked
// file with other hard links keeps its lock: its data is reachable through a name the user may
// not have chosen (otherLinks tells). The descriptor whose flag was cleared is handed back in
// unlocked (-1 when nothing was unlocked), so that the lock can be put back on what is kept.
int FileOverwrite::openForWriting(const FolderWalk::Entry &entry, int *unlocked, bool *otherLinks)
{
    *unlocked = -1;
    *otherLinks = false;
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::openat(entry.folder, entry.name.constData(), O_RDWR | flags);
    if (fd >= 0 || errno != EPERM)
        return fd;
    const int locked = ::openat(entry.folder, entry.name.constData(), O_RDONLY | flags);
    if (locked < 0) {
        errno = EPERM;
        return -1;
    }
    struct stat st;
    const bool same = ::fstat(locked, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == entry.status.st_dev
        && st.st_ino == entry.status.st_ino;
    *otherLinks = same && st.st_nlink > 1;
    bool wasLocked = false;
    const bool cleared = same && !*otherLinks && clearLockedFlag(locked, &wasLocked);
    const int clearError = errno;
    if (!cleared) {
        ::close(locked);
        errno = same ? clearError : EAGAIN;
        return -1;
    }
    if (wasLocked)
        *unlocked = locked;
    else
        ::close(locked);
    return ::openat(entry.folder, entry.name.constData(), O_RDWR | flags);
}

namespace {

// A file unlocked to be wiped gets its lock back, through the descriptor that was checked before
// the flag was cleared, when it still has a name once the wipe is over (kept, renamed away, or
// given another name meanwhile). A file whose last name went has nothing left to lock.
class Relock
{
public:
    Relock(int fd, QString *error)
        : fd(fd)
        , error(error)
    {
    }
    ~Relock()
    {
        if (fd < 0)
            return;
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0 && !platform::setLockedFlag(fd, true) && !error->isEmpty())
            *error += FileOverwrite::tr("; its lock could not be put back");
        ::close(fd);
    }
    Relock(const Relock &) = delete;
    Relock &operator=(const Relock &) = delete;

private:
    const int fd;
    QString *const error;
};

} // namespace

// The file's length now. False when it cannot be learnt, or when it is below the longest the
// file was seen to be: another process truncated it, and the blocks it gave up are out of reach
// of every write that follows (a write past the new end only makes new blocks).
bool FileOverwrite::measure(int fd, uint64_t *length)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    const uint64_t now = uint64_t(st.st_size);
    if (now < longest) {
        shortened = true;
        return false;
    }
    longest = now;
    if (length)
        *length = now;
    return true;
}

// Maps the file again and holds it against every map taken of it: a map that no longer holds (its
// bytes lie in other blocks or in none, or the file is shorter) ends the wipe, the file kept.
bool FileOverwrite::mapsHold(int fd)
{
    for (const ExtentMap &map : maps) {
        switch (map.compare(fd)) {
        case ExtentMap::Change::None:
        case ExtentMap::Change::Grown: // what was added is gone over after the passes
            break;
        case ExtentMap::Change::Shorter:
            shortened = true;
            return false;
        case ExtentMap::Change::Moved:
            moved = true;
            return false;
        case ExtentMap::Change::Unreadable:
            unmapped = errno ? errno : EIO;
            return false;
        }
    }
    return true;
}

// Every pass of the method over the bytes from `from` to `to`, in order; a `to` of EachPassLength
// is the length the file has when each pass starts. covered is lowered to the shortest end that a
// pass reached. Once each pass has reached the medium the file's maps must still hold. False when
// a pass could not be written or a map no longer holds.
bool FileOverwrite::writePasses(MediumWriter &writer, PatternBuffer &buffer, uint64_t from, uint64_t to, uint64_t *covered)
{
    const std::vector<WipePass> &passes = parameters.passes();
    uint8_t drawn = 0;
    for (size_t i = 0; i < passes.size(); ++i) {
        const WipePass &p = passes[i];
        // One draw serves a run of the same random pass (the two low-byte passes of codes 1, 2).
        if ((p.kind == PassKind::RandomLow || p.kind == PassKind::RandomHalf) && (i == 0 || passes[i - 1].kind != p.kind))
            drawn = p.kind == PassKind::RandomLow ? RandomLowByte() : RandomHalfByte();
        uint64_t end = to;
        if (to == EachPassLength && !measure(writer.descriptor(), &end))
            return false;
        if (!writePass(writer, buffer, p, drawn, int(i), from, end) || !mapsHold(writer.descriptor()))
            return false;
        *covered = std::min(*covered, end);
    }
    return true;
}

bool FileOverwrite::WipeEntry(const FolderWalk::Entry &entry)
{
    path = entry.path;
    error.clear();

    // A link is removed as a link; what it points to is not the user's choice and stays. A special
    // file holds no data of its own: its name is removed.
    if (!S_ISREG(entry.status.st_mode)) {
        if (S_ISDIR(entry.status.st_mode)) {
            setError(tr("Could not open"), EISDIR);
            return false;
        }
        return removeName(entry, entry.status.st_dev, entry.status.st_ino);
    }

    // Nothing is touched unless every pass can be written: a method without passes, or no
    // memory for the buffer, would otherwise remove the file with its data still on the medium.
    const std::vector<WipePass> &passes = parameters.passes();
    if (passes.empty()) {
        error = tr("Not overwritten: the method has no passes");
        return false;
    }
    PatternBuffer &buffer = parameters.buffer();
    if (!buffer.data()) {
        setError(tr("Could not write"), ENOMEM);
        return false;
    }

    int unlocked = -1;
    bool otherLinks = false;
    const int fd = openForWriting(entry, &unlocked, &otherLinks);
    // Whatever happens from here on, a file that was unlocked and is kept is locked again.
    const Relock relock(unlocked, &error);
    if (otherLinks) {
        // Its name cannot go without unlocking the other names too: the file stays as it is.
        error = tr("Not overwritten: the file is locked and has other hard links; it was kept, locked");
        return false;
    }
    if (fd < 0) {
        // Not removed: a file that could not be overwritten stays, so that the failure shows.
        setError(tr("Could not open"), errno);
        return false;
    }
    // The one check of the file, on the descriptor that every pass uses.
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != entry.status.st_dev
        || opened.st_ino != entry.status.st_ino) {
        ::close(fd);
        setError(tr("Could not open"), EAGAIN);
        return false;
    }
    // A file with other hard links keeps its data reachable through names the user may not have
    // chosen (even outside the folder): it is not overwritten, only this name is removed.
    if (opened.st_nlink > 1) {
        ::close(fd);
        if (!removeName(entry, opened.st_dev, opened.st_ino))
            return false;
        error = tr("Not overwritten: the file has other hard links; this name was removed");
        return false;
    }
    // The engine counts as a running worker for as long as it writes, like the drive and
    // free-space threads: ProcessBusy is derived from them and never left set by this call.
    const BusyWorker busy;
    longest = uint64_t(opened.st_size);
    shortened = false;
    moved = false;
    unmapped = 0;
    maps.clear();
    // Where the file's data lies before anything is written: the passes write the ranges that
    // hold it, and every later map is held against this one.
    maps.push_back(ExtentMap::take(fd));
    if (!maps.back().valid()) {
        ::close(fd);
        setError(tr("Not overwritten: the file's data could not be mapped"), maps.back().error());
        return false;
    }

    // One descriptor serves every pass: the file cannot be swapped for another between passes.
    MediumWriter writer(fd, false);
    // Each pass covers the length the file has when the pass starts; what every pass covered is
    // the shortest of them.
    uint64_t covered = EachPassLength;
    bool written = writePasses(writer, buffer, 0, EachPassLength, &covered);
    // Bytes added while the passes ran (a writer still appending) are gone over with every pass
    // in turn, a few times at most: a file that keeps growing is kept and reported, never
    // removed with bytes that no pass wrote.
    bool grown = false;
    for (int round = 0; written && !StopRequested.load(); ++round) {
        uint64_t length = 0;
        written = measure(writer.descriptor(), &length);
        grown = written && length > covered;
        if (!grown || round == GrowthRounds)
            break;
        const uint64_t from = covered;
        covered = length;
        // The bytes added are mapped as well, and held like the first ones from now on.
        maps.push_back(ExtentMap::take(writer.descriptor()));
        if (!maps.back().valid()) {
            unmapped = maps.back().error();
            written = false;
            break;
        }
        written = writePasses(writer, buffer, from, length, &covered);
    }
    // Right before the file is emptied: its data still lies where the passes wrote it.
    const bool stopped = StopRequested.load();
    if (written && !stopped && !grown)
        written = mapsHold(writer.descriptor());
    if (shortened) {
        // What it gave up may still hold its bytes, out of reach of any pass: never reported as
        // wiped, and kept like any file that could not be overwritten, so that the failure shows.
        error = tr("Not wiped: the file was made shorter while it was overwritten, and the bytes it gave up could "
                   "not be overwritten; it was kept");
        return false;
    }
    if (moved) {
        // Emptied and written again, a hole punched, saved in place, copied on write: the blocks
        // that held its data are no longer the file's, and what they hold was not overwritten.
        error = tr("Not wiped: the blocks that held the file's data changed while it was overwritten (emptied and "
                   "written again, a hole punched, saved in place or moved), and what they held could not be "
                   "overwritten; it was kept");
        return false;
    }
    if (unmapped) {
        setError(tr("Not wiped: the file's data could not be mapped again; it was kept"), unmapped);
        return false;
    }
    if (!written) {
        // A file that could not be overwritten stays where it is, so that the failure shows.
        setError(tr("Could not write"), writer.error() ? writer.error() : EIO);
        return false;
    }
    // A stop ends the passes early; the file is then emptied and removed all the same, as a stop
    // of the whole wipe asks, and reported as stopped.
    if (grown && !stopped) {
        error = tr("Not wiped: the file kept growing while it was overwritten");
        return false;
    }

    if (::ftruncate(writer.descriptor(), 0) != 0)
        setError(tr("Could not truncate"), errno);
    writer.close();
    if (!removeName(entry, opened.st_dev, opened.st_ino))
        return false;
    if (stopped) {
        const QString what = tr("Stopped before every pass was written; the file was removed");
        error = error.isEmpty() ? what : what + QStringLiteral(" (") + error + QLatin1Char(')');
        return false;
    }
    return error.isEmpty();
}

// One pass over the ranges of [from, to) that hold the file's data, in chunks, with the progress
// signals of the pass: a maximum of the bytes it writes, one signal per chunk, and for the last
// chunk a maximum of 100 followed by the amounts 0 to 99. A stop request ends the pass before its
// next chunk.
bool FileOverwrite::writePass(MediumWriter &writer, PatternBuffer &buffer, const WipePass &pass, uint8_t drawn, int index,
                              uint64_t from, uint64_t to)
{
    uint8_t pattern[3] = {pass.a, pass.a, pass.a};
    bool letEventsThrough = false;
    switch (pass.kind) {
    case PassKind::Fixed:
        letEventsThrough = true;
        break;
    case PassKind::RandomLow:
    case PassKind::RandomHalf:
        pattern[0] = pattern[1] = pattern[2] = drawn;
        letEventsThrough = true;
        break;
    case PassKind::Triplet:
        pattern[1] = pass.b;
        pattern[2] = pass.c;
        letEventsThrough = parameters.eventsInTripletPasses;
        break;
    case PassKind::ZeroPattern:
        pattern[0] = pattern[1] = pattern[2] = 0;
        break;
    case PassKind::XorByte:
    case PassKind::RandomPieces:
        break;
    case PassKind::RandomBlock:
        return false; // a drive pass, which no file table holds: nothing is written
    }

    const int fd = writer.descriptor();
    uint64_t length = 0;
    for (uint64_t at = from, start = 0, end = 0; ExtentMap::nextRange(fd, at, to, &start, &end); at = end)
        length += end - start;
    const uint64_t chunk = parameters.chunkBytes;
    const QString text = parameters.progressText + path;
    const wipehooks::PassObserver observer = wipehooks::passObserver();

    emit ProgressMaximumValue(qint64(length));
    uint64_t offset = from;
    uint64_t rangeEnd = from;
    uint64_t remaining = length;
    while (remaining != 0 && !StopRequested.load(std::memory_order_relaxed)) {
        // The next range that holds data once this one is done: the holes between are skipped.
        if (offset == rangeEnd && !ExtentMap::nextRange(fd, offset, to, &offset, &rangeEnd))
            break; // fewer ranges than counted: the maps after the pass tell what happened
        // Right before each write: a write past an end that another process moved down would only
        // make the file long again over new blocks, and hide that it was shortened.
        if (!measure(fd, nullptr))
            return false;
        const size_t piece = size_t(std::min({chunk, rangeEnd - offset, remaining}));
        const bool last = piece == remaining;
        if (last) {
            emit ProgressMaximumValue(100);
            for (unsigned long i = 0; i < 100; ++i)
                emit SetProgressValue(text, i);
        } else {
            emit SetProgressValue(text, (unsigned long)piece);
            if (letEventsThrough && QCoreApplication::instance())
                QCoreApplication::processEvents();
        }
        const unsigned char *data;
        if (pass.kind == PassKind::Triplet) {
            const size_t phase = parameters.tripletInFilePhase ? size_t(offset % 3) : 0;
            data = buffer.prepare(1, pattern, phase + piece) + phase;
        } else if (pass.kind == PassKind::RandomPieces) {
            const uint8_t value = RandomHalfByte();
            const uint8_t random[3] = {value, value, value};
            data = buffer.prepare(0, random, piece);
        } else {
            data = buffer.prepare(0, pattern, piece);
        }
        if (!writer.write(offset, data, piece))
            return false;
        if (observer)
            observer(index, offset, data, piece);
        remaining -= piece;
        offset += piece;
    }
    return writer.endPass() && measure(fd, nullptr);
}
