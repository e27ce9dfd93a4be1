#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <sys/stat.h>

// Visits a chosen path for wiping: a file, a link, or a whole folder tree.
//
// Names are read as the raw bytes the file system holds (readdir, openat, fstatat), so a name
// that is not valid UTF-8 is visited like any other; links are never followed; a folder on
// another device (a volume mounted inside the tree) is not entered; every entry is reached
// through the descriptor of the folder that holds it, so a folder swapped for a link while the
// walk runs cannot lead it elsewhere.
//
// Everything that is not a folder (a file, a link, a special file) is handed to the visitor,
// which wipes and removes it. A folder is removed only once it is empty after its contents were
// visited: a folder that still holds an entry that could not be wiped is kept and reported, never
// removed with its contents. A path that does not exist is reported as not wiped.
class FolderWalk
{
public:
    // An entry to wipe, named relative to the open folder that holds it. The descriptor is valid
    // only during the visitor's call.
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
        bool wiped = false;   // everything was wiped and removed (the top folder too when asked)
        bool stopped = false; // the stop test ended the walk before it was done
        QList<Left> left;     // in the order met; empty when wiped
    };

    // Wipes and removes one entry. Returns true when it was overwritten (or, for a link or a
    // special file, had nothing to overwrite) and is gone; otherwise false with the reason.
    using Visitor = std::function<bool(const Entry &entry, QString *reason)>;
    // Asked before each entry; true ends the walk.
    using StopTest = std::function<bool()>;

    // Walks the Mac path (a trailing "/" is ignored; the last component is not followed when it
    // is a link). A file, link or special file at the path is visited itself. For a folder its
    // contents are visited depth first, in the order the file system lists them, and the folder
    // itself is removed afterwards when removeFolder is true and it is empty.
    static Result walk(const QString &macPath, bool removeFolder, const Visitor &visit,
                       const StopTest &stop = {});

    // The same for the entry named name inside the open folder parentFd; hostPath and shownPath
    // name that entry in results and entries.
    static Result walkAt(int parentFd, const QByteArray &name, const QByteArray &hostPath,
                         const QString &shownPath, bool removeFolder, const Visitor &visit,
                         const StopTest &stop = {});

    // A one-line summary of what was left, for an error text ("" when nothing was).
    static QString summary(const Result &result);
};
