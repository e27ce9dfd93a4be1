#pragma once

// Makes the media under test refuse direct writes the way real ones do: some file systems refuse
// O_DIRECT when the file is opened (EINVAL), others take the open and refuse the first write, and
// a disk with large sectors refuses a direct write it cannot take whole. The executable's own open
// and pwrite (a test's or a benchmark's) come before the C library's, which they then call;
// nothing changes while the refusal is off, and only descriptors with O_DIRECT are ever refused.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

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

// Sets the refusal for the lifetime of the object.
struct Scope
{
    Scope(Refuse refuse, int from = 0)
    {
        fromWrite() = from;
        directWrites() = 0;
        mode() = refuse;
    }
    ~Scope() { mode() = Refuse::Nothing; }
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
    if (directrefusal::mode() == directrefusal::Refuse::WritesFromNth) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_DIRECT) && directrefusal::directWrites()++ >= directrefusal::fromWrite()) {
            errno = EINVAL;
            return -1;
        }
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, data, length, offset);
}
