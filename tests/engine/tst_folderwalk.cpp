// The folder walk that every wipe of a chosen folder goes through: names that are not UTF-8,
// links, folders kept when something in them is not wiped, a volume mounted inside the tree, a
// stop, and a path that does not exist.

#include "TestRoot.h"
#include "engine/FolderWalk.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
