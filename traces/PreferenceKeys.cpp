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

// The tool's own words on standard error, on one line and of a bounded length, for a log line.
QString toolMessage(const platform::ToolResult &result)
{
    if (!result.started)
        return QCoreApplication::translate("traces", "the defaults tool could not be started");
    if (result.timedOut)
        return QCoreApplication::translate("traces", "the defaults tool did not end in time");
    if (result.exitCode < 0)
        return QCoreApplication::translate("traces", "the defaults tool ended abnormally");
    const QString text = QString::fromUtf8(result.standardError.left(1024)).simplified();
    if (text.isEmpty())
        return QCoreApplication::translate("traces", "the defaults tool exited with status %1").arg(result.exitCode);
    return text;
}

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

// Runs `defaults delete DOMAIN KEY`; true when the key is gone, else false with the sentence that
// names the domain. Both deletions, with and without events first, go through it.
static bool runDefaultsDelete(const QString &domain, const QString &key, QString *failure)
{
    const platform::ToolResult result = platform::runTool(QStringLiteral("defaults"), {QStringLiteral("delete"), domain, key});
    // Exit status 1 with "does not exist" is the tool's answer for a domain or key that is not
    // there: nothing was left to delete.
    if (result.ok() || (result.started && !result.timedOut && result.exitCode == 1
                        && result.standardError.contains("does not exist")))
        return true;
    if (failure)
        *failure = QCoreApplication::translate("traces", "The preference key %1 was not deleted from the domain %2: %3")
                       .arg(key, domain, toolMessage(result));
    return false;
}

bool DeleteDefaultsKey(const QString &domain, const QString &key, QString *failure)
{
    if (!SafeToolArgument(domain) || !SafeToolArgument(key))
        return true;
    letEventsThrough();
    return runDefaultsDelete(domain, key, failure);
}

bool FindDefaultsDomains(const QString &key, const QString &captureFile, QStringList *domains, QString *failure)
{
    domains->clear();
    if (!SafeToolArgument(key))
        return true;
    const platform::ToolResult search = platform::runTool(QStringLiteral("defaults"), {QStringLiteral("find"), key}, captureFile,
                                                          platform::CaptureMode::Replace);
    *domains = ParseDefaultsDomains(captureFile);
    if (search.ok())
        return true;
    if (failure)
        *failure = QCoreApplication::translate("traces", "The preference domains were not all searched for the key %1: %2")
                       .arg(key, toolMessage(search));
    return false;
}

bool DeleteDefaultsKeyEverywhere(const QString &key, QStringList *failures)
{
    if (!SafeToolArgument(key))
        return true;
    QStringList domains;
    QString failure;
    bool done = FindDefaultsDomains(key, SearchOutput, &domains, &failure);
    if (!done && failures)
        failures->append(failure);
    // What the search did list is deleted all the same.
    for (const QString &domain : std::as_const(domains)) {
        QString failure;
        if (!DeleteDefaultsKey(domain, key, &failure)) {
            done = false;
            if (failures)
                failures->append(failure);
        }
    }
    return done;
}

bool DeleteAimScreennames(int pageCode, const QString &home, QStringList *failures)
{
    if (pageCode != 6 || home.isEmpty())
        return true;
    // The three deletions run at once: no events first, no progress step.
    const TraceItem *item = FindItem(pageCode + PageCodeOffset(TraceCategory::Messenger));
    bool done = true;
    for (const ActionStep &step : item->actions) {
        if (step.kind != StepKind::Delete || !SafeToolArgument(step.first) || !SafeToolArgument(step.second))
            continue;
        QString failure;
        if (!runDefaultsDelete(step.first, step.second, &failure)) {
            done = false;
            if (failures)
                failures->append(failure);
        }
    }
    return done;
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
        case StepKind::Everywhere: {
            QStringList failures;
            if (!DeleteDefaultsKeyEverywhere(step.first, &failures) && hooks.keyLeft) {
                for (const QString &failure : std::as_const(failures))
                    hooks.keyLeft(failure);
            }
            break;
        }
        case StepKind::Delete: {
            QString failure;
            if (!DeleteDefaultsKey(step.first, step.second, &failure) && hooks.keyLeft)
                hooks.keyLeft(failure);
            break;
        }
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
