#pragma once

// A window used as a user without a mouse uses it: the keys go to the widget that has the focus,
// Tab moves the focus, nothing is set in code. And the mouse's control: a click on a row's check
// box where the view draws it.

#include <QApplication>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

namespace userkeys {

// Shows the window and makes it the active one, as a click on it does.
inline bool activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Presses the key on whatever has the focus now.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "nothing has the focus");
    QTest::keyClick(focus, key, modifiers);
}

// Presses Tab until the widget has the focus; false when a round of the focus chain passes it.
inline bool tabTo(QWidget *target, int most = 60)
{
    for (int presses = 0; presses < most && !target->hasFocus(); ++presses) {
        // With nothing focused (the focused control was hidden), Tab goes to the window.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : target->window(), Qt::Key_Tab);
    }
    return target->hasFocus();
}

// Presses Down or Up until the focused list's current row is the row; false when it is not
// reached (a row inside a closed one is reached only once Right has opened it).
inline bool arrowTo(QTreeWidget *list, QTreeWidgetItem *row, int most = 40)
{
    for (int presses = 0; presses < most && list->currentItem() != row; ++presses) {
        const bool below = !list->currentItem()
            || list->visualItemRect(row).top() > list->visualItemRect(list->currentItem()).top();
        press(below ? Qt::Key_Down : Qt::Key_Up);
    }
    return list->currentItem() == row;
}

// The model index of a row's cell.
inline QModelIndex cellIndex(QTreeWidget *list, QTreeWidgetItem *row, int column)
{
    QTreeWidgetItem *up = row->parent();
    if (!up)
        return list->model()->index(list->indexOfTopLevelItem(row), column);
    return list->model()->index(up->indexOfChild(row), column, cellIndex(list, up, 0));
}

// Clicks the row's check box in the column, where the list draws it.
inline void clickCheckBox(QTreeWidget *list, QTreeWidgetItem *row, int column)
{
    list->scrollToItem(row);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualRect(cellIndex(list, row, column));
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = row->checkState(column);
    option.font = row->font(column);
    option.text = row->text(column);
    if (!option.text.isEmpty())
        option.features |= QStyleOptionViewItem::HasDisplay;
    option.icon = row->icon(column);
    if (!option.icon.isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(16, 16);
    }
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace userkeys
