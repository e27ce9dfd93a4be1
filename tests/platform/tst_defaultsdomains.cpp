// The defaults stand-in lists, reads and deletes through one map of a domain to its file: every
// domain that `defaults find` lists is one that `read` and `delete` reach, and a file whose name
// gives no domain is neither listed nor changed. The files are written and read back by python3's
// plistlib.

#include "PlistOracle.h"
#include "TestRoot.h"
#include "platform/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace platform;

namespace {

const QString Preferences = QStringLiteral("/Users/alice/Library/Preferences");
const QString Key = QStringLiteral("NSNavLastRootDirectory");

bool plistlibWrites(const QString &path)
{
    const QByteArray script = "import plistlib, sys\n"
                              "with open(sys.argv[1], 'wb') as f:\n"
                              "    plistlib.dump({'" + Key.toLatin1() + "': '~/Documents', 'Keep': 'stays'}, f)\n";
    QString error;
    PlistOracle::runPython(script, {path}, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return error.isEmpty();
}

// The domains that open a block of the search's output.
QStringList listedDomains(const QByteArray &output)
{
    static const QRegularExpression opening(QStringLiteral("^Found [0-9]+ keys in domain '(.*)': \\{"));
    QStringList domains;
    for (const QByteArray &line : output.split('\n')) {
        const QRegularExpressionMatch match = opening.match(QString::fromUtf8(line));
        if (match.hasMatch())
            domains << match.captured(1);
    }
    return domains;
}

ToolResult defaults(const QStringList &arguments)
{
    return runTool(QStringLiteral("/usr/bin/defaults"), arguments);
}

} // namespace

class TestDefaultsDomains : public QObject
{
    Q_OBJECT

private slots:
    // A domain is the file's name without ".plist" as written: a hidden file is a domain (and
    // its key is deleted), a name of dots stays in the folder, and "x.PLIST" is none (neither
    // listed nor changed). An ordinary file is the control.
    void searchListsWhatDeleteReaches_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("domain"); // empty: no domain
        QTest::newRow("suffix in capitals") << "com.apple.TextEdit.PLIST" << "";
        QTest::newRow("hidden file") << ".com.example.hidden.plist" << ".com.example.hidden";
        QTest::newRow("a name of dots") << "...plist" << "..";
        QTest::newRow("ordinary file") << "com.apple.Preview.plist" << "com.apple.Preview";
    }

    void searchListsWhatDeleteReaches()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, domain);
        TestRoot root;
        const QString path = root.host(Preferences + QLatin1Char('/') + fileName);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(plistlibWrites(path));

        const ToolResult find = defaults({QStringLiteral("find"), Key});
        QVERIFY2(find.ok(), find.standardError.constData());
        const QStringList listed = listedDomains(find.standardOutput);
        QCOMPARE(listed, domain.isEmpty() ? QStringList() : QStringList{domain});
        // Every domain listed is read and deleted from where the search found it.
        for (const QString &name : listed) {
            const ToolResult read = defaults({QStringLiteral("read"), name, Key});
            QVERIFY2(read.ok(), read.standardError.constData());
            QCOMPARE(read.standardOutput, QByteArray("~/Documents\n"));
            const ToolResult erase = defaults({QStringLiteral("delete"), name, Key});
            QVERIFY2(erase.ok(), erase.standardError.constData());
        }
        // A file that is no domain is not reached by the name it would give either.
        if (domain.isEmpty()) {
            const ToolResult erase = defaults({QStringLiteral("delete"), fileName.section(QLatin1Char('.'), 0, -2), Key});
            QCOMPARE(erase.exitCode, 1);
            QVERIFY2(erase.standardError.contains("does not exist"), erase.standardError.constData());
        }
        QString error;
        const QJsonObject after = PlistOracle::read(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(after.contains(Key), domain.isEmpty());
        QCOMPARE(after.value(QStringLiteral("Keep")).toString(), QStringLiteral("stays"));
        // Nothing was written beside it.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
    }
};

QTEST_GUILESS_MAIN(TestDefaultsDomains)
#include "tst_defaultsdomains.moc"
