// Mac paths and the folder that stands for the Mac's "/".

#include "TestRoot.h"
#include "platform/SystemRoot.h"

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
