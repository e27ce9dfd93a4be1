#include "traces/PreferenceKeys.h"

#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "traces/TraceCatalogue.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool OsIs106 = false;

namespace traces {

namespace {

const QString SearchOutput = QStringLiteral("/var/tmp/temp.txt");

void letEventsThrough()
{
    if (OsIs106)
        return;
    for (int i = 0; i < 1000; ++i)
        QCoreApplication::processEvents();
}

} // namespace

bool SafeToolArgument(const QString &text)
{
    return !text.contains(QLatin1Char('\n')) && !text.startsWith(QLatin1Char('-'));
}

QStringList ParseDefaultsDomains(const QString &macPath)
{
    // Only a capture that this process made in this search counts: a stale or planted file that
    // could not be removed reads as no output.
    QByteArray text;
    if (!platform::readCaptureFile(macPath, &text))
        text.clear();
    platform::removeCaptureFile(macPath);
    return ParseDefaultsOutput(text);
}

QStringList ParseDefaultsOutput(const QByteArray &text)
{
    QStringList domains;
    // Each domain stands between " '" and the next "':". Names are taken whole, however long; an
    // opening pair that no closing pair follows ends the scan.
    qsizetype at = 0;
    while ((at = text.indexOf(" '", at)) >= 0) {
        const qsizetype start = at + 2;
        const qsizetype end = text.indexOf("':", start);
        if (end < 0)
            break;
        const QString name = QString::fromUtf8(text.mid(start, end - start));
        if (SafeToolArgument(name))
            domains << name;
        at = end; // the scan goes on at the closing apostrophe
    }
    return domains;
}

void DeleteDefaultsKey(const QString &domain, const QString &key)
{
    if (!SafeToolArgument(domain) || !SafeToolArgument(key))
        return;
    letEventsThrough();
    platform::runTool(QStringLiteral("defaults"), {QStringLiteral("delete"), domain, key});
}

void DeleteDefaultsKeyEverywhere(const QString &key)
{
    if (!SafeToolArgument(key))
        return;
    platform::runTool(QStringLiteral("defaults"), {QStringLiteral("find"), key}, SearchOutput,
                      platform::CaptureMode::Replace);
    const QStringList domains = ParseDefaultsDomains(SearchOutput);
    for (const QString &domain : domains)
        DeleteDefaultsKey(domain, key);
}

void DeleteAimScreennames(int pageCode, const QString &home)
{
    if (pageCode != 6 || home.isEmpty())
        return;
    // The three deletions run at once: no events first, no progress step.
    const TraceItem *item = FindItem(pageCode + PageCodeOffset(TraceCategory::Messenger));
    for (const ActionStep &step : item->actions) {
        if (step.kind == StepKind::Delete && SafeToolArgument(step.first) && SafeToolArgument(step.second))
            platform::runTool(QStringLiteral("defaults"), {QStringLiteral("delete"), step.first, step.second});
    }
}

void RecentFileHistoryAction(unsigned pageCode, const QString &home, const ActionHooks &hooks, ActionSteps which)
{
    if (pageCode < 1 || pageCode > 15 || home.isEmpty())
        return;
    const TraceItem *item = FindItem(int(pageCode) + PageCodeOffset(TraceCategory::RecentFile));
    if (!item)
        return;
    for (const ActionStep &step : item->actions) {
        const bool wipe = step.kind == StepKind::WipeFolder || step.kind == StepKind::WipeFile;
        if ((which == ActionSteps::Wipes && !wipe) || (which == ActionSteps::Keys && wipe))
            continue;
        switch (step.kind) {
        case StepKind::Progress:
            if (hooks.progress)
                hooks.progress(step.first, 100);
            break;
        case StepKind::Everywhere:
            DeleteDefaultsKeyEverywhere(step.first);
            break;
        case StepKind::Delete:
            DeleteDefaultsKey(step.first, step.second);
            break;
        case StepKind::WipeFolder:
            if (!home.isEmpty() && hooks.wipeFolder)
                hooks.wipeFolder(home + step.first);
            break;
        case StepKind::WipeFile:
            if (!home.isEmpty() && hooks.wipeFile)
                hooks.wipeFile(home + step.first);
            break;
        }
    }
}

} // namespace traces
