#include "mainwindow/AgreementMarker.h"

#include "platform/SystemRoot.h"
#include "platform/TrustedStore.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const Folders[] = {".NorquilTemp", ".NorquilWipe"};
const char MarkerName[] = ".AgreementFile";
const char MarkerText[] = "Agree\r\n";

bool trustedFolder(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && platform::trustedStoreEntry(st);
}

// Opens the marker's folder step by step from /var/tmp, without following a link at any step;
// with create set, a missing folder is made first. -1 when a step is missing or not trusted.
int openMarkerFolder(bool create)
{
    const QByteArray varTmp = platform::hostPathBytes("/var/tmp");
    int fd = ::open(varTmp.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char *name : Folders) {
        if (fd < 0)
            return -1;
        if (create && ::mkdirat(fd, name, 0755) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd >= 0 && !trustedFolder(fd)) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

bool ReadAgreementMarker()
{
    const int dir = openMarkerFolder(false);
    if (dir < 0)
        return false;
    const int fd = ::openat(dir, MarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir);
    if (fd < 0)
        return false;
    struct stat st;
    QByteArray text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && platform::trustedStoreEntry(st)) {
        // Only the first line matters; a few bytes more than "Agree\r\n" are enough to see it.
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text = QByteArray(buffer, int(n));
    }
    ::close(fd);
    // The line ends at LF; a CR right before it belongs to the line end as well.
    const qsizetype end = text.indexOf('\n');
    QByteArray line = end < 0 ? text : text.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line == "Agree";
}

bool WriteAgreementMarker()
{
    const int dir = openMarkerFolder(true);
    if (dir < 0)
        return false;
    // Whatever stands at the marker's name is replaced, never followed.
    if (::unlinkat(dir, MarkerName, 0) != 0 && errno != ENOENT) {
        ::close(dir);
        return false;
    }
    const int fd = ::openat(dir, MarkerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ::close(dir);
    if (fd < 0)
        return false;
    const ssize_t length = ssize_t(sizeof MarkerText - 1);
    const bool written = ::write(fd, MarkerText, size_t(length)) == length;
    return ::close(fd) == 0 && written;
}
