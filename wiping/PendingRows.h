#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

// Rows of a sorted list with a label each, made one by one and put in the list all at once.
// Every row put in a list that holds labels lays the whole list out again, sorts it and moves
// every label; with events let in after each row, as the file list does while it adds items,
// adding n rows would take time in n squared. Made apart, the rows go in with one insertion,
// one sort and one layout.
//
// Should the list be cleared while rows are made (another mode chosen, the page reset), the
// rows made before the one being filled go with it, as they would have in the list; that one
// and the later ones still go in.
class PendingRows
{
public:
    explicit PendingRows(QTreeWidget *tree);
    ~PendingRows();
    PendingRows(const PendingRows &) = delete;
    PendingRows &operator=(const PendingRows &) = delete;

    // Takes a row made with no tree and the label (a child of the list) that is to be its widget
    // in column 0.
    void add(QTreeWidgetItem *row, QLabel *label);
    // Puts the rows in at the end of the list, each with its label, and sorts the list once
    // when it sorts.
    void attach();

private:
    // Deletes the rows and labels but the last keep ones.
    void drop(qsizetype keep);

    QTreeWidget *tree;
    QList<QTreeWidgetItem *> rows;
    QList<QPointer<QLabel>> labels;
    QMetaObject::Connection cleared;
};
