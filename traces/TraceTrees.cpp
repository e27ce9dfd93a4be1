/*
 * Fills tree widgets from the trace catalogue and reads the user's choice back. Each builder makes
 * a category row, addParent hangs one row per application under it, and AddItems adds that
 * application's traces; system logs go straight under the category. The code text in column 1 ties
 * the steps together: DisableMissingItems resolves rows by it and CheckedCodes returns it.
 * Application gates are read while a tree is built, so detection has to run first, and a later
 * change of a gate shows only after a rebuild.
 */
#include "traces/TraceTrees.h"

#include "traces/InstalledApplications.h"
#include "traces/TraceCatalogue.h"
#include "traces/TraceDiscovery.h"
#include "traces/TraceResolver.h"
#include "app/Resources.h"

#include <QFont>
#include <QIcon>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace traces {

namespace {

// Parent rows in the order both kinds of tree show them.
const int BrowserParents[] = {201, 202, 207, 208, 209, 203, 210, 211, 204, 205, 206};
const int MessengerParents[] = {301, 302, 303, 304, 305, 306, 307, 308, 309, 310};
const int RecentFileParents[] = {401, 402, 403, 404, 405, 406, 407, 408, 409, 410};

QFont rowFont(int points, bool bold)
{
    QFont font(QStringLiteral("Lucida Grande"), points);
    // Bold for category and application rows; the lightest weight for trace items.
    font.setWeight(bold ? QFont::Bold : QFont::Thin);
    font.setItalic(false);
    return font;
}

QFont itemFont()
{
    return rowFont(11, false);
}

QTreeWidgetItem *categoryRow(const QString &text, int points, QSize hint)
{
    auto *row = new QTreeWidgetItem;
    row->setText(0, text);
    // Code 0 marks a row that is neither application nor trace, so DisableMissingItems and
    // EnableSchedulerSystemLogItems both pass over it.
    row->setText(1, QStringLiteral("0"));
    row->setToolTip(0, text);
    row->setFont(0, rowFont(points, true));
    row->setSizeHint(0, hint);
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return row;
}

QTreeWidgetItem *itemRow(QTreeWidgetItem *parent, const TraceItem &item, bool pageCode)
{
    auto *row = new QTreeWidgetItem(parent);
    row->setText(0, item.text);
    // Page codes are numbered within one category and would be ambiguous in the scheduler's tree,
    // which mixes four; that tree gets global codes.
    row->setText(1, QString::number(pageCode ? PageCode(item.code) : item.code));
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // Qt draws a check box only once a check state is set, so the flag above is not enough by
    // itself.
    row->setCheckState(0, Qt::Unchecked);
    return row;
}

// One application row under the category row, gated on its detection; children added when it
// is enabled. The wiping page's iCab row looks the version up again before its children.
void addParent(QTreeWidgetItem *category, int code, bool scheduler, bool browserToolTip, bool pageCodes,
               bool childFont, const QString &home)
{
    InitResources();
    const TraceParent *parent = FindParent(code);
    auto *row = new QTreeWidgetItem(category);
    const QString text = scheduler ? parent->schedulerText : parent->text;
    row->setText(0, text);
    row->setText(1, QString::number(code));
    row->setIcon(0, QIcon(QStringLiteral(":/images/") + parent->icon));
    row->setFont(0, rowFont(12, true));
    row->setSizeHint(0, QSize(24, 24));
    if (browserToolTip)
        row->setToolTip(0, text);
    row->setExpanded(true);
    // A null gate means that the application has no detection and its row is enabled
    // unconditionally. Otherwise the flag's value at this moment decides: false leaves a disabled
    // row without children, so none of its traces can be ticked.
    const bool *gate = GateOf(code);
    if (gate) {
        row->setDisabled(true);
        if (!*gate)
            return;
        row->setDisabled(false);
        if (code == 210 && !scheduler)
            FindICabVersion(home);
    } else {
        row->setDisabled(false);
    }
    AddItems(row, code, pageCodes);
    if (childFont) {
        for (int i = 0; i < row->childCount(); ++i)
            row->child(i)->setFont(0, itemFont());
    }
}

QTreeWidgetItem *startPageTree(QTreeWidget *tree, TraceCategory category, QSize hint)
{
    tree->setColumnCount(2);
    auto *top = categoryRow(CategoryText(category, false), 12, hint);
    tree->addTopLevelItem(top);
    // Expanding works only on an item that is already in a tree, so this must follow
    // addTopLevelItem.
    top->setExpanded(true);
    return top;
}

QTreeWidgetItem *startSchedulerCategory(QTreeWidget *tree, TraceCategory category)
{
    auto *row = categoryRow(CategoryText(category, true), 12, QSize(24, 24));
    tree->addTopLevelItem(row);
    tree->setIconSize(QSize(21, 21));
    return row;
}

} // namespace

void AddItems(QTreeWidgetItem *parentRow, int parentCode, bool pageCodes)
{
    // Children appear in catalogue order, and an item with inTrees false is left out even when its
    // parent matches.
    for (const TraceItem &item : Catalogue()) {
        if (item.parent == parentCode && item.inTrees)
            itemRow(parentRow, item, pageCodes);
    }
}

void BuildPageBrowserTree(QTreeWidget *tree, const QString &home)
{
    QTreeWidgetItem *top = startPageTree(tree, TraceCategory::Browser, QSize(24, 24));
    // The column is hidden, not dropped: RowCode and CheckedCodes still read its text.
    tree->setColumnHidden(1, true);
    tree->setIconSize(QSize(21, 21));
    for (int code : BrowserParents)
        addParent(top, code, false, true, false, false, home);
}

void BuildPageMessengerTree(QTreeWidget *tree)
{
    QTreeWidgetItem *top = startPageTree(tree, TraceCategory::Messenger, QSize(24, 24));
    tree->setIconSize(QSize(21, 21));
    // An empty home is enough here, since addParent uses it only for code 210, which is a browser.
    for (int code : MessengerParents)
        addParent(top, code, false, false, true, false, QString());
}

void BuildPageRecentFileHistoryTree(QTreeWidget *tree)
{
    QTreeWidgetItem *top = startPageTree(tree, TraceCategory::RecentFile, QSize(24, 24));
    tree->setIconSize(QSize(21, 21));
    for (int code : RecentFileParents)
        addParent(top, code, false, false, true, true, QString());
}

void BuildPageSystemLogTree(QTreeWidget *tree)
{
    QTreeWidgetItem *top = startPageTree(tree, TraceCategory::SystemLog, QSize(20, 20));
    for (const TraceItem &item : Catalogue()) {
        // Logs have no application row, so they are picked by the category of their code instead
        // of by parent.
        if (CategoryOf(item.code) == TraceCategory::SystemLog)
            itemRow(top, item, true);
    }
}

void DisableMissingItems(QTreeWidget *tree, const std::function<QStringList(int)> &resolve, bool uncheck)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem *row = *it;
        const int code = RowCode(row);
        // Only trace rows pass: the top row has code 0 and application rows start at 201, so both
        // keep their state and their bold font.
        if (code < 1 || code > 99)
            continue;
        // An empty list from resolve disables the row as well, because AnyPathExists then finds
        // nothing. resolve runs once for each trace row, so its cost counts.
        row->setDisabled(!AnyPathExists(resolve(code)));
        // Disabling alone leaves a tick in place, and CheckedCodes looks at the check state only,
        // so clearing it is what takes the row out of the selection.
        if (uncheck)
            row->setCheckState(0, Qt::Unchecked);
        row->setFont(0, itemFont());
    }
}

void DetectForScheduler(const QString &home)
{
    // Must run before the scheduler's application trees are built, because addParent reads the
    // gates only once.
    DetectInstalledBrowsers(home);
    ProbeMessengers();
    ProbeRecentFileApplications();
}

void BuildSchedulerSystemLogTree(QTreeWidget *tree)
{
    tree->setColumnCount(2);
    auto *row = categoryRow(CategoryText(TraceCategory::SystemLog, true), 13, QSize(20, 20));
    tree->addTopLevelItem(row);
    for (const TraceItem &item : Catalogue()) {
        if (CategoryOf(item.code) == TraceCategory::SystemLog)
            itemRow(row, item, false);
    }
}

void EnableSchedulerSystemLogItems(QTreeWidget *tree)
{
    // Reaches every row with a nonzero code that is in the tree at this time. It therefore belongs
    // right after the system logs are built: run after the application trees, it would also enable
    // the rows of undetected applications and replace their bold font.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (RowCode(*it) != 0) {
            (*it)->setDisabled(false);
            (*it)->setFont(0, itemFont());
        }
    }
}

void BuildSchedulerBrowserTree(QTreeWidget *tree)
{
    QTreeWidgetItem *category = startSchedulerCategory(tree, TraceCategory::Browser);
    tree->setColumnCount(2);
    // The scheduler flag keeps addParent from the iCab version lookup, so no home is needed.
    for (int code : BrowserParents)
        addParent(category, code, true, true, false, true, QString());
}

void BuildSchedulerMessengerTree(QTreeWidget *tree)
{
    QTreeWidgetItem *category = startSchedulerCategory(tree, TraceCategory::Messenger);
    for (int code : MessengerParents)
        addParent(category, code, true, false, false, true, QString());
}

void BuildSchedulerRecentFileHistoryTree(QTreeWidget *tree)
{
    QTreeWidgetItem *category = startSchedulerCategory(tree, TraceCategory::RecentFile);
    for (int code : RecentFileParents)
        addParent(category, code, true, false, false, true, QString());
}

int RowCode(const QTreeWidgetItem *item)
{
    // Text that is not a number also gives 0, the same answer as for a null item or a category
    // row.
    return item ? item->text(1).toInt() : 0;
}

QStringList CheckedCodes(QTreeWidget *tree)
{
    QStringList codes;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // Category and application rows never get a check state, which Qt reports as unchecked, so
        // only trace items are collected.
        if ((*it)->checkState(0) == Qt::Checked)
            codes << (*it)->text(1);
    }
    return codes;
}

} // namespace traces
