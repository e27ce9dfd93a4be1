#pragma once

#include <QTreeWidgetItem>

// A row of a file list that sorts by size numerically: column 2 shows the size, column 3 holds
// it in bytes as decimal text, column 1 the full path. Both programs use it; it keeps no state.
class MyTreeWidgetItem : public QTreeWidgetItem
{
public:
    // Appends the row as a new top-level row of the tree; with no tree the row stands alone
    // until it is put in one.
    explicit MyTreeWidgetItem(QTreeWidget *tree);

    bool operator<(const QTreeWidgetItem &other) const override;
};
