#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

// The trees that show the trace catalogue, filled into a given QTreeWidget: column 0 the row's
// text (and, on trace items, the check box), column 1 its code as decimal text, hidden. The
// wiping page has one tree per category (top row code 0, parent rows with the application codes,
// children with global browser codes and page codes elsewhere); the scheduler has one tree with
// the four categories under global codes. Parent rows of applications that were not detected
// (InstalledApplications) are disabled and have no children.
//
// API (namespace traces):
//  wiping page
//   BuildPageBrowserTree(tree, home)        11 browsers; the iCab row looks its version up again
//   BuildPageMessengerTree(tree)            10 messengers, page codes 1-21
//   BuildPageRecentFileHistoryTree(tree)    10 applications, page codes 1-15 (children get the item font)
//   BuildPageSystemLogTree(tree)            31 logs under the top row, page codes 1-31
//   DisableMissingItems(tree, resolve, uncheck)   enables a child (code 1-99) only when one of its
//                                           resolved paths exists; gives it the item font
//   AddItems(parentRow, parentCode, pageCodes)    the children of one application (the
//                                           Add<Application>Items family)
//  scheduler (one tree, called in this order)
//   BuildSchedulerSystemLogTree(tree); EnableSchedulerSystemLogItems(tree);
//   BuildSchedulerBrowserTree(tree); BuildSchedulerMessengerTree(tree);
//   BuildSchedulerRecentFileHistoryTree(tree)
//   DetectForScheduler(home)                the browser tests and the thirteen probes
//  both
//   int RowCode(item)                       column 1 as a number
//   QStringList CheckedCodes(tree)          codes of the checked rows in tree order
namespace traces {

void BuildPageBrowserTree(QTreeWidget *tree, const QString &home);
void BuildPageMessengerTree(QTreeWidget *tree);
void BuildPageRecentFileHistoryTree(QTreeWidget *tree);
void BuildPageSystemLogTree(QTreeWidget *tree);
void DisableMissingItems(QTreeWidget *tree, const std::function<QStringList(int code)> &resolve, bool uncheck);
void AddItems(QTreeWidgetItem *parentRow, int parentCode, bool pageCodes);

void DetectForScheduler(const QString &home);
void BuildSchedulerSystemLogTree(QTreeWidget *tree);
void EnableSchedulerSystemLogItems(QTreeWidget *tree);
void BuildSchedulerBrowserTree(QTreeWidget *tree);
void BuildSchedulerMessengerTree(QTreeWidget *tree);
void BuildSchedulerRecentFileHistoryTree(QTreeWidget *tree);

int RowCode(const QTreeWidgetItem *item);
QStringList CheckedCodes(QTreeWidget *tree);

} // namespace traces
