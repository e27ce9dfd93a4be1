#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Size, name and volume-root helpers of the file lists; they keep no state, so the agent's
// Finder service uses them as the wiping page does. Paths are Mac paths of the simulated Mac.

// A byte count as the lists show it: GB from 2^30 bytes, MB from 2^20, KB below; eight
// significant digits, cut (not rounded) two digits after the point ("1024 MB", "0.97 KB").
QString SizeText(qint64 bytes);

// Adds the sizes of every regular file inside folder, sub-folders included, to total and
// returns it; links are not followed, folders of other devices are not entered. A missing
// folder leaves total as it is. eachEntry, when given, runs once per entry (to let events in).
qint64 FolderSize(const QString &folder, qint64 total, const std::function<void()> &eachEntry = {});

// The names of folder's entries (hidden ones included) that are not links and not made only
// of dots: for "/Volumes" the mounted volumes, without the startup volume's link.
QStringList ListVolumeNames(const QString &folder);

// Whether path is never offered for wiping as an item: "/", "/Volumes" or the root of a volume
// whatever the path's spelling ("/Volumes/Data/." is the volume Data), as the folder walk judges
// what it reached; and any existing folder whose last component names a volume under "/Volumes".
bool IsVolumeRoot(const QString &path);
