#pragma once

#include <QString>
#include <QStringList>

// The wiping page's helpers that the Finder service uses, in the agent's own build.
namespace ServiceWiping {

// The total size of the regular files below a folder (Mac path); links are not followed.
qint64 FolderSize(const QString &folder);
// "1.5 KB", "3.25 MB", "2 GB": the count in the largest unit whose whole part is not 0.
QString SizeText(qint64 bytes);

} // namespace ServiceWiping
