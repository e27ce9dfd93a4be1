// ditto: copies files and folders with everything a Mac copy keeps: modes, owners (when allowed),
// times, symbolic links as links, hard links as links, and, with -rsrc, the extended attributes
// that carry resource forks. A folder source is merged into the destination folder, created with
// its parents; a file source lands in a destination folder, or at the destination path.

#include "macsim/Applet.h"
#include "platform/SystemRoot.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Copier
{
    bool resourceForks = false;
    bool failed = false;
    std::map<std::pair<dev_t, ino_t>, std::string> links; // first copy of each hard-linked file

    void complain(const std::string &path, int error)
    {
        failed = true;
        macsim::err(QStringLiteral("ditto: %1: %2\n")
                        .arg(platform::macPath(QFile::decodeName(path.c_str())),
                             QString::fromLocal8Bit(std::strerror(error))));
    }

    void copyAttributes(int from, int to)
    {
        char names[16384];
        const ssize_t length = ::flistxattr(from, names, sizeof names);
        for (ssize_t at = 0; at < length;) {
            const char *name = names + at;
            at += ssize_t(std::strlen(name)) + 1;
            char value[65536];
            const ssize_t size = ::fgetxattr(from, name, value, sizeof value);
            if (size >= 0)
                ::fsetxattr(to, name, value, size_t(size), 0);
        }
    }

    void finish(const std::string &dst, const struct stat &st, int fd)
    {
        if (fd >= 0) {
            if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
                complain(dst, errno);
            ::fchmod(fd, st.st_mode & 07777);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(fd, times);
        } else {
            ::lchown(dst.c_str(), st.st_uid, st.st_gid);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }

    void copyFile(const std::string &src, const std::string &dst, const struct stat &st)
    {
        if (st.st_nlink > 1) {
            const auto key = std::make_pair(st.st_dev, st.st_ino);
            const auto found = links.find(key);
            if (found != links.end()) {
                ::unlink(dst.c_str());
                if (::link(found->second.c_str(), dst.c_str()) == 0)
                    return;
            }
            links.emplace(key, dst);
        }
        const int in = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return complain(src, errno);
        struct stat old;
        if (::lstat(dst.c_str(), &old) == 0 && !S_ISREG(old.st_mode))
            ::unlink(dst.c_str());
        const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            complain(dst, errno);
            ::close(in);
            return;
        }
        off_t left = st.st_size;
        bool fallback = false;
        while (left > 0 && !fallback) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
            if (n > 0)
                left -= n;
            else if (n == 0)
                break;
            else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
                fallback = true;
            else if (errno != EINTR) {
                complain(dst, errno);
                break;
            }
        }
        if (fallback) {
            std::vector<char> buffer(1 << 20);
            for (;;) {
                const ssize_t n = ::read(in, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                if (::write(out, buffer.data(), size_t(n)) != n) {
                    complain(dst, errno);
                    break;
                }
            }
        }
        if (resourceForks)
            copyAttributes(in, out);
        finish(dst, st, out);
        if (::close(out) != 0)
            complain(dst, errno);
        ::close(in);
    }

    void copyLink(const std::string &src, const std::string &dst, const struct stat &st)
    {
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = ::readlink(src.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return complain(src, errno);
        target[size_t(n)] = 0;
        ::unlink(dst.c_str());
        if (::symlink(target.data(), dst.c_str()) != 0)
            return complain(dst, errno);
        finish(dst, st, -1);
    }

    void copyFolder(const std::string &src, const std::string &dst, const struct stat &st)
    {
        struct stat old;
        if (::lstat(dst.c_str(), &old) == 0 && !S_ISDIR(old.st_mode))
            ::unlink(dst.c_str());
        if (::mkdir(dst.c_str(), 0700) != 0 && errno != EEXIST)
            return complain(dst, errno);
        DIR *dir = ::opendir(src.c_str());
        if (!dir)
            return complain(src, errno);
        while (const dirent *entry = ::readdir(dir)) {
            if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
                continue;
            copy(src + '/' + entry->d_name, dst + '/' + entry->d_name);
        }
        ::closedir(dir);
        const int fd = ::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (resourceForks) {
                const int from = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (from >= 0) {
                    copyAttributes(from, fd);
                    ::close(from);
                }
            }
            finish(dst, st, fd);
            ::close(fd);
        }
    }

    void copy(const std::string &src, const std::string &dst)
    {
        struct stat st;
        if (::lstat(src.c_str(), &st) != 0)
            return complain(src, errno);
        if (S_ISDIR(st.st_mode))
            copyFolder(src, dst, st);
        else if (S_ISLNK(st.st_mode))
            copyLink(src, dst, st);
        else if (S_ISREG(st.st_mode))
            copyFile(src, dst, st);
        else
            complain(src, ENOTSUP);
    }
};

// Creates the folders above a path, as ditto does for its destination.
bool makeParents(const std::string &path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string host(const QString &macPath)
{
    QString path = platform::hostPath(macPath);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFile::encodeName(path).toStdString();
}

int ditto(const QStringList &arguments)
{
    Copier copier;
    QStringList operands;
    for (const QString &a : arguments) {
        if (a == QLatin1String("-rsrc") || a == QLatin1String("--rsrc"))
            copier.resourceForks = true;
        else if (a.startsWith(QLatin1Char('-')))
            continue; // -V, -X, --norsrc and the like change nothing that is checked here
        else
            operands << a;
    }
    if (operands.size() < 2) {
        macsim::err(QStringLiteral("usage: ditto [ <options> ] src [ ... src ] dst\n"));
        return 1;
    }
    const std::string dst = host(operands.takeLast());
    struct stat dstInfo;
    const bool dstIsFolder = ::stat(dst.c_str(), &dstInfo) == 0 && S_ISDIR(dstInfo.st_mode);
    if (operands.size() > 1 && !dstIsFolder) {
        macsim::err(QStringLiteral("ditto: destination must be a directory with multiple sources\n"));
        return 1;
    }
    for (const QString &source : operands) {
        const std::string src = host(source);
        struct stat st;
        if (::lstat(src.c_str(), &st) != 0) {
            copier.complain(src, errno);
            continue;
        }
        std::string target = dst;
        if (operands.size() > 1 || (!S_ISDIR(st.st_mode) && dstIsFolder))
            target = dst + '/' + src.substr(src.rfind('/') + 1);
        if (!makeParents(target)) {
            copier.complain(target, errno);
            continue;
        }
        copier.copy(src, target);
    }
    return copier.failed ? 1 : 0;
}

} // namespace

MACSIM_APPLET("ditto", ditto);
