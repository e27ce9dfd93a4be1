// The folder walk that every wipe of a chosen folder goes through: names that are not UTF-8,
// links, folders kept when something in them is not wiped, locked folders, folders moved or
// replaced while they are walked, a volume or a bind mount inside the tree, trees deeper than a
// path can name, folders of many entries, a stop, and a path that does not exist.

#include "PeakMemory.h"
#include "TestRoot.h"
#include "engine/FolderWalk.h"

#include <QDataStream>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Freed memory that the address sanitizer holds back would count as growth of the peak: keep
// that reserve small, so that the peak measures what the walk itself asks for.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=4";
}
#endif

namespace {

// Makes the entries of a tree under base: "d:name" a folder, "f:name" a file holding its name,
// "l:name>target" a symbolic link. Names are raw bytes.
bool makeTree(const QByteArray &base, const QList<QByteArray> &entries)
{
    for (const QByteArray &spec : entries) {
        const QByteArray rest = spec.mid(2);
        if (spec.startsWith("d:")) {
            if (::mkdir((base + '/' + rest).constData(), 0755) != 0)
                return false;
        } else if (spec.startsWith("f:")) {
            const int fd = ::open((base + '/' + rest).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || ::write(fd, rest.constData(), size_t(rest.size())) != rest.size())
                return false;
            ::close(fd);
        } else if (spec.startsWith("l:")) {
            const QList<QByteArray> parts = rest.split('>');
            if (::symlink(parts[1].constData(), (base + '/' + parts[0]).constData()) != 0)
                return false;
        }
    }
    return true;
}

// Every entry below base (base itself as ""), relative, raw bytes, sorted; links not followed.
QList<QByteArray> listTree(const QByteArray &base, const QByteArray &relative = QByteArray())
{
    QList<QByteArray> found;
    struct stat st;
    const QByteArray full = relative.isEmpty() ? base : base + '/' + relative;
    if (::lstat(full.constData(), &st) != 0)
        return found;
    found << relative;
    if (S_ISDIR(st.st_mode)) {
        DIR *dir = ::opendir(full.constData());
        while (const dirent *d = dir ? ::readdir(dir) : nullptr) {
            const QByteArray name(d->d_name);
            if (name != "." && name != "..")
                found << listTree(base, relative.isEmpty() ? name : relative + '/' + name);
        }
        if (dir)
            ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    return found;
}

QList<QByteArray> sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// A chain of folders below base, each named name, every level (base as level 0) holding a file
// named by its level number; made a step at a time from an open folder, as the whole path soon
// passes what a path may hold.
bool makeChain(const QByteArray &base, int levels, const QByteArray &name)
{
    int fd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0; ++level) {
        const QByteArray file = QByteArray::number(level);
        const int f = ::openat(fd, file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool written = f >= 0 && ::write(f, file.constData(), size_t(file.size())) == file.size();
        if (f >= 0)
            ::close(f);
        if (!written || level == levels) {
            ::close(fd);
            return written;
        }
        const int next = ::mkdirat(fd, name.constData(), 0755) == 0
                             ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                             : -1;
        ::close(fd);
        fd = next;
    }
    return false;
}

// The folder of the chain level steps below base, open; -1 when it is not there.
int openChain(const QByteArray &base, int level, const QByteArray &name)
{
    int fd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < level && fd >= 0; ++i) {
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// Removes the tree at path, however deep, without long paths: folders are opened a level at a
// time, and where a few hundred are open the folder below is moved up beside the tree and removed
// on a turn of its own.
bool removeTree(const QByteArray &path)
{
    const int top = ::open(path.left(path.lastIndexOf('/')).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return false;
    QList<QByteArray> pending{path.mid(path.lastIndexOf('/') + 1)};
    int pieces = 0;
    bool removed = true;
    while (!pending.isEmpty()) {
        const QByteArray first = pending.takeLast();
        struct stat st;
        if (::fstatat(top, first.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            removed &= ::unlinkat(top, first.constData(), 0) == 0;
            continue;
        }
        std::vector<std::pair<DIR *, QByteArray>> open;
        const int fd = ::openat(top, first.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr)
            open.push_back({dir, first});
        else
            removed = false;
        while (!open.empty()) {
            DIR *dir = open.back().first;
            const dirent *d = ::readdir(dir);
            if (!d) {
                const QByteArray done = open.back().second;
                ::closedir(dir);
                open.pop_back();
                removed &= ::unlinkat(open.empty() ? top : ::dirfd(open.back().first), done.constData(), AT_REMOVEDIR) == 0;
                continue;
            }
            const QByteArray name(d->d_name);
            if (name == "." || name == "..")
                continue;
            if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
                removed &= ::unlinkat(::dirfd(dir), name.constData(), 0) == 0;
            } else if (open.size() >= 200) {
                const QByteArray piece = ".piece" + QByteArray::number(++pieces);
                removed &= ::renameat(::dirfd(dir), name.constData(), top, piece.constData()) == 0;
                pending << piece;
            } else {
                const int sub = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (DIR *subDir = sub >= 0 ? ::fdopendir(sub) : nullptr)
                    open.push_back({subDir, name});
                else
                    removed = false;
            }
        }
    }
    ::close(top);
    return removed;
}

// Descriptors this process holds open.
int openDescriptors()
{
    int count = 0;
    DIR *dir = ::opendir("/proc/self/fd");
    while (dir && ::readdir(dir))
        ++count;
    if (dir)
        ::closedir(dir);
    return count;
}

// What a walk run in a child process came to. The child's peak memory grows only with what the
// walk takes, and a walk that overflows its stack ends the child, not the test.
struct ChildWalk
{
    QString ended;  // how the child ended, when not normally
    bool wiped = false;
    qint64 left = 0;
    QString firstReason;
    QByteArray firstHostPath;
    QString summary;
    int visits = 0;
    int badPaths = 0;      // entries handed over with a path that does not name them
    qint64 peakGrowth = 0; // bytes
};

// What a visitor run in the child counts, read there once the walk is done.
struct ChildCounts
{
    int visits = 0;
    int badPaths = 0;
};

// Walks macPath in a child with the visitor, which counts into counts.
ChildWalk walkInChild(const QString &macPath, const FolderWalk::Visitor &visit, const ChildCounts &counts)
{
    ChildWalk walked;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        walked.ended = QStringLiteral("no pipe");
        return walked;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const qint64 before = peakResidentBytes();
        const FolderWalk::Result result = FolderWalk::walk(macPath, true, visit);
        const qint64 grown = peakResidentBytes() - before;
        QByteArray report;
        QDataStream out(&report, QIODevice::WriteOnly);
        out << result.wiped << qint64(result.leftCount())
            << (result.left.isEmpty() ? QString() : result.left.first().reason)
            << (result.left.isEmpty() ? QByteArray() : result.left.first().hostPath) << FolderWalk::summary(result)
            << counts.visits << counts.badPaths << grown;
        for (qsizetype done = 0; done < report.size();) {
            const ssize_t n = ::write(pipeFds[1], report.constData() + done, size_t(report.size() - done));
            if (n <= 0)
                ::_exit(2);
            done += n;
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray report;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        report.append(buffer, n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        walked.ended = child < 0                  ? QStringLiteral("no child")
                       : WIFSIGNALED(status) ? QStringLiteral("ended by signal %1").arg(WTERMSIG(status))
                                             : QStringLiteral("exited %1").arg(WEXITSTATUS(status));
        return walked;
    }
    QDataStream in(report);
    in >> walked.wiped >> walked.left >> walked.firstReason >> walked.firstHostPath >> walked.summary >> walked.visits
        >> walked.badPaths >> walked.peakGrowth;
    if (in.status() != QDataStream::Ok)
        walked.ended = QStringLiteral("no report");
    return walked;
}

// Walks a chain made by makeChain at macPath (host path base) in a child; the visitor removes
// each file, named by its level, and checks the paths it is handed: nameLength bytes a level.
ChildWalk walkChainInChild(const QString &macPath, const QByteArray &base, int nameLength)
{
    ChildCounts counts;
    const qsizetype rootLength = base.size() - macPath.toUtf8().size();
    const auto visit = [&](const FolderWalk::Entry &e, QString *) {
        ++counts.visits;
        bool number = false;
        const int level = e.name.toInt(&number);
        const qsizetype expected = base.size() + qsizetype(level) * (nameLength + 1) + 1 + e.name.size();
        if (!number || e.hostPath.size() != expected || !e.hostPath.startsWith(base)
            || !e.hostPath.endsWith('/' + e.name) || e.path.size() != expected - rootLength)
            ++counts.badPaths;
        return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
    };
    return walkInChild(macPath, visit, counts);
}

QByteArray readAll(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets ("+i") or clears ("-i") the immutable attribute, the Mac's lock here, with the tool.
bool chattr(const char *flag, const QByteArray &path)
{
    return QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QString::fromLatin1(flag), QFile::decodeName(path)}) == 0;
}

// Whether the file or folder carries the immutable attribute, as lsattr reads it.
bool immutable(const QByteArray &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/lsattr"), {QStringLiteral("-d"), QFile::decodeName(path)});
    p.waitForFinished();
    return p.exitCode() == 0 && p.readAllStandardOutput().split(' ').value(0).contains('i');
}

// The inode of what path names, links not followed; 0 when nothing does.
ino_t inodeOf(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 ? st.st_ino : 0;
}

// The entries of a folder in the order the file system lists them.
QList<QByteArray> listingOrder(const QByteArray &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    while (const dirent *d = dir ? ::readdir(dir) : nullptr) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names << QByteArray(d->d_name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}

// The reason given for the entry left at hostPath ("" when it is not among those listed).
QString reasonFor(const FolderWalk::Result &result, const QByteArray &hostPath)
{
    for (const FolderWalk::Left &l : result.left) {
        if (l.hostPath == hostPath)
            return l.reason;
    }
    return QString();
}

} // namespace

class TestFolderWalk : public QObject
{
    Q_OBJECT

private slots:
    void walk_data()
    {
        QTest::addColumn<QList<QByteArray>>("tree");
        QTest::addColumn<QList<QByteArray>>("refused");
        QTest::addColumn<bool>("removeFolder");
        QTest::addColumn<QList<QByteArray>>("visited");
        QTest::addColumn<QList<QByteArray>>("left");
        QTest::addColumn<QList<QByteArray>>("remaining");

        const QList<QByteArray> raw = {"f:caf\xe9.txt", "f:\xff\xfe bad", "f:.hidden", "d:sub\xe9",
                                       "f:sub\xe9/inner\x80", "d:empty", "l:link>/etc"};
        const QList<QByteArray> rawFiles = {"caf\xe9.txt", "\xff\xfe bad", ".hidden", "sub\xe9/inner\x80", "link"};
        QTest::newRow("names in ISO 8859-1 and invalid bytes, folder removed")
            << raw << QList<QByteArray>{} << true << rawFiles << QList<QByteArray>{} << QList<QByteArray>{};
        QTest::newRow("contents only, the folder stays")
            << raw << QList<QByteArray>{} << false << rawFiles << QList<QByteArray>{} << QList<QByteArray>{""};

        QTest::newRow("an entry not wiped keeps every folder above it")
            << QList<QByteArray>{"d:a", "d:a/b", "f:a/b/keep", "f:a/b/go", "d:a/c", "f:a/c/go", "f:top.txt"}
            << QList<QByteArray>{"keep"} << true
            << QList<QByteArray>{"a/b/keep", "a/b/go", "a/c/go", "top.txt"}
            << QList<QByteArray>{"a/b/keep", "a/b", "a", ""}
            << QList<QByteArray>{"", "a", "a/b", "a/b/keep"};

        QTest::newRow("a link to a folder is removed, not entered")
            << QList<QByteArray>{"d:in", "l:in/out>../../outside"} << QList<QByteArray>{} << true
            << QList<QByteArray>{"in/out"} << QList<QByteArray>{} << QList<QByteArray>{};
    }

    void walk()
    {
        QFETCH(QList<QByteArray>, tree);
        QFETCH(QList<QByteArray>, refused);
        QFETCH(bool, removeFolder);
        QFETCH(QList<QByteArray>, visited);
        QFETCH(QList<QByteArray>, left);
        QFETCH(QList<QByteArray>, remaining);

        TestRoot root;
        const QByteArray base = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Chosen")));
        const QByteArray outside = QFile::encodeName(root.host(QStringLiteral("/Users/alice/outside")));
        QVERIFY(QDir().mkpath(QFile::decodeName(base)) && QDir().mkpath(QFile::decodeName(outside)));
        QVERIFY(makeTree(outside, {"f:precious"}));
        QVERIFY(makeTree(base, tree));

        QList<QByteArray> seen;
        const FolderWalk::Result result = FolderWalk::walk(
            QStringLiteral("/Users/alice/Chosen"), removeFolder,
            [&](const FolderWalk::Entry &e, QString *reason) {
                seen << e.hostPath.mid(base.size() + 1);
                if (e.path != QStringLiteral("/Users/alice/Chosen/") + QString::fromUtf8(e.hostPath.mid(base.size() + 1)))
                    return false;
                if (refused.contains(e.name)) {
                    *reason = QStringLiteral("refused");
                    return false;
                }
                return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
            });

        QCOMPARE(sorted(seen), sorted(visited));
        QList<QByteArray> leftPaths;
        for (const FolderWalk::Left &l : result.left)
            leftPaths << (l.hostPath == base ? QByteArray() : l.hostPath.mid(base.size() + 1));
        QCOMPARE(leftPaths, left);
        QCOMPARE(result.wiped, left.isEmpty());
        QVERIFY(!result.stopped);
        QCOMPARE(listTree(base), remaining);
        QCOMPARE(listTree(outside), (QList<QByteArray>{"", "precious"}));
        if (!left.isEmpty()) {
            QCOMPARE(result.left.first().reason, QStringLiteral("refused"));
            QVERIFY(result.left.last().reason.contains(QStringLiteral("kept")));
            QVERIFY(FolderWalk::summary(result).contains(QStringLiteral("3 more")));
        }
    }

    // A path that does not exist is reported, not wiped; a trailing slash names the folder.
    // Reaching a path: canonical text first, one component at a time, no link on the way, the
    // home's bounds and the volume roots decided on what was opened.
    void reach_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QByteArray>("canonical");
        QTest::addColumn<QString>("refusal"); // empty: reached
        QTest::addColumn<bool>("volumeRoot");
        const QString alice = QStringLiteral("/Users/alice");
        QTest::newRow("plain") << QByteArray("/Users/alice/Library/x.txt") << alice << QByteArray("/Users/alice/Library/x.txt") << QString() << false;
        QTest::newRow("doubled and dot") << QByteArray("/Users//alice/./Library/x.txt/") << alice << QByteArray("/Users/alice/Library/x.txt") << QString() << false;
        QTest::newRow("link on the way") << QByteArray("/Users/alice/Link/y.txt") << alice << QByteArray("/Users/alice/Link/y.txt") << "link" << false;
        QTest::newRow("link on the way, no home") << QByteArray("/Users/alice/Link/y.txt") << QString() << QByteArray("/Users/alice/Link/y.txt") << "link" << false;
        QTest::newRow("link itself") << QByteArray("/Users/alice/Link") << alice << QByteArray("/Users/alice/Link") << QString() << false;
        QTest::newRow("out of the home") << QByteArray("/Users/alice/../bob/Library/y.txt") << alice << QByteArray("/Users/bob/Library/y.txt") << "home" << false;
        QTest::newRow("another's, no home") << QByteArray("/Users/alice/../bob/Library/y.txt") << QString() << QByteArray("/Users/bob/Library/y.txt") << QString() << false;
        QTest::newRow("the home itself") << QByteArray("/Users/alice/Library/..") << alice << QByteArray("/Users/alice") << "home" << false;
        QTest::newRow("root by dots") << QByteArray("/Users/..") << QString() << QByteArray("/") << "Not a path" << false;
        QTest::newRow("root doubled") << QByteArray("//") << QString() << QByteArray("/") << "Not a path" << false;
        QTest::newRow("volume root doubled") << QByteArray("/Volumes//Data") << QString() << QByteArray("/Volumes/Data") << QString() << true;
        QTest::newRow("volume root by dots") << QByteArray("/Volumes/Data/sub/..") << QString() << QByteArray("/Volumes/Data") << QString() << true;
        QTest::newRow("Volumes") << QByteArray("/Users/../Volumes/") << QString() << QByteArray("/Volumes") << QString() << true;
        QTest::newRow("in a volume") << QByteArray("/Volumes/Data/f") << QString() << QByteArray("/Volumes/Data/f") << QString() << false;
    }

    void reach()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, home);
        QFETCH(QByteArray, canonical);
        QFETCH(QString, refusal);
        QFETCH(bool, volumeRoot);
        TestRoot root;
        const QByteArray base = QFile::encodeName(root.path());
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users"))) && QDir().mkpath(root.host(QStringLiteral("/Volumes"))));
        QVERIFY(makeTree(base, {"d:Users/alice", "d:Users/alice/Library", "f:Users/alice/Library/x.txt", "d:Users/bob",
                                "d:Users/bob/Library", "f:Users/bob/Library/y.txt", "l:Users/alice/Link>../bob/Library",
                                "d:Volumes/Data", "d:Volumes/Data/sub", "f:Volumes/Data/f"}));
        const FolderWalk::Target target = FolderWalk::reach(path, home);
        QCOMPARE(target.macPath, canonical);
        QVERIFY2(target.isOpen() == refusal.isEmpty(), qPrintable(target.error));
        if (!refusal.isEmpty()) {
            QVERIFY2(target.error.contains(refusal, Qt::CaseInsensitive), qPrintable(target.error));
            // Nothing is visited, and what was refused is reported as not wiped.
            const FolderWalk::Result result = FolderWalk::walk(target, true, [](const FolderWalk::Entry &, QString *) { return false; });
            QVERIFY(!result.wiped && result.left.size() == 1);
            return;
        }
        QVERIFY(target.exists());
        QCOMPARE(target.volumeRoot, volumeRoot);
        QCOMPARE(target.hostPath, base + canonical);

        // A volume root is never walked, whatever the spelling: nothing in it is visited, not
        // even its empty folder is removed. Any other item reached is handed to the visitor.
        int visited = 0;
        const FolderWalk::Result walked = FolderWalk::walk(target, true, [&](const FolderWalk::Entry &, QString *) {
            ++visited;
            return false;
        });
        QVERIFY(!walked.wiped);
        QCOMPARE(visited, volumeRoot ? 0 : 1);
        QVERIFY(::access((base + "/Volumes/Data/sub").constData(), F_OK) == 0);
    }

    // A target stays the item that was reached: its folder swapped for a link afterwards (as
    // during a confirmation dialog or a long run) leads the walk nowhere else, and an item
    // replaced under its name is not wiped.
    void reachedTargetHoldsAgainstSwaps()
    {
        TestRoot root;
        const QByteArray base = QFile::encodeName(root.path());
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users"))));
        QVERIFY(makeTree(base, {"d:Users/alice", "d:Users/alice/Library", "f:Users/alice/Library/x.txt", "f:Users/alice/Library/z.txt",
                                "f:Users/alice/Library/w.txt", "d:Users/bob", "d:Users/bob/Library", "f:Users/bob/Library/x.txt"}));
        const FolderWalk::Target swapped = FolderWalk::reach("/Users/alice/Library/x.txt", QStringLiteral("/Users/alice"));
        const FolderWalk::Target replaced = FolderWalk::reach("/Users/alice/Library/z.txt", QStringLiteral("/Users/alice"));
        QVERIFY(swapped.isOpen() && replaced.isOpen());
        QVERIFY(::rename((base + "/Users/alice/Library").constData(), (base + "/Users/alice/Moved").constData()) == 0);
        QVERIFY(::symlink("../bob/Library", (base + "/Users/alice/Library").constData()) == 0);
        QVERIFY(::rename((base + "/Users/alice/Moved/w.txt").constData(), (base + "/Users/alice/Moved/z.txt").constData()) == 0);

        const auto removeIt = [](const FolderWalk::Entry &e, QString *) { return ::unlinkat(e.folder, e.name.constData(), 0) == 0; };
        QVERIFY(FolderWalk::walk(swapped, true, removeIt).wiped);
        QVERIFY(::access((base + "/Users/bob/Library/x.txt").constData(), F_OK) == 0);
        QVERIFY(::access((base + "/Users/alice/Moved/x.txt").constData(), F_OK) != 0);
        const FolderWalk::Result result = FolderWalk::walk(replaced, true, removeIt);
        QVERIFY(!result.wiped);
        QVERIFY(::access((base + "/Users/alice/Moved/z.txt").constData(), F_OK) == 0);
        // Reached again by name now, the path meets the link and is refused.
        QVERIFY(!FolderWalk::reach("/Users/alice/Library/x.txt", QStringLiteral("/Users/alice")).isOpen());
    }

    // Thousands of names of one folder, all held for one request, share one descriptor of the
    // folder: with few descriptors allowed, every one is still reached.
    void manyTargetsOfOneFolder()
    {
        TestRoot root;
        const QByteArray base = QFile::encodeName(root.path());
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Many"))));
        QList<QByteArray> files;
        for (int i = 0; i < 600; ++i)
            files << "f:Users/alice/Many/" + QByteArray::number(i);
        QVERIFY(makeTree(base, files));
        struct rlimit before;
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &before) == 0);
        struct rlimit few = before;
        few.rlim_cur = 200;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &few) == 0);
        QList<FolderWalk::Target> targets;
        int open = 0;
        for (int i = 0; i < 600; ++i) {
            targets << FolderWalk::reach("/Users/alice/Many/" + QByteArray::number(i));
            open += targets.last().isOpen() && targets.last().exists();
        }
        ::setrlimit(RLIMIT_NOFILE, &before);
        QCOMPARE(open, 600);
        QCOMPARE(targets.first().folder(), targets.last().folder());
    }

    void missingPathAndTrailingSlash()
    {
        TestRoot root;
        int calls = 0;
        const auto visit = [&](const FolderWalk::Entry &e, QString *) {
            ++calls;
            return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
        };
        for (const QString &missing : {QStringLiteral("/Users/alice/none"), QStringLiteral("/Users/nobody/x/y")}) {
            const FolderWalk::Result result = FolderWalk::walk(missing, true, visit);
            QVERIFY(!result.wiped);
            QCOMPARE(result.left.size(), 1);
            QCOMPARE(result.left.first().path, missing);
            QVERIFY(result.left.first().reason.contains(QStringLiteral("No such file")));
        }
        QCOMPARE(calls, 0);

        const QByteArray folder = QFile::encodeName(root.host(QStringLiteral("/Users/alice/F")));
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        QVERIFY(makeTree(folder, {"f:one"}));
        const FolderWalk::Result result = FolderWalk::walk(QStringLiteral("/Users/alice/F/"), true, visit);
        QVERIFY(result.wiped);
        QCOMPARE(calls, 1);
        QVERIFY(listTree(folder).isEmpty());
    }

    // A volume mounted inside the tree is not entered: what lies on it stays, and so do the
    // folders above it; the rest is wiped.
    void otherDeviceNotEntered()
    {
        TestRoot root;
        const QByteArray base = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Chosen")));
        QVERIFY(QDir().mkpath(QFile::decodeName(base)));
        QVERIFY(makeTree(base, {"d:mnt", "f:plain"}));
        const QString mountPoint = QFile::decodeName(base + "/mnt");
        if (QProcess::execute(QStringLiteral("/usr/bin/mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=1m"), QStringLiteral("none"), mountPoint}) != 0)
            QSKIP("mounting a tmpfs is not allowed here");
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("/usr/bin/umount"), {mountPoint}); });
        QVERIFY(makeTree(base + "/mnt", {"f:elsewhere"}));

        QList<QByteArray> seen;
        const FolderWalk::Result result =
            FolderWalk::walk(QStringLiteral("/Users/alice/Chosen"), true, [&](const FolderWalk::Entry &e, QString *) {
                seen << e.name;
                return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
            });
        QCOMPARE(seen, QList<QByteArray>{"plain"});
        QVERIFY(!result.wiped);
        QCOMPARE(result.left.size(), 2);
        QCOMPARE(result.left[0].hostPath, base + "/mnt");
        QVERIFY(result.left[0].reason.contains(QStringLiteral("another volume")));
        QCOMPARE(result.left[1].hostPath, base);
        QCOMPARE(listTree(base), (QList<QByteArray>{"", "mnt", "mnt/elsewhere"}));
    }

    // Trees deeper than any path can name: walked without recursion and with a name a level, so
    // neither the stack nor memory grows with the path texts. Up to the depth bound every level
    // is wiped; below it everything is kept, and the run says so.
    void deepTrees_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("nameLength");
        QTest::newRow("11,000 levels of 1-byte names") << 11000 << 1;
        QTest::newRow("2,000 levels of 255-byte names") << 2000 << 255;
        // Every folder above the bound is reported kept: the report must not hold each one's path.
        QTest::newRow("4,100 levels of 255-byte names") << 4100 << 255;
    }

    void deepTrees()
    {
        QFETCH(int, levels);
        QFETCH(int, nameLength);
        TestRoot root;
        const QString macPath = QStringLiteral("/Users/alice/Deep");
        const QByteArray base = QFile::encodeName(root.host(macPath));
        QVERIFY(QDir().mkpath(QFile::decodeName(base)));
        const QByteArray name(nameLength, 'n');
        auto cleanup = qScopeGuard([&] { removeTree(base); });
        QVERIFY(makeChain(base, levels, name));

        const ChildWalk walked = walkChainInChild(macPath, base, nameLength);
        QVERIFY2(walked.ended.isEmpty(), qPrintable(walked.ended));
        const int entered = std::min(levels, FolderWalk::MaxDepth);
        QCOMPARE(walked.visits, entered + 1);
        QCOMPARE(walked.badPaths, 0);
        QVERIFY2(walked.peakGrowth < (qint64(64) << 20), qPrintable(QStringLiteral("peak grew by %1 KiB").arg(walked.peakGrowth / 1024)));
        if (levels <= FolderWalk::MaxDepth) {
            QVERIFY(walked.wiped);
            QCOMPARE(walked.left, 0);
            QVERIFY(::access(base.constData(), F_OK) != 0);
            return;
        }
        // The folder below the bound is reported first, then every folder above it, kept.
        QVERIFY(!walked.wiped);
        QCOMPARE(walked.left, qint64(entered + 2));
        QVERIFY2(walked.firstReason.contains(QString::number(FolderWalk::MaxDepth)), qPrintable(walked.firstReason));
        QCOMPARE(walked.firstHostPath.size(), base.size() + qsizetype(entered + 1) * (nameLength + 1));
        struct stat st;
        const int last = openChain(base, entered, name);
        QVERIFY(last >= 0);
        QVERIFY(::fstatat(last, QByteArray::number(entered).constData(), &st, 0) != 0);
        QVERIFY(::fstatat(last, name.constData(), &st, 0) == 0);
        ::close(last);
        const int deepest = openChain(base, levels, name);
        QVERIFY(deepest >= 0);
        QVERIFY(::fstatat(deepest, QByteArray::number(levels).constData(), &st, 0) == 0);
        ::close(deepest);
    }

    // However deep the tree, only a few folders are held open: the others are opened again from
    // the nearest one held, and one that is no longer the folder first entered there (moved away,
    // another moved in its place) is not entered again: what was put there stays, reported. A
    // folder listed again once it is opened again tries none of its entries twice, and misses none.
    void deepTreeFewDescriptors_data()
    {
        QTest::addColumn<bool>("swapped");
        QTest::addColumn<bool>("crowded");
        QTest::newRow("whole tree") << false << false;
        QTest::newRow("a folder above moved away, another in its place") << true << false;
        QTest::newRow("a folder above with many files, some not wiped") << false << true;
    }

    void deepTreeFewDescriptors()
    {
        QFETCH(bool, swapped);
        QFETCH(bool, crowded);
        TestRoot root;
        const QByteArray base = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Chosen")));
        const QByteArray precious = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Precious")));
        const QByteArray away = QFile::encodeName(root.host(QStringLiteral("/Users/alice/away")));
        QVERIFY(QDir().mkpath(QFile::decodeName(base)) && QDir().mkpath(QFile::decodeName(precious)));
        QVERIFY(makeTree(precious, {"f:victim"}));
        const int levels = 300;
        QVERIFY(makeChain(base, levels, "x"));
        auto cleanup = qScopeGuard([&] {
            removeTree(base);
            removeTree(away);
        });
        const QByteArray fifth = base + "/x/x/x/x/x";
        // Beside the chain's first folder, files listed before and after it; every seventh refused.
        QList<QByteArray> files;
        QList<QByteArray> refused;
        for (int i = 0; crowded && i < 60; ++i) {
            files << "f:file" + QByteArray::number(i);
            if (i % 7 == 3)
                refused << "file" + QByteArray::number(i);
        }
        QVERIFY(makeTree(base + "/x", files));

        const int before = openDescriptors();
        int most = before;
        int visits = 0;
        QList<QByteArray> seenInFirst;
        const FolderWalk::Result result =
            FolderWalk::walk(QStringLiteral("/Users/alice/Chosen"), true, [&](const FolderWalk::Entry &e, QString *reason) {
                ++visits;
                most = std::max(most, openDescriptors());
                if (e.hostPath == base + "/x/" + e.name)
                    seenInFirst << e.name;
                if (refused.contains(e.name)) {
                    *reason = QStringLiteral("refused");
                    return false;
                }
                if (swapped && e.name == QByteArray::number(levels)) {
                    // The levels above hold nothing else, whatever the order they are listed in.
                    QByteArray above = base;
                    for (int level = 1; level <= 4; ++level) {
                        above += "/x";
                        ::unlink((above + '/' + QByteArray::number(level)).constData());
                    }
                    if (::rename(fifth.constData(), away.constData()) != 0 || ::rename(precious.constData(), fifth.constData()) != 0)
                        return false;
                }
                return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
            });

        QVERIFY2(most - before <= FolderWalk::MaxOpenFolders + 2, qPrintable(QString::number(most - before)));
        if (crowded) {
            QList<QByteArray> expected{"1"};
            for (const QByteArray &file : std::as_const(files))
                expected << file.mid(2);
            QCOMPARE(sorted(seenInFirst), sorted(expected));
            QCOMPARE(visits, levels + 1 + 60);
            QVERIFY(!result.wiped);
            QCOMPARE(result.left.size(), refused.size() + 2); // the refused files, their folder, the chosen one
            QList<QByteArray> remaining{""};
            remaining << refused;
            QCOMPARE(listTree(base + "/x"), sorted(remaining));
            return;
        }
        if (!swapped) {
            QVERIFY(result.wiped);
            QCOMPARE(visits, levels + 1);
            QVERIFY(::access(base.constData(), F_OK) != 0);
            return;
        }
        QVERIFY(!result.wiped);
        QCOMPARE(result.left.first().hostPath, fifth);
        QVERIFY2(result.left.first().reason.contains(QStringLiteral("moved or replaced")), qPrintable(result.left.first().reason));
        QCOMPARE(result.left.size(), 6); // that folder, the four above it and the chosen one
        QCOMPARE(listTree(fifth), (QList<QByteArray>{"", "victim"}));
        QCOMPARE(readAll(fifth + "/victim"), QByteArray("victim"));
    }

    // A locked folder is unlocked on the folder the walk opened, so that its entries and itself
    // can go; one that ends up kept (it still holds an entry that was not wiped, the walk wipes
    // only its contents, or it lies above the folders held open when something deep below is
    // kept) gets its lock back. One that is emptied is removed.
    void lockedFolderKeptGetsLockBack_data()
    {
        QTest::addColumn<QByteArray>("locked"); // relative to the chosen folder, "" for itself
        QTest::addColumn<bool>("removeFolder");
        QTest::addColumn<int>("chain");         // levels of a chain below the chosen folder, 0: none
        QTest::addColumn<QByteArray>("refused");
        QTest::addColumn<bool>("kept");
        QTest::newRow("emptied, removed") << QByteArray("L") << true << 0 << QByteArray() << false;
        QTest::newRow("holding an entry not wiped") << QByteArray("L") << true << 0 << QByteArray("keep") << true;
        QTest::newRow("the chosen folder, its contents wiped") << QByteArray() << false << 0 << QByteArray() << true;
        QTest::newRow("above the folders held open, an entry deep below not wiped")
            << QByteArray("x") << true << 100 << QByteArray("100") << true;
    }

    void lockedFolderKeptGetsLockBack()
    {
        QFETCH(QByteArray, locked);
        QFETCH(bool, removeFolder);
        QFETCH(int, chain);
        QFETCH(QByteArray, refused);
        QFETCH(bool, kept);
        TestRoot root;
        const QByteArray base = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Chosen")));
        const QByteArray lockedPath = locked.isEmpty() ? base : base + '/' + locked;
        QVERIFY(QDir().mkpath(QFile::decodeName(base)));
        if (chain > 0)
            QVERIFY(makeChain(base, chain, "x"));
        else
            QVERIFY(makeTree(base, {"d:L", "f:L/keep", "f:L/go", "f:top"}));
        auto cleanup = qScopeGuard([&] {
            if (inodeOf(lockedPath) != 0)
                chattr("-i", lockedPath);
            removeTree(base);
        });
        if (::geteuid() != 0 || !chattr("+i", lockedPath) || !immutable(lockedPath))
            QSKIP("setting the immutable attribute needs root and a file system that keeps it");

        QList<QByteArray> seen;
        const FolderWalk::Result result = FolderWalk::walk(
            QStringLiteral("/Users/alice/Chosen"), removeFolder, [&](const FolderWalk::Entry &e, QString *reason) {
                seen << e.name;
                if (e.name == refused) {
                    *reason = QStringLiteral("refused");
                    return false;
                }
                return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
            });
        QCOMPARE(seen.size(), chain > 0 ? chain + 1 : 3);
        QCOMPARE(result.wiped, refused.isEmpty());
        QCOMPARE(inodeOf(lockedPath) != 0, kept);
        QCOMPARE(immutable(lockedPath), kept);
        if (!refused.isEmpty())
            QCOMPARE(result.left.first().reason, QStringLiteral("refused"));
        if (chain == 0 && kept)
            QCOMPARE(listTree(base), removeFolder ? (QList<QByteArray>{"", "L", "L/keep"}) : QList<QByteArray>{""});
    }

    // A folder is removed only while its name still names the folder that was walked: a walked
    // folder renamed away, with an empty folder from outside moved to its name, leaves that
    // folder where it is, and the run reports the walked one kept, never wiped.
    void folderRemovedOnlyWhileItIsTheOneWalked_data()
    {
        QTest::addColumn<QByteArray>("swapped"); // relative to the home, "" for none
        QTest::newRow("nothing swapped") << QByteArray();
        QTest::newRow("a folder inside, swapped") << QByteArray("Chosen/a");
        QTest::newRow("the chosen folder itself, swapped") << QByteArray("Chosen");
    }

    void folderRemovedOnlyWhileItIsTheOneWalked()
    {
        QFETCH(QByteArray, swapped);
        TestRoot root;
        const QByteArray home = QFile::encodeName(root.host(QStringLiteral("/Users/alice")));
        const QByteArray base = home + "/Chosen";
        QVERIFY(QDir().mkpath(QFile::decodeName(base)) && QDir().mkpath(QFile::decodeName(home + "/Outside")));
        QVERIFY(makeTree(base, {"d:a", "f:a/f"}));
        const ino_t outside = inodeOf(home + "/Outside");

        const FolderWalk::Result result =
            FolderWalk::walk(QStringLiteral("/Users/alice/Chosen"), true, [&](const FolderWalk::Entry &e, QString *) {
                if (!swapped.isEmpty()
                    && (::rename((home + '/' + swapped).constData(), (home + "/Moved").constData()) != 0
                        || ::rename((home + "/Outside").constData(), (home + '/' + swapped).constData()) != 0))
                    return false;
                return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
            });
        if (swapped.isEmpty()) {
            QVERIFY(result.wiped);
            QCOMPARE(inodeOf(base), ino_t(0));
            QCOMPARE(inodeOf(home + "/Outside"), outside);
            return;
        }
        // The outside folder is still there, under the walked one's name; the walked one was
        // wiped through what was opened and stays, empty, where it was moved.
        QCOMPARE(inodeOf(home + '/' + swapped), outside);
        QCOMPARE(listTree(home + '/' + swapped), QList<QByteArray>{""});
        QCOMPARE(listTree(home + "/Moved"), QList<QByteArray>{""});
        QVERIFY(!result.wiped);
        QVERIFY(!result.stopped);
        const QString reason = reasonFor(result, home + '/' + swapped);
        QVERIFY2(reason.contains(QStringLiteral("moved or replaced")), qPrintable(FolderWalk::summary(result)));
    }

    // A level closed on the way down (more than the folders held open above the deepest one)
    // and replaced meanwhile by a chain moved in from outside is not entered when the walk comes
    // back: its listing above is taken up past that name, not by a count of the entries it met
    // before, which entries added meanwhile would throw off. Nothing of what was moved in is
    // touched, and the run says the level was kept.
    void replacedLevelNotEntered_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("whole chain") << false;
        QTest::newRow("a closed level replaced, entries added above it") << true;
    }

    void replacedLevelNotEntered()
    {
        QFETCH(bool, replaced);
        TestRoot root;
        const QByteArray home = QFile::encodeName(root.host(QStringLiteral("/Users/alice")));
        const QByteArray base = home + "/Chosen";
        const QByteArray decoy = home + "/Decoy";
        QVERIFY(QDir().mkpath(QFile::decodeName(base)) && QDir().mkpath(QFile::decodeName(decoy)));
        const int levels = 150;
        const int swappedLevel = 40;
        QVERIFY(levels - swappedLevel > FolderWalk::MaxOpenFolders);
        QVERIFY(makeChain(base, levels, "x"));
        QVERIFY(makeChain(decoy, 10, "x"));
        const QList<QByteArray> decoyTree = listTree(decoy);
        QByteArray above = base;
        for (int level = 1; level < swappedLevel; ++level)
            above += "/x";
        const QByteArray swappedPath = above + "/x";
        auto cleanup = qScopeGuard([&] {
            removeTree(base);
            removeTree(home + "/away");
        });

        bool addedBefore = false;
        const FolderWalk::Result result =
            FolderWalk::walk(QStringLiteral("/Users/alice/Chosen"), true, [&](const FolderWalk::Entry &e, QString *) {
                if (replaced && e.name == QByteArray::number(levels)) {
                    // Entries added before and after the swap, so that some are listed before
                    // the level's name whatever order the file system lists in.
                    QList<QByteArray> added;
                    for (int i = 0; i < 32; ++i)
                        added << "f:new" + QByteArray::number(i);
                    if (!makeTree(above, added.mid(0, 16)) || ::rename(swappedPath.constData(), (home + "/away").constData()) != 0
                        || ::rename(decoy.constData(), swappedPath.constData()) != 0 || !makeTree(above, added.mid(16)))
                        return false;
                    const QList<QByteArray> order = listingOrder(above);
                    for (const QByteArray &name : order.mid(0, order.indexOf("x")))
                        addedBefore = addedBefore || name.startsWith("new");
                }
                return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
            });
        if (!replaced) {
            QVERIFY(result.wiped);
            QCOMPARE(inodeOf(base), ino_t(0));
            return;
        }
        QVERIFY2(addedBefore, "no added entry is listed before the replaced level");
        QCOMPARE(listTree(swappedPath), decoyTree);
        for (int level = 0; level <= 10; ++level) {
            const int fd = openChain(swappedPath, level, "x");
            QVERIFY(fd >= 0);
            char content[16] = {};
            const QByteArray name = QByteArray::number(level);
            const int file = ::openat(fd, name.constData(), O_RDONLY | O_CLOEXEC);
            const ssize_t n = file >= 0 ? ::read(file, content, sizeof content) : -1;
            if (file >= 0)
                ::close(file);
            ::close(fd);
            QCOMPARE(QByteArray(content, int(std::max<ssize_t>(n, 0))), name);
        }
        QVERIFY(!result.wiped);
        const QString reason = reasonFor(result, swappedPath);
        QVERIFY2(reason.contains(QStringLiteral("moved or replaced")), qPrintable(FolderWalk::summary(result)));
    }

    // A folder of many entries that are all kept (the user may not wipe them): the report lists
    // what its bound allows and counts the rest, so the walk's memory does not grow with their
    // number; with every entry wiped the folder goes.
    void keptEntriesCountedNotHeld_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("every entry kept") << true;
        QTest::newRow("every entry wiped") << false;
    }

    void keptEntriesCountedNotHeld()
    {
        QFETCH(bool, refused);
        constexpr int Entries = 200000;
        TestRoot root;
        const QByteArray base = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Many")));
        QVERIFY(QDir().mkpath(QFile::decodeName(base)));
        const int dir = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(dir >= 0);
        int made = 0;
        for (int i = 0; i < Entries; ++i)
            made += ::mknodat(dir, ("entry" + QByteArray::number(i)).constData(), S_IFREG | 0644, 0) == 0;
        ::close(dir);
        QCOMPARE(made, Entries);

        ChildCounts counts;
        const auto visit = [&](const FolderWalk::Entry &e, QString *reason) {
            ++counts.visits;
            if (refused) {
                // A reason of its own for each, as the engine gives.
                *reason = QString::fromLocal8Bit(std::strerror(EACCES));
                return false;
            }
            return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
        };
        const ChildWalk walked = walkInChild(QStringLiteral("/Users/alice/Many"), visit, counts);
        QVERIFY2(walked.ended.isEmpty(), qPrintable(walked.ended));
        QCOMPARE(walked.visits, Entries);
        QCOMPARE(walked.wiped, !refused);
        QCOMPARE(walked.left, refused ? qint64(Entries) + 1 : 0); // every entry, and the folder
        QCOMPARE(inodeOf(base) != 0, refused);
        if (refused)
            QVERIFY2(walked.summary.contains(QStringLiteral("(and %1 more not wiped)").arg(Entries)), qPrintable(walked.summary));
        // Listed one by one, as many entries took some 70 MB here; counted, the walk holds no more
        // than the report's bounded list (about four times its size under the address sanitizer).
        QVERIFY2(walked.peakGrowth < 8 * FolderWalk::MaxReportBytes, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(walked.peakGrowth / 1024)));
    }

    // A mount point is not entered, whatever its device: a folder and a file bind-mounted from
    // outside into the chosen folder stay untouched (and so does the outside item they show),
    // the chosen folder's own file is wiped; a chosen folder that is itself a mount is not walked.
    void bindMountsNotEntered()
    {
        if (::geteuid() != 0)
            QSKIP("bind mounts need root");
        TestRoot root;
        const QByteArray base = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Chosen")));
        const QByteArray outside = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Outside")));
        const QByteArray outsideFile = QFile::encodeName(root.host(QStringLiteral("/Users/alice/outside.txt")));
        const QByteArray mounted = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Mounted")));
        QVERIFY(QDir().mkpath(QFile::decodeName(base)) && QDir().mkpath(QFile::decodeName(outside))
                && QDir().mkpath(QFile::decodeName(mounted)));
        QVERIFY(makeTree(base, {"f:control", "d:bound", "f:boundfile"}));
        QVERIFY(makeTree(outside, {"f:secret"}));
        QVERIFY(makeTree(QFile::encodeName(root.path()) + "/Users/alice", {"f:outside.txt"}));

        QStringList points;
        auto unmount = qScopeGuard([&] {
            for (auto it = points.crbegin(); it != points.crend(); ++it)
                QProcess::execute(QStringLiteral("/usr/bin/umount"), {*it});
        });
        const QList<std::pair<QByteArray, QByteArray>> binds = {{outside, base + "/bound"},
                                                                {outsideFile, base + "/boundfile"},
                                                                {outside, mounted}};
        for (const auto &[from, to] : binds) {
            if (QProcess::execute(QStringLiteral("/usr/bin/mount"),
                                  {QStringLiteral("--bind"), QFile::decodeName(from), QFile::decodeName(to)}) != 0)
                QSKIP("bind mounts are not allowed here");
            points << QFile::decodeName(to);
        }

        // The visitor writes over each file before removing it, as a wipe does.
        QList<QByteArray> seen;
        const auto overwrite = [&](const FolderWalk::Entry &e, QString *) {
            seen << e.name;
            const int fd = ::openat(e.folder, e.name.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, "wiped", 5) == 5;
            if (fd >= 0)
                ::close(fd);
            return written && ::unlinkat(e.folder, e.name.constData(), 0) == 0;
        };
        const FolderWalk::Result result = FolderWalk::walk(QStringLiteral("/Users/alice/Chosen"), true, overwrite);
        QCOMPARE(seen, QList<QByteArray>{"control"});
        QVERIFY(!result.wiped);
        QMap<QByteArray, QString> reasons;
        for (const FolderWalk::Left &l : result.left)
            reasons.insert(l.hostPath, l.reason);
        QCOMPARE(reasons.size(), 3);
        QVERIFY2(reasons.value(base + "/bound").contains(QStringLiteral("mount point: not entered")), qPrintable(reasons.value(base + "/bound")));
        QVERIFY2(reasons.value(base + "/boundfile").contains(QStringLiteral("mount point: not wiped")), qPrintable(reasons.value(base + "/boundfile")));
        QVERIFY(reasons.contains(base));
        QCOMPARE(listTree(base), (QList<QByteArray>{"", "bound", "bound/secret", "boundfile"}));

        const FolderWalk::Result itself = FolderWalk::walk(QStringLiteral("/Users/alice/Mounted"), true, overwrite);
        QCOMPARE(seen, QList<QByteArray>{"control"});
        QVERIFY(!itself.wiped);
        QCOMPARE(itself.left.size(), 1);
        QVERIFY(itself.left.first().reason.contains(QStringLiteral("mount point")));

        QCOMPARE(listTree(outside), (QList<QByteArray>{"", "secret"}));
        QCOMPARE(readAll(outside + "/secret"), QByteArray("secret"));
        QCOMPARE(readAll(outsideFile), QByteArray("outside.txt"));
    }

    // A stop ends the walk before the next entry; what was not reached stays, folder included.
    void stopEndsWalk()
    {
        TestRoot root;
        const QByteArray base = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Chosen")));
        QVERIFY(QDir().mkpath(QFile::decodeName(base)));
        QVERIFY(makeTree(base, {"f:a", "f:b", "f:c"}));
        int calls = 0;
        const FolderWalk::Result result = FolderWalk::walk(
            QStringLiteral("/Users/alice/Chosen"), true,
            [&](const FolderWalk::Entry &e, QString *) {
                ++calls;
                return ::unlinkat(e.folder, e.name.constData(), 0) == 0;
            },
            [&] { return calls == 1; });
        QVERIFY(result.stopped);
        QVERIFY(!result.wiped);
        QCOMPARE(calls, 1);
        QCOMPARE(listTree(base).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
