#pragma once

// Counts the system calls that walk a medium piece by piece (fstat, pread, lseek), and the clock
// readings, made by one thread of the code under test, so that a test can bound the calls a wipe
// makes for each thing it writes. The executable's own definitions come before the C library's, which they then call;
// nothing is counted on a thread until it calls callcount::start().

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace callcount {

inline thread_local bool counting = false;

inline std::atomic<int> &fstats()
{
    static std::atomic<int> value{0};
    return value;
}

inline std::atomic<int> &preads()
{
    static std::atomic<int> value{0};
    return value;
}

inline std::atomic<int> &seeks()
{
    static std::atomic<int> value{0};
    return value;
}

inline std::atomic<int> &clocks()
{
    static std::atomic<int> value{0};
    return value;
}

// Resets the counts and counts the calls of the calling thread from now on.
inline void start()
{
    fstats() = 0;
    preads() = 0;
    seeks() = 0;
    clocks() = 0;
    counting = true;
}

inline void stop() { counting = false; }

} // namespace callcount

extern "C" int fstat(int fd, struct stat *buffer) noexcept
{
    using Real = int (*)(int, struct stat *);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fstat"));
    if (callcount::counting)
        ++callcount::fstats();
    return real ? real(fd, buffer) : -1;
}

extern "C" ssize_t pread(int fd, void *buffer, size_t length, off_t offset)
{
    using Real = ssize_t (*)(int, void *, size_t, off_t);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pread"));
    if (callcount::counting)
        ++callcount::preads();
    return real ? real(fd, buffer, length, offset) : -1;
}

extern "C" off_t lseek(int fd, off_t offset, int whence) noexcept
{
    using Real = off_t (*)(int, off_t, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "lseek"));
    if (callcount::counting)
        ++callcount::seeks();
    return real ? real(fd, offset, whence) : -1;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec *time) noexcept
{
    using Real = int (*)(clockid_t, struct timespec *);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "clock_gettime"));
    if (callcount::counting)
        ++callcount::clocks();
    return real ? real(clock, time) : -1;
}
