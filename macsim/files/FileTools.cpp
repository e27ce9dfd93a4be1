#include "macsim/files/FileTools.h"

#include "platform/SystemRootRule.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace macsim::files {

namespace {

void err(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool makePath(const std::string &folder)
{
    for (size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? folder : folder.substr(0, at);
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

// ---- ditto ----

// Copies a tree as ditto does. The walk (folders, links, hard-linked files) runs in order on the
// calling thread, which also opens each file and makes its copy, so that only one thread ever
// changes a folder (threads that create names in one folder queue up on its lock); the data of
// the files is then copied by a few worker threads, and each folder gets its owner, modes and
// times only after everything in it is written, as a single-threaded copy would leave it.
struct Copier
{
    bool resourceForks = false;
    std::atomic<bool> failed{false};
    std::map<std::pair<dev_t, ino_t>, std::string> links; // first copy of each hard-linked file

    // A file whose source and copy are open, waiting for its data.
    struct Job { int in; int out; std::string dst; struct stat st; };
    struct Folder { std::string src; std::string dst; struct stat st; };
    // Files opened ahead of the workers at most: each holds two descriptors.
    static constexpr size_t MostQueued = 64;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable room;
    std::deque<Job> jobs;
    bool closing = false;
    std::vector<std::thread> workers;
    std::vector<Folder> folders; // folders to finish, innermost first
    int depth = 0;               // folders the walk is in

    ~Copier() { drain(); }

    void complain(const std::string &path, int error)
    {
        failed = true;
        err("ditto: " + macPath(path) + ": " + std::strerror(error) + "\n");
    }

    void work()
    {
        for (;;) {
            std::unique_lock<std::mutex> locker(lock);
            wake.wait(locker, [this] { return closing || !jobs.empty(); });
            if (jobs.empty())
                return;
            const Job job = std::move(jobs.front());
            jobs.pop_front();
            locker.unlock();
            room.notify_one();
            copyOpened(job.in, job.out, job.dst, job.st);
        }
    }

    void queue(int in, int out, const std::string &dst, const struct stat &st)
    {
        // One more worker with each file queued, up to a few: a folder of one or two files does not
        // start threads it has no work for.
        static const size_t most = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
        if (workers.size() < most) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                // No thread to be had: the files are copied on the walking thread instead.
            }
        }
        if (workers.empty())
            return copyOpened(in, out, dst, st);
        {
            std::unique_lock<std::mutex> locker(lock);
            room.wait(locker, [this] { return jobs.size() < MostQueued; });
            jobs.push_back(Job{in, out, dst, st});
        }
        wake.notify_one();
    }

    // Waits for the queued files, then finishes the folders.
    void drain()
    {
        if (!workers.empty()) {
            {
                std::lock_guard<std::mutex> locker(lock);
                closing = true;
            }
            wake.notify_all();
            for (std::thread &worker : workers)
                worker.join();
            workers.clear();
            closing = false;
        }
        for (const Folder &folder : folders)
            finishFolder(folder.src, folder.dst, folder.st);
        folders.clear();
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
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (fd >= 0) {
            if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
                complain(dst, errno);
            ::fchmod(fd, st.st_mode & 07777);
            ::futimens(fd, times);
        } else {
            ::lchown(dst.c_str(), st.st_uid, st.st_gid);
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
        int in = -1, out = -1;
        if (!openPair(src, dst, &in, &out))
            return;
        // A file on its own, or one that others link to, is copied here and now.
        if (depth == 0 || st.st_nlink > 1)
            return copyOpened(in, out, dst, st);
        queue(in, out, dst, st);
    }

    // Opens the source and makes the copy. Most copies land where nothing stands; only when
    // something does is it looked at (and removed unless it is a plain file, which is overwritten).
    bool openPair(const std::string &src, const std::string &dst, int *in, int *out)
    {
        *in = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (*in < 0) {
            complain(src, errno);
            return false;
        }
        *out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (*out < 0 && errno == EEXIST) {
            struct stat old;
            if (::lstat(dst.c_str(), &old) == 0 && !S_ISREG(old.st_mode))
                ::unlink(dst.c_str());
            *out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        if (*out < 0) {
            complain(dst, errno);
            ::close(*in);
            return false;
        }
        return true;
    }

    // Copies the data of an opened file into its copy, then its attributes, owner, modes and
    // times; closes both.
    void copyOpened(int in, int out, const std::string &dst, const struct stat &st)
    {
        // The kernel copies the data (sharing extents where the file system can); a plain read
        // and write loop only where it cannot.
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
            ++depth;
            copy(src + '/' + entry->d_name, dst + '/' + entry->d_name);
            --depth;
        }
        ::closedir(dir);
        folders.push_back(Folder{src, dst, st});
    }

    void finishFolder(const std::string &src, const std::string &dst, const struct stat &st)
    {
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

std::string operandPath(const std::string &macPath)
{
    std::string path = hostPath(macPath);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// ---- chown and chgrp ----

// The fixed accounts of a Mac (the names that /etc/passwd and /etc/group of a Mac start with).
const std::map<std::string, int> &users()
{
    static const std::map<std::string, int> table = {{"root", 0}, {"daemon", 1}, {"nobody", -2 & 0xffff}, {"_unknown", 99}};
    return table;
}

const std::map<std::string, int> &groups()
{
    static const std::map<std::string, int> table = {{"wheel", 0}, {"daemon", 1}, {"kmem", 2},  {"sys", 3},
                                                     {"staff", 20}, {"admin", 80}, {"nobody", -2 & 0xffff}};
    return table;
}

// A decimal id with optional blanks around it and an optional sign.
bool numericId(std::string text, int *id)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.erase(text.begin());
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    if (!text.empty() && text.front() == '+')
        text.erase(text.begin());
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *id);
    return ec == std::errc() && end == text.data() + text.size();
}

struct Change
{
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    bool quiet = false;
    bool failed = false;

    void complain(const std::string &path)
    {
        failed = true;
        if (!quiet)
            err(macPath(path) + ": " + std::strerror(errno) + "\n");
    }

    // True when the item already has the owner and group asked for. As the Mac's chown does, such
    // an item is left alone: changing it anyway would only touch its change time and, on this
    // host, drop its set-user-id and set-group-id bits, which the Mac keeps for the superuser.
    bool owned(const struct stat &st) const
    {
        return (uid == uid_t(-1) || st.st_uid == uid) && (gid == gid_t(-1) || st.st_gid == gid);
    }

    // Changes an item and, with -R, everything under it, walking by folder descriptors: each
    // entry is looked at and changed relative to its folder, without following links.
    void apply(const std::string &path, bool recursive)
    {
        struct stat st;
        const bool known = ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if ((!known || !owned(st)) && ::fchownat(AT_FDCWD, path.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0)
            complain(path);
        if (!recursive || !known || !S_ISDIR(st.st_mode))
            return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            applyBelow(fd, path);
    }

    // Takes over the folder descriptor.
    void applyBelow(int folder, const std::string &path)
    {
        DIR *dir = ::fdopendir(folder);
        if (!dir) {
            ::close(folder);
            return;
        }
        while (const dirent *entry = ::readdir(dir)) {
            if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
                continue;
            struct stat st;
            const bool known = ::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if ((!known || !owned(st)) && ::fchownat(folder, entry->d_name, uid, gid, AT_SYMLINK_NOFOLLOW) != 0)
                complain(path + '/' + entry->d_name);
            if (!known || !S_ISDIR(st.st_mode))
                continue;
            const int below = ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below >= 0)
                applyBelow(below, path + '/' + entry->d_name);
        }
        ::closedir(dir);
    }
};

int ownership(const char *tool, bool group, const std::vector<std::string> &arguments)
{
    Change change;
    bool recursive = false;
    std::vector<std::string> operands;
    for (const std::string &a : arguments) {
        if (operands.empty() && a.size() > 1 && a.front() == '-') {
            recursive |= a.find('R') != std::string::npos;
            change.quiet |= a.find('f') != std::string::npos;
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() < 2) {
        err(std::string("usage: ") + tool + " [-fhv] [-R [-H | -L | -P]] " + (group ? "group" : "owner[:group]")
            + " file ...\n");
        return 1;
    }
    std::string owner = operands.front();
    operands.erase(operands.begin());
    std::string groupName;
    if (group) {
        groupName = owner;
        owner.clear();
    } else if (const size_t colon = owner.find(':'); colon != std::string::npos) {
        groupName = owner.substr(colon + 1);
        owner = owner.substr(0, colon);
    }
    // A name of the account table or a number; anything else ends the tool as a Mac's does.
    const auto lookUp = [&](const std::string &name, const std::map<std::string, int> &table, const char *kind,
                            int *id) {
        if (numericId(name, id))
            return true;
        if (const auto found = table.find(name); found != table.end()) {
            *id = found->second;
            return true;
        }
        if (!change.quiet)
            err(std::string(tool) + ": " + name + ": illegal " + kind + " name\n");
        return false;
    };
    int id = 0;
    if (!owner.empty()) {
        if (!lookUp(owner, users(), "user", &id))
            return 1;
        change.uid = uid_t(id);
    }
    if (!groupName.empty()) {
        if (!lookUp(groupName, groups(), "group", &id))
            return 1;
        change.gid = gid_t(id);
    }
    for (const std::string &file : operands)
        change.apply(hostPath(file), recursive);
    return change.failed ? 1 : 0;
}

} // namespace

std::string hostPath(const std::string &macPath)
{
    return platform::rule::hostPath(macPath);
}

std::string macPath(const std::string &hostPath)
{
    return platform::rule::macPath(hostPath);
}

void logLine(const std::string &line)
{
    const std::string folder = hostPath("/.macsim");
    makePath(folder);
    const int fd = ::open((folder + "/calls.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const std::string text = line + '\n';
    // One write, so that a line is never split by another tool's.
    const ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
}

int ditto(const std::vector<std::string> &arguments)
{
    Copier copier;
    std::vector<std::string> operands;
    for (const std::string &a : arguments) {
        if (a == "-rsrc" || a == "--rsrc")
            copier.resourceForks = true;
        else if (!a.empty() && a.front() == '-')
            continue; // -V, -X, --norsrc and the like change nothing that is checked here
        else
            operands.push_back(a);
    }
    if (operands.size() < 2) {
        err("usage: ditto [ <options> ] src [ ... src ] dst\n");
        return 1;
    }
    const std::string dst = operandPath(operands.back());
    operands.pop_back();
    struct stat dstInfo;
    const bool dstIsFolder = ::stat(dst.c_str(), &dstInfo) == 0 && S_ISDIR(dstInfo.st_mode);
    if (operands.size() > 1 && !dstIsFolder) {
        err("ditto: destination must be a directory with multiple sources\n");
        return 1;
    }
    for (const std::string &source : operands) {
        const std::string src = operandPath(source);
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
        copier.drain();
    }
    return copier.failed ? 1 : 0;
}

int kextcache(const std::vector<std::string> &arguments)
{
    static const std::vector<std::string> outputs = {"-m", "-mkext", "-mkext2", "-prelinked-kernel"};
    static const std::vector<std::string> withValue = {"-a", "-arch", "-K", "-volume-root", "-kernel"};
    const auto among = [](const std::vector<std::string> &list, const std::string &a) {
        return std::find(list.begin(), list.end(), a) != list.end();
    };
    std::vector<std::string> caches;
    std::vector<std::string> folders;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &a = arguments[i];
        if (among(outputs, a) && i + 1 < arguments.size())
            caches.push_back(arguments[++i]);
        else if (among(withValue, a) && i + 1 < arguments.size())
            ++i;
        else if (a.empty() || a.front() != '-')
            folders.push_back(a);
    }
    // The bundles are the folders (or links to folders) in each folder named, hidden ones aside,
    // in the order of their names.
    std::string cache = "MKXT kernel extension cache\n";
    for (const std::string &folder : folders) {
        const std::string host = hostPath(folder);
        std::vector<std::string> names;
        if (DIR *dir = ::opendir(host.c_str())) {
            while (const dirent *entry = ::readdir(dir)) {
                if (entry->d_name[0] == '.')
                    continue;
                struct stat st;
                if (::stat((host + '/' + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    names.emplace_back(entry->d_name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string &name : names)
            cache += name + '\n';
    }
    int status = 0;
    for (const std::string &path : caches) {
        const std::string host = hostPath(path);
        const size_t slash = host.rfind('/');
        if (slash != std::string::npos && slash > 0)
            makePath(host.substr(0, slash));
        const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool written = fd >= 0;
        for (size_t done = 0; written && done < cache.size();) {
            const ssize_t n = ::write(fd, cache.data() + done, cache.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            done += written ? size_t(n) : 0;
        }
        if (fd >= 0 && ::close(fd) != 0)
            written = false;
        if (!written) {
            err("kextcache: can't create " + path + "\n");
            status = 1;
        }
    }
    return status;
}

int chown(const std::vector<std::string> &arguments)
{
    return ownership("chown", false, arguments);
}

int chgrp(const std::vector<std::string> &arguments)
{
    return ownership("chgrp", true, arguments);
}

} // namespace macsim::files
