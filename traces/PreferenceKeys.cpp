#include "traces/PreferenceKeys.h"

#include "platform/Machine.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/UserHome.h"
#include "traces/TraceCatalogue.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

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

QStringList ParseDefaultsOutput(const QByteArray &text, int *unusable)
{
    // A domain is named only by the line that opens its block, "Found N keys in domain 'D': {",
    // at the start of a line. The lines of a block are indented and the tool writes a line feed
    // inside a key or value as "\n", so no text of a value ever names a domain. The name runs to
    // the last "': {" of its line and is taken whole, however long.
    static const QRegularExpression opening(QStringLiteral("^Found [0-9]+ keys in domain '(.*)': \\{"));
    QStringList domains;
    if (unusable)
        *unusable = 0;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("Found "))
            continue;
        const QRegularExpressionMatch match = opening.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        if (!name.isEmpty() && SafeToolArgument(name))
            domains << name;
        else if (unusable)
            ++*unusable;
    }
    return domains;
}

bool OwnPreferenceDomain(const QString &domain)
{
    // A name is a file of the console user's own preferences; a path must name one directly.
    if (!domain.startsWith(QLatin1Char('/')))
        return !domain.isEmpty() && !domain.contains(QLatin1Char('/'));
    const QString home = platform::userHome(platform::Machine::consoleUser());
    const QString folder = home + QStringLiteral("/Library/Preferences/");
    if (home.isEmpty() || !domain.startsWith(folder))
        return false;
    const QString name = domain.mid(folder.size());
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String("..");
}

// Runs `defaults delete DOMAIN KEY`; true when the key is gone, else false with the sentence that
// names the domain. Both deletions, with and without events first, go through it.
static bool runDefaultsDelete(const QString &domain, const QString &key, QString *failure, Listed listed)
{
    // Another user's file or a system file is never changed, whatever names it: the domain is
    // not named in the sentence, since it may come from anywhere.
    if (!OwnPreferenceDomain(domain)) {
        if (failure)
            *failure = QCoreApplication::translate("traces", "The preference key %1 was not deleted from a domain that is not "
                                                             "one of the console user's own preference files")
                           .arg(key);
        return false;
    }
    const platform::ToolResult result = platform::runTool(QStringLiteral("defaults"), {QStringLiteral("delete"), domain, key});
    // Exit status 1 with "does not exist" is the tool's answer for a domain or key that is not
    // there: nothing was left to delete, unless the search for this key listed the domain. The
    // key it found there was then not reached (the file is no longer where the domain leads, or
    // the tool maps the domain to another file), and may be left.
    const bool absent = result.started && !result.timedOut && result.exitCode == 1 && result.standardError.contains("does not exist");
    if (result.ok() || (absent && listed == Listed::No))
        return true;
    if (failure)
        *failure = QCoreApplication::translate("traces", "The preference key %1 was not deleted from the domain %2: %3")
                       .arg(key, domain,
                            absent ? QCoreApplication::translate("traces", "the search listed the domain, but the defaults tool "
                                                                           "says that it does not exist")
                                   : toolMessage(result));
    return false;
}

bool DeleteDefaultsKey(const QString &domain, const QString &key, QString *failure, Listed listed)
{
    if (!SafeToolArgument(domain) || !SafeToolArgument(key))
        return true;
    letEventsThrough();
    return runDefaultsDelete(domain, key, failure, listed);
}

bool FindDefaultsDomains(const QString &key, const QString &captureFile, QStringList *domains, QString *failure)
{
    domains->clear();
    if (!SafeToolArgument(key))
        return true;
    platform::ToolCall call;
    call.program = QStringLiteral("defaults");
    call.arguments = {QStringLiteral("find"), key};
    call.captureFile = captureFile;
    // The answer counts only from a capture made afresh for this search and read back while it is
    // still that file. Without one no domain is known, and the key may be left in any of them.
    QByteArray text;
    platform::ToolResult search;
    const bool answered = platform::probeText(call, &text, platform::ProbeFile::Removed, &search);
    int unusable = 0;
    *domains = ParseDefaultsOutput(text, &unusable);
    if (answered && search.ok() && unusable == 0)
        return true;
    if (failure && answered && search.ok()) {
        // A domain that holds the key but whose name would read as an option is never passed to
        // the tool: its key is left.
        *failure = QCoreApplication::translate("traces", "The preference key %1 was not deleted from %n domain(s) whose names "
                                                         "cannot be given to the defaults tool", nullptr, unusable)
                       .arg(key);
    } else if (failure) {
        const QString reason = answered || !search.started || search.timedOut
            ? toolMessage(search)
            : QCoreApplication::translate("traces", "the answer of the defaults tool could not be read");
        *failure = QCoreApplication::translate("traces", "The preference domains were not all searched for the key %1: %2")
                       .arg(key, reason);
    }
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
    // What the search did list is deleted all the same; a domain it named twice is listed for
    // its first deletion only (the key is gone after it).
    QSet<QString> listed(domains.cbegin(), domains.cend());
    for (const QString &domain : std::as_const(domains)) {
        QString failure;
        if (!DeleteDefaultsKey(domain, key, &failure, listed.remove(domain) ? Listed::BySearch : Listed::No)) {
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
        if (!runDefaultsDelete(step.first, step.second, &failure, Listed::No)) {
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
