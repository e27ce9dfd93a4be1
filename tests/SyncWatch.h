#pragma once

// Sees every fdatasync of the code under test. The test executable's own definition comes before
// the C library's, which it then calls, so the tests can tell when a pass was made durable:
// before the next pass, before the file is removed, before completion is reported.

#include <dlfcn.h>

#include <functional>

namespace syncwatch {

// Set before a wipe starts, cleared after it has ended.
inline std::function<void(int fd)> &onSync()
{
    static std::function<void(int)> callback;
    return callback;
}

} // namespace syncwatch

extern "C" int fdatasync(int fd)
{
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fdatasync"));
    if (const auto &callback = syncwatch::onSync())
        callback(fd);
    return real ? real(fd) : -1;
}
