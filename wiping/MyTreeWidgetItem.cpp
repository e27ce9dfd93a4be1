#include "wiping/MyTreeWidgetItem.h"

#include <QTreeWidget>

MyTreeWidgetItem::MyTreeWidgetItem(QTreeWidget *tree)
    : QTreeWidgetItem(tree, QTreeWidgetItem::Type)
{
}

bool MyTreeWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *tree = treeWidget();
    const int column = tree ? tree->sortColumn() : 0;
    if (column == 2) {
        // Sizes in bytes; a text that is not a number counts as 0.
        return text(3).toLongLong() < other.text(3).toLongLong();
    }
    const int key = column == 0 ? 1 : column;
    // Plain code-unit order of the lower-cased texts, no locale rules.
    return text(key).toLower() < other.text(key).toLower();
}
