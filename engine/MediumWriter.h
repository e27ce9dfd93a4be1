#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Writes the passes of an overwrite so that each one reaches the medium before the next pass,
// and before the caller truncates or removes what it wrote: through O_DIRECT while the descriptor
// has it and the medium takes the write as it is, otherwise through the page cache followed by
// fdatasync at the end of the pass. Failures are reported on the error stream and remembered.
class MediumWriter
{
public:
    // Takes over the descriptor; direct tells that it was opened with O_DIRECT.
    MediumWriter(int fd, bool direct);
    ~MediumWriter();
    MediumWriter(const MediumWriter &) = delete;
    MediumWriter &operator=(const MediumWriter &) = delete;

    // Holds writes inside the medium as it is now: nothing is written past its present end, and
    // once an image file has shrunk below a write's end the write is refused (ENOSPC), so that a
    // wipe never grows its medium. False when the medium's size cannot be learnt. With
    // checkEachWrite false the image's length is not looked at before every write: the caller
    // asks mediumKept() instead, at points of its own (a wipe of many small runs, every few MiB).
    bool limitToMedium(bool checkEachWrite = true);
    uint64_t mediumBytes() const { return m_mediumEnd; }
    // Whether the medium still has at least the size it had when it was limited; false (ENOSPC)
    // once it has shrunk or its size cannot be learnt.
    bool mediumKept();

    // Writes all length bytes at offset. False (and error() set) when they could not be.
    bool write(uint64_t offset, const void *data, size_t length);
    // Like write, but while the descriptor writes directly the write is only queued, and several
    // queued writes are on their way to the medium at once: data must stay as it is until
    // drain(). Elsewhere it is write(). False when the write failed or could not be queued.
    bool writeQueued(uint64_t offset, const void *data, size_t length);
    // Waits for every queued write. False when one of them failed.
    bool drain();
    // Takes the queued writes that have ended off the queue, without waiting for the others, so
    // that a failure the medium answered at once is known at once. False when one of them failed.
    bool collect();
    // Ends a pass: waits for the queued writes and syncs whatever went through the page cache.
    // False on failure.
    bool endPass();
    // Flushes the medium's own cache as well, before completion is reported.
    bool finish();

    int descriptor() const { return m_fd; }
    bool isDirect() const { return m_direct; }
    // errno of the first failure, 0 while there was none.
    int error() const { return m_error; }
    // Closes the descriptor now; also done by the destructor.
    void close();

    // Alignment that O_DIRECT buffers, offsets and lengths keep.
    static constexpr size_t Alignment = 4096;
    static constexpr size_t DirectUnit = 512;

private:
    bool dropDirect();
    void fail(int error, const char *what);
    bool withinMedium(uint64_t offset, size_t length);
    bool reap(long least);

    struct Queue;

    int m_fd;
    bool m_direct;
    bool m_cached = false; // something of this pass went through the page cache
    int m_error = 0;
    bool m_limited = false;
    bool m_imageFile = false;  // a regular file: its length is checked before each write
    bool m_checkEachWrite = true;
    uint64_t m_mediumEnd = 0;
    std::unique_ptr<Queue> m_queue; // the writes in flight, once a write was queued
};
