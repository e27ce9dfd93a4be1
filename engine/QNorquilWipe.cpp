#include "engine/QNorquilWipe.h"
#include "engine/FolderWalk.h"
#include "engine/MediumWriter.h"
#include "engine/PatternBuffer.h"
#include "engine/WipeFlags.h"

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

const std::vector<WipePass> &selectedPasses()
{
    return FilePasses(SelectedAlgorithm.load());
}

} // namespace

FileOverwrite::Parameters QNorquilWipe::overwriteParameters()
{
    return {selectedPasses, patternBuffer, PieceBytes, true, true, tr("Wiping ")};
}

QNorquilWipe::QNorquilWipe()
    : FileOverwrite(overwriteParameters())
{
}

QNorquilWipe::~QNorquilWipe() = default;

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
