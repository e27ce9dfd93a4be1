/*
 * Fills the about box once, while it is constructed: the form's widgets are set up first, because
 * the system facts and the contact lines are then written into them. Version and processor come
 * from Gestalt answers turned into text by two static functions, and a failed query leaves its
 * labels as the form made them. Contact entries are looked up by key in the link list and shown as
 * plain lines or as HTML anchors. A clicked anchor goes to the system's opener or, for the three
 * web links when a default browser name is known, to that browser.
 */
#include "mainwindow/AboutDlg.h"

#include "app/DefaultBrowser.h"
#include "app/StartupPaths.h"
#include "platform/LaunchServices.h"
#include "platform/Machine.h"
#include "platform/PlistSettings.h"
#include "platform/ToolRunner.h"

#include <QFont>
#include <QPixmap>

namespace {

// Packs the letters into one integer, the first in the highest byte, so "i486" becomes 0x69343836.
// The parameter type accepts only arrays of five chars, four letters plus the terminator, and
// constexpr lets the result serve as a case label.
constexpr int FourChars(const char (&code)[5])
{
    return int((unsigned(uchar(code[0])) << 24) | (unsigned(uchar(code[1])) << 16)
               | (unsigned(uchar(code[2])) << 8) | unsigned(uchar(code[3])));
}

QString LinkListValue(const QString &key)
{
    // Each item opens the link list anew; a missing file or key reads as empty text.
    return platform::openPlistSettings(LinkPlistPath)->value(key).toString();
}

QFont LucidaGrande10()
{
    return QFont(QStringLiteral("Lucida Grande"), 10);
}

// A label that opens its links itself hands them to the system (Launch Services).
void OpenLinksThroughSystem(QLabel *label)
{
    // The label is also the connection's context object, so the connection ends when the label is
    // destroyed.
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString &link) { platform::openUrl(link); });
}

QString Anchor(const QString &target, const QString &text)
{
    // Both values go into one arg() call, which substitutes in a single pass: an escape such as
    // %20 inside the target is not mistaken for a place marker.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

AboutDlg::AboutDlg(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    LabelPixmap->setPixmap(QPixmap(QStringLiteral(":/images/img_Wipe.png")));
    FillSystemFacts();
    FillContacts();
}

QString AboutDlg::VersionText(int sysv, bool haveSys3, int sys3)
{
    // The version is read off the hexadecimal digits: 0x1049 becomes "1049", which splits into
    // "10", "4" and "9".
    const QString hex = QString::number(uint(sysv), 16);
    // Too short an answer gives a shorter text rather than reading past its end.
    const QString major = hex.left(2);
    const QString minor = hex.mid(2, 1);
    // One digit of sysv cannot hold a two-digit bugfix number, so sys3 wins when it was answered:
    // 0x1049 with sys3 11 gives 10.4.11, without it 10.4.9.
    const QString bugfix = haveSys3 ? QString::number(sys3) : hex.right(1);
    return major + QLatin1Char('.') + minor + QLatin1Char('.') + bugfix;
}

QString AboutDlg::ProcessorName(int cput)
{
    switch (cput) {
    case 0x101: return QStringLiteral("PowerPC 601");
    case 0x103: return QStringLiteral("PowerPC 603");
    case 0x104: return QStringLiteral("PowerPC 604");
    case 0x106: return QStringLiteral("PowerPC 603e");
    case 0x107: return QStringLiteral("PowerPC 603ev");
    case 0x108: return QStringLiteral("Power Mac G3");
    case 0x109: return QStringLiteral("PowerPC 604e");
    case 0x10A: return QStringLiteral("PowerPC 604ev");
    case 0x10C:
    case 0x110: return QStringLiteral("Power Mac G4");
    case 0x139: return QStringLiteral("Power Mac G5");
    case 0x13C: return QStringLiteral("Power Mac G5(970 FX)");
    // From here on the answers are four-letter codes; packed, they are far larger than the small
    // numbers above, so both kinds share one switch.
    case FourChars("i486"): return QStringLiteral("Intel 486");
    case FourChars("i586"): return QStringLiteral("Intel Pentium");
    case FourChars("i5ii"): return QStringLiteral("Intel Pentium II");
    case FourChars("i5iv"): return QStringLiteral("Intel Pentium 4");
    case FourChars("i5pr"): return QStringLiteral("Intel Pentium Pro");
    case FourChars("ixxx"): return QStringLiteral("Intel x86");
    default: return QString();
    }
}

void AboutDlg::FillSystemFacts()
{
    int sysv = 0;
    if (platform::Machine::gestalt("sysv", &sysv)) {
        if (sysv > 0x0FFF)
            OSLabel->setText(QStringLiteral("MAC OS X"));
        int sys3 = 0;
        const bool haveSys3 = platform::Machine::gestalt("sys3", &sys3);
        VersionLabel->setText(VersionText(sysv, haveSys3, sys3));
    }
    int cput = 0;
    // An answer that ProcessorName does not know clears the label, whereas a failed query leaves
    // it untouched.
    if (platform::Machine::gestalt("cput", &cput))
        MachineLabel->setText(ProcessorName(cput));
}

void AboutDlg::FillContacts()
{
    // Plain lines: the values exactly as stored, never read as markup.
    const auto plain = [](QLabel *label, const QString &key) {
        label->setTextFormat(Qt::PlainText);
        label->setText(LinkListValue(key));
        label->setFont(LucidaGrande10());
    };
    // Position ties label to key: entry i of either array shows the key ending in i + 1, so the
    // order here must follow the numbering in the link list.
    QLabel *const names[] = {ReachLabel1, ReachLabel2, ReachLabel3, ReachLabel4, ReachLabel5, ReachLabel6};
    QLabel *const numbers[] = {ReachNo1, ReachNo2, ReachNo3, ReachNo4, ReachNo5, ReachNo6};
    for (int i = 0; i < 6; ++i)
        plain(names[i], QStringLiteral("ReachUsName%1").arg(i + 1));
    plain(SkypeLabel, QStringLiteral("SkypeID"));
    for (int i = 0; i < 6; ++i)
        plain(numbers[i], QStringLiteral("ReachUsNo%1").arg(i + 1));
    plain(SkypeNo, QStringLiteral("SkypeLink"));

    // The sales address always opens through the label itself (the system's mail program).
    const QString salesName = LinkListValue(QStringLiteral("ContactSalesName"));
    const QString salesLink = LinkListValue(QStringLiteral("ContactSalesLink"));
    // An anchor needs both a text and a target; with either one empty the label is hidden.
    if (!salesName.isEmpty() && !salesLink.isEmpty()) {
        ContactLabel->setTextFormat(Qt::RichText);
        ContactLabel->setText(Anchor(QStringLiteral("mailto:") + salesLink, salesName));
        OpenLinksThroughSystem(ContactLabel);
        ContactLabel->setFont(LucidaGrande10());
        ContactLabel->show();
    } else {
        ContactLabel->hide();
    }

    const struct { QLabel *label; const char *nameKey; const char *linkKey; } links[] = {
        {WebsiteLabel, "WebsiteName", "WebsiteLink"},
        {TicketLabel, "SubmitEnquiryName", "SubmitEnquiryLink"},
        {KnowledgeLabel, "KBName", "KBLink"},
    };
    for (const auto &link : links) {
        const QString name = LinkListValue(QString::fromLatin1(link.nameKey));
        const QString target = LinkListValue(QString::fromLatin1(link.linkKey));
        link.label->setTextFormat(Qt::RichText);
        link.label->setText(Anchor(target, name));
        if (name.isEmpty() || target.isEmpty()) {
            link.label->hide();
            continue;
        }
        // The choice is made once, at construction, and each label gets exactly one handler, so a
        // click opens the link once.
        if (!DefaultBrowserName.isEmpty()) {
            connect(link.label, &QLabel::linkActivated, this, &AboutDlg::BrowseForAbout);
        } else {
            OpenLinksThroughSystem(link.label);
            link.label->setFont(LucidaGrande10());
            link.label->show();
        }
    }
}

void AboutDlg::BrowseForAbout(QString link)
{
    // The browser name is read again at the click, not kept from when the link was connected.
    platform::runTool(QStringLiteral("/usr/bin/open"), {QStringLiteral("-a"), DefaultBrowserName, link});
}
