#pragma once

// Makes the media under test refuse direct writes the way real ones do: some file systems refuse
// O_DIRECT when the file is opened (EINVAL), others take the open and refuse the first write, and
// a disk with large sectors refuses a direct write it cannot take whole. The executable's own open
// and pwrite (a test's or a benchmark's) come before the C library's, which they then call;
// nothing changes while the refusal is off, and only descriptors with O_DIRECT are ever refused.
// A queued direct write (the kernel's asynchronous I/O, through syscall()) is refused as the kernel
// refuses one: io_submit takes it, and its completion event carries -EINVAL.

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <functional>
#include <mutex>
#include <vector>

namespace directrefusal {

enum class Refuse {
    Nothing,
    AtOpen,        // open with O_DIRECT fails with EINVAL
    WritesFromNth, // the direct writes from the fromWrite-th on (0: the first) fail with EINVAL
};

inline std::atomic<Refuse> &mode()
{
    static std::atomic<Refuse> value{Refuse::Nothing};
    return value;
}

inline std::atomic<int> &fromWrite()
{
    static std::atomic<int> value{0};
    return value;
}

// Direct writes seen while WritesFromNth is on, refused ones included.
inline std::atomic<int> &directWrites()
{
    static std::atomic<int> value{0};
    return value;
}

// Every write seen while recording is on: where it went and whether directly or through the page
// cache. Tests check with it that no page holds bytes of both kinds.
struct WriteRecord
{
    uint64_t offset;
    uint64_t length;
    bool direct;
};

struct WriteLog
{
    std::atomic<bool> recording{false};
    std::mutex lock;
    std::vector<WriteRecord> writes;
};

inline WriteLog &writeLog()
{
    static WriteLog log;
    return log;
}

// Records the writes for the lifetime of the object; writes() gives those seen so far.
struct Recording
{
    Recording()
    {
        std::lock_guard<std::mutex> hold(writeLog().lock);
        writeLog().writes.clear();
        writeLog().recording = true;
    }
    ~Recording() { writeLog().recording = false; }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;
    std::vector<WriteRecord> writes() const
    {
        std::lock_guard<std::mutex> hold(writeLog().lock);
        return writeLog().writes;
    }
};

// Runs before each write of the code under test is issued (a pwrite or a queued write), while set:
// a test acts there as another writer of the medium would, between two of the code's writes. Set
// before the code starts writing, cleared after it has ended.
inline std::function<void(int fd, uint64_t offset, uint64_t length)> &beforeWrite()
{
    static std::function<void(int, uint64_t, uint64_t)> callback;
    return callback;
}

inline void recordWrite(int fd, uint64_t offset, uint64_t length)
{
    if (const auto &callback = beforeWrite())
        callback(fd, offset, length);
    if (!writeLog().recording)
        return;
    const int flags = ::fcntl(fd, F_GETFL);
    std::lock_guard<std::mutex> hold(writeLog().lock);
    writeLog().writes.push_back({offset, length, flags >= 0 && (flags & O_DIRECT)});
}

// The first page (of pageBytes) that both a direct and a cached write touch; -1 when there is none.
inline int64_t pageSharedByBoth(const std::vector<WriteRecord> &writes, uint64_t pageBytes)
{
    std::vector<std::pair<uint64_t, uint64_t>> direct, cached; // page ranges [first, last]
    for (const WriteRecord &w : writes)
        if (w.length > 0)
            (w.direct ? direct : cached).push_back({w.offset / pageBytes, (w.offset + w.length - 1) / pageBytes});
    std::sort(direct.begin(), direct.end());
    for (const auto &c : cached) {
        auto it = std::lower_bound(direct.begin(), direct.end(), std::make_pair(c.first, uint64_t(0)));
        if (it != direct.begin() && std::prev(it)->second >= c.first)
            return int64_t(c.first);
        if (it != direct.end() && it->first <= c.second)
            return int64_t(it->first);
    }
    return -1;
}

// Whether the next direct write on fd is refused; counts it as seen.
inline bool refuseDirectWrite(int fd)
{
    if (mode() != Refuse::WritesFromNth)
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_DIRECT) && directWrites()++ >= fromWrite();
}

// Queued writes that were refused, waiting to be reported by io_getevents.
struct RefusedQueue
{
    std::mutex lock;
    std::vector<iocb *> blocks;
};

inline RefusedQueue &refusedQueue()
{
    static RefusedQueue queue;
    return queue;
}

// Sets the refusal for the lifetime of the object.
struct Scope
{
    Scope(Refuse refuse, int from = 0)
    {
        fromWrite() = from;
        directWrites() = 0;
        clearRefused();
        mode() = refuse;
    }
    ~Scope()
    {
        mode() = Refuse::Nothing;
        clearRefused();
    }
    static void clearRefused()
    {
        std::lock_guard<std::mutex> hold(refusedQueue().lock);
        refusedQueue().blocks.clear();
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace directrefusal

extern "C" int open(const char *path, int flags, ...)
{
    using Real = int (*)(const char *, int, ...);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "open"));
    mode_t permissions = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        permissions = mode_t(va_arg(args, int));
        va_end(args);
    }
    if ((flags & O_DIRECT) && directrefusal::mode() == directrefusal::Refuse::AtOpen) {
        errno = EINVAL;
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(path, flags, permissions);
}

extern "C" ssize_t pwrite(int fd, const void *data, size_t length, off_t offset)
{
    using Real = ssize_t (*)(int, const void *, size_t, off_t);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pwrite"));
    directrefusal::recordWrite(fd, uint64_t(offset), length);
    if (directrefusal::refuseDirectWrite(fd)) {
        errno = EINVAL;
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, data, length, offset);
}

// Every system call made through syscall() passes here; only io_submit and io_getevents are looked
// at. A refused write is kept back and handed out as a failed completion ahead of the real ones.
extern "C" long syscall(long number, ...)
{
    using Real = long (*)(long, ...);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syscall"));
    va_list args;
    va_start(args, number);
    long a[6];
    for (long &value : a)
        value = va_arg(args, long);
    va_end(args);
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    if (number == SYS_io_submit && a[1] >= 1) {
        iocb **list = reinterpret_cast<iocb **>(a[2]);
        for (long i = 0; i < a[1]; ++i)
            if (list[i]->aio_lio_opcode == IOCB_CMD_PWRITE)
                directrefusal::recordWrite(int(list[i]->aio_fildes), uint64_t(list[i]->aio_offset), list[i]->aio_nbytes);
        long taken = 0;
        while (taken < a[1] && list[taken]->aio_lio_opcode == IOCB_CMD_PWRITE
               && directrefusal::refuseDirectWrite(int(list[taken]->aio_fildes))) {
            std::lock_guard<std::mutex> hold(directrefusal::refusedQueue().lock);
            directrefusal::refusedQueue().blocks.push_back(list[taken]);
            ++taken;
        }
        if (taken > 0)
            return taken; // the rest of the list is the caller's to submit again
        return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
    if (number == SYS_io_getevents) {
        const long least = a[1], most = a[2];
        io_event *events = reinterpret_cast<io_event *>(a[3]);
        long given = 0;
        {
            std::lock_guard<std::mutex> hold(directrefusal::refusedQueue().lock);
            auto &blocks = directrefusal::refusedQueue().blocks;
            while (given < most && !blocks.empty()) {
                iocb *block = blocks.front();
                blocks.erase(blocks.begin());
                events[given++] = io_event{block->aio_data, uint64_t(reinterpret_cast<uintptr_t>(block)), -EINVAL, 0};
            }
        }
        if (given >= most || (given > 0 && given >= least))
            return given;
        const long more = real(number, a[0], std::max(0L, least - given), most - given, long(events + given), a[4], a[5]);
        return more < 0 ? (given > 0 ? given : more) : given + more;
    }
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
