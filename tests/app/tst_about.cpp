// The about box: system facts from Gestalt, the contact lines and links of the link list, and how
// its links open.

#include "TestRoot.h"

#include "mainwindow/AboutDlg.h"
#include "app/DefaultBrowser.h"
#include "app/Resources.h"
#include "mainwindow/StartUp.h"
#include "app/StartupPaths.h"
#include "platform/LaunchServices.h"
#include "platform/PlistSettings.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Replaces the default machine's whole "gestalt" object instead of merging into it, so a selector
// that a row leaves out is truly absent and no default answer takes its place.
QJsonObject machineWithGestalt(const QJsonObject &gestalt)
{
    QJsonObject machine = TestRoot::defaultMachine();
    machine.insert(QStringLiteral("gestalt"), gestalt);
    return machine;
}

// Writes the link list under the given root and points the global LinkPlistPath at it. The path
// stays set after the test ends, so a test that builds an AboutDlg sets its own path first;
// otherwise it would inherit one from an earlier root.
void writeLinks(const TestRoot &root, const QVariantMap &values)
{
    const QString dir = root.host(QStringLiteral("/Bundle/Resources"));
    QDir().mkpath(dir);
    LinkPlistPath = dir + QStringLiteral("/NorquilWipeLink.plist");
    const auto links = platform::openPlistSettings(LinkPlistPath);
    for (auto it = values.begin(); it != values.end(); ++it)
        links->setValue(it.key(), it.value());
    links->sync();
}

// Returns the opened addresses in the order they were logged, one per line. A log that can't be
// opened counts as no addresses, and skipping empty parts drops the piece after a final newline.
QStringList openedUrls()
{
    QFile log(platform::openedUrlsLog());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Packs four characters into an int, first character highest: "i486" becomes 0x69343836. The array
// reference of size 5 accepts four characters plus the terminator, so a literal of another length
// doesn't compile. Keep to ASCII, since a negative char would spoil the upper bytes.
constexpr int fourChars(const char (&c)[5])
{
    return (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
}

} // namespace

// The dialog tests share one order: create the TestRoot, set the globals (LinkPlistPath,
// DefaultBrowserName), then build the AboutDlg. The root is declared first, so it is destroyed
// after the dialog.
class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitResources();
    }

    // Qt Test runs this before each test function and each data row. DefaultBrowserName is global,
    // so without the reset the "Safari" set by a linkLabels row would leak into whatever runs
    // next.
    void init()
    {
        DefaultBrowserName.clear();
    }

    void systemFacts_data()
    {
        QTest::addColumn<QJsonObject>("gestalt");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("machine");
        // The hex digits of sysv read as the version: 0x1049 gives 10, 4 and 9. One digit can't
        // hold 11, so sys3 supplies the last part and the result is 10.4.11.
        QTest::newRow("10.4.11 on a G5") << QJsonObject{{"sysv", 0x1049}, {"sys3", 11}, {"cput", 0x139}}
                                         << "MAC OS X" << "10.4.11" << "Power Mac G5";
        // Without sys3 the last hex digit of sysv stands in, so 0x1058 gives 10.5.8.
        QTest::newRow("no sys3: last digit") << QJsonObject{{"sysv", 0x1058}, {"cput", fourChars("i486")}}
                                             << "MAC OS X" << "10.5.8" << "Intel 486";
        QTest::newRow("10.6.8, Intel x86") << QJsonObject{{"sysv", 0x1068}, {"sys3", 8}, {"cput", fourChars("ixxx")}}
                                           << "MAC OS X" << "10.6.8" << "Intel x86";
        QTest::newRow("unknown processor") << QJsonObject{{"sysv", 0x1068}, {"sys3", 8}, {"cput", 0x1234}}
                                           << "MAC OS X" << "10.6.8" << "";
        QTest::newRow("no answers") << QJsonObject{} << "" << "" << "";
        // 0x0F is the single hex digit f, which ends up as both the first and the last part, while
        // the middle part stays empty. The processor is still named, independently of the version.
        QTest::newRow("old system, short answer") << QJsonObject{{"sysv", 0x0F}, {"cput", 0x10C}}
                                                  << "" << "f..f" << "Power Mac G4";
    }

    void systemFacts()
    {
        QFETCH(QJsonObject, gestalt);
        QFETCH(QString, os);
        QFETCH(QString, version);
        QFETCH(QString, machine);
        TestRoot root(machineWithGestalt(gestalt));
        // The empty map still matters: it moves LinkPlistPath to this row's root.
        writeLinks(root, {});
        AboutDlg about;
        QCOMPARE(about.OSLabel->text(), os);
        QCOMPARE(about.VersionLabel->text(), version);
        QCOMPARE(about.MachineLabel->text(), machine);
        QCOMPARE(about.label_17->text(), QStringLiteral("Machine Name "));
    }

    void processorTable_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("name");
        QTest::newRow("601") << 0x101 << "PowerPC 601";
        QTest::newRow("603") << 0x103 << "PowerPC 603";
        QTest::newRow("604") << 0x104 << "PowerPC 604";
        QTest::newRow("603e") << 0x106 << "PowerPC 603e";
        QTest::newRow("603ev") << 0x107 << "PowerPC 603ev";
        QTest::newRow("G3") << 0x108 << "Power Mac G3";
        QTest::newRow("604e") << 0x109 << "PowerPC 604e";
        QTest::newRow("604ev") << 0x10A << "PowerPC 604ev";
        QTest::newRow("G4 10C") << 0x10C << "Power Mac G4";
        QTest::newRow("G4 110") << 0x110 << "Power Mac G4";
        QTest::newRow("G5") << 0x139 << "Power Mac G5";
        QTest::newRow("G5 FX") << 0x13C << "Power Mac G5(970 FX)";
        QTest::newRow("i586") << fourChars("i586") << "Intel Pentium";
        QTest::newRow("i5ii") << fourChars("i5ii") << "Intel Pentium II";
        QTest::newRow("i5iv") << fourChars("i5iv") << "Intel Pentium 4";
        QTest::newRow("i5pr") << fourChars("i5pr") << "Intel Pentium Pro";
        // Codes outside the table give an empty name. 0x10B lies between the known 0x10A and
        // 0x10C, which shows that codes are matched exactly and not by range.
        QTest::newRow("zero") << 0 << "";
        QTest::newRow("10B") << 0x10B << "";
    }

    void processorTable()
    {
        QFETCH(int, answer);
        QFETCH(QString, name);
        QCOMPARE(AboutDlg::ProcessorName(answer), name);
    }

    void contactLines()
    {
        TestRoot root;
        QVariantMap links;
        for (int i = 1; i <= 6; ++i) {
            links.insert(QStringLiteral("ReachUsName%1").arg(i), QStringLiteral("Name %1").arg(i));
            links.insert(QStringLiteral("ReachUsNo%1").arg(i), QStringLiteral("+1 555 01%1").arg(i));
        }
        links.remove(QStringLiteral("ReachUsName4"));
        links.insert(QStringLiteral("ReachUsName5"), QStringLiteral("<b>Bold?</b>"));
        links.insert(QStringLiteral("SkypeID"), QStringLiteral("Skype"));
        links.insert(QStringLiteral("SkypeLink"), QStringLiteral("norquil.support"));
        writeLinks(root, links);

        AboutDlg about;
        QCOMPARE(about.ReachLabel1->text(), QStringLiteral("Name 1"));
        QCOMPARE(about.ReachNo6->text(), QStringLiteral("+1 555 016"));
        // A missing key leaves an empty line that stays visible.
        QCOMPARE(about.ReachLabel4->text(), QString());
        // The dialog is never shown, so isVisible() would be false for any label. isHidden() tells
        // whether the label itself was hidden.
        QVERIFY(!about.ReachLabel4->isHidden());
        // Values are shown as they are, never read as markup.
        QCOMPARE(about.ReachLabel5->text(), QStringLiteral("<b>Bold?</b>"));
        QCOMPARE(about.ReachLabel5->textFormat(), Qt::PlainText);
        QCOMPARE(about.SkypeLabel->text(), QStringLiteral("Skype"));
        QCOMPARE(about.SkypeNo->text(), QStringLiteral("norquil.support"));
        QCOMPARE(about.ReachLabel1->font().family(), QStringLiteral("Lucida Grande"));
        QCOMPARE(about.ReachLabel1->font().pointSize(), 10);
        QCOMPARE(about.label_13->text(), QStringLiteral(": Norquil Wipe"));
        QCOMPARE(about.label_14->text(), QStringLiteral(": 2.5.0.0"));
        QCOMPARE(about.windowTitle(), QStringLiteral("Norquil Wipe"));
        QCOMPARE(about.size(), QSize(408, 460));
        QVERIFY(!about.LabelPixmap->pixmap().isNull());
    }

    // Only the website entry varies. Its label needs both name and link, so either one missing
    // must hide it, while the other entries stay complete.
    void linkLabels_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<bool>("nameSet");
        QTest::addColumn<bool>("linkSet");
        QTest::newRow("system browser") << "" << true << true;
        QTest::newRow("known browser") << "Safari" << true << true;
        QTest::newRow("no name") << "" << false << true;
        QTest::newRow("no link") << "Safari" << true << false;
    }

    void linkLabels()
    {
        QFETCH(QString, browser);
        QFETCH(bool, nameSet);
        QFETCH(bool, linkSet);
        TestRoot root;
        QVariantMap links{
            {"ContactSalesName", "Contact Sales"}, {"ContactSalesLink", "sales@example.com"},
            {"SubmitEnquiryName", "Enquiry"}, {"SubmitEnquiryLink", "https://example.com/ask"},
            {"KBName", "Knowledge Base"}, {"KBLink", "https://example.com/kb"},
        };
        if (nameSet)
            links.insert("WebsiteName", "Website");
        if (linkSet)
            links.insert("WebsiteLink", "https://example.com/");
        writeLinks(root, links);
        DefaultBrowserName = browser;
        AboutDlg about;
        // Drops the calls recorded while the dialog was being built, so the comparison at the end
        // sees only what the links caused.
        root.clearCalls();

        QCOMPARE(about.WebsiteLabel->isHidden(), !(nameSet && linkSet));
        QVERIFY(!about.TicketLabel->isHidden());
        QVERIFY(about.ContactLabel->text().contains(QLatin1String("href=\"mailto:sales@example.com\"")));

        // The e-mail link always opens through the system, never through `open -a`.
        emit about.ContactLabel->linkActivated(QStringLiteral("mailto:sales@example.com"));
        // Emitting the signal stands in for a click and works on a hidden label too. In the rows
        // without a name or link, the expected lists below therefore require that nothing opens
        // for this address.
        emit about.WebsiteLabel->linkActivated(QStringLiteral("https://example.com/"));
        QStringList urls{QStringLiteral("mailto:sales@example.com")};
        QStringList calls;
        // The web link opens through the system, or with `open -a` and the known browser (whose
        // stand-in records the address too).
        if (nameSet && linkSet) {
            urls << QStringLiteral("https://example.com/");
            if (!browser.isEmpty())
                calls << QStringLiteral("open -a Safari https://example.com/");
        }
        QCOMPARE(openedUrls(), urls);
        QCOMPARE(root.calls(), calls);
    }

    // With no file at the path, the link labels hide but the contact lines are merely empty. The
    // version still appears, as it comes from the default machine and not from the link list.
    void noLinkList()
    {
        TestRoot root;
        LinkPlistPath = root.host(QStringLiteral("/nowhere/NorquilWipeLink.plist"));
        AboutDlg about;
        QVERIFY(about.ContactLabel->isHidden());
        QVERIFY(about.WebsiteLabel->isHidden());
        QVERIFY(about.TicketLabel->isHidden());
        QVERIFY(about.KnowledgeLabel->isHidden());
        QCOMPARE(about.ReachLabel1->text(), QString());
        QCOMPARE(about.VersionLabel->text(), QStringLiteral("10.6.6"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object that lists the test slots would be undefined at link time.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
