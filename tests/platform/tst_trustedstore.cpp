// The trust check of root's stores and the home-folder rule, which every store and every per-user
// path of both programs go through.

#include "TestRoot.h"
#include "platform/SystemRoot.h"
#include "platform/TrustedStore.h"
#include "platform/UserHome.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

// Checks two rules on path handling: which home folder belongs to a user name, and when a settings
// file under root's home counts as trusted. The store test is table-driven: each row names one
// change, and the test builds a correct folder chain in a fresh temporary root, applies that
// change alone and compares the verdict with the row. A mismatch therefore points at a single
// cause.
class TestTrustedStore : public QObject
{
    Q_OBJECT

private slots:
    void homeFolders()
    {
        // The base ends in a slash, so base plus name gives the home: "/private/var/" + "root", or
        // "/Users/" + "alice".
        QCOMPARE(userHome(QStringLiteral("root")), QStringLiteral("/private/var/root"));
        QCOMPARE(homeBase(QStringLiteral("root")), QStringLiteral("/private/var/"));
        QCOMPARE(userHome(QStringLiteral("alice")), QStringLiteral("/Users/alice"));
        QCOMPARE(homeBase(QStringLiteral("alice")), QStringLiteral("/Users/"));
        // Nobody at the console has no home: per-user paths resolve to nothing.
        QCOMPARE(userHome(QString()), QString());
        QCOMPARE(homeBase(QString()), QString());
    }

    void rootStores_data()
    {
        QTest::addColumn<QString>("change");
        // Verdicts travel as int, which needs no metatype registration for the test table.
        QTest::addColumn<int>("trust");
        QTest::addColumn<QString>("folder");
        const QString prefs = QStringLiteral("/private/var/root/Library/Preferences");
        QTest::newRow("no file yet") << "none" << int(StoreTrust::Trusted) << QString();
        QTest::newRow("file of root, 0644") << "file" << int(StoreTrust::Trusted) << QString();
        QTest::newRow("file writable by the group") << "file 0664" << int(StoreTrust::FileRefused) << QString();
        QTest::newRow("file of another user") << "file owner" << int(StoreTrust::FileRefused) << QString();
        QTest::newRow("file is a link") << "file link" << int(StoreTrust::NotRegular) << QString();
        QTest::newRow("preferences writable by all") << "folder 0777" << int(StoreTrust::FolderRefused) << prefs;
        // Preferences below stays root's own, so the expected folder is the faulty ancestor and
        // not the file's direct parent.
        QTest::newRow("Library of another user") << "Library owner" << int(StoreTrust::FolderRefused)
                                                 << QStringLiteral("/private/var/root/Library");
        QTest::newRow("preferences a link") << "folder link" << int(StoreTrust::FolderRefused) << prefs;
        QTest::newRow("root's home missing") << "no home" << int(StoreTrust::FolderRefused)
                                             << QStringLiteral("/private/var/root");
    }

    void rootStores()
    {
        QFETCH(QString, change);
        QFETCH(int, trust);
        QFETCH(QString, folder);
        // The unchanged rows need root as well: files and folders made here belong to the
        // effective user, and the trusted rows expect root as owner.
        if (::geteuid() != 0)
            QSKIP("changing owners needs root");
        TestRoot root;
        const QString prefs = root.host(QStringLiteral("/private/var/root/Library/Preferences"));
        // Kept as a Mac path because the check takes and reports Mac paths; root.host() gives the
        // place on disk for the setup calls.
        const QString file = QStringLiteral("/private/var/root/Library/Preferences/com.norquil.Store.plist");
        QVERIFY(QDir().mkpath(prefs));
        // mkpath's modes depend on the umask, so each level is set to 0755 explicitly.
        for (const QString &macFolder : {QStringLiteral("/private/var/root"), QStringLiteral("/private/var/root/Library"),
                                         QStringLiteral("/private/var/root/Library/Preferences")})
            QCOMPARE(::chmod(QFile::encodeName(root.host(macFolder)).constData(), 0755), 0);
        const QByteArray host = QFile::encodeName(root.host(file));
        // Covers "file", "file 0664" and "file owner". The link row is left out because a file
        // already at that path would make QFile::link fail.
        if (change.startsWith(QLatin1String("file")) && change != QLatin1String("file link")) {
            QFile f(root.host(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            // The "file owner" row also gets 0644, so its owner is the only thing wrong with it.
            QCOMPARE(::chmod(host.constData(), change == QLatin1String("file 0664") ? 0664 : 0644), 0);
            if (change == QLatin1String("file owner"))
                QCOMPARE(::chown(host.constData(), 4321, 4321), 0);
        } else if (change == QLatin1String("file link")) {
            QVERIFY(QFile::link(root.host(QStringLiteral("/etc")), root.host(file)));
        } else if (change == QLatin1String("folder 0777")) {
            QCOMPARE(::chmod(QFile::encodeName(prefs).constData(), 0777), 0);
        } else if (change == QLatin1String("Library owner")) {
            QCOMPARE(::chown(QFile::encodeName(root.host(QStringLiteral("/private/var/root/Library"))).constData(), 4321, 4321), 0);
        } else if (change == QLatin1String("folder link")) {
            // The real folder has to go first, since a link cannot be created over an existing
            // entry.
            QVERIFY(QDir(prefs).removeRecursively());
            QVERIFY(QDir().mkpath(root.host(QStringLiteral("/elsewhere"))));
            QVERIFY(QFile::link(root.host(QStringLiteral("/elsewhere")), prefs));
        } else if (change == QLatin1String("no home")) {
            QVERIFY(QDir(root.host(QStringLiteral("/private/var/root"))).removeRecursively());
        }
        const StoreCheck check = checkRootStore(file);
        QCOMPARE(int(check.trust), trust);
        QCOMPARE(check.folder, folder);
        QCOMPARE(check.trusted(), trust == int(StoreTrust::Trusted));
        // A file outside root's home is no store of root's.
        QVERIFY(!checkRootStore(QStringLiteral("/Library/Preferences/com.norquil.Store.plist")).trusted());
    }
};

// The guiless main creates only a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestTrustedStore)
#include "tst_trustedstore.moc"
