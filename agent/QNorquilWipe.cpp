#include "agent/QNorquilWipe.h"
#include "agent/AgentGlobals.h"
#include "engine/MediumWriter.h"
#include "engine/PatternBuffer.h"
#include "engine/PassObserver.h"
#include "engine/WipeRandom.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace agent {

namespace {

// One chunk of content, kept for the thread and refilled only when the content changes; the
// triplet starts afresh at the first byte of every chunk.
PatternBuffer &chunkBuffer()
{
    thread_local PatternBuffer buffer(QNorquilWipe::ChunkBytes);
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
    path = filePath;
    error.clear();
    struct stat st;
    if (::lstat(platform::hostPath(filePath).toUtf8().constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        setError(tr("Not a file"), EISDIR);
        return false;
    }
    // The file is reached through the shared walk, which opens nothing through a link.
    bool visited = false;
    const FolderWalk::Result result = FolderWalk::walk(filePath, false, [this, &visited](const FolderWalk::Entry &entry, QString *reason) {
        visited = true;
        const bool wiped = WipeEntry(entry);
        *reason = error;
        return wiped;
    });
    path = filePath;
    if (!visited && error.isEmpty())
        error = FolderWalk::summary(result);
    return result.wiped && error.isEmpty();
}

bool QNorquilWipe::WipeEntry(const FolderWalk::Entry &entry)
{
    path = entry.path;
    error.clear();
    const int folder = entry.folder;
    const QByteArray &name = entry.name;

    // A link is removed as a link; nothing is written through it. A special file holds no data.
    if (!S_ISREG(entry.status.st_mode)) {
        if (S_ISDIR(entry.status.st_mode)) {
            setError(tr("Not a file"), EISDIR);
            return false;
        }
        if (::unlinkat(folder, name.constData(), 0) != 0 && existsAt(folder, name)) {
            setError(tr("Could not remove"), errno);
            return false;
        }
        return true;
    }
    // A locked file would refuse the open: its flag is cleared first, so that it is overwritten
    // and never removed unwiped.
    if (hasImmutableFlag(folder, name))
        platform::runTool(QStringLiteral("/usr/bin/chflags"), {QStringLiteral("nouchg"), entry.path});

    const int fd = ::openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Not removed: a file that could not be overwritten stays, so that the failure shows.
        setError(tr("Could not open"), errno);
        return false;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != entry.status.st_dev
        || opened.st_ino != entry.status.st_ino) {
        ::close(fd);
        setError(tr("Could not open"), EAGAIN);
        return false;
    }
    // Its data is still reachable through its other names: not overwritten, only this name goes.
    if (opened.st_nlink > 1) {
        ::close(fd);
        if (::unlinkat(folder, name.constData(), 0) != 0 && existsAt(folder, name))
            removeWithTool(folder, name, entry.hostPath);
        error = tr("Not wiped: the file has other hard links");
        return false;
    }

    // One descriptor serves every pass, so the file cannot be swapped for another between them.
    MediumWriter writer(fd, false);
    const std::vector<FilePass> &passes = AgentFilePasses(SelectedAlgorithm.load());
    bool written = true;
    for (size_t i = 0; i < passes.size() && written; ++i) {
        const FilePass &p = passes[i];
        const int pass = int(i);
        switch (p.kind) {
        case FilePassKind::Fixed:
            written = WriteFixedPass(writer, p.a, pass);
            break;
        case FilePassKind::XorByte:
            written = WriteXorBytePass(writer, p.a, pass);
            break;
        case FilePassKind::Triplet: {
            const uint8_t pattern[3] = {p.a, p.b, p.c};
            written = WriteTripletPass(writer, pattern, pass);
            break;
        }
        case FilePassKind::Pattern:
            written = WritePatternPass(writer, p.a, pass);
            break;
        case FilePassKind::RandomPerChunk:
            written = WriteRandomPass(writer, 0, pass);
            break;
        case FilePassKind::RandomHalf:
            written = WriteFixedPass(writer, RandomHalfByte(), pass);
            break;
        case FilePassKind::RandomLow:
            written = WriteFixedPass(writer, RandomLowByte(), pass);
            break;
        }
    }
    if (!written) {
        setError(tr("Could not write"), writer.error() ? writer.error() : EIO);
        return false;
    }
    const bool stopped = StopRequested.load();

    if (::ftruncate(writer.descriptor(), 0) != 0)
        setError(tr("Could not truncate"), errno);
    writer.close();
    if (::unlinkat(folder, name.constData(), 0) != 0 && existsAt(folder, name)
        && !removeWithTool(folder, name, entry.hostPath))
        return false;
    if (stopped) {
        setError(tr("Stopped"), ECANCELED);
        return false;
    }
    return error.isEmpty();
}

bool QNorquilWipe::WriteFixedPass(MediumWriter &writer, uint8_t value, int pass)
{
    const uint8_t pattern[3] = {value, value, value};
    return writePass(writer, Fill::Byte, pattern, true, pass);
}

bool QNorquilWipe::WriteXorBytePass(MediumWriter &writer, uint8_t value, int pass)
{
    // The value combined with a zeroed buffer by exclusive-or: the value itself throughout.
    const uint8_t x = uint8_t(value ^ 0);
    const uint8_t pattern[3] = {x, x, x};
    return writePass(writer, Fill::Byte, pattern, false, pass);
}

bool QNorquilWipe::WriteTripletPass(MediumWriter &writer, const uint8_t pattern[3], int pass)
{
    return writePass(writer, Fill::Triplet, pattern, false, pass);
}

bool QNorquilWipe::WritePatternPass(MediumWriter &writer, int, int pass)
{
    // Every pattern index writes zero bytes.
    const uint8_t pattern[3] = {0, 0, 0};
    return writePass(writer, Fill::Byte, pattern, false, pass);
}

bool QNorquilWipe::WriteRandomPass(MediumWriter &writer, int, int pass)
{
    const uint8_t pattern[3] = {0, 0, 0};
    return writePass(writer, Fill::RandomPerChunk, pattern, false, pass);
}

// One pass over the file's current length in chunks of 4 MiB: a maximum of the length, one
// signal per full chunk, and for the last part (4 MiB or less) a maximum of 100 followed by the
// amounts 0 to 99. A stop request ends the pass before its next chunk.
bool QNorquilWipe::writePass(MediumWriter &writer, Fill fill, const uint8_t pattern[3], bool letEventsThrough, int pass)
{
    PatternBuffer &buffer = chunkBuffer();
    if (!buffer.data())
        return false;
    struct stat st;
    if (::fstat(writer.descriptor(), &st) != 0)
        return false;
    const uint64_t length = uint64_t(st.st_size);
    const QString text = QStringLiteral("WipingFile ") + path;
    const wipehooks::PassObserver observer = wipehooks::passObserver();

    emit ProgressMaximumValue((long long)length);
    uint64_t offset = 0;
    uint64_t remaining = length;
    while (remaining != 0 && !StopRequested.load(std::memory_order_relaxed)) {
        const bool last = remaining <= ChunkBytes;
        const size_t piece = size_t(last ? remaining : ChunkBytes);
        if (last) {
            emit ProgressMaximumValue(100);
            for (unsigned long i = 0; i < 100; ++i)
                emit SetProgressValue(text, i);
        } else {
            emit SetProgressValue(text, (unsigned long)ChunkBytes);
            if (letEventsThrough && QCoreApplication::instance())
                QCoreApplication::processEvents();
        }
        const unsigned char *data;
        if (fill == Fill::Triplet) {
            data = buffer.prepare(1, pattern, piece);
        } else if (fill == Fill::RandomPerChunk) {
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

} // namespace agent
