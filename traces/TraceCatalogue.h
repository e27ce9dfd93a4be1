#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The catalogue of trace items: every item of the four categories (web browsers, system logs,
// instant messengers, recent-file history) with its global code, its parent application, its
// text as the trees show it, and how it resolves: an ordered list of path templates, or the
// preference-key actions that erase it. Both programs read this one table; the main program's
// wiping page resolves rows through traces/TraceResolver.h, the agent through its own resolver
// over the same rows and their agent columns.
//
// API (namespace traces):
//   const QList<TraceItem> &Catalogue()        every item, in global-code order (1 to 129)
//   const TraceItem *FindItem(int code)        the item of a global code, or nullptr
//   const QList<TraceParent> &Parents()        the 31 parent applications (201-211, 301-310, 401-410)
//   const TraceParent *FindParent(int code)
//   TraceCategory CategoryOf(int code)         the category of a global item code
//   int PageCodeOffset(TraceCategory)          global = page code + offset (0, 62, 93, 114)
//   int GlobalCode(TraceCategory, int page)    0 when the page code names no item of the category
//   int PageCode(int global)
//   QStringList ExpandTemplate(t, context)     the paths of one template (not walks, not the AIM probe)
//   QString CategoryText(TraceCategory, bool scheduler)   "Web Browser(s)", "Instant Messanger"/"Instant Messaging", ...
//
// A path template's head and tail are exactly the texts of the item's definition; the home
// prefix ("/Users/<user>", no trailing '/') is put in front of every per-user template when the
// item is resolved, never stored here.
namespace traces {

enum class TraceCategory { None, Browser, SystemLog, Messenger, RecentFile };

enum class PathBase {
    Home,     // home + head
    Absolute, // head, a fixed path of the system
    Rotated,  // head, then head + ".0.gz", ".1.gz" ... ".10.gz": twelve paths
    Numbered, // head, then head + "1" ... "10" (no dot, not compressed): eleven paths
    Profile,  // home + head + ProfileFolder + tail (ProfileFolder as the item's lookup left it)
    ICab,     // home + head + ICabVersion + tail
    Walk,     // the whole collection of the walk that the selector in head names
    AimProbe, // home + head when a default AIM screen name is stored, else home + tail
};

struct PathTemplate
{
    PathBase base;
    QString head;
    QString tail;
};

enum class StepKind {
    Progress,   // one progress step (text in first, amount 100)
    Everywhere, // delete the key in first from every domain that `defaults find` names
    Delete,     // `defaults delete` first (domain) second (key)
    WipeFolder, // wipe the contents of home + first, leaving the folder
    WipeFile,   // wipe the file home + first
};

struct ActionStep
{
    StepKind kind;
    QString first;
    QString second;
};

// How the agent resolves an item when it differs from the wiping page.
enum class AgentRule {
    Same,      // exactly the page's lookup and paths
    NoLookup,  // the page's paths, but without the item's own profile lookup: the agent uses the
               // ProfileFolder its task preparation found (Firefox)
    OwnPaths,  // agentPaths instead of paths (lookup as the page's unless agentSkipsLookup)
    Actions,   // agentActions are carried out; no path
};

struct TraceItem
{
    int code = 0;          // global TraceCode
    int parent = 0;        // parent application code; 0 for system logs (they hang under the top row)
    QString text;          // as the trees show it
    QString lookup;        // per-user profiles folder looked up first (home + lookup); empty: none
    QList<PathTemplate> paths;     // the wiping page's paths, in order
    QList<ActionStep> actions;     // the wiping page's actions (AIM screen names, recent-file history)
    bool inTrees = true;           // false: no tree shows the item (24, 30, 44); the page resolves nothing
    AgentRule agent = AgentRule::Same;
    bool agentSkipsLookup = false; // with OwnPaths: no lookup before agentPaths
    QList<PathTemplate> agentPaths;
    QList<ActionStep> agentActions;
};

struct TraceParent
{
    int code;
    QString text;          // as the wiping page shows it
    QString schedulerText; // as the scheduler shows it (differs for 408 only)
    QString icon;          // resource under ":/images/"
};

// What a template expansion reads.
struct ResolveContext
{
    QString home;          // HomePrefix; empty: per-user templates give nothing
    QString profileFolder; // ProfileFolder as the lookups left it
    QString icabVersion;   // ICabVersion
};

const QList<TraceItem> &Catalogue();
const TraceItem *FindItem(int code);
const QList<TraceParent> &Parents();
const TraceParent *FindParent(int code);

TraceCategory CategoryOf(int globalCode);
int PageCodeOffset(TraceCategory category);
int GlobalCode(TraceCategory category, int pageCode);
int PageCode(int globalCode);
QString CategoryText(TraceCategory category, bool scheduler);

// The paths of a template of any base but Walk and AimProbe (those give nothing here).
QStringList ExpandTemplate(const PathTemplate &path, const ResolveContext &context);

} // namespace traces
