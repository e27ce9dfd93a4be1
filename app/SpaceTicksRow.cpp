/*
 * Adds an event filter to a tree list that turns a plain Space key press into a toggle of the
 * current row's check box in one fixed column; other events pass on to the list.
 */
#include "app/SpaceTicksRow.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTreeWidget>

namespace {

class SpaceTicks : public QObject
{
public:
    // The list is also the parent, so the filter is deleted with it.
    SpaceTicks(QTreeWidget *list, int checkColumn)
        : QObject(list)
        , list(list)
        , checkColumn(checkColumn)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != list || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier || !list->isEnabled())
            return false;
        QTreeWidgetItem *row = list->currentItem();
        if (!row || !row->data(checkColumn, Qt::CheckStateRole).isValid())
            return false;
        const Qt::ItemFlags flags = row->flags();
        if (!(flags & Qt::ItemIsEnabled) || !(flags & Qt::ItemIsUserCheckable))
            return false;
        // A partly checked box becomes checked.
        row->setCheckState(checkColumn, row->checkState(checkColumn) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        // Consuming the event keeps the view from handling the same Space again.
        return true;
    }

private:
    QTreeWidget *list;
    int checkColumn;
};

} // namespace

void SpaceTicksRow(QTreeWidget *list, int checkColumn)
{
    list->installEventFilter(new SpaceTicks(list, checkColumn));
}
