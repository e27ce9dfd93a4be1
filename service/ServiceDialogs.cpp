#include "service/ServiceDialogs.h"

#include "app/Resources.h"
#include "app/ShownName.h"

#include <QListWidget>

#include <algorithm>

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
    // The form's logo label is smaller than the logo's picture, which the label would cut.
    ShowWholeLogo(IconLabel);
}

void QNotValidItemsDialog::ShowItems(const QList<RefusedItem> &items)
{
    if (items.isEmpty())
        return;
    if (!ItemList) {
        ItemList = new QListWidget(this);
        ItemList->setObjectName(QStringLiteral("ItemList"));
        ItemList->setFont(QFont(QStringLiteral("Lucida Grande"), 10));
        ItemList->setTextElideMode(Qt::ElideMiddle);
        ItemList->setSelectionMode(QAbstractItemView::NoSelection);
    }
    ItemList->clear();
    for (const RefusedItem &item : items) {
        // Plain text on one line: a name is never read as markup or as two rows.
        auto *row = new QListWidgetItem(ShownName(item.path), ItemList);
        row->setToolTip(item.reason);
    }
    // The list goes between the text and the button, up to five rows high; the window grows by
    // as much and keeps a fixed size.
    const int rowHeight = std::max(ItemList->sizeHintForRow(0), 16);
    const int height = rowHeight * int(std::min<qsizetype>(items.size(), 5)) + 2 * ItemList->frameWidth() + 4;
    const QRect text = label->geometry();
    const int top = text.bottom() + 10;
    ItemList->setGeometry(text.x(), top, text.width(), height);
    ItemList->show();
    OkButton->move(OkButton->x(), top + height + 8);
    setFixedSize(width(), OkButton->geometry().bottom() + 12);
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
