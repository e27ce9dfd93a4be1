/*
 * Fills a reusable buffer with a repeated byte or three-byte pattern, and holds the checks made on
 * a file's flag and name around its wipe. prepare() skips the refill while kind, pattern and
 * length still match, so anything written through data() in between would go unnoticed.
 */
#include "engine/PatternBuffer.h"
#include "platform/FileFlags.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PatternBuffer::PatternBuffer(size_t capacity)
    : m_buffer(capacity)
{
}

PatternBuffer::~PatternBuffer() = default;

const unsigned char *PatternBuffer::prepare(int kind, const uint8_t pattern[3], size_t n)
{
    // Kind 0 ignores the other two bytes, which never reach the buffer. A longer earlier fill also
    // serves a shorter request.
    const bool same = m_kind == kind && m_pattern[0] == pattern[0]
        && (kind == 0 || (m_pattern[1] == pattern[1] && m_pattern[2] == pattern[2]));
    unsigned char *data = m_buffer.data();
    if (same && m_valid >= n)
        return data;
    if (kind == 0) {
        std::memset(data, pattern[0], n);
    } else {
        // The three bytes, then the filled part copied onto its own end, doubling each time:
        // a copy of a multiple of three bytes keeps the pattern's phase.
        size_t filled = n < 3 ? n : 3;
        std::memcpy(data, pattern, filled);
        while (filled < n) {
            // With n = 10, filled goes 3, 6, 10: only the last step may be cut short.
            const size_t step = filled < n - filled ? filled : n - filled;
            std::memcpy(data + filled, data, step);
            filled += step;
        }
    }
    m_kind = kind;
    std::memcpy(m_pattern, pattern, 3);
    m_valid = n;
    return data;
}

bool clearLockedFlag(int fd, bool *cleared)
{
    const bool locked = platform::hasLockedFlag(fd);
    const bool unlocked = !locked || platform::setLockedFlag(fd, false);
    // Stays false for an entry that was never locked, so the caller does not lock it afterwards.
    if (cleared)
        *cleared = locked && unlocked;
    return unlocked;
}

bool existsAt(int folder, const QByteArray &name)
{
    struct stat st;
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

NameRemoval removeIfStill(int folder, const QByteArray &name, dev_t device, ino_t inode, int flags)
{
    struct stat now;
    if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? NameRemoval::Gone : NameRemoval::Failed;
    // Both must match, since inode numbers are unique only within one device.
    if (now.st_dev != device || now.st_ino != inode)
        return NameRemoval::Replaced;
    return ::unlinkat(folder, name.constData(), flags) == 0 ? NameRemoval::Removed : NameRemoval::Failed;
}
