#include "agent/QNorquilWipe.h"
#include "agent/AgentGlobals.h"
#include "engine/PatternBuffer.h"
#include "platform/SystemRoot.h"

#include <cerrno>
#include <sys/stat.h>

namespace agent {

namespace {

// One chunk of content, kept for the thread and refilled only when the content changes; the
// triplet starts afresh at the first byte of every chunk.
PatternBuffer &chunkBuffer()
{
    thread_local PatternBuffer buffer(QNorquilWipe::ChunkBytes);
    return buffer;
}

// A negative code arrives above 12 and reads, like every code that names no method, as Zeroes.
const std::vector<WipePass> &selectedPasses()
{
    return AgentFilePasses(uint32_t(SelectedAlgorithm.load()));
}

} // namespace

FileOverwrite::Parameters QNorquilWipe::overwriteParameters()
{
    return {selectedPasses, chunkBuffer, ChunkBytes, false, false, QStringLiteral("WipingFile ")};
}

QNorquilWipe::QNorquilWipe()
    : FileOverwrite(overwriteParameters())
{
}

QNorquilWipe::~QNorquilWipe() = default;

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
    // The reason alone, without the path: the agent's callers write it to its log.
    if (!visited && error.isEmpty())
        error = result.left.isEmpty() ? FolderWalk::summary(result) : result.left.first().reason;
    return result.wiped && error.isEmpty();
}

} // namespace agent
