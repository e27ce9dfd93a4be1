#pragma once

#include <QString>

// Where updates come from and the bounds that every update transfer keeps.

// The update server's address ("http://host[:port]", no trailing '/'): the preference file's
// `UpdateServer` when it holds an http address, otherwise the vendor's server. The version file
// and the archive lie under "/upgrade/nw/" on it.
QString UpdateServerAddress();

// The vendor's update server, used when the preference file names none.
extern const char DefaultUpdateServer[];

// A transfer that receives nothing for this long is abandoned (milliseconds).
extern int UpdateTimeoutMs;
// A download of the update archive that has not ended after this long is abandoned, however
// steadily it trickles in (milliseconds).
extern int UpdateDeadlineMs;

// Largest version file and archive accepted, and the largest unpacked bundle (bytes).
extern qint64 VersionFileLimit;
extern qint64 ArchiveSizeLimit;
extern qint64 UnpackedSizeLimit;

// The update folder "/var/tmp/Norquil/" (Mac path, with its trailing '/').
extern const char UpdateFolder[];

// Makes the update folder afresh: whatever stands under its name (a stale folder, a file, a
// planted link) is removed without following links, and a new folder is created that only this
// user may enter (0700). False when it could not be made so.
bool MakeUpdateFolder();

// Removes what stands at a host path, folders with everything in them; links are removed, never
// followed. True when nothing stands there afterwards.
bool RemoveTree(const QString &hostPath);
