#include "engine/MediumWriter.h"
#include "platform/RawDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool MediumWriter::limitToMedium()
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !platform::deviceMediumBytes(m_fd, &m_mediumEnd))
        return false;
    m_imageFile = S_ISREG(st.st_mode);
    m_limited = true;
    return true;
}

bool MediumWriter::write(uint64_t offset, const void *data, size_t length)
{
    if (m_fd < 0) {
        fail(EBADF, "write");
        return false;
    }
    if (m_limited) {
        struct stat st;
        const uint64_t end = offset + length;
        if (end > m_mediumEnd || (m_imageFile && (::fstat(m_fd, &st) != 0 || uint64_t(st.st_size) < end))) {
            fail(ENOSPC, "write past the end of the medium");
            return false;
        }
    }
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

bool MediumWriter::endPass()
{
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
    m_cached = false;
    if (m_fd >= 0 && ::fdatasync(m_fd) != 0) {
        fail(errno, "fdatasync");
        return false;
    }
    return true;
}
