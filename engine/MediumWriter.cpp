#include "engine/MediumWriter.h"
#include "platform/RawDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Direct writes queued on the kernel's asynchronous I/O context, so that many short writes (the
// runs of a fragmented free space) keep the medium busy the way one long stream does, instead of
// each waiting for the medium before the next one is issued.
struct MediumWriter::Queue
{
    // Writes and bytes on their way at most: short runs need many in flight to keep the medium
    // busy; long ones are held to a few MiB, so that a stop waits for little.
    static constexpr int Depth = 128;
    static constexpr uint64_t MostBytes = 32u << 20;
    aio_context_t context = 0;
    bool usable = false;
    iocb blocks[Depth] = {};
    int freeSlots[Depth] = {};
    int freeCount = 0;
    int inFlight = 0;
    uint64_t bytesInFlight = 0;

    Queue()
    {
        usable = ::syscall(SYS_io_setup, Depth, &context) == 0;
        for (int i = 0; i < Depth; ++i)
            freeSlots[freeCount++] = i;
    }
    ~Queue()
    {
        if (usable)
            ::syscall(SYS_io_destroy, context);
    }
};

MediumWriter::MediumWriter(int fd, bool direct)
    : m_fd(fd)
    , m_direct(direct)
{
}

MediumWriter::~MediumWriter()
{
    close();
}

void MediumWriter::close()
{
    drain();
    m_queue.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void MediumWriter::fail(int error, const char *what)
{
    errno = error;
    std::perror(what);
    if (!m_error)
        m_error = error;
}

// Some media refuse O_DIRECT only when the first write comes, and a tail that is not a whole
// sector cannot go directly at all: from then on writes use the page cache and a sync per pass.
bool MediumWriter::dropDirect()
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT) < 0)
        return false;
    m_direct = false;
    return true;
}

bool MediumWriter::limitToMedium(bool checkEachWrite)
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !platform::deviceMediumBytes(m_fd, &m_mediumEnd))
        return false;
    m_imageFile = S_ISREG(st.st_mode);
    m_limited = true;
    m_checkEachWrite = checkEachWrite;
    return true;
}

bool MediumWriter::mediumKept()
{
    uint64_t now = 0;
    if (!m_limited || !platform::deviceMediumBytes(m_fd, &now) || now < m_mediumEnd) {
        if (!m_error)
            m_error = ENOSPC;
        errno = ENOSPC;
        return false;
    }
    return true;
}

bool MediumWriter::withinMedium(uint64_t offset, size_t length)
{
    if (!m_limited)
        return true;
    struct stat st;
    const uint64_t end = offset + length;
    if (end > m_mediumEnd
        || (m_imageFile && m_checkEachWrite && (::fstat(m_fd, &st) != 0 || uint64_t(st.st_size) < end))) {
        fail(ENOSPC, "write past the end of the medium");
        return false;
    }
    return true;
}

bool MediumWriter::write(uint64_t offset, const void *data, size_t length)
{
    if (m_fd < 0) {
        fail(EBADF, "write");
        return false;
    }
    if (!withinMedium(offset, length))
        return false;
    if (m_direct && (offset % DirectUnit || length % DirectUnit
                     || reinterpret_cast<uintptr_t>(data) % Alignment)) {
        if (!dropDirect()) {
            fail(errno, "fcntl");
            return false;
        }
    }
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(m_fd, bytes + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EINVAL && m_direct && dropDirect())
                continue;
            fail(errno, "write");
            return false;
        }
        if (n == 0) {
            std::fprintf(stderr, "%d bytes written, expected %d.\n", int(done), int(length));
            if (!m_error)
                m_error = EIO;
            return false;
        }
        done += size_t(n);
    }
    if (!m_direct)
        m_cached = true;
    return true;
}

bool MediumWriter::writeQueued(uint64_t offset, const void *data, size_t length)
{
    if (m_fd < 0 || !m_direct || offset % DirectUnit || length % DirectUnit
        || reinterpret_cast<uintptr_t>(data) % Alignment)
        return write(offset, data, length);
    if (!withinMedium(offset, length))
        return false;
    if (!m_queue)
        m_queue = std::make_unique<Queue>();
    if (!m_queue->usable)
        return write(offset, data, length);
    while (m_queue->freeCount == 0 || (m_queue->inFlight > 0 && m_queue->bytesInFlight + length > Queue::MostBytes))
        if (!reap(1))
            return false;
    // A write taken off the queue may have ended direct writes: this one then goes the plain way.
    if (!m_direct)
        return write(offset, data, length);
    const int slot = m_queue->freeSlots[--m_queue->freeCount];
    iocb &block = m_queue->blocks[slot];
    block = iocb{};
    block.aio_fildes = uint32_t(m_fd);
    block.aio_lio_opcode = IOCB_CMD_PWRITE;
    block.aio_buf = uint64_t(reinterpret_cast<uintptr_t>(data));
    block.aio_nbytes = length;
    block.aio_offset = int64_t(offset);
    iocb *list[1] = {&block};
    for (;;) {
        if (::syscall(SYS_io_submit, m_queue->context, 1L, list) == 1) {
            ++m_queue->inFlight;
            m_queue->bytesInFlight += length;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && m_queue->inFlight > 0) {
            const bool reaped = reap(1);
            if (!reaped || !m_direct) {
                m_queue->freeSlots[m_queue->freeCount++] = slot;
                return reaped && write(offset, data, length);
            }
            continue;
        }
        break;
    }
    // A medium or kernel that takes no queued writes gets them one by one.
    m_queue->freeSlots[m_queue->freeCount++] = slot;
    return write(offset, data, length);
}

// Takes at least `least` finished writes off the queue (with 0, those that have ended, without
// waiting). A write the medium refused directly, or took only in part, is written (its rest) the
// plain way, as write() would have done, but only once no direct write is on its way any more: a
// page-cache page that shares bytes with a direct write in flight would put their old content back.
bool MediumWriter::reap(long least)
{
    bool ok = true;
    io_event events[Queue::Depth];
    struct Rest
    {
        const char *data;
        uint64_t offset;
        uint64_t length;
    };
    Rest rests[Queue::Depth];
    int restCount = 0;
    bool refusedAny = false;
    for (long wanted = least;;) {
        long got = 0;
        timespec now{}; // with nothing wanted: only what has ended already
        do {
            got = ::syscall(SYS_io_getevents, m_queue->context, wanted, long(Queue::Depth), events, wanted > 0 ? nullptr : &now);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            // Nothing more can be learnt of the writes in flight: they count as failed.
            fail(errno, "io_getevents");
            m_queue->inFlight = 0;
            m_queue->bytesInFlight = 0;
            return false;
        }
        for (long i = 0; i < got; ++i) {
            const iocb *block = reinterpret_cast<const iocb *>(uintptr_t(events[i].obj));
            m_queue->freeSlots[m_queue->freeCount++] = int(block - m_queue->blocks);
            --m_queue->inFlight;
            m_queue->bytesInFlight -= block->aio_nbytes;
            const int64_t result = events[i].res;
            const uint64_t length = block->aio_nbytes;
            if (result == int64_t(length))
                continue;
            const bool refused = result == -EINVAL;
            if (refused || (result >= 0 && result < int64_t(length))) {
                refusedAny = refusedAny || refused;
                const uint64_t done = result > 0 ? uint64_t(result) : 0;
                rests[restCount++] = {reinterpret_cast<const char *>(uintptr_t(block->aio_buf)) + done,
                                      uint64_t(block->aio_offset) + done, length - done};
            } else {
                fail(int(result < 0 ? -result : EIO), "write");
                ok = false;
            }
        }
        // With rests to write, every write still on its way is waited for first.
        if (restCount == 0 || m_queue->inFlight == 0)
            break;
        wanted = m_queue->inFlight;
    }
    // Refused as a direct write: from now on through the page cache, the rests too.
    if (refusedAny && m_direct && !dropDirect()) {
        fail(errno, "fcntl");
        return false;
    }
    for (int i = 0; i < restCount; ++i)
        if (!write(rests[i].offset, rests[i].data, size_t(rests[i].length)))
            ok = false;
    return ok;
}

bool MediumWriter::drain()
{
    bool ok = true;
    while (m_queue && m_queue->inFlight > 0)
        if (!reap(1))
            ok = false;
    return ok;
}

bool MediumWriter::collect()
{
    return !m_queue || m_queue->inFlight == 0 || reap(0);
}

bool MediumWriter::endPass()
{
    if (!drain())
        return false;
    if (!m_cached)
        return true;
    m_cached = false;
    if (::fdatasync(m_fd) != 0) {
        fail(errno, "fdatasync");
        return false;
    }
    return true;
}

bool MediumWriter::finish()
{
    if (!drain())
        return false;
    m_cached = false;
    if (m_fd >= 0 && ::fdatasync(m_fd) != 0) {
        fail(errno, "fdatasync");
        return false;
    }
    return true;
}
