#include "wiping/PendingRows.h"

#include <QLabel>
#include <QTreeWidget>

#include <algorithm>

PendingRows::PendingRows(QTreeWidget *tree)
    : tree(tree)
{
    // The row being made when the list is cleared is still being filled: it stays, and goes in
    // with the rows made after it.
    cleared = QObject::connect(tree->model(), &QAbstractItemModel::modelAboutToBeReset, tree, [this] { drop(1); });
}

PendingRows::~PendingRows()
{
    QObject::disconnect(cleared);
    drop(0);
}

void PendingRows::add(QTreeWidgetItem *row, QLabel *label)
{
    rows.append(row);
    labels.append(label);
}

void PendingRows::attach()
{
    if (rows.isEmpty())
        return;
    // Sorted as they go in, the rows would go in one by one, each with a layout of the list.
    const bool sorting = tree->isSortingEnabled();
    tree->setSortingEnabled(false);
    tree->addTopLevelItems(rows);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (labels.at(i))
            tree->setItemWidget(rows.at(i), 0, labels.at(i));
    }
    tree->setSortingEnabled(sorting);
    // Laid out now, before the labels shown above are painted: a label is painted at its place,
    // clear of the others, rather than where it was made, on top of every other new one.
    tree->doItemsLayout();
    rows.clear();
    labels.clear();
}

void PendingRows::drop(qsizetype keep)
{
    const qsizetype gone = std::max<qsizetype>(rows.size() - keep, 0);
    qDeleteAll(rows.begin(), rows.begin() + gone);
    rows.remove(0, gone);
    for (qsizetype i = 0; i < gone; ++i)
        delete labels.at(i).data();
    labels.remove(0, gone);
}
