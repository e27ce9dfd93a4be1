/*
 * Turns one catalogue item into a list of Mac paths: an optional profile lookup, then each path
 * template in catalogue order, then a filter that drops paths led astray by links. The
 * per-category functions only convert their code to a global one and share this route.
 * profileFolder goes in and out, so an item without a lookup works with the value the caller
 * already holds.
 */
#include "traces/TraceResolver.h"

#include "platform/SystemRoot.h"
#include "traces/TraceCatalogue.h"
#include "traces/TraceDiscovery.h"

#include <sys/stat.h>

namespace traces {

QStringList ResolvePageItem(int globalCode, const QString &home, QString &profileFolder)
{
    const TraceItem *item = FindItem(globalCode);
    if (!item || !item->inTrees || CategoryOf(globalCode) == TraceCategory::RecentFile)
        return {};
    // Has to come before the loop, because the walks and the templates both read profileFolder.
    if (!item->lookup.isEmpty() && !home.isEmpty())
        FindProfileFolder(home + item->lookup, profileFolder);

    QStringList paths;
    for (const PathTemplate &path : item->paths) {
        switch (path.base) {
        case PathBase::Walk:
            paths += RunWalk(path.head, home, profileFolder);
            break;
        case PathBase::AimProbe:
            if (!home.isEmpty())
                paths << home + (IsAimScreennameStored() ? path.head : path.tail);
            break;
        default:
            paths += ExpandTemplate(path, ResolveContext{home, profileFolder, ICabVersion});
            break;
        }
    }

    // A link on the way (a Caches folder that points at "/") never takes a path elsewhere.
    QStringList kept;
    kept.reserve(paths.size());
    // The slash keeps sibling names apart: with home "/Users/al", the path "/Users/alice/x" is not
    // per-user and is checked against "/" instead.
    const QString homeFolder = home + QLatin1Char('/');
    for (const QString &path : std::as_const(paths)) {
        const bool perUser = !home.isEmpty() && path.startsWith(homeFolder);
        if (StaysInside(path, perUser ? home : QStringLiteral("/")))
            kept << path;
    }
    return kept;
}

QStringList GetBrowserTraceFiles(int code, const QString &home, QString &profileFolder)
{
    return ResolvePageItem(GlobalCode(TraceCategory::Browser, code), home, profileFolder);
}

QStringList GetSystemTraceFiles(int pageCode, const QString &home, QString &profileFolder)
{
    return ResolvePageItem(GlobalCode(TraceCategory::SystemLog, pageCode), home, profileFolder);
}

QStringList GetMessengerTraceFiles(int pageCode, const QString &home, QString &profileFolder)
{
    return ResolvePageItem(GlobalCode(TraceCategory::Messenger, pageCode), home, profileFolder);
}

bool PathExists(const QString &macPath)
{
    // lstat examines the name itself, so a link whose target is gone still counts as existing.
    struct stat st;
    return ::lstat(platform::hostPath(macPath).toLocal8Bit().constData(), &st) == 0;
}

bool AnyPathExists(const QStringList &macPaths)
{
    for (const QString &path : macPaths) {
        if (PathExists(path))
            return true;
    }
    return false;
}

} // namespace traces
