#include "service/ServiceDialogs.h"

#include <QMouseEvent>

namespace {

QFont pointFont(int points, bool bold = false)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

void fixSize(QDialog *dialog, int width, int height)
{
    dialog->resize(width, height);
    dialog->setMinimumSize(width, height);
    dialog->setMaximumSize(width, height);
    dialog->setWindowTitle(QString());
}

} // namespace

QFileFolderServicesDialog::QFileFolderServicesDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FileFolderServicesDialog"));
    fixSize(this, 446, 162);
    IconLabel = new QLabel(this);
    IconLabel->setGeometry(10, 10, 64, 64);
    IconLabel->setFrameShape(QFrame::NoFrame);
    TextLabel = new QLabel(this);
    TextLabel->setGeometry(90, 10, 351, 16);
    TextLabel->setFixedSize(351, 16);
    TextLabel->setFont(pointFont(12, true));
    AlgoLabel = new QLabel(this);
    AlgoLabel->setGeometry(90, 30, 311, 20);
    AlgoLabel->setFont(pointFont(10));
    ItemNameLabel = new QLabel(this);
    ItemNameLabel->setGeometry(90, 53, 341, 21);
    ItemNameLabel->setFont(pointFont(12));
    ItemNameLabel->setWordWrap(true);
    // A file name is shown as it is, never read as markup.
    ItemNameLabel->setTextFormat(Qt::PlainText);
    InformationLabel = new QLabel(this);
    InformationLabel->setGeometry(90, 78, 331, 31);
    InformationLabel->setFont(pointFont(11));
    InformationLabel->setWordWrap(true);
    CancelButton = new QPushButton(tr("Cancel"), this);
    CancelButton->setGeometry(240, 112, 101, 32);
    WipeButton = new QPushButton(tr("Wipe"), this);
    WipeButton->setGeometry(340, 112, 101, 32);
    WipeButton->setDefault(true);
    checkBox = new QCheckBox(tr("Do not show this message again."), this);
    checkBox->setGeometry(90, 140, 221, 20);
    checkBox->setFont(pointFont(11));
}

QNotValidItemsDialog::QNotValidItemsDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("NoValidItemsDialog"));
    fixSize(this, 430, 133);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowModality(Qt::WindowModal);
    IconLabel = new QLabel(this);
    IconLabel->setGeometry(10, 20, 61, 61);
    IconLabel->setPixmap(QPixmap(QStringLiteral(":/images/img_Wipe.png")));
    label = new QLabel(this);
    label->setGeometry(90, 10, 321, 71);
    label->setWordWrap(true);
    label->setText(QStringLiteral(
        "<html><body style=\"font-family:'Lucida Grande'; font-size:13pt;\">"
        "<p style=\"font-weight:600;\">File/Folder Can't Be Wiped</p><p></p>"
        "<p style=\"font-size:10pt; font-weight:400;\">Read only files and system files can't be wiped.</p>"
        "</body></html>"));
    OkButton = new QPushButton(tr("OK"), this);
    OkButton->setGeometry(320, 90, 91, 32);
}

QWipeProgressDialog::QWipeProgressDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("WipeProgressDialog"));
    fixSize(this, 478, 88);
    setWindowModality(Qt::ApplicationModal);
    IconLabel = new QLabel(this);
    IconLabel->setGeometry(10, 10, 64, 64);
    IconLabel->setFrameShape(QFrame::NoFrame);
    progressBar = new QProgressBar(this);
    progressBar->setGeometry(89, 56, 381, 10);
    progressBar->setRange(0, 0);
    progressBar->setValue(0);
    label = new QLabel(this);
    label->setGeometry(90, 10, 371, 25);
    label->setFont(pointFont(11));
    label->setWordWrap(true);
}

namespace service {

MyTreeWidgetItem::MyTreeWidgetItem(QTreeWidget *parent)
    : QTreeWidgetItem(parent, QTreeWidgetItem::Type)
{
}

bool MyTreeWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *tree = treeWidget();
    int column = tree ? tree->sortColumn() : 1;
    if (column == 3)
        return data(3, SizeRole).toLongLong() < other.data(3, SizeRole).toLongLong();
    if (column == 0)
        column = 1;
    return text(column).toLower() < other.text(column).toLower();
}

} // namespace service
