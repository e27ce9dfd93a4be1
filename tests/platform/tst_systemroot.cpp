// Mac paths and the folder that stands for the Mac's "/".

#include "TestRoot.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

class TestSystemRoot : public QObject
{
    Q_OBJECT

private slots:
    void hostPaths_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("below"); // the host path below the root; a null string: unchanged
        QTest::newRow("plain") << "/var/tmp/Info" << "/var/tmp/Info";
        QTest::newRow("trailing slash kept") << "/Volumes/" << "/Volumes/";
        QTest::newRow("parent inside") << "/Users/alice/../bob" << "/Users/bob";
        QTest::newRow("parent of the root is the root") << "/.." << "/";
        QTest::newRow("climbing above the root") << "/Users/../../../etc/passwd" << "/etc/passwd";
        QTest::newRow("user named ..") << "/Users/../../Library/" << "/Library/";
        QTest::newRow("dots in a name") << "/Users/alice/..hidden/a..b" << "/Users/alice/..hidden/a..b";
        QTest::newRow("relative") << "notes.txt" << QString();
    }

    void hostPaths()
    {
        QFETCH(QString, mac);
        QFETCH(QString, below);
        TestRoot root;
        const QString expected = below.isNull() ? mac : root.path() + below;
        QCOMPARE(hostPath(mac), expected);
        QCOMPARE(hostPathBytes(mac.toLocal8Bit()), expected.toLocal8Bit());
        if (!below.isNull())
            QVERIFY(hostPath(mac) == root.path() + QLatin1Char('/') || hostPath(mac).startsWith(root.path() + QLatin1Char('/')));
    }

    // A host path handed over as a Mac path names the same file as the Mac path it came from,
    // so a caller that mixes the two would pass unseen: the test build stops at it. Each call
    // runs in a child process of its own; the Mac paths beside it are the control.
    void hostPathsAreRefused_data()
    {
        QTest::addColumn<QString>("below"); // appended to the root's host path, or a Mac path
        QTest::addColumn<bool>("isHostPath");
        QTest::addColumn<bool>("bytes");
        QTest::newRow("the root's host folder") << "" << true << false;
        QTest::newRow("a file below it") << "/var/tmp/Info" << true << false;
        QTest::newRow("a file below it, as bytes") << "/Library/LaunchAgents/a.plist" << true << true;
        QTest::newRow("Mac path") << "/var/tmp/Info" << false << false;
        QTest::newRow("Mac path, as bytes") << "/var/tmp/Info" << false << true;
        QTest::newRow("Mac root") << "/" << false << false;
    }

    void hostPathsAreRefused()
    {
#ifndef NORQUIL_CHECK_MAC_PATHS
        QSKIP("only the test build stops at a host path");
#endif
        QFETCH(QString, below);
        QFETCH(bool, isHostPath);
        QFETCH(bool, bytes);
        TestRoot root;
        const QString given = isHostPath ? root.path() + below : below;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const struct rlimit noCore = {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::close(STDERR_FILENO); // the refusal's message is expected
            const QString host = bytes ? QString::fromUtf8(hostPathBytes(given.toUtf8())) : hostPath(given);
            ::_exit(host == root.path() + given ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        if (isHostPath) {
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT, "a host path was taken for a Mac path");
        } else {
            QVERIFY2(WIFEXITED(status), "a Mac path was refused");
            QCOMPARE(WEXITSTATUS(status), 0);
        }
    }

    // Links on a Mac path are followed as the Mac follows them, inside the machine: an absolute
    // target from the Mac's "/", a relative one from the link's folder, ".." never above "/".
    // Plain paths and what is missing stay as written; links that go round give nothing.
    void linksFollowedInside_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("resolved"); // empty: no answer
        QTest::newRow("plain") << "/Users/alice/Documents/a.txt" << "/Users/alice/Documents/a.txt";
        QTest::newRow("the root") << "/" << "/";
        QTest::newRow("missing") << "/Users/alice/nothing/x" << "/Users/alice/nothing/x";
        QTest::newRow("parents above the root") << "/../../Users" << "/Users";
        QTest::newRow("absolute link") << "/Users/alice/Desktop/etclink/hosts" << "/private/etc/hosts";
        QTest::newRow("relative link") << "/Users/alice/Desktop/docs/a.txt" << "/Users/alice/Documents/a.txt";
        QTest::newRow("relative link above the root") << "/Users/alice/Desktop/up/etc" << "/private/etc";
        QTest::newRow("a link to a link") << "/Users/alice/Desktop/chain" << "/private/etc";
        QTest::newRow("a parent after a link") << "/Users/alice/Desktop/etclink/../var" << "/private/var";
        QTest::newRow("missing below a link, then parent") << "/Users/alice/Desktop/etclink/no/../hosts" << "/private/etc/hosts";
        QTest::newRow("a link to itself") << "/Users/alice/Desktop/loop/x" << "";
    }

    void linksFollowedInside()
    {
        QFETCH(QString, mac);
        QFETCH(QString, resolved);
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/private/etc"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/private/var"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Desktop"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Documents"))));
        QDir(root.host(QStringLiteral("/etc"))).removeRecursively();
        const QList<QPair<QString, QString>> links{
            {QStringLiteral("/etc"), QStringLiteral("private/etc")},
            {QStringLiteral("/Users/alice/Desktop/etclink"), QStringLiteral("/etc")},
            {QStringLiteral("/Users/alice/Desktop/docs"), QStringLiteral("../Documents")},
            {QStringLiteral("/Users/alice/Desktop/up"), QStringLiteral("../../../../../../../..")},
            {QStringLiteral("/Users/alice/Desktop/chain"), QStringLiteral("etclink")},
            {QStringLiteral("/Users/alice/Desktop/loop"), QStringLiteral("loop")},
        };
        for (const auto &[link, target] : links)
            QVERIFY2(::symlink(target.toUtf8().constData(), root.host(link).toUtf8().constData()) == 0, qPrintable(link));
        QCOMPARE(resolvedMacPath(mac), resolved);
        if (!resolved.isEmpty())
            QVERIFY(hostPath(resolved).startsWith(root.path() + QLatin1Char('/')) || resolved == QLatin1String("/"));
    }

    // The way back: a host path inside the root gives its Mac path; one outside stays as it is.
    void macPaths()
    {
        TestRoot root;
        QCOMPARE(macPath(root.path()), QStringLiteral("/"));
        QCOMPARE(macPath(root.path() + QStringLiteral("/Users/alice")), QStringLiteral("/Users/alice"));
        QCOMPARE(macPath(root.path() + QStringLiteral("-other/x")), root.path() + QStringLiteral("-other/x"));
        QCOMPARE(macPath(QStringLiteral("/usr/bin")), QStringLiteral("/usr/bin"));
        QCOMPARE(hostPath(macPath(root.path() + QStringLiteral("/Users/alice"))), root.path() + QStringLiteral("/Users/alice"));
    }
};

QTEST_GUILESS_MAIN(TestSystemRoot)
#include "tst_systemroot.moc"
