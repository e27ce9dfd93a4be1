#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <sys/stat.h>

// Visits a chosen path for wiping: a file, a link, or a whole folder tree.
//
// A path is first made canonical as text ("//", "/./", ".." and a trailing "/" resolved by name,
// so "/Users/.." is "/"), then reached one component at a time from the descriptor of the machine
// root, no link followed at any step: a component that is a link ends the path as not wiped. A
// path given with a home must stay in it: its canonical form may not leave the home or be the
// home itself. What is refused ("/", a volume root, a path that leaves the home) is decided on
// what was opened, and the wipe goes through those descriptors, so nothing swapped in by name
// meanwhile is ever written.
//
// Names are read as the raw bytes the file system holds (readdir, openat, statx), so a name that
// is not valid UTF-8 is visited like any other; links are never followed; no mount point is
// entered or wiped, whatever its device: a volume mounted inside the tree, or a folder or file
// bind-mounted there from elsewhere, stays as it is and is reported; every entry is reached
// through the descriptor of the folder that holds it, so a folder swapped for a link while the
// walk runs cannot lead it elsewhere.
//
// A tree of any depth is walked without recursion, with a name per level, not a path, and no
// more than MaxOpenFolders folders held open: a folder closed on the way down is opened again
// from the nearest one held, a name at a time, no link followed, and must still be the folder
// first entered there (otherwise it is kept and reported, and what is now there is not
// entered); its listing is taken up again just past the folder the walk comes back from, found
// by its name, so that no entry met before is tried twice and nothing put at that name is
// entered. Folders more than MaxDepth levels below the walked one are not entered: what lies
// there is kept, and so is every folder above it, each reported.
//
// Everything that is not a folder (a file, a link, a special file) is handed to the visitor,
// which wipes and removes it. A folder is removed only once it is empty after its contents were
// visited, and only while its name still names the folder that was walked (the same device and
// inode, checked right before): a folder that still holds an entry that could not be wiped, or
// that was moved or replaced meanwhile, is kept and reported, never removed with its contents,
// and nothing now at its name is removed. A locked folder is unlocked through the descriptor the
// walk opened, and one that is kept gets its lock back on it. What is left is listed up to
// MaxReportBytes and counted past it, so that the walk's memory does not grow with the number of
// entries it keeps. A path that does not exist is reported as not wiped.
class FolderWalk
{
public:
    // How deep below the walked folder the walk goes: a path of that many 255-byte names is
    // about a megabyte of text, which an entry and a report line can still carry.
    static constexpr int MaxDepth = 4096;
    // Folders the walk holds open at most, whatever the depth.
    static constexpr int MaxOpenFolders = 64;
    // What the list of entries left holds at most, in bytes (each entry's own size, its paths and
    // its reason, the texts in UTF-16 counted twice); past it an entry left is counted, not listed.
    static constexpr qsizetype MaxReportBytes = qsizetype(4) << 20;

    // An entry to wipe, named relative to the open folder that holds it. The descriptor and the
    // path texts are made for the visitor's call and valid only during it.
    struct Entry
    {
        int folder = -1;     // descriptor of the folder that holds the entry
        QByteArray name;     // the entry's name, raw bytes
        QByteArray hostPath; // its full host path, raw bytes
        QString path;        // its Mac path, for progress texts and reports (bytes that are not
                             // UTF-8 are shown as U+FFFD)
        struct stat status;  // the entry as listed, links not followed
    };

    // Something left behind: an entry that was not wiped, or a folder kept because it was not
    // empty afterwards or could not be entered.
    struct Left
    {
        QString path;
        QByteArray hostPath;
        QString reason;
    };

    struct Result
    {
        bool wiped = false;     // everything was wiped and removed (the top folder too when asked)
        bool stopped = false;   // the stop test ended the walk before it was done
        QList<Left> left;       // in the order met (the first one always listed); empty when wiped
        qsizetype unlisted = 0; // entries left after the list was full: counted only

        qsizetype leftCount() const { return left.size() + unlisted; }
    };

    // A path reached for a wipe: the folder that holds it, held open for as long as a copy of the
    // target lives, and the item as it stood there when reached (links not followed). A target
    // that could not be reached holds no folder and says why.
    class Target
    {
    public:
        bool isOpen() const { return bool(holder); }
        int folder() const;          // the descriptor of the folder that holds the item
        bool exists() const { return found; }
        QByteArray name;             // the item's name in that folder, raw bytes
        QByteArray macPath;          // the canonical Mac path, raw bytes
        QByteArray hostPath;
        QString shownPath;           // for texts (bytes that are not UTF-8 shown as U+FFFD)
        QString error;               // why it was not reached
        struct stat status = {};     // the item as found, when it exists
        bool volumeRoot = false;     // "/", "/Volumes", an entry of it, or a folder another volume is
                                     // mounted on: never walked, whatever the path's spelling

    private:
        friend class FolderWalk;
        std::shared_ptr<const int> holder;
        bool found = false;
    };

    // Wipes and removes one entry. Returns true when it was overwritten (or, for a link or a
    // special file, had nothing to overwrite) and is gone; otherwise false with the reason.
    using Visitor = std::function<bool(const Entry &entry, QString *reason)>;
    // Asked before each entry; true ends the walk.
    using StopTest = std::function<bool()>;

    // Reaches the Mac path (raw bytes; a host path below the machine root is taken as the Mac
    // path it names) from the machine root. When home is given and the path lies in it, the path
    // is refused when its canonical form leaves the home or is the home itself.
    static Target reach(const QByteArray &macPath, const QString &home = QString());

    // Walks a reached target: a file, link or special file is visited itself; for a folder its
    // contents are visited depth first, in the order the file system lists them, and the folder
    // itself is removed afterwards when removeFolder is true and it is empty. A target that is a
    // mount point or a volume root is not visited. An item that is no
    // longer the one reached (another file or folder now bears its name) is not wiped.
    static Result walk(const Target &target, bool removeFolder, const Visitor &visit, const StopTest &stop = {});

    // Reaches and walks the Mac path in one step.
    static Result walk(const QString &macPath, bool removeFolder, const Visitor &visit,
                       const StopTest &stop = {}, const QString &home = QString());

    // The same for the entry named name inside the open folder parentFd; hostPath and shownPath
    // name that entry in results and entries.
    static Result walkAt(int parentFd, const QByteArray &name, const QByteArray &hostPath,
                         const QString &shownPath, bool removeFolder, const Visitor &visit,
                         const StopTest &stop = {});

    // How a summary speaks of what was left: a text the user reads names the first entry left and
    // how many more there are; a log that names no file (the agent's) gives the number of entries
    // kept and each of their reasons once.
    enum class Naming { FirstPath, CountsOnly };

    // A one-line summary of what was left, for an error text ("" when nothing was, with the
    // first path).
    static QString summary(const Result &result, Naming naming = Naming::FirstPath);

    // The reasons of the entries listed as left, each once, in the order first met, with the
    // number of entries that gave it.
    static QList<std::pair<QString, qsizetype>> reasonCounts(const Result &result);
};
