#pragma once

#include <QString>

#include <sys/stat.h>

// Trust in the stores that the programs keep in root's folders (the schedule stores, the version
// store, the agreement marker): a store is used only while nobody but root (or the user the
// program runs as) could have put it there or changed it.
namespace platform {

// An entry of a store, a folder on its way or its file, owned by root or by the running user and
// writable by nobody else.
bool trustedStoreEntry(const struct stat &st);

enum class StoreTrust {
    Trusted,      // every folder trusted; the file trusted or not there yet
    FolderRefused, // a folder on the way is missing, a link, or not trusted
    NotRegular,   // the file is a link or no regular file
    FileRefused,  // the file is not trusted
    Unexaminable, // the file cannot be examined
};

struct StoreCheck
{
    StoreTrust trust = StoreTrust::Trusted;
    QString folder; // with FolderRefused: the folder refused (Mac path)
    bool trusted() const { return trust == StoreTrust::Trusted; }
};

// Checks a store file (Mac path) in root's home: each folder from root's home down to the file's
// own must be a real folder (not a link) and trusted; the file, when it exists, a regular file
// (not a link) and trusted.
StoreCheck checkRootStore(const QString &macFile);

} // namespace platform
