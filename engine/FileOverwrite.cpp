#include "engine/FileOverwrite.h"
#include "engine/MediumWriter.h"
#include "engine/PassObserver.h"
#include "engine/PatternBuffer.h"
#include "engine/WipeFlags.h"
#include "engine/WipeRandom.h"
#include "platform/ToolRunner.h"

#include <QCoreApplication>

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

// Removes the entry's name; where the file system refuses unlink, rm is asked. False, with the
// reason, when the name is still there.
bool FileOverwrite::removeName(const FolderWalk::Entry &entry)
{
    if (::unlinkat(entry.folder, entry.name.constData(), 0) == 0 || !existsAt(entry.folder, entry.name))
        return true;
    const int unlinkError = errno;
    platform::runTool(QStringLiteral("/bin/rm"), {QStringLiteral("-f"), QString::fromUtf8(entry.hostPath)});
    if (!existsAt(entry.folder, entry.name))
        return true;
    // The reason without rm's words, which name the file: reasons end up in logs.
    setError(tr("Could not remove"), unlinkError);
    return false;
}

bool FileOverwrite::WipeEntry(const FolderWalk::Entry &entry)
{
    path = entry.path;
    error.clear();
    const int folder = entry.folder;
    const QByteArray &name = entry.name;

    // A link is removed as a link; what it points to is not the user's choice and stays. A special
    // file holds no data of its own: its name is removed.
    if (!S_ISREG(entry.status.st_mode)) {
        if (S_ISDIR(entry.status.st_mode)) {
            setError(tr("Could not open"), EISDIR);
            return false;
        }
        return removeName(entry);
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

    // A locked file would refuse the open for writing: clear its flag first, so that it is
    // overwritten like any other file and never removed unwiped.
    clearLockedFlag(folder, name, entry.path);

    const int fd = ::openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
        if (!removeName(entry))
            return false;
        error = tr("Not overwritten: the file has other hard links; this name was removed");
        return false;
    }
    // The engine counts as a running worker for as long as it writes, like the drive and
    // free-space threads: ProcessBusy is derived from them and never left set by this call.
    const BusyWorker busy;

    // One descriptor serves every pass: the file cannot be swapped for another between passes.
    MediumWriter writer(fd, false);
    bool written = true;
    uint8_t drawn = 0;
    for (size_t i = 0; i < passes.size() && written; ++i) {
        const WipePass &p = passes[i];
        // One draw serves a run of the same random pass (the two low-byte passes of codes 1, 2).
        if ((p.kind == PassKind::RandomLow || p.kind == PassKind::RandomHalf) && (i == 0 || passes[i - 1].kind != p.kind))
            drawn = p.kind == PassKind::RandomLow ? RandomLowByte() : RandomHalfByte();
        written = writePass(writer, buffer, p, drawn, int(i));
    }
    if (!written) {
        // A file that could not be overwritten stays where it is, so that the failure shows.
        setError(tr("Could not write"), writer.error() ? writer.error() : EIO);
        return false;
    }
    const bool stopped = StopRequested.load();

    if (::ftruncate(writer.descriptor(), 0) != 0)
        setError(tr("Could not truncate"), errno);
    writer.close();
    if (!removeName(entry))
        return false;
    if (stopped) {
        setError(tr("Stopped"), ECANCELED);
        return false;
    }
    return error.isEmpty();
}

// One pass over the file's current length in chunks, with the progress signals of the pass: a
// maximum of the length, one signal per full chunk, and for the last part a maximum of 100
// followed by the amounts 0 to 99. A stop request ends the pass before its next chunk.
bool FileOverwrite::writePass(MediumWriter &writer, PatternBuffer &buffer, const WipePass &pass, uint8_t drawn, int index)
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

    struct stat st;
    if (::fstat(writer.descriptor(), &st) != 0)
        return false;
    const uint64_t length = uint64_t(st.st_size);
    const uint64_t chunk = parameters.chunkBytes;
    const QString text = parameters.progressText + path;
    const wipehooks::PassObserver observer = wipehooks::passObserver();

    emit ProgressMaximumValue(qint64(length));
    uint64_t offset = 0;
    uint64_t remaining = length;
    while (remaining != 0 && !StopRequested.load(std::memory_order_relaxed)) {
        const bool last = remaining <= chunk;
        const size_t piece = size_t(last ? remaining : chunk);
        if (last) {
            emit ProgressMaximumValue(100);
            for (unsigned long i = 0; i < 100; ++i)
                emit SetProgressValue(text, i);
        } else {
            emit SetProgressValue(text, (unsigned long)chunk);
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
    return writer.endPass();
}
