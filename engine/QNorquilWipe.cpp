#include "engine/QNorquilWipe.h"
#include "engine/FolderWalk.h"
#include "engine/MediumWriter.h"
#include "engine/PatternBuffer.h"
#include "engine/OverwriteMethods.h"
#include "engine/PassObserver.h"
#include "engine/WipeFlags.h"
#include "engine/WipeRandom.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t PieceBytes = 1048576;

// The pattern buffer of this thread: filled for one pass and kept for every later piece, pass and
// file that needs the same content. A triplet is kept from phase 0 with two bytes to spare, so
// that a piece at any offset starts at offset mod 3 inside it.
PatternBuffer &patternBuffer()
{
    thread_local PatternBuffer buffer(PieceBytes + MediumWriter::Alignment);
    return buffer;
}

} // namespace

QNorquilWipe::QNorquilWipe() = default;
QNorquilWipe::~QNorquilWipe() = default;

void QNorquilWipe::setError(const QString &what, int errnum)
{
    if (error.isEmpty())
        error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errnum));
}

bool QNorquilWipe::removeWithTool(int folder, const QByteArray &name, const QByteArray &hostPath)
{
    const platform::ToolResult result =
        platform::runTool(QStringLiteral("/bin/rm"), {QStringLiteral("-f"), QString::fromUtf8(hostPath)});
    if (!existsAt(folder, name))
        return true;
    const QString reason = QString::fromLocal8Bit(result.standardError).trimmed();
    if (error.isEmpty())
        error = tr("Could not remove") + QStringLiteral(": ") + (reason.isEmpty() ? tr("rm failed") : reason);
    return false;
}

bool QNorquilWipe::WipeFile(const QString &filePath)
{
    // Busy for the whole walk, the gaps between its files included.
    const BusyWorker busy;
    path = filePath;
    error.clear();
    // A folder is walked: each entry is wiped, and a folder goes only once it is empty. A file
    // or link at the path is handed to WipeEntry by the same walk.
    const FolderWalk::Result result = FolderWalk::walk(
        filePath, true,
        [this](const FolderWalk::Entry &entry, QString *reason) {
            const bool wiped = WipeEntry(entry);
            *reason = error;
            return wiped;
        },
        [] { return StopRequested.load(); });
    error = result.stopped && result.left.isEmpty() ? tr("Stopped") : FolderWalk::summary(result);
    return result.wiped;
}

bool QNorquilWipe::WipeEntry(const FolderWalk::Entry &entry)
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
        if (::unlinkat(folder, name.constData(), 0) != 0 && existsAt(folder, name)) {
            setError(tr("Could not remove"), errno);
            return false;
        }
        return true;
    }

    // A locked file would refuse the open for writing: clear its flag first, so that it is
    // overwritten like any other file and never removed unwiped.
    if (hasImmutableFlag(folder, name))
        platform::runTool(QStringLiteral("/usr/bin/chflags"), {QStringLiteral("nouchg"), entry.path});

    const int fd = ::openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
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
        if (::unlinkat(folder, name.constData(), 0) != 0 && existsAt(folder, name)) {
            setError(tr("Could not remove"), errno);
            return false;
        }
        error = tr("Not overwritten: the file has other hard links; this name was removed");
        return false;
    }
    // The file engine counts as a running worker for as long as it writes, like the drive and
    // free-space threads: ProcessBusy is derived from them and never left set by this call.
    const BusyWorker busy;

    // One descriptor serves every pass: the file cannot be swapped for another between passes.
    MediumWriter writer(fd, false);
    const std::vector<WipePass> &passes = FilePasses(SelectedAlgorithm.load());
    bool written = true;
    uint8_t drawn = 0;
    for (size_t i = 0; i < passes.size() && written; ++i) {
        const WipePass &p = passes[i];
        const int pass = int(i);
        switch (p.kind) {
        case PassKind::Fixed:
            written = WriteFixedPass(writer, p.a, pass);
            break;
        case PassKind::RandomLow:
        case PassKind::RandomHalf:
            // One draw serves a run of the same random pass (the two Rlow passes of codes 1, 2).
            if (i == 0 || passes[i - 1].kind != p.kind)
                drawn = p.kind == PassKind::RandomLow ? RandomLowByte() : RandomHalfByte();
            written = WriteFixedPass(writer, drawn, pass);
            break;
        case PassKind::ZeroPattern:
            written = WritePatternPass(writer, pass);
            break;
        case PassKind::RandomPieces:
            written = WriteRandomPass(writer, pass);
            break;
        case PassKind::Triplet:
            written = WriteTripletPass(writer, p.a, p.b, p.c, pass);
            break;
        case PassKind::RandomBlock:
            break;
        }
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
    if (::unlinkat(folder, name.constData(), 0) != 0 && existsAt(folder, name)) {
        if (!removeWithTool(folder, name, entry.hostPath))
            return false;
    }
    if (stopped) {
        setError(tr("Stopped"), ECANCELED);
        return false;
    }
    return error.isEmpty();
}

bool QNorquilWipe::WriteFixedPass(MediumWriter &writer, uint8_t byte, int pass)
{
    const uint8_t pattern[3] = {byte, byte, byte};
    return writePass(writer, Fill::Byte, pattern, true, pass);
}

bool QNorquilWipe::WritePatternPass(MediumWriter &writer, int pass)
{
    const uint8_t pattern[3] = {0, 0, 0};
    return writePass(writer, Fill::Byte, pattern, false, pass);
}

bool QNorquilWipe::WriteRandomPass(MediumWriter &writer, int pass)
{
    const uint8_t pattern[3] = {0, 0, 0};
    return writePass(writer, Fill::RandomPieces, pattern, false, pass);
}

bool QNorquilWipe::WriteTripletPass(MediumWriter &writer, uint8_t a, uint8_t b, uint8_t c, int pass)
{
    const uint8_t pattern[3] = {a, b, c};
    return writePass(writer, Fill::Triplet, pattern, true, pass);
}

// One pass over the file's current length in pieces of 1 MiB, with the progress signals of the
// pass: a maximum of the length, one signal per full piece, and for the last piece a maximum of
// 100 followed by amounts 0 to 99. A stop request ends the pass before its next piece.
bool QNorquilWipe::writePass(MediumWriter &writer, Fill fill, const uint8_t pattern[3], bool letEventsThrough, int pass)
{
    PatternBuffer &buffer = patternBuffer();
    if (!buffer.data())
        return true; // no buffer, no pass: as the engine always did
    struct stat st;
    if (::fstat(writer.descriptor(), &st) != 0)
        return false;
    const uint64_t length = uint64_t(st.st_size);
    const QString text = tr("Wiping ") + path;
    const wipehooks::PassObserver observer = wipehooks::passObserver();

    emit ProgressMaximumValue(qint64(length));
    uint64_t offset = 0;
    uint64_t remaining = length;
    while (remaining != 0 && !StopRequested.load(std::memory_order_relaxed)) {
        const bool last = remaining <= PieceBytes;
        const size_t piece = size_t(last ? remaining : PieceBytes);
        if (last) {
            emit ProgressMaximumValue(100);
            for (unsigned long i = 0; i < 100; ++i)
                emit SetProgressValue(text, i);
        } else {
            emit SetProgressValue(text, PieceBytes);
            if (letEventsThrough && QCoreApplication::instance())
                QCoreApplication::processEvents();
        }
        const unsigned char *data;
        if (fill == Fill::Triplet) {
            const size_t phase = size_t(offset % 3);
            data = buffer.prepare(1, pattern, phase + piece) + phase;
        } else if (fill == Fill::RandomPieces) {
            const uint8_t value = RandomHalfByte();
            const uint8_t random[3] = {value, value, value};
            data = buffer.prepare(0, random, piece);
        } else {
            data = buffer.prepare(0, pattern, piece);
        }
        if (!writer.write(offset, data, piece))
            return false;
        if (observer)
            observer(pass, offset, data, piece);
        remaining -= piece;
        offset += piece;
    }
    return writer.endPass();
}
