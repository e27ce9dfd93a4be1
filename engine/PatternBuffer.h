#pragma once

#include "engine/AlignedBuffer.h"

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A buffer of one fixed content, kept for a thread and refilled only when the content changes:
// a byte value (kind 0) or a three-byte pattern from phase 0 (kind 1). Both file engines, the
// main program's and the agent's, fill their passes from one.
class PatternBuffer
{
public:
    explicit PatternBuffer(size_t capacity);
    ~PatternBuffer();
    PatternBuffer(const PatternBuffer &) = delete;
    PatternBuffer &operator=(const PatternBuffer &) = delete;

    // Null when the memory could not be had (or none was asked for).
    unsigned char *data() const { return m_buffer.data(); }

    // Makes the first n bytes (n <= capacity) hold the byte value or the triplet.
    const unsigned char *prepare(int kind, const uint8_t pattern[3], size_t n);

private:
    AlignedBuffer m_buffer;
    int m_kind = -1; // -1: nothing kept
    uint8_t m_pattern[3] = {};
    size_t m_valid = 0;
};

// A locked entry (a file or a folder) would refuse to be written, emptied or removed: its flag is
// cleared (not recursively) through the descriptor of the entry as it was opened and checked,
// never through a path or a tool. False, with errno set, when it stays locked. cleared, when
// given, tells whether the flag was there and is now gone (so that it can be put back).
bool clearLockedFlag(int fd, bool *cleared = nullptr);
// Whether the folder holds an entry of that name (links are not followed).
bool existsAt(int folder, const QByteArray &name);

// What became of a name that removeIfStill was asked to remove.
enum class NameRemoval {
    Removed,  // the name named the item and is gone
    Gone,     // nothing bore the name any more
    Replaced, // the name names another item now: it is kept
    Failed,   // the file system refused (errno set)
};
// Removes the name from the open folder (unlinkat flags: 0 or AT_REMOVEDIR), only while it still
// names the item (device, inode) that was wiped, checked right before with links not followed: a
// name put there meanwhile for something else is kept.
NameRemoval removeIfStill(int folder, const QByteArray &name, dev_t device, ino_t inode, int flags);
