#pragma once

#include <QString>

// Where updates come from and the bounds that every update transfer keeps.

// The update server's address ("http://host[:port]", no trailing '/'): the preference file's
// `UpdateServer` when it holds a plain http address, otherwise empty: there is then no server to
// ask. The version file and the archive lie under "/upgrade/nw/" on it.
QString UpdateServerAddress();

// A transfer that receives nothing for this long is abandoned (milliseconds).
extern int UpdateTimeoutMs;
// A download of the update archive that has not ended after this long is abandoned, however
// steadily it trickles in (milliseconds).
extern int UpdateDeadlineMs;
// A check of the version file that has not ended after this long is abandoned, however steadily
// its few bytes trickle in (milliseconds).
extern int UpdateCheckDeadlineMs;

// Largest version file and archive accepted, and the largest unpacked bundle (bytes; every entry
// of the archive counts at least one file-system block, UnpackBlockSize).
extern qint64 VersionFileLimit;
extern qint64 ArchiveSizeLimit;
extern qint64 UnpackedSizeLimit;
constexpr qint64 UnpackBlockSize = 4096;
// Deepest path of an archive entry, in names ("NorquilWipe.app/Contents" is 2).
constexpr int UnpackDepthLimit = 64;

// Why an unpacking or installation that the user cancelled ended.
extern const char UpdateCancelled[];

// The update folder "/var/tmp/Norquil/" (Mac path, with its trailing '/').
extern const char UpdateFolder[];

// Makes the update folder afresh: whatever stands under its name (a stale folder, a file, a
// planted link) is removed without following links, and a new folder is created that only this
// user may enter (0700). False when it could not be made so.
bool MakeUpdateFolder();

// Removes what stands at a host path, folders with everything in them, however deep: the tree is
// walked with a stack of names and a few descriptors at a time, every removal is made relative to
// a held folder descriptor, and links are removed, never followed. True when nothing stands there
// afterwards.
bool RemoveTree(const QString &hostPath);
