// The report blocks of the wiping page: file and folder blocks, trace blocks, and the blocks
// that the free-space thread and the preferences dialog send through the page.

#include "wiping/QWiping.h"

#include "app/LogDlg.h"
#include "app/ShownName.h"
#include "engine/OverwriteMethods.h"
#include "engine/WipeFlags.h"

#include <QDateTime>
#include <QTreeWidgetItemIterator>

namespace {

// Turns the outcome of a wipe into finished report text. File and folder blocks are built from the
// page's current state: ItemIsFile picks the wording, AlgorithmText names the method and must be
// set before an item starts, and LastWipeError explains an item that was cut short. Trace blocks
// are built by walking the checked rows of a tree once their failures are recorded, with one
// builder call per checked row. The builders only emit signals; the Show functions for finished
// lines add a title and pass them to AppendReportBlock.
QString dateText()
{
    // The C locale keeps day and month names in English whatever the user's settings.
    return QLocale::c().toString(QDate::currentDate(), QStringLiteral("ddd, MMMM d, yyyy"));
}

QString timeText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// Gives "Docs" for "/a/Docs//", the whole text for a path without a slash, and an empty name for
// "/".
QString lastComponent(const QString &path)
{
    QString clean = path;
    // Without this, a trailing slash would leave nothing after the last slash. The size check
    // keeps "/" from being cut down to an empty path.
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return ShownName(clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1));
}

} // namespace

QString QWiping::AlgorithmName(unsigned int code)
{
    // The name is stored as well as returned, because LogItemStarted prints the stored text later.
    AlgorithmText = FileReportName(code);
    return AlgorithmText;
}

// Uses a different name table from AlgorithmName and leaves AlgorithmText alone, so trace runs can
// ask for a name without changing what file blocks print.
QString QWiping::TraceMethodName(unsigned int code)
{
    return DriveReportName(code);
}

void QWiping::AlgoSelected(unsigned int code)
{
    // A code that names no method is read as Zeroes, the method the engine then writes.
    AlgorithmName(code);
}

void QWiping::LogItemStarted(const QString &path)
{
    // The start block shows the whole path, while the closing blocks show only its last component.
    emit CreateWipeFileFolderLog((ItemIsFile ? tr("Wipe File :") : tr("Wipe Folder :")) + ShownName(path),
                                 tr("Process Started on : ") + dateText() + QLatin1Char(',') + timeText(),
                                 tr("Wipe Algo Used:") + AlgorithmText);
}

void QWiping::LogItemCompleted(const QString &path)
{
    const QString name = lastComponent(path);
    emit CreateWipeFileFolderLog((ItemIsFile ? tr("Wipe File :") : tr("Wipe Folder :")) + name,
                                 tr("Completed on : ") + dateText() + QLatin1Char(',') + timeText(),
                                 (ItemIsFile ? tr("Wiping of file ") : tr("Wiping of Folder ")) + name
                                     + tr(" has been successfully done."));
}

// Where the stop cut an item short (a file emptied and removed before every pass was written,
// entries kept), the last line says what became of it, as for a failed item.
void QWiping::LogItemAborted(const QString &path)
{
    const QString name = lastComponent(path);
    // An empty error or the plain "Stopped" text means that nothing needs explaining. The
    // comparison is with the translated text, so whoever stores the reason must use the same
    // translation.
    const bool cutShort = !LastWipeError.isEmpty() && LastWipeError != tr("Stopped");
    QString outcome = ItemIsFile ? tr("Wiping of file ") : QString();
    if (cutShort)
        outcome = (ItemIsFile ? tr("Wiping of file ") : tr("Wiping of Folder ")) + name + tr(" has not been done: ")
            + ShownName(LastWipeError);
    emit CreateWipeFileFolderLog((ItemIsFile ? tr("Wipe File :") : tr("Wipe Folder :")) + name,
                                 tr("Aborted on : ") + dateText() + QLatin1Char(',') + timeText(), outcome);
}

// An item that was not overwritten, or not removed, is never reported as done.
void QWiping::LogItemFailed(const QString &path, const QString &reason)
{
    const QString name = lastComponent(path);
    emit CreateWipeFileFolderLog((ItemIsFile ? tr("Wipe File :") : tr("Wipe Folder :")) + name,
                                 tr("Failed on : ") + dateText() + QLatin1Char(',') + timeText(),
                                 (ItemIsFile ? tr("Wiping of file ") : tr("Wiping of Folder ")) + name
                                     + tr(" has not been done: ") + ShownName(reason));
}

namespace {

// Holds untranslated source texts; traceLines translates them each time a block is built, not when
// the constants are initialised.
struct TraceKind
{
    const char *heading;
    const char *methodLine;
    // Used only for a successful row; the other two outcomes write their own prefix.
    const char *remarks;
};

// Returns exactly four lines, in the order heading, start, method, remark. The callers index 0 to
// 3 without checking, so keep the count and order.
QStringList traceLines(const TraceKind &kind, const QString &rowText, const QString &parent, const QString &failure)
{
    const QString stamp = dateText() + QStringLiteral(", ") + timeText();
    const QString item = ShownName(rowText);
    QString remark;
    // The abort flag belongs to the run, not to a row, so it is tested first and outranks a
    // failure recorded for the row.
    if (ProcessAborted)
        remark = QWiping::tr("Remarks : ") + QWiping::tr("Wiping of ") + item + QWiping::tr(" has been Aborted.");
    else if (!failure.isEmpty())
        remark = QWiping::tr("Remarks : ") + QWiping::tr("Wiping of ") + item + QWiping::tr(" has not been done: ") + ShownName(failure);
    else
        remark = QWiping::tr(kind.remarks) + QWiping::tr("Wiping of ") + item + QWiping::tr(" has been Successfully done.");
    return {QWiping::tr(kind.heading) + ShownName(parent), QWiping::tr("Process Started on : ") + stamp,
            QWiping::tr(kind.methodLine) + QWiping::TraceMethodName(SelectedAlgorithm.load()), remark};
}

const TraceKind BrowserKind{QT_TR_NOOP("Wiping of Internet Activity :"), QT_TR_NOOP("Wipe Algo Used : "), QT_TR_NOOP("Remarks : ")};
// The spacing here differs from the other kinds. Translations are looked up by exact source text,
// so evening it out would need matching translation entries.
const TraceKind SystemKind{QT_TR_NOOP("Wiping of System Traces :"), QT_TR_NOOP("Wipe Algo Used:"), QT_TR_NOOP("Remarks:")};
const TraceKind MessengerKind{QT_TR_NOOP("Wiping of Instant Messaging Chat Logs :"), QT_TR_NOOP("Wipe Algo Used : "), QT_TR_NOOP("Remarks : ")};
const TraceKind RecentKind{QT_TR_NOOP("Wiping of Recent File History Logs :"), QT_TR_NOOP("Wipe Algo Used : "), QT_TR_NOOP("Remarks : ")};

} // namespace

void QWiping::LogSystemTraceItem(const QString &item, const QString &parent)
{
    // An empty result from RowFailure makes the block report success.
    const QStringList l = traceLines(SystemKind, item, parent, RowFailure(item));
    emit CreateWipeSystemLog(l[0], l[1], l[2], l[3]);
}

void QWiping::LogBrowserTraceItem(const QString &item, const QString &parent)
{
    const QStringList l = traceLines(BrowserKind, item, parent, RowFailure(item));
    emit CreateWipeBrowserLog(l[0], l[1], l[2], l[3]);
}

void QWiping::LogMessengerTraceItem(const QString &item, const QString &parent)
{
    const QStringList l = traceLines(MessengerKind, item, parent, RowFailure(item));
    emit CreateInstantMessagingLog(l[0], l[1], l[2], l[3]);
}

void QWiping::LogRecentFileTraceItem(const QString &item, const QString &parent)
{
    const QStringList l = traceLines(RecentKind, item, parent, RowFailure(item));
    emit CreateRecentFileHistoryLog(l[0], l[1], l[2], l[3]);
}

// Visits the tree in display order, parents before children. A partly checked row is skipped; a
// checked top-level row gets a block of its own with an empty parent name. For "Cookies" under
// "Safari" the builder receives ("Cookies", "Safari").
void QWiping::WalkCheckedRows(QTreeWidget *tree, void (QWiping::*builder)(const QString &, const QString &))
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem *row = *it;
        if (row->checkState(0) != Qt::Checked)
            continue;
        // Set before the call because the builder receives only texts, and rows under different
        // parents may share one, such as "Cookies" under two browsers.
        currentRow = row;
        (this->*builder)(row->text(0), row->parent() ? row->parent()->text(0) : QString());
    }
    // Leaves no row pointer behind once the walk is over.
    currentRow = nullptr;
}

// Reads the check boxes as they are now, so the rows must stay checked from the wipe until this
// call.
void QWiping::ShowWipeBrowserLog()
{
    WalkCheckedRows(InternetActTreeWidget, &QWiping::LogBrowserTraceItem);
}

void QWiping::ShowWipeSystemLog()
{
    WalkCheckedRows(SystemTracesTreeWidget, &QWiping::LogSystemTraceItem);
}

void QWiping::ShowInstantMessagingLog()
{
    WalkCheckedRows(InstantMessagingTreeWidget, &QWiping::LogMessengerTraceItem);
}

void QWiping::ShowRecentFileHistoryLog()
{
    WalkCheckedRows(RecentFileHistoryTreeWidget, &QWiping::LogRecentFileTraceItem);
}

void QWiping::ShowFileFolderLog(const QString &a, const QString &b, const QString &c)
{
    AppendReportBlock(tr("---------------------Wipe Logs--------------------"), {a, b, c});
}

// Takes one line more than the other blocks, matching the four that traceLines returns.
void QWiping::ShowWipeLogs(const QString &a, const QString &b, const QString &c, const QString &d)
{
    AppendReportBlock(tr("-----------------------Wipe Logs------------------------"), {a, b, c, d});
}

void QWiping::ShowWipeLog(const QString &a, const QString &b, const QString &c)
{
    AppendReportBlock(tr("---------------------Wipe FreeSpace--------------------"), {a, b, c});
}

void QWiping::ShowSchedularLog(const QString &a, const QString &b, const QString &c)
{
    AppendReportBlock(tr("--------------------Wipe's Settings-------------------------"), {a, b, c});
}
