/*
 * Turns the selectors of walk templates into lists of existing paths, and answers the small
 * lookups that other templates depend on: a profile folder name, the iCab version and whether an
 * AIM screen name is stored. RunWalk picks the finder for a selector; the finder names a start
 * folder and a test, and walkFrom checks the start before walkFolder descends and offers each
 * entry to the test. Links are neither entered nor collected. A folder that is absent or
 * unreadable gives an empty result, not an error. ICabVersion and the caller's profileFolder keep
 * their old value when a lookup finds nothing.
 */
#include "traces/TraceDiscovery.h"

#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QFile>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

QString ICabVersion;

namespace traces {

namespace {

// Deeper trees than this are not walked further: no trace application nests so deep, and it
// keeps a hostile tree from exhausting the stack.
constexpr int MaxDepth = 256;

enum class EntryKind { Folder, File, Other };

// Uses the type readdir already supplied and calls lstat only for DT_UNKNOWN, which some file
// systems report for every entry. lstat does not follow links, so a link to a folder is Other on
// both routes.
EntryKind kindOf(const QByteArray &hostPath, unsigned char type)
{
    if (type == DT_DIR)
        return EntryKind::Folder;
    if (type == DT_REG)
        return EntryKind::File;
    if (type != DT_UNKNOWN)
        return EntryKind::Other; // links, devices, sockets
    struct stat st;
    if (::lstat(hostPath.constData(), &st) != 0)
        return EntryKind::Other;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

bool isRealFolder(const QByteArray &hostPath)
{
    struct stat st;
    return ::lstat(hostPath.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Needed before lstat, because a path ending in '/' makes it follow a final link and report the
// target. It also keeps the last section of the path from being empty. A lone "/" stays as it is.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Empty when the path does not exist or cannot be resolved; callers treat that as a refusal.
QByteArray realPath(const QByteArray &hostPath)
{
    char buffer[PATH_MAX];
    if (!::realpath(hostPath.constData(), buffer))
        return QByteArray();
    return QByteArray(buffer);
}

// Comparing with the '/' appended keeps "/Users/xy" from counting as inside "/Users/x". Root needs
// its own case, since appending would give "//". An empty real path is inside nothing.
bool inside(const QByteArray &real, const QByteArray &folderReal)
{
    if (folderReal == "/")
        return real.startsWith('/');
    return real == folderReal || real.startsWith(folderReal + '/');
}

// Calls visit(hostPath, macPath, name, kind, holderName) for every entry of a folder, in listing
// order, and walks into real folders at once, depth first.
template <typename Visit>
void walkFolder(const QByteArray &hostDir, const QString &macDir, const QString &dirName, int depth, Visit &visit)
{
    if (depth > MaxDepth)
        return;
    DIR *dir = ::opendir(hostDir.constData());
    if (!dir)
        return; // unreadable: contributes nothing
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        // Two paths grow side by side: the host path goes to the system calls, the mac path is
        // what the visitor receives and collects.
        const QByteArray hostEntry = hostDir + '/' + raw;
        const QString name = QFile::decodeName(raw);
        const QString macEntry = macDir + QLatin1Char('/') + name;
        const EntryKind kind = kindOf(hostEntry, entry->d_type);
        // The visitor sees a folder before its contents and can return false to keep the walk out
        // of it. dirName is the name of the folder directly holding the entry, not of one further
        // up.
        if (visit(macEntry, name, kind, dirName) && kind == EntryKind::Folder)
            walkFolder(hostEntry, macEntry, name, depth + 1, visit);
    }
    ::closedir(dir);
}

// Starts a walk at a folder under home: nothing when home is unknown, the folder is not a real
// folder, or its real location is not inside home.
template <typename Visit>
void walkFrom(const QString &home, const QString &macStart, Visit visit)
{
    if (home.isEmpty())
        return;
    const QString start = withoutTrailingSlash(macStart);
    const QByteArray hostStart = platform::hostPath(start).toLocal8Bit();
    if (!isRealFolder(hostStart))
        return;
    // The start itself is no link by now, but a folder above it may be one, so both real locations
    // are compared.
    const QByteArray homeReal = realPath(platform::hostPath(home).toLocal8Bit());
    if (homeReal.isEmpty() || !inside(realPath(hostStart), homeReal))
        return;
    walkFolder(hostStart, start, start.section(QLatin1Char('/'), -1), 0, visit);
}

// Files whose name contains the word, anywhere below the folder.
QStringList filesNamed(const QString &home, const QString &folder, const QString &word)
{
    QStringList found;
    walkFrom(home, folder, [&](const QString &path, const QString &name, EntryKind kind, const QString &) {
        if (kind == EntryKind::File && name.contains(word, Qt::CaseInsensitive))
            found << path;
        return true;
    });
    return found;
}

} // namespace

// Takes the first real subfolder in listing order, which is not sorted. profileFolder is both
// input and output: it is overwritten only on a find, and its current value is returned either
// way.
QString FindProfileFolder(const QString &folder, QString &profileFolder)
{
    const QByteArray host = platform::hostPath(withoutTrailingSlash(folder)).toLocal8Bit();
    if (!isRealFolder(host))
        return profileFolder;
    DIR *dir = ::opendir(host.constData());
    if (!dir)
        return profileFolder;
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (kindOf(host + '/' + raw, entry->d_type) == EntryKind::Folder) {
            profileFolder = QFile::decodeName(raw);
            break;
        }
    }
    ::closedir(dir);
    return profileFolder;
}

// Each file below the folder overwrites ICabVersion, so the last one visited decides. A name such
// as "iCab 3 Cache" gives "3"; one without digits gives "10".
QString FindICabVersion(const QString &home)
{
    walkFrom(home, home + QStringLiteral("/Library/Preferences/iCab/"),
             [](const QString &, const QString &name, EntryKind kind, const QString &) {
                 if (kind == EntryKind::File) {
                     // The smallest number from 0 to 10 in the name; 10 when there is none.
                     int n = 0;
                     while (n < 10 && !name.contains(QString::number(n), Qt::CaseInsensitive))
                         ++n;
                     ICabVersion = QString::number(n);
                 }
                 return true;
             });
    return ICabVersion;
}

// Only Flock uses profileFolder. If it is empty, the path ends in "Profiles//", is trimmed to
// "Profiles", and the walk covers all profiles.
QStringList FindHistoryFiles(const QString &selector, const QString &home, const QString &profileFolder)
{
    QString folder;
    if (selector == QLatin1String("Flock"))
        folder = home + QStringLiteral("/Library/Application Support/Flock/Profiles/") + profileFolder + QLatin1Char('/');
    else if (selector == QLatin1String("Chrome"))
        folder = home + QStringLiteral("/Library/Application Support/Google/Chrome/Default/");
    else
        return {};
    return filesNamed(home, folder, QStringLiteral("History"));
}

QStringList FindYahooProfiles(const QString &selector, const QString &home)
{
    if (selector != QLatin1String("YahooUserProfile"))
        return {};
    return filesNamed(home, home + QStringLiteral("/Library/Preferences/"), QStringLiteral("com.yahoo.messenger3.Users"));
}

// A folder counts by its holder's name, a file by its own. For "chatsync/4f/a.dat" the folder "4f"
// is collected, but not "chatsync" itself (unless its holder matches) nor "a.dat".
QStringList FindSkypeChatFiles(const QString &selector, const QString &home)
{
    if (selector != QLatin1String("Skype"))
        return {};
    QStringList found;
    const QString chat = QStringLiteral("chat");
    walkFrom(home, home + QStringLiteral("/Library/Application Support/Skype/"),
             [&](const QString &path, const QString &name, EntryKind kind, const QString &holder) {
                 if (kind == EntryKind::Folder && holder.contains(chat, Qt::CaseInsensitive))
                     found << path;
                 else if (kind == EntryKind::File && name.contains(chat, Qt::CaseInsensitive))
                     found << path;
                 return true;
             });
    return found;
}

// Collects the folders directly inside one whose name contains the keyword: with "logs/2009/May"
// that is "2009", neither "logs" nor "May". Files are not collected.
QStringList FindAmsnFolders(const QString &selector, const QString &home)
{
    QString keyword;
    if (selector == QLatin1String("Chat"))
        keyword = QStringLiteral("logs");
    else if (selector == QLatin1String("Cache"))
        keyword = QStringLiteral("displaypic");
    else if (selector == QLatin1String("WebCam"))
        keyword = QStringLiteral("webcam");
    else if (selector == QLatin1String("Wink"))
        keyword = QStringLiteral("winks");
    else
        return {};
    QStringList found;
    walkFrom(home, home + QStringLiteral("/Library/Application Support/amsn/"),
             [&](const QString &path, const QString &, EntryKind kind, const QString &holder) {
                 if (kind == EntryKind::Folder && holder.contains(keyword, Qt::CaseInsensitive))
                     found << path;
                 return true;
             });
    return found;
}

// Selectors not matched here go to FindAmsnFolders, which returns an empty list for those it does
// not know either.
QStringList RunWalk(const QString &selector, const QString &home, const QString &profileFolder)
{
    if (selector == QLatin1String("Flock") || selector == QLatin1String("Chrome"))
        return FindHistoryFiles(selector, home, profileFolder);
    if (selector == QLatin1String("YahooUserProfile"))
        return FindYahooProfiles(selector, home);
    if (selector == QLatin1String("Skype"))
        return FindSkypeChatFiles(selector, home);
    return FindAmsnFolders(selector, home);
}

// A probe that gave no answer counts the same as no stored name.
bool IsAimScreennameStored()
{
    bool answered = false;
    const QStringList lines = platform::probeLines(QStringLiteral("defaults"), {QStringLiteral("find"), QStringLiteral("default_screenname")},
                                                   QStringLiteral("/var/tmp/AIM.txt"), &answered);
    return answered && !lines.isEmpty();
}

// Judges a path that may not exist yet by its nearest resolvable ancestor. For "/Users/x/a/b" with
// "a" absent, "/Users/x/a" fails and "/Users/x" decides. The last component is never resolved, so
// a link there is judged by where it lies, not by its target. The folder itself is not inside
// itself, as its parent is what gets tested.
bool StaysInside(const QString &macPath, const QString &macFolder)
{
    const QByteArray folderReal = realPath(platform::hostPath(macFolder).toLocal8Bit());
    if (folderReal.isEmpty())
        return false;
    // The deepest existing folder above the last component.
    QString parent = withoutTrailingSlash(macPath).section(QLatin1Char('/'), 0, -2);
    for (;;) {
        // Cutting the last component from "/Users" leaves an empty string, which stands for root;
        // the loop ends after root has been tried.
        if (parent.isEmpty())
            parent = QStringLiteral("/");
        const QByteArray real = realPath(platform::hostPath(parent).toLocal8Bit());
        if (!real.isEmpty())
            return inside(real, folderReal);
        if (parent == QLatin1String("/"))
            break;
        parent = parent.section(QLatin1Char('/'), 0, -2);
    }
    return false;
}

} // namespace traces
