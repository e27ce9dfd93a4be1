#include "service/ServiceDialogs.h"

#include "app/Resources.h"

// The forms' pictures live in the shell's resources, which a static library registers only on
// request: registered as the program starts, before any of these dialogs is made.
[[maybe_unused]] static const bool shellResources = [] {
    InitResources();
    return true;
}();

QFileFolderServicesDialog::QFileFolderServicesDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
}

QNotValidItemsDialog::QNotValidItemsDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
}

QWipeProgressDialog::QWipeProgressDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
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
