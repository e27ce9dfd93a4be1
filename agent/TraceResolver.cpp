// The agent's resolution of a stored trace code, over the shared trace catalogue: the rows the
// wiping page resolves, with the agent's own paths and actions where a row marks them.
#include "agent/AgentGlobals.h"
#include "agent/WipingTask.h"
#include "platform/UserHome.h"
#include "traces/PreferenceKeys.h"
#include "traces/TraceCatalogue.h"
#include "traces/TraceDiscovery.h"

namespace agent {

namespace {

// The agent's own collection for a walk: it keeps growing for as long as the agent runs.
QStringList *collectionOf(const QString &selector)
{
    if (selector == QLatin1String("Flock") || selector == QLatin1String("Chrome"))
        return &HistoryFileList;
    if (selector == QLatin1String("Skype"))
        return &SkypeChatList;
    if (selector == QLatin1String("YahooUserProfile"))
        return &YahooProfileList;
    return &AmsnFolderList;
}

} // namespace

QStringList WipingTask::GetTraceFiles(int code)
{
    HomeBase = platform::homeBase(ConsoleUserName);
    const traces::TraceItem *item = traces::FindItem(code);
    if (!item)
        return {};
    const QString home = HomePrefix();

    if (item->agent == traces::AgentRule::Actions) {
        // Preference keys and files of the console user: nobody there, nothing to do.
        if (home.isEmpty())
            return {};
        for (const traces::ActionStep &step : item->agentActions) {
            switch (step.kind) {
            case traces::StepKind::Everywhere:
                DeleteDefaultsEntries(step.first);
                break;
            case traces::StepKind::Delete:
                DeleteDefaultsKey(step.first, step.second);
                break;
            case traces::StepKind::WipeFolder:
                WipeFolder(home + step.first);
                break;
            case traces::StepKind::WipeFile:
                WipeOneFile(home + step.first);
                break;
            case traces::StepKind::Progress:
                break;
            }
        }
        return {};
    }

    const bool own = item->agent == traces::AgentRule::OwnPaths;
    const bool lookup = !item->lookup.isEmpty() && item->agent != traces::AgentRule::NoLookup
        && !(own && item->agentSkipsLookup);
    if (lookup && !home.isEmpty())
        traces::FindProfileFolder(home + item->lookup, ProfileFolder);

    QStringList paths;
    for (const traces::PathTemplate &path : own ? item->agentPaths : item->paths) {
        switch (path.base) {
        case traces::PathBase::Walk: {
            QStringList *collection = collectionOf(path.head);
            *collection += traces::RunWalk(path.head, home, ProfileFolder);
            paths += *collection;
            break;
        }
        case traces::PathBase::AimProbe:
            break;
        default:
            paths += traces::ExpandTemplate(path, traces::ResolveContext{home, ProfileFolder, ICabVersion});
            break;
        }
    }

    // A link on the way (a Caches folder that points at "/") never takes a path elsewhere.
    QStringList kept;
    kept.reserve(paths.size());
    const QString homeFolder = home + QLatin1Char('/');
    for (const QString &path : std::as_const(paths)) {
        const bool perUser = !home.isEmpty() && path.startsWith(homeFolder);
        if (traces::StaysInside(path, perUser ? home : QStringLiteral("/")))
            kept << path;
    }
    return kept;
}

} // namespace agent
