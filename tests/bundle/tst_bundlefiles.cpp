// The files the bundle ships in its shared Resources folder: the preference file with a default
// for every key, the link list, the help pages the program opens and the agreement (text and document).

#include "PlistOracle.h"
#include "TestRoot.h"
#include "platform/PlistSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace platform;

namespace {

// The macro is a string literal joined to its neighbours at compile time, so the path points into
// the source tree and does not depend on the folder the test is started from.
QString bundleFile(const QString &name)
{
    return QStringLiteral(NORQUIL_SOURCE_DIR "/bundle/") + name;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers check the
// content instead of an open error.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// QtTest runs each slot that has a twin ending in _data once per row of that twin, so a failure
// names the preference, plist or page concerned.
class TestBundleFiles : public QObject
{
    Q_OBJECT

private slots:
    void preferenceDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // The method is stored as the text "0", not as a number. Each value is wrapped in QVariant
        // because the column has that type and QtTest rejects a row value of another type.
        QTest::newRow("AlgoSelected") << "AlgoSelected" << QVariant(QStringLiteral("0"));
        QTest::newRow("PlaySound") << "PlaySound" << QVariant(false);
        // An empty default is still a stored string: the key has to be present, with nothing in
        // it.
        QTest::newRow("SoundFilePath") << "SoundFilePath" << QVariant(QString());
        QTest::newRow("ComputerSleep") << "ComputerSleep" << QVariant(false);
        QTest::newRow("ComputerTurnOff") << "ComputerTurnOff" << QVariant(false);
        QTest::newRow("CheckForUpdate") << "CheckForUpdate" << QVariant(false);
        QTest::newRow("UpdateInterval") << "UpdateInterval" << QVariant(QString());
        QTest::newRow("LastUpdateCheck") << "LastUpdateCheck" << QVariant(QString());
        QTest::newRow("ShowServiceDialog") << "ShowServiceDialog" << QVariant(true);
        QTest::newRow("SetServices") << "SetServices" << QVariant(false);
    }

    void preferenceDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        TestRoot root;
        // Read a copy, so that nothing can touch the source tree.
        const QString path = root.host(QStringLiteral("/Preferences.plist"));
        // QFile::copy never overwrites and returns false if the target exists, so a leftover file
        // would fail here.
        QVERIFY(QFile::copy(bundleFile(QStringLiteral("Preferences.plist")), path));
        auto settings = openPlistSettings(path);
        QCOMPARE(settings->status(), QSettings::NoError);
        QVERIFY2(settings->contains(key), qPrintable(key));
        const QVariant stored = settings->value(key);
        // The types are compared first because QVariant promotes numbers: an integer 0 in the file
        // would equal false in the next check, though it is not a boolean.
        QCOMPARE(stored.typeId(), value.typeId());
        QCOMPARE(stored, value);
    }

    // The rows above prove that each known key is there; this catches an extra one. A new
    // preference needs both a row and an entry in this list.
    void preferenceFileHoldsNoOtherKey()
    {
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Preferences.plist"));
        QVERIFY(QFile::copy(bundleFile(QStringLiteral("Preferences.plist")), path));
        auto settings = openPlistSettings(path);
        QStringList expected{"AlgoSelected", "PlaySound", "SoundFilePath", "ComputerSleep", "ComputerTurnOff",
                             "CheckForUpdate", "UpdateInterval", "LastUpdateCheck", "ShowServiceDialog",
                             "SetServices"};
        // List comparison depends on order, so the names are sorted to match the order of
        // allKeys().
        expected.sort();
        QCOMPARE(settings->allKeys(), expected);
    }

    void linkListKeys()
    {
        QVariantMap links;
        QVERIFY(parsePlistDocument(readBytes(bundleFile(QStringLiteral("NorquilWipeLink.plist"))), &links));
        QStringList keys{"EmailToSupport", "ViewSupportLink", "SubmitEnquiryLink", "KBLink", "SkypeID",
                         "SkypeLink", "ContactSalesName", "ContactSalesLink", "WebsiteName", "WebsiteLink",
                         "SubmitEnquiryName", "KBName"};
        // Six name and number pairs add 12 keys to the 12 above, 24 in all.
        for (int i = 1; i <= 6; ++i)
            keys << QStringLiteral("ReachUsName%1").arg(i) << QStringLiteral("ReachUsNo%1").arg(i);
        for (const QString &key : keys) {
            // A missing key yields an invalid QVariant, whose type is not QString, so this also
            // catches absence.
            QVERIFY2(links.value(key).typeId() == QMetaType::QString, qPrintable(key));
            QVERIFY2(!links.value(key).toString().isEmpty(), qPrintable(key));
        }
        // All the distinct keys were found above, so an equal count leaves no room for an unlisted
        // one.
        QCOMPARE(links.size(), keys.size());
        for (const char *web : {"ViewSupportLink", "SubmitEnquiryLink", "KBLink", "WebsiteLink"})
            QVERIFY2(links.value(web).toString().startsWith("https://www.example.com/"), web);
    }

    void plistsAreReadElsewhereAndWrittenAsOurs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("preferences") << "Preferences.plist";
        QTest::newRow("link list") << "NorquilWipeLink.plist";
    }

    void plistsAreReadElsewhereAndWrittenAsOurs()
    {
        QFETCH(QString, name);
        const QString path = bundleFile(name);
        QString error;
        const QJsonObject seen = PlistOracle::read(path, &error);
        // Checked before the contents, so that a file the other reader refuses is reported with
        // its own error.
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QVariantMap ours;
        const QByteArray bytes = readBytes(path);
        QVERIFY(parsePlistDocument(bytes, &ours));
        // Both containers give their keys sorted, so this compares the sets of keys, not their
        // order in the file. It also makes the one-way loop below sufficient.
        QCOMPARE(QStringList(seen.keys()), QStringList(ours.keys()));
        for (auto it = ours.cbegin(); it != ours.cend(); ++it)
            QCOMPARE(seen.value(it.key()).toVariant(), it.value());
        // Byte for byte what the program's own writer makes of it.
        QCOMPARE(plistXmlDocument(ours), bytes);
    }

    // Hand edits that change only spacing or key order fail here too, even when the values still
    // match.
    void helpPagesAndAgreement_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *page : {"Welcome", "User_Interface", "Wipe_Hard_Drive", "Wipe_File", "Wipe_Free_Space",
                                 "Wipe_Internet_Activity", "Wipe_System_Traces", "Wipe_Instant_Messaging",
                                 "Wipe_Recent_File_Histories", "General", "Wipe_Algorithms",
                                 "Scheduling_Tasks", "Cancel_Scheduling"})
            QTest::newRow(page) << QStringLiteral("help/%1.htm").arg(QLatin1String(page));
        QTest::newRow("Eula.txt") << "Eula.txt";
    }

    void helpPagesAndAgreement()
    {
        QFETCH(QString, name);
        const QByteArray bytes = readBytes(bundleFile(name));
        QVERIFY2(!bytes.isEmpty(), qPrintable(name));
        // The agreement text has no markup, so for it the non-empty check is the whole test.
        if (name.endsWith(QLatin1String(".htm")))
            QVERIFY(bytes.contains("<title>") && bytes.contains("</html>"));
    }

    // The menu item opens Eula.pdf in the browser: it is the agreement the window shows, as a
    // reader nobody here wrote sees it, and exactly what the maker script gives for Eula.txt.
    void agreementDocumentMatchesItsText()
    {
        TestRoot root;
        const QString pdf = bundleFile(QStringLiteral("Eula.pdf"));
        // Returns an empty string on success, otherwise a message with the program's error output.
        // A program that cannot start, runs over 60 seconds, crashes or exits with a nonzero code
        // counts as failed, and the output argument is then left untouched.
        const auto run = [](const QString &program, const QStringList &arguments, QByteArray *out) {
            QProcess p;
            p.start(program, arguments);
            if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                return program + QLatin1String(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError())
                    + p.errorString();
            *out = p.readAllStandardOutput();
            return QString();
        };
        QByteArray shown;
        // The "-" makes pdftotext write to standard output instead of a file beside the PDF.
        QString error = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &shown);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Splitting at runs of whitespace ignores line wrapping and page breaks: "a  b", a form
        // feed and "c" give a, b, c. A word hyphenated across lines would still differ.
        const auto words = [](const QByteArray &text) {
            return QString::fromUtf8(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        };
        const QStringList expected = words(readBytes(bundleFile(QStringLiteral("Eula.txt"))));
        // Without this floor, an unreadable text and a PDF without text would both give empty
        // lists and compare equal.
        QVERIFY(expected.size() > 50);
        QCOMPARE(words(shown), expected);

        // The script writes into the test root, so the shipped PDF stays as it is for the
        // comparison.
        const QString made = root.host(QStringLiteral("/Eula.pdf"));
        QByteArray ignored;
        error = run(QStringLiteral("python3"),
                    {QStringLiteral(NORQUIL_SOURCE_DIR "/bundle/make-eula-pdf.py"),
                     bundleFile(QStringLiteral("Eula.txt")), made}, &ignored);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Equality of bytes requires the script to give the same output on each run; a creation
        // time in the PDF, for instance, would break it.
        QVERIFY2(readBytes(made) == readBytes(pdf), "bundle/Eula.pdf is not made from bundle/Eula.txt: run bundle/make-eula-pdf.py");
    }
};

// No GUI application is created, so the test runs without a display.
QTEST_GUILESS_MAIN(TestBundleFiles)
#include "tst_bundlefiles.moc"
