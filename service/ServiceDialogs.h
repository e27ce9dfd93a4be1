#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "ui_FileFolderServicesDialog.h"
#include "ui_NoValidItemsDialog.h"
#include "ui_WipeProgressDialog.h"

// The Finder service's windows other than the several-items dialog, each built on its form, and
// the row class of that dialog's tree. Each window is a fixed-size top-level dialog with an empty
// title.

// Confirmation for a single item.
class QFileFolderServicesDialog : public QDialog, public Ui_FileFolderServicesDialog
{
    Q_OBJECT
public:
    explicit QFileFolderServicesDialog(QWidget *parent = nullptr);
};

class QListWidget;

// An item of a request that may not be wiped: its Mac path, for the notice, and why.
struct RefusedItem
{
    QString path;
    QString reason;
};

// Notice that none of the chosen items can be wiped. Below its fixed text it lists the items,
// each by its Mac path with the reason as its tool tip; with no item it is the form as built.
class QNotValidItemsDialog : public QDialog, public Ui_NoValidItemsDialog
{
    Q_OBJECT
public:
    explicit QNotValidItemsDialog(QWidget *parent = nullptr);

    void ShowItems(const QList<RefusedItem> &items);
    // The list of the items; null until items were shown.
    QListWidget *ItemList = nullptr;
};

// Progress of the wipe run; it has no buttons: a run cannot be stopped from it.
class QWipeProgressDialog : public QDialog, public Ui_WipeProgressDialog
{
    Q_OBJECT
public:
    explicit QWipeProgressDialog(QWidget *parent = nullptr);
};

namespace service {

// A row of the several-items tree: ordered by the lower-cased text of the sort column (the path
// when sorting by the name column), and by byte count when sorting by size.
class MyTreeWidgetItem : public QTreeWidgetItem
{
public:
    static constexpr int SizeRole = Qt::UserRole + 1;
    explicit MyTreeWidgetItem(QTreeWidget *parent);
    bool operator<(const QTreeWidgetItem &other) const override;
};

} // namespace service
