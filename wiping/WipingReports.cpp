// The report blocks of the wiping page: file and folder blocks, trace blocks, and the blocks
// that the free-space thread and the preferences dialog send through the page.

#include "wiping/QWiping.h"

#include "app/LogDlg.h"
#include "engine/OverwriteMethods.h"
#include "engine/WipeFlags.h"

#include <QDateTime>
#include <QTreeWidgetItemIterator>

namespace {

QString dateText()
{
    return QLocale::c().toString(QDate::currentDate(), QStringLiteral("ddd, MMMM d, yyyy"));
}

QString timeText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// A name or path as a report line shows it: a line feed or carriage return in it is shown as
// "\n" or "\r", so that one name never reads as two report lines.
QString shown(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

QString lastComponent(const QString &path)
{
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return shown(clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1));
}

} // namespace

QString QWiping::AlgorithmName(unsigned int code)
{
    switch (code) {
    case 0: AlgorithmText = tr("Zeroes"); break;
    case 1: AlgorithmText = tr("Pseudo random"); break;
    case 2: AlgorithmText = tr("Pseudo random and Zeroes"); break;
    case 3: AlgorithmText = tr("DoD 5220.22-M(3 passes)"); break;
    case 4: AlgorithmText = tr("DoD 5200.28-STD(7 passes)"); break;
    case 5: AlgorithmText = tr("Russian Standard - Gost"); break;
    case 6: AlgorithmText = tr("B.Schneier's algorithm(7 passes)"); break;
    case 7: AlgorithmText = tr("German Standard, VSITR(7 passes)"); break;
    case 8: AlgorithmText = tr("Peter Gutmann,(35 passes)"); break;
    case 9: AlgorithmText = tr("US Army AR 380-19"); break;
    case 10: AlgorithmText = tr("North Atlantic Treaty Organization\n-NATO Standard"); break;
    case 12: AlgorithmText = tr("US Air Force, AFSSI 5020"); break;
    default: break; // no method: the name stays as it was
    }
    return AlgorithmText;
}

QString QWiping::TraceMethodName(unsigned int code)
{
    switch (code) {
    case 0: return tr("Zeroes");
    case 1: return tr("Pseudo random");
    case 2: return tr("Pseudo random & Zeroes");
    case 3: return tr("DoD 5200.22-M(3 passes)");
    case 4: return tr("DoD 5200.28-STD(7 passes)");
    case 5: return tr("Russian Standard - GOST");
    case 6: return tr("B.Schneiers's algorithm(7 passes)");
    case 7: return tr("German Standard, VSITR(7 passes)");
    case 8: return tr("Peter Gutmann,(35 passes)");
    case 9: return tr("US Army AR 380-19");
    case 10: return tr("North Atlantic Treaty Organization - NATO Standard");
    case 12: return tr("US Air Force, AFSSI 5020");
    default: return QString();
    }
}

void QWiping::AlgoSelected(unsigned int code)
{
    // A code that names no method is read as Zeroes, the method the engine then writes.
    AlgorithmName(WipeAlgorithmCode(code));
}

void QWiping::LogItemStarted(const QString &path)
{
    emit CreateWipeFileFolderLog((ItemIsFile ? tr("Wipe File :") : tr("Wipe Folder :")) + shown(path),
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

void QWiping::LogItemAborted(const QString &path)
{
    const QString name = lastComponent(path);
    emit CreateWipeFileFolderLog((ItemIsFile ? tr("Wipe File :") : tr("Wipe Folder :")) + name,
                                 tr("Aborted on : ") + dateText() + QLatin1Char(',') + timeText(),
                                 ItemIsFile ? tr("Wiping of file ") : QString());
}

// An item that was not overwritten, or not removed, is never reported as done.
void QWiping::LogItemFailed(const QString &path, const QString &reason)
{
    const QString name = lastComponent(path);
    emit CreateWipeFileFolderLog((ItemIsFile ? tr("Wipe File :") : tr("Wipe Folder :")) + name,
                                 tr("Failed on : ") + dateText() + QLatin1Char(',') + timeText(),
                                 (ItemIsFile ? tr("Wiping of file ") : tr("Wiping of Folder ")) + name
                                     + tr(" has not been done: ") + shown(reason));
}

namespace {

struct TraceKind
{
    const char *heading;
    const char *methodLine;
    const char *remarks;
};

QStringList traceLines(const TraceKind &kind, const QString &item, const QString &parent, const QString &failure)
{
    const QString stamp = dateText() + QStringLiteral(", ") + timeText();
    QString remark;
    if (ProcessAborted)
        remark = QWiping::tr("Remarks : ") + QWiping::tr("Wiping of ") + item + QWiping::tr(" has been Aborted.");
    else if (!failure.isEmpty())
        remark = QWiping::tr("Remarks : ") + QWiping::tr("Wiping of ") + item + QWiping::tr(" has not been done: ") + shown(failure);
    else
        remark = QWiping::tr(kind.remarks) + QWiping::tr("Wiping of ") + item + QWiping::tr(" has been Successfully done.");
    return {QWiping::tr(kind.heading) + parent, QWiping::tr("Process Started on : ") + stamp,
            QWiping::tr(kind.methodLine) + QWiping::TraceMethodName(WipeAlgorithmCode(SelectedAlgorithm.load())), remark};
}

const TraceKind BrowserKind{QT_TR_NOOP("Wiping of Internet Activity :"), QT_TR_NOOP("Wipe Algo Used : "), QT_TR_NOOP("Remarks : ")};
const TraceKind SystemKind{QT_TR_NOOP("Wiping of System Traces :"), QT_TR_NOOP("Wipe Algo Used:"), QT_TR_NOOP("Remarks:")};
const TraceKind MessengerKind{QT_TR_NOOP("Wiping of Instant Messaging Chat Logs :"), QT_TR_NOOP("Wipe Algo Used : "), QT_TR_NOOP("Remarks : ")};
const TraceKind RecentKind{QT_TR_NOOP("Wiping of Recent File History Logs :"), QT_TR_NOOP("Wipe Algo Used : "), QT_TR_NOOP("Remarks : ")};

} // namespace

void QWiping::LogSystemTraceItem(const QString &item, const QString &parent)
{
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

void QWiping::WalkCheckedRows(QTreeWidget *tree, void (QWiping::*builder)(const QString &, const QString &))
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem *row = *it;
        if (row->checkState(0) != Qt::Checked)
            continue;
        currentRow = row;
        (this->*builder)(row->text(0), row->parent() ? row->parent()->text(0) : QString());
    }
    currentRow = nullptr;
}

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
