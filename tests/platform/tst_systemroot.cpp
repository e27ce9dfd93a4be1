// Mac paths and the folder that stands for the Mac's "/".

#include "TestRoot.h"
#include "platform/SystemRoot.h"

#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestSystemRoot)
#include "tst_systemroot.moc"
