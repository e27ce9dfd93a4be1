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
