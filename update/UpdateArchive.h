#pragma once

#include <QString>

// The update archive "NorquilWipe.zip": a zip archive whose top level holds the bundle
// "NorquilWipe.app". One reader (libzip, in-process) reads the directory that is checked and
// then unpacks exactly the entries of that directory into a folder (host path). The archive is
// refused before anything is written when it has more than one end record, when an entry could
// land outside the bundle (an absolute name, a "." or ".." part, a backslash, an entry below a
// link, a name given twice, a special file) or when its declared sizes exceed
// UnpackedSizeLimit; while unpacking, the bytes really written are counted and the archive is
// refused at the first byte over that limit. Folders are entered one component at a time,
// never through a link. On failure the caller removes what was written.
bool UnpackUpdateArchive(const QString &hostArchive, const QString &hostFolder, QString *error);
