#include "wiping/PendingRows.h"

#include <QLabel>
#include <QTreeWidget>

PendingRows::PendingRows(QTreeWidget *tree)
    : tree(tree)
{
    cleared = QObject::connect(tree->model(), &QAbstractItemModel::modelAboutToBeReset, tree, [this] { drop(); });
}

PendingRows::~PendingRows()
{
    QObject::disconnect(cleared);
    drop();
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

void PendingRows::drop()
{
    qDeleteAll(rows);
    rows.clear();
    for (const QPointer<QLabel> &label : std::as_const(labels))
        delete label.data();
    labels.clear();
}
