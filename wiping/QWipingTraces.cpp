// The wiping page's trace trees, detection, resolvers and key actions: thin members over the
// catalogue in traces/.

#include "wiping/QWiping.h"

#include "app/ConsoleUser.h"
#include "traces/InstalledApplications.h"
#include "traces/PreferenceKeys.h"
#include "traces/TraceDiscovery.h"
#include "traces/TraceResolver.h"
#include "traces/TraceTrees.h"

// Builds the page's trace trees and turns row codes and selectors into paths or key deletions by
// handing each request to a free function in traces, with the tree widget, HomePrefix() or
// ProfileFolder added where it is needed. Browser detection runs in a fixed order: probe, build
// the tree, then disable rows, since rows must exist before they can be disabled. The page keeps
// no result of its own here.
void QWiping::DetectInstalledBrowsers()
{
    traces::DetectInstalledBrowsers(HomePrefix());
    BuildBrowserTree();
    DisableMissingBrowserItems();
}

void QWiping::BuildBrowserTree()
{
    traces::BuildPageBrowserTree(InternetActTreeWidget, HomePrefix());
}

void QWiping::DisableMissingBrowserItems()
{
    // The lambda goes through GetBrowserTraceFiles, so a row is judged with the same home prefix
    // and profile folder as any other caller of that member gets. The last argument is false here
    // but true for the system and messenger trees.
    traces::DisableMissingItems(InternetActTreeWidget, [this](int code) { return GetBrowserTraceFiles(code); }, false);
}

// Stops after building the tree, so DisableMissingMessengerItems is a separate step for the
// caller, to be taken once the rows exist.
void QWiping::DetectInstalledMessengers()
{
    traces::ProbeMessengers();
    BuildMessengerTree();
}

void QWiping::BuildMessengerTree()
{
    traces::BuildPageMessengerTree(InstantMessagingTreeWidget);
}

void QWiping::DetectRecentFileApplications()
{
    traces::ProbeRecentFileApplications();
    BuildRecentFileHistoryTree();
}

void QWiping::BuildRecentFileHistoryTree()
{
    traces::BuildPageRecentFileHistoryTree(RecentFileHistoryTreeWidget);
}

void QWiping::BuildSystemLogTree()
{
    traces::BuildPageSystemLogTree(SystemTracesTreeWidget);
}

void QWiping::DisableMissingSystemLogItems()
{
    traces::DisableMissingItems(SystemTracesTreeWidget, [this](int code) { return GetSystemTraceFiles(code); }, true);
}

void QWiping::DisableMissingMessengerItems()
{
    traces::DisableMissingItems(InstantMessagingTreeWidget, [this](int code) { return GetMessengerTraceFiles(code); }, true);
}

QStringList QWiping::GetBrowserTraceFiles(int code)
{
    return traces::GetBrowserTraceFiles(code, HomePrefix(), ProfileFolder);
}

QStringList QWiping::GetSystemTraceFiles(int code)
{
    return traces::GetSystemTraceFiles(code, HomePrefix(), ProfileFolder);
}

QStringList QWiping::GetMessengerTraceFiles(int code)
{
    return traces::GetMessengerTraceFiles(code, HomePrefix(), ProfileFolder);
}

QString QWiping::FindProfileFolder(const QString &folder)
{
    return traces::FindProfileFolder(folder, ProfileFolder);
}

QString QWiping::FindICabVersion()
{
    return traces::FindICabVersion(HomePrefix());
}

QStringList QWiping::FindHistoryFiles(const QString &selector)
{
    return traces::FindHistoryFiles(selector, HomePrefix(), ProfileFolder);
}

QStringList QWiping::FindYahooProfiles(const QString &selector)
{
    return traces::FindYahooProfiles(selector, HomePrefix());
}

QStringList QWiping::FindSkypeChatFiles(const QString &selector)
{
    return traces::FindSkypeChatFiles(selector, HomePrefix());
}

QStringList QWiping::FindAmsnFolders(const QString &selector)
{
    return traces::FindAmsnFolders(selector, HomePrefix());
}

bool QWiping::IsAimScreennameStored()
{
    // The traces:: prefix matters: the bare name would find this member, which takes the same
    // arguments, and call itself without end.
    return traces::IsAimScreennameStored();
}

void QWiping::DeleteAimScreennames(int code)
{
    traces::DeleteAimScreennames(code, HomePrefix());
}

void QWiping::DeleteDefaultsKey(const QString &domain, const QString &key)
{
    traces::DeleteDefaultsKey(domain, key);
}

void QWiping::DeleteDefaultsKeyEverywhere(const QString &key)
{
    traces::DeleteDefaultsKeyEverywhere(key);
}

QStringList QWiping::ParseDefaultsDomains(const QString &path)
{
    return traces::ParseDefaultsDomains(path);
}
