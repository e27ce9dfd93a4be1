#pragma once

#include <QByteArray>

#include <cstdint>

// The map of a regular file's data as it lies on the medium, taken once the file's writes have
// gone to it: its length and, where the file system gives them (the FIEMAP ioctl), the physical
// extents behind every byte up to that length; where it gives none (tmpfs, say), the ranges that
// hold data (SEEK_DATA, SEEK_HOLE) and the blocks the file holds. A file whose map changed
// (emptied and written again, a hole punched, saved in place, its blocks moved or copied on
// write) no longer holds its data where the overwrite wrote: the blocks it gave up keep what
// they held. The extents are folded into a digest as they are read, a batch at a time, so that a
// map takes the same memory however many extents the file has.
class ExtentMap
{
public:
    // What became of a file since a map of it was taken, over that map's length.
    enum class Change {
        None,       // the same length, every byte where it was
        Grown,      // longer, every byte of the mapped length where it was
        Shorter,    // below the mapped length
        Moved,      // bytes of the mapped length now lie in other blocks, or in none
        Unreadable, // the file could not be flushed or mapped (errno tells)
    };

    // Maps the file over its length, its writes flushed to the medium first where the physical
    // map is read (the file system gives blocks only to what it has written out). valid() is
    // false, with error() set, when it could not be flushed or mapped.
    static ExtentMap take(int fd);

    // Maps the file again and tells what changed over this map's length.
    Change compare(int fd) const;

    // The first range at or after from and before to that holds data or blocks of the file (an
    // extent allocated but not written is written too: its blocks may keep older bytes): false
    // when none is left, the rest being a hole, which holds nothing and would only take space if
    // written. Where the file system cannot tell, the whole rest is taken as data.
    static bool nextRange(int fd, uint64_t from, uint64_t to, uint64_t *start, uint64_t *end);

    bool valid() const { return m_valid; }
    // errno of the failure when the map could not be taken.
    int error() const { return m_error; }
    uint64_t length() const { return m_length; }
    // Whether the file system gave the physical extents; where it did not, a file emptied and
    // written again in place to the same length and blocks goes unseen.
    bool physical() const { return m_physical; }

private:
    static ExtentMap mapOver(int fd, uint64_t length);

    bool m_valid = false;
    int m_error = 0;
    bool m_physical = false;
    uint64_t m_length = 0;
    uint64_t m_blocks = 0;
    QByteArray m_digest;
};
