/*
 * Holds the fixed table of traces that can be wiped and turns its codes and path templates into
 * something callers can act on. Short helper functions build the rows, which carry path templates,
 * deletion steps or both, plus a rule for the agent where it differs from the page. FindItem
 * reaches a row by its global code, and GlobalCode and PageCode translate between that code and
 * the numbering within a category. ExpandTemplate joins a row's template with the home, profile
 * folder and iCab version of a context. Row positions, code ranges and offsets depend on one
 * another, so they must change together.
 */
#include "traces/TraceCatalogue.h"

namespace traces {

namespace {

// Row-building shorthands, so that each row reads like the item's definition.
PathTemplate H(const char *tail) { return {PathBase::Home, QString::fromUtf8(tail), {}}; }
PathTemplate A(const char *path) { return {PathBase::Absolute, QString::fromUtf8(path), {}}; }
PathTemplate Rot(const char *path) { return {PathBase::Rotated, QString::fromUtf8(path), {}}; }
PathTemplate Num(const char *path) { return {PathBase::Numbered, QString::fromUtf8(path), {}}; }
// ExpandTemplate puts the profile folder's name between head and tail and adds no slash. The head
// must therefore end in one and a non-empty tail must begin with one; row 45 passes an empty tail
// to name the profile folder itself.
PathTemplate P(const char *head, const char *tail) { return {PathBase::Profile, QString::fromUtf8(head), QString::fromUtf8(tail)}; }
// The text is a selector and not a path. ExpandTemplate gives nothing for it, so whoever resolves
// a Walk template has to handle the selector itself.
PathTemplate W(const char *selector) { return {PathBase::Walk, QString::fromUtf8(selector), {}}; }

// These folders serve as lookup strings for rows made by Looked, while the helpers below spell the
// same folders again as heads of paths. A change to one has to be made to the other, or the lookup
// and the wiped paths would name different places.
const char *const FirefoxProfiles = "/Library/Application Support/Firefox/Profiles";
const char *const FlockProfiles = "/Library/Application Support/Flock/Profiles";
const char *const NavigatorProfiles = "/Library/Application Support/Navigator/Profiles/";

PathTemplate Fx(const char *tail) { return P("/Library/Application Support/Firefox/Profiles/", tail); }
PathTemplate Fl(const char *tail) { return P("/Library/Application Support/Flock/Profiles/", tail); }
PathTemplate Nv(const char *tail) { return P("/Library/Application Support/Navigator/Profiles/", tail); }
// The blank at the end of the head and the one at the start of the tails belong to the file names:
// version "4" and tail " Cookies" give "iCab 4 Cookies".
PathTemplate Ic(const char *tail) { return {PathBase::ICab, QStringLiteral("/Library/Preferences/iCab/iCab "), QString::fromUtf8(tail)}; }

ActionStep Step(const char *text) { return {StepKind::Progress, QString::fromUtf8(text), {}}; }
// For a key that may sit in several domains: the step names none, and DeleteDefaultsKeyEverywhere
// searches for those that hold it.
ActionStep Everywhere(const char *key) { return {StepKind::Everywhere, QString::fromUtf8(key), {}}; }
// The domain comes first and the key second; runDefaultsDelete receives them in that order, and
// swapping them would ask the tool for a domain named after the key.
ActionStep Del(const char *domain, const char *key) { return {StepKind::Delete, QString::fromUtf8(domain), QString::fromUtf8(key)}; }
ActionStep WipeFolder(const char *tail) { return {StepKind::WipeFolder, QString::fromUtf8(tail), {}}; }
ActionStep WipeFile(const char *tail) { return {StepKind::WipeFile, QString::fromUtf8(tail), {}}; }

// Fields not assigned here keep the defaults of TraceItem. The wrappers below take a finished item
// by value, change what differs and return it, so they can be nested around this call.
TraceItem Item(int code, int parent, const char *text, QList<PathTemplate> paths)
{
    TraceItem item;
    item.code = code;
    item.parent = parent;
    item.text = QString::fromUtf8(text);
    item.paths = std::move(paths);
    return item;
}

// Adds a lookup folder to the plain item, for rows whose paths depend on a profile folder that is
// not known when the table is built.
TraceItem Looked(int code, int parent, const char *text, const char *lookup, QList<PathTemplate> paths)
{
    TraceItem item = Item(code, parent, text, std::move(paths));
    item.lookup = QString::fromUtf8(lookup);
    return item;
}

// The item keeps its code, parent and paths, so FindItem still returns it and the codes after it
// do not shift. Rows 24, 30 and 44 use this and have an empty text.
TraceItem Hidden(TraceItem item)
{
    item.inTrees = false;
    return item;
}

// Only the agent's rule changes; the lookup string and the paths stay in the row for the page.
TraceItem AgentNoLookup(TraceItem item)
{
    item.agent = AgentRule::NoLookup;
    return item;
}

// Gives the agent its own list beside the page's, which stays in paths. In row 12 the page has
// places.sqlite, the backup folder and bookmarks.html, the agent only the last two, and the third
// argument sets agentSkipsLookup as well. A path added for the page does not reach the agent's
// list by itself.
TraceItem AgentPaths(TraceItem item, QList<PathTemplate> paths, bool skipLookup = false)
{
    item.agent = AgentRule::OwnPaths;
    item.agentPaths = std::move(paths);
    item.agentSkipsLookup = skipLookup;
    return item;
}

// The row has no paths, so code that goes through the paths finds nothing to do. The work is in
// two step lists, the page's with progress texts and the agent's without. RecentFileHistoryAction
// runs the page's list in the order written. A key added to one list must be added to the other by
// hand.
TraceItem Action(int code, int parent, const char *text, QList<ActionStep> page, QList<ActionStep> agent)
{
    TraceItem item = Item(code, parent, text, {});
    item.actions = std::move(page);
    item.agent = AgentRule::Actions;
    item.agentActions = std::move(agent);
    return item;
}

// Unlike Action, this keeps the item's paths and page steps. In row 113 the page has the whole
// preference file as its path, while the agent is given a single key, LoginUsers, to delete from
// that domain.
TraceItem AgentActions(TraceItem item, QList<ActionStep> agent)
{
    item.agent = AgentRule::Actions;
    item.agentActions = std::move(agent);
    return item;
}

// A row's position is its address: code 1 stands at index 0 and code 129 at index 128, and
// FindItem relies on it. A row inserted or removed in the middle shifts those behind it, and
// CategoryOf and PageCodeOffset hold the limits of the ranges as plain numbers that would then no
// longer fit.
QList<TraceItem> buildCatalogue()
{
    // Rows may overlap. Codes 20 and 23 both name com.omnigroup.OmniWeb5.plist, and 82 and 93 both
    // name /Library/Logs/DirectoryService, so wiping for one row can also remove what the other
    // stands for.
    return {
        // Web browsers: 1 to 62 (24, 30 and 44 are shown by no tree).
        AgentPaths(Item(1, 201, "Cookies", {H("/Library/Application Support/Camino/cookies.txt"), H("/Library/Application Support/Camino/cookies.sqlite")}),
                   {H("/Library/Application Support/Camino/cookies.txt")}),
        Item(2, 201, "Download List", {H("/Library/Application Support/Camino/downloads.plist")}),
        Item(3, 201, "Internet Cache", {H("/Library/Caches/Camino/Cache")}),
        Item(4, 201, "Page History", {H("/Library/Application Support/Camino/history.dat")}),
        Item(5, 201, "Page Icon", {H("/Library/Caches/Camino/IconCache/")}),
        Item(6, 201, "Bookmarks", {H("/Library/Application Support/Camino/Bookmarks.plist"), H("/Library/Application Support/Camino/Bookmarks.plist.bak")}),
        AgentNoLookup(Looked(7, 202, "Cookies", FirefoxProfiles, {Fx("/cookies.sqlite"), Fx("/cookies.txt")})),
        AgentNoLookup(Looked(8, 202, "Download List", FirefoxProfiles, {Fx("/downloads.rdf"), Fx("/downloads.sqlite")})),
        Item(9, 202, "Internet Cache", {H("/Library/Caches/Firefox/Profiles/")}),
        AgentNoLookup(Looked(10, 202, "Page History", FirefoxProfiles, {Fx("/places.sqlite-journal"), Fx("/places.sqlite")})),
        AgentNoLookup(Looked(11, 202, "Form Values", FirefoxProfiles, {Fx("/formhistory.sqlite"), Fx("/formhistory.dat")})),
        AgentPaths(Looked(12, 202, "Bookmarks", FirefoxProfiles, {Fx("/places.sqlite"), Fx("/bookmarkbackups/"), Fx("/bookmarks.html")}),
                   {Fx("/bookmarkbackups/"), Fx("/bookmarks.html")}, true),
        Item(13, 203, "Cookies", {A("/Applications/Internet Explorer.app/Contents/MacOS/Preference Panels/Cookies.cfm")}),
        Item(14, 203, "Download List", {H("/Library/Preferences/Explorer/Downloads.html")}),
        Item(15, 203, "Page History", {H("/Library/Preferences/Explorer/History.html")}),
        Item(16, 203, "Download Cache", {H("/Library/Preferences/Explorer/Download Cache")}),
        Item(17, 203, "Temporary Files", {H("/Library/Preferences/Explorer/Temporary Files/")}),
        Item(18, 203, "Favourites", {H("/Library/Preferences/Explorer/Favorites.html")}),
        Item(19, 204, "Cookies", {H("/Library/Application Support/OmniWeb 5/Cookies.xml")}),
        Item(20, 204, "Download List", {H("/Library/Preferences/com.omnigroup.OmniWeb5.plist")}),
        Item(21, 204, "Internet Cache", {H("/Library/Caches/OmniWeb/"), H("/Library/Caches/com.omnigroup.OmniWeb5/WebKitCache/")}),
        Item(22, 204, "Page History", {H("/Library/Application Support/OmniWeb 5/History.plist"), H("/Library/Application Support/OmniWeb 5/HistoryIndex.ox"), H("/Library/Application Support/OmniWeb 5/HistoryIndex.ox.log")}),
        Item(23, 204, "Form Values", {H("/Library/Preferences/com.omnigroup.OmniWeb5.plist")}),
        Hidden(Item(24, 204, "", {H("/Library/Caches/com.omnigroup.OmniWeb5/Page Icons/")})),
        Item(25, 204, "Bookmarks", {H("/Library/Application Support/OmniWeb 5/Bookmarks.html")}),
        Item(26, 205, "Cookies", {H("/Library/Preferences/Opera Preferences/cookies4.dat")}),
        Item(27, 205, "Download List", {H("/Library/Preferences/Opera Preferences/download.dat")}),
        Item(28, 205, "Internet Cache", {H("/Library/Caches/Opera/Cache/"), H("/Library/Caches/Opera/CacheOp/Cache/"), H("/Library/Caches/Opera/CacheLock/")}),
        Item(29, 205, "Page History", {H("/Library/Preferences/Opera Preferences/Opera Direct History"), H("/Library/Preferences/Opera Preferences/Opera Global History")}),
        Hidden(Item(30, 205, "", {H("/Library/Preferences/Opera Preferences/Icons/")})),
        Item(31, 205, "Bookmarks", {H("/Library/Preferences/Opera Preferences/Bookmarks")}),
        Item(32, 206, "Cookies", {H("/Library/Cookies/Cookies.plist")}),
        Item(33, 206, "Download List", {H("/Library/Safari/Downloads.plist")}),
        Item(34, 206, "Internet Cache", {H("/Library/Caches/com.apple.Safari/")}),
        Item(35, 206, "Page History", {H("/Library/Safari/History.plist"), H("/Library/Safari/HistoryIndex.sk"), H("/Library/Caches/Metadata/Safari/History/")}),
        Item(36, 206, "Form Values", {H("/Library/Safari/Form Values")}),
        Item(37, 206, "Page Icon", {H("/Library/Safari/WebpageIcons.db")}),
        Item(38, 206, "Last Session", {H("/Library/Safari/LastSession.plist")}),
        Item(39, 206, "Bookmarks", {H("/Library/Safari/Bookmarks.plist")}),
        Item(40, 207, "Cookies", {H("/Library/Preferences/Macromedia/Flash Player/#SharedObjects/"), H("/Library/Preferences/Macromedia/Flash Player/macromedia.com/support/")}),
        Item(41, 207, "Internet Cache", {H("/Library/Caches/Adobe/Flash Player/")}),
        Looked(42, 208, "Cookies", FlockProfiles, {Fl("/cookies.txt"), Fl("/cookies.sqlite"), Fl("/cookies.sqlite-journal")}),
        Looked(43, 208, "Download List", FlockProfiles, {Fl("/downloads.rdf"), Fl("/downloads.sqlite")}),
        Hidden(Looked(44, 208, "", FlockProfiles, {Fl("/formhistory.dat"), Fl("/formhistory.sqlite")})),
        Looked(45, 208, "Internet Cache", "/Library/Caches/Flock/Profiles", {P("/Library/Caches/Flock/Profiles/", "")}),
        Looked(46, 208, "Page History", FlockProfiles, {W("Flock"), Fl("/mstore.sqlite"), Fl("/localstore.rdf"), Fl("/sessionstore.js"), Fl("/places.sqlite-journal"), Fl("/places.sqlite"), Fl("/xpti.dat"), Fl("/pluginreg.dat"), Fl("/formhistory.sqlite"), Fl("/lucene")}),
        Item(47, 209, "Cookies", {H("/Library/Application Support/Google/Chrome/Default/Cookies")}),
        Item(48, 209, "Current Session", {H("/Library/Application Support/Google/Chrome/Default/Current Session")}),
        Item(49, 209, "Current Tabs", {H("/Library/Application Support/Google/Chrome/Default/Current Tabs")}),
        Item(50, 209, "Form Values", {H("/Library/Application Support/Google/Chrome/Default/Web Data")}),
        Item(51, 209, "Internet Cache", {H("/Library/Caches/Google/Chrome/Default/Cache/")}),
        AgentPaths(Item(52, 209, "Page History", {W("Chrome"), H("/Library/Application Support/Google/Chrome/Default/Visited Links")}),
                   {W("Chrome"), H("/Library/Application Support/Google/Chrome/Default/Visited Links/")}),
        Item(53, 209, "Page Icon", {H("/Library/Application Support/Google/Chrome/Default/Thumbnails")}),
        Item(54, 210, "Cookies", {Ic(" Cookies")}),
        Item(55, 210, "Bookmarks", {Ic(" Bookmarks")}),
        Item(56, 210, "Download List", {Ic(" Downloads")}),
        Item(57, 210, "Internet Cache", {H("/Library/Caches/iCab/")}),
        Item(58, 210, "Page History", {Ic(" History")}),
        Looked(59, 211, "Cookies", NavigatorProfiles, {Nv("/cookies.txt")}),
        Looked(60, 211, "Download List", NavigatorProfiles, {Nv("/downloads.rdf")}),
        Looked(61, 211, "Internet Cache", "/Library/Caches/Navigator/Profiles/", {P("/Library/Caches/Navigator/Profiles/", "/Cache"), P("/Library/Caches/Navigator/Profiles/", "/XPC.mfasl"), P("/Library/Caches/Navigator/Profiles/", "/XUL.mfasl")}),
        Looked(62, 211, "Page History", NavigatorProfiles, {Nv("/history.dat")}),

        // System logs: 63 to 93 (page codes 1 to 31), under the top row.
        Item(63, 0, "Cups Access Logs", {A("/private/var/log/cups/access_log")}),
        Item(64, 0, "Cups Error Logs", {A("/private/var/log/cups/error_log")}),
        Item(65, 0, "Cups Page Logs", {A("/private/var/log/cups/page_log")}),
        Item(66, 0, "Apple File Service Logs", {A("/Library/Logs/AppleFileService/AppleFileServiceAccess.log"), A("/Library/Logs/AppleFileService/AppleFileServiceError.log")}),
        Item(67, 0, "Install Logs", {Rot("/private/var/log/install.log")}),
        Item(68, 0, "Mail Logs", {Rot("/private/var/log/mail.log")}),
        Item(69, 0, "PPP Logs", {A("/private/var/log/ppp/")}),
        Item(70, 0, "Crash Reporter Logs", {Rot("/private/var/log/crashreporter.log"), A("/Library/Logs/CrashReporter/")}),
        Item(71, 0, "Console Logs", {A("/Library/Logs/Console/")}),
        Item(72, 0, "Fax Logs", {A("/private/var/log/fax/")}),
        Item(73, 0, "FTP Logs", {Rot("/private/var/log/ftp.log")}),
        Item(74, 0, "Cron Logs", {A("/private/var/cron/")}),
        Item(75, 0, "Samba Logs", {A("/private/var/samba/")}),
        Item(76, 0, "Software Update Logs", {A("/Library/Logs/Software Update.log")}),
        Item(77, 0, "All System Logs", {Rot("/private/var/log/system.log")}),
        Item(78, 0, "All System Cache", {A("/System/Library/Caches/com.apple.bootstamps/"), A("/System/Library/Caches/com.apple.bootefisignature")}),
        Item(79, 0, "Web Sharing Access Logs", {A("/private/var/log/apache2/access_log")}),
        Item(80, 0, "Web Sharing Error Logs", {A("/private/var/log/apache2/error_log")}),
        Item(81, 0, "Windows Server Logs", {Rot("/private/var/log/windowserver.log"), Rot("/private/var/log/windowserver_last.log")}),
        Item(82, 0, "All User Logs", {A("/Library/Logs/CrashReporter"), A("/Library/Logs/DirectoryService")}),
        Item(83, 0, "All Crash Reporter Logs", {H("/Library/Logs/CrashReporter/")}),
        Item(84, 0, "All Current User Logs", {H("/Library/Logs/")}),
        Item(85, 0, "Diagnostic Messages(syslod)", {A("/private/var/log/DiagnosticMessages/")}),
        Item(86, 0, "FSCK Logs", {A("/private/var/log/fsck_hfs.log")}),
        Item(87, 0, "IPFW Logs", {Rot("/private/var/log/ipfw.log")}),
        Item(88, 0, "Kernel Logs", {A("/private/var/log/kernel.log")}),
        Item(89, 0, "launchd Shutdown Logs", {Num("/private/var/log/launchd-shutdown.log")}),
        Item(90, 0, "Security Server Logs", {A("/private/var/log/secure.log")}),
        Item(91, 0, "LPR Logs", {A("/private/var/log/lpr.log")}),
        Item(92, 0, "Archieved Logs", {A("/private/var/log/launchd-shutdown.log")}),
        Item(93, 0, "Directory Service Logs", {A("/Library/Logs/DirectoryService/")}),

        // Instant messengers: 94 to 114 (page codes 1 to 21).
        Item(94, 301, "Chat History", {H("/Library/Application Support/Adium 2.0/Users/Default/Logs/")}),
        Item(95, 301, "Contact Details", {H("/Library/Application Support/Adium 2.0/Contact List")}),
        Item(96, 301, "Contact List Cache", {H("/Library/Caches/Adium/Default")}),
        Item(97, 302, "Cache", {H("/Library/Application Support/com.aol.acc.acccore"), H("/Library/Application Support/AIM")}),
        Item(98, 302, "Chat History", {H("/Library/Logs/AIM/")}),
        // The page wipes the screen names by key deletions; its path serves the existence test only.
        AgentActions([] {
            // AimProbe carries two separate files, one in head and one in tail, which are not
            // parts of one path. ExpandTemplate returns nothing for it, so the existence test has
            // to take the two fields directly.
            TraceItem item = Item(99, 302, "Recent Screennames", {{PathBase::AimProbe, QStringLiteral("/Library/Preferences/com.aol.aim.desktop.plist"), QStringLiteral("/Library/Preferences/com.aol.plist")}});
            // DeleteAimScreennames reaches this row as page code 6 plus offset 93, that is 99, and
            // runs its Delete steps; a step of another kind would be passed over there. The row
            // must keep its code for that. The agent's list below is a separate copy and needs the
            // same edits.
            item.actions = {Del("com.aol.aim.desktop", "acc"), Del("com.aol.aim.desktop", "default_screenname"), Del("com.aol.aim.desktop", "screennames")};
            return item;
        }(), {Del("com.aol.aim.desktop", "acc"), Del("com.aol.aim.desktop", "default_screenname"), Del("com.aol.aim.desktop", "screennames")}),
        Item(100, 303, "Chat History", {W("Chat")}),
        Item(101, 303, "Display Picture Cache", {W("Cache")}),
        Item(102, 303, "Web Cam Recordings", {W("WebCam")}),
        Item(103, 303, "Wink Cache", {W("Wink")}),
        Item(104, 304, "Chat History", {H("/Library/Application Support/Fire")}),
        Item(105, 305, "Chat History", {H("/Documents/iChats/")}),
        AgentPaths(Item(106, 306, "Chat History", {H("/Library/Preferences/ICQ/ICQ Logs/"), H("/Library/Preferences/ICQ/Users/")}),
                   {H("/Library/Preferences/ICQ/ICQ Logs/")}),
        Item(107, 307, "Chat History", {H("/Documents/Microsoft User Data/Microsoft Messenger History/")}),
        AgentPaths(Item(108, 307, "User Cache", {H("/Documents/Microsoft User Data/Microsoft Messenger Data/cache"), H("/Library/Preferences/Microsoft/MSN Messenger User Cache.plist")}),
                   {H("/Documents/Microsoft User Data/Microsoft Messenger Data/cache"), H("/Library/Preferences/Microsoft/MSN Messenger User Cache")}),
        Item(109, 308, "Chat History", {H("/Library/Application Support/Proteus/Profile/History.db")}),
        Item(110, 309, "Chat History", {W("Skype")}),
        Item(111, 310, "Chat History", {H("/Library/Caches/Yahoo! Messenger/")}),
        Item(112, 310, "Cache", {H("/Library/Application Support/Yahoo! Messenger/Logs")}),
        AgentActions(Item(113, 310, "Recent Usernames", {H("/Library/Preferences/com.yahoo.messenger3.plist")}),
                     {Del("com.yahoo.messenger3", "LoginUsers")}),
        Item(114, 310, "User Profile", {W("YahooUserProfile")}),

        // Recent-file history: 115 to 129 (page codes 1 to 15); actions only.
        Action(115, 401, "Last Current Directory",
               {Step("Wiping of All Applications Last Current Directory"), Everywhere("NSNavLastCurrentDirectory")},
               {Everywhere("NSNavLastCurrentDirectory")}),
        Action(116, 401, "Last Root Directory",
               {Step("Wiping of All Applications Last Root Directory"), Everywhere("NSNavLastRootDirectory")},
               {Everywhere("NSNavLastRootDirectory")}),
        Action(117, 401, "Recent Documents",
               {Step("Wiping of All Applications Recent Documents"), Everywhere("NSRecentDocumentRecords"),
                Step("Wiping of All Applications Recent Documents"), Del("com.apple.recentitems", "Documents"),
                Step("Wiping of All Applications Recent Documents"), Del("com.apple.recentitems", "RecentDocuments")},
               {Everywhere("NSRecentDocumentRecords"), Del("com.apple.recentitems", "Documents"), Del("com.apple.recentitems", "RecentDocuments")}),
        Action(118, 401, "Recent Servers",
               {WipeFolder("/Library/Recent Servers"),
                Step("Wiping of All Applications Recent Servers"), Del("com.apple.recentitems", "Servers"),
                Step("Wiping of All Applications Recent Servers"), Del("com.apple.recentitems", "RecentServers")},
               {WipeFolder("/Library/Recent Servers"), Del("com.apple.recentitems", "Servers"), Del("com.apple.recentitems", "RecentServers")}),
        Action(119, 402, "Recent Disk Images",
               {Step("Wiping of Disk Utility Recent Disk Images"), Everywhere("DUSavedDiskImageList")},
               {Everywhere("DUSavedDiskImageList")}),
        Action(120, 403, "Last Connect URL",
               {Step("Wiping of Finder Last Connect URL"), Del("com.apple.finder", "FXConnectToLastURL")},
               {Del("com.apple.finder", "FXConnectToLastURL")}),
        Action(121, 403, "Recent Applications",
               {Step("Wiping of Finder Recent Applications"), Del("com.apple.recentitems", "Applications"),
                Step("Wiping of Finder Recent Applications"), Del("com.apple.recentitems", "RecentApplications")},
               {Del("com.apple.recentitems", "Applications"), Del("com.apple.recentitems", "RecentApplications")}),
        Action(122, 403, "Recent Folders",
               {Step("Wiping of Finder Recent Folders"), Del("com.apple.finder", "FXRecentFolders"),
                Step("Wiping of Finder Recent Folders"), Del("com.apple.finder", "recent-folders")},
               {Del("com.apple.finder", "FXRecentFolders"), Del("com.apple.finder", "recent-folders")}),
        Action(123, 404, "Recent Added Images",
               {Step("Wiping of Hex Cat View it Recent Added Images"), Del("ViewIt (BJL)", "Recent Added Items")},
               {Del("ViewIt (BJL)", "Recent Added Items")}),
        Action(124, 405, "Recent Database",
               {Step("Wiping of iPhoto Recent Databases"), Del("com.apple.iApps", "iPhotoRecentDatabases")},
               {Del("com.apple.iApps", "iPhotoRecentDatabases")}),
        Action(125, 406, "Recent Database",
               {Step("Wiping of iTunes Recent Databases"), Del("com.apple.iApps", "iTunesRecentDatabasePaths"), Del("com.apple.iApps", "iTunesRecentDatabases")},
               {Del("com.apple.iApps", "iTunesRecentDatabasePaths"), Del("com.apple.iApps", "iTunesRecentDatabases")}),
        Action(126, 407, "Recent Files",
               {Step("Wiping of QuickTime Recent Files"), Del("com.apple.quicktimeplayer", "QTPRecentDocumentsUserDefault"),
                Step("Wiping of QuickTime Recent Files"), Del("com.apple.QuickTimePlayerX", "MGRecentURLPropertyLists")},
               {Del("com.apple.quicktimeplayer", "QTPRecentDocumentsUserDefault"), Del("com.apple.QuickTimePlayerX", "MGRecentURLPropertyLists")}),
        Action(127, 408, "Recent Files",
               {Step("Wiping of VLC Recent Files"), Del("org.videolan.vlc.LSSharedFileList", "RecentDocuments"),
                Step("Wiping of VLC Recent Files"), Del("org.videolan.vlc", "NSRecentDocumentRecords")},
               {Del("org.videolan.vlc", "NSRecentDocumentRecords"), Del("org.videolan.vlc.LSSharedFileList", "RecentDocuments")}),
        Action(128, 409, "Recent Playlist",
               {Step("Wiping of MPLayer Recent Files"), Del("hu.mplayerhq.mplayerosx", "PlayList"),
                Step("Wiping of MPLayer Recent Files"), Del("org.mplayerosx.MplayerOSX", "PlayList")},
               {Del("hu.mplayerhq.mplayerosx", "PlayList"), Del("org.mplayerosx.MplayerOSX", "PlayList")}),
        Action(129, 410, "Bookmarks",
               {WipeFile("/Library/Preferences/com.apple.Preview.plist"), WipeFile("/Library/Preferences/com.apple.Preview.bookmarks.plist")},
               {WipeFile("/Library/Preferences/com.apple.Preview.plist"), WipeFile("/Library/Preferences/com.apple.Preview.bookmarks.plist")}),
    };
}

// Parent codes are grouped by hundreds: 201 to 211 for the browser rows, 301 to 310 for
// messengers, 401 to 410 for recent files. GateOf in traces/InstalledApplications.cpp switches on
// the same numbers, so a renumbered parent would lose its flag or take another's. The system log
// items have parent 0 and therefore no row here.
QList<TraceParent> buildParents()
{
    // The scheduler's name falls back to the first text when none is given. Only 408 gives one, so
    // it carries "VLC" and, for the scheduler, "VideoLANClient".
    auto p = [](int code, const char *text, const char *icon, const char *scheduler = nullptr) {
        return TraceParent{code, QString::fromUtf8(text), QString::fromUtf8(scheduler ? scheduler : text), QString::fromUtf8(icon)};
    };
    return {
        p(201, "Camino", "Camino.png"),
        p(202, "Firefox", "FireFox.png"),
        p(203, "Internet Explorer", "InternetExplorer.png"),
        p(204, "OmniWeb", "OmniWeb.png"),
        p(205, "Opera", "Opera.png"),
        p(206, "Safari", "Safari.png"),
        p(207, "Adobe Flash Player", "img_FlashPlayer.png"),
        p(208, "Flock", "img_Flock.png"),
        p(209, "Google Chrome", "img_Chrome.png"),
        p(210, "iCab", "img_iCab.png"),
        p(211, "Navigator", "img_Netscape.png"),
        p(301, "Adium", "img_adium.png"),
        p(302, "AIM", "img_AIM.png"),
        p(303, "aMSN", "img_AMsn.png"),
        p(304, "Fire", "img_Fire.png"),
        p(305, "iChat", "img_iChat.png"),
        p(306, "ICQ", "img_ICQ.png"),
        p(307, "Microsoft Messenger", "img_MM.png"),
        p(308, "Proteus", "img_Proteus.png"),
        p(309, "Skype", "img_Skype.png"),
        p(310, "Yahoo! Messenger", "img_YM.png"),
        p(401, "All Applications", "img_App.png"),
        p(402, "DiskUtility", "img_DiskUtil.png"),
        p(403, "Finder", "img_Finder.png"),
        p(404, "Hexcat ViewIt", "img_ViewIt.png"),
        p(405, "iPhoto", "img_iPhoto.png"),
        p(406, "iTunes", "img_iTunes.png"),
        p(407, "QuickTime", "img_QuickTime.png"),
        p(408, "VLC", "img_VLC.png", "VideoLANClient"),
        p(409, "MPlayer", "img_mPlayer.png"),
        p(410, "Preview", "img_Previewe.png"),
    };
}

} // namespace

// The table is built on the first call and then shared until the process ends. The language makes
// that construction happen once even when several threads arrive together, and since callers get a
// const reference, pointers from FindItem into the table stay valid.
const QList<TraceItem> &Catalogue()
{
    static const QList<TraceItem> table = buildCatalogue();
    return table;
}

// Expects a global code; a page code must first go through GlobalCode or have its offset added.
// Page code 3 of the recent files, for example, is 3 + 114 = 117 and is found at index 116.
const TraceItem *FindItem(int code)
{
    const QList<TraceItem> &table = Catalogue();
    // The table holds every code from 1 to 129 in order.
    if (code < 1 || code > table.size())
        return nullptr;
    const TraceItem &item = table.at(code - 1);
    // Guards the position rule: if a row is out of place the answer is null, and not some other
    // item whose files would then be wiped.
    return item.code == code ? &item : nullptr;
}

const QList<TraceParent> &Parents()
{
    static const QList<TraceParent> table = buildParents();
    return table;
}

// Searches by code because the parent codes have gaps and cannot serve as an index. Parent 0,
// which the system log rows carry, matches nothing and gives null, so a caller going from item to
// parent must expect that.
const TraceParent *FindParent(int code)
{
    for (const TraceParent &parent : Parents()) {
        if (parent.code == code)
            return &parent;
    }
    return nullptr;
}

// The ranges meet without gaps, so a code from 1 to 129 has exactly one category, while zero,
// negative codes and 130 upwards give None. The limits have to match the rows of buildCatalogue
// and the offsets in PageCodeOffset.
TraceCategory CategoryOf(int code)
{
    if (code >= 1 && code <= 62)
        return TraceCategory::Browser;
    if (code >= 63 && code <= 93)
        return TraceCategory::SystemLog;
    if (code >= 94 && code <= 114)
        return TraceCategory::Messenger;
    if (code >= 115 && code <= 129)
        return TraceCategory::RecentFile;
    return TraceCategory::None;
}

// The offset is the number of rows before the category: 62 browser rows, then 62 + 31 system logs
// = 93, then 93 + 21 messenger rows = 114.
int PageCodeOffset(TraceCategory category)
{
    switch (category) {
    case TraceCategory::SystemLog:
        return 62;
    case TraceCategory::Messenger:
        return 93;
    case TraceCategory::RecentFile:
        return 114;
    // Browser rows come first, so their page codes already are global codes. None also ends here
    // with 0, which is why GlobalCode and PageCode test for it themselves.
    default:
        return 0;
    }
}

int GlobalCode(TraceCategory category, int pageCode)
{
    if (category == TraceCategory::None || pageCode < 1)
        return 0;
    const int global = pageCode + PageCodeOffset(category);
    // Catches a page code past the end of its category, which would otherwise name a row of the
    // next one: system log 32 gives 32 + 62 = 94, a messenger row, so the result is 0. Page code
    // 31 gives 93 and passes.
    return CategoryOf(global) == category ? global : 0;
}

// The inverse of GlobalCode: 99 is a messenger row and gives 99 - 93 = 6. Page codes begin at 1,
// so 0 is free to stand for a code outside the table.
int PageCode(int globalCode)
{
    const TraceCategory category = CategoryOf(globalCode);
    return category == TraceCategory::None ? 0 : globalCode - PageCodeOffset(category);
}

// The scheduler flag matters for messengers alone; the other categories have one text for both
// uses, and None gives a null string.
QString CategoryText(TraceCategory category, bool scheduler)
{
    switch (category) {
    case TraceCategory::Browser:
        return QStringLiteral("Web Browser(s)");
    case TraceCategory::SystemLog:
        return QStringLiteral("System Log(s)");
    case TraceCategory::Messenger:
        return scheduler ? QStringLiteral("Instant Messaging") : QStringLiteral("Instant Messanger");
    case TraceCategory::RecentFile:
        return QStringLiteral("Recent File History");
    default:
        return QString();
    }
}

// Only joins strings and does not look at the disk, so the results are candidates that may not
// exist. An empty list means either that the home is empty or that the template is of a kind not
// resolved here, and the list alone does not tell which.
QStringList ExpandTemplate(const PathTemplate &path, const ResolveContext &context)
{
    QStringList out;
    switch (path.base) {
    case PathBase::Absolute:
        out << path.head;
        break;
    case PathBase::Rotated:
        out << path.head;
        // Twelve candidates in all: for install.log the bare name, then install.log.0.gz to
        // install.log.10.gz.
        for (int n = 0; n <= 10; ++n)
            out << path.head + QLatin1Char('.') + QString::number(n) + QStringLiteral(".gz");
        break;
    case PathBase::Numbered:
        out << path.head;
        for (int n = 1; n <= 10; ++n)
            out << path.head + QString::number(n);
        break;
    case PathBase::Home:
        // Without this test an empty home would turn a user's path into one of the system: row 84,
        // /Library/Logs/ below the home, would become the machine's own /Library/Logs/.
        if (!context.home.isEmpty())
            out << context.home + path.head;
        break;
    // The profile folder has to be filled in beforehand, since only the home is tested. With the
    // folder abc.default, the first path of row 7 is the home followed by /Library/Application
    // Support/Firefox/Profiles/abc.default/cookies.sqlite. A context holds one profile, so several
    // profiles take one call each.
    case PathBase::Profile:
        if (!context.home.isEmpty())
            out << context.home + path.head + context.profileFolder + path.tail;
        break;
    case PathBase::ICab:
        if (!context.home.isEmpty())
            out << context.home + path.head + context.icabVersion + path.tail;
        break;
    case PathBase::Walk:
    case PathBase::AimProbe:
        break;
    }
    return out;
}

} // namespace traces
