#pragma once

#include <QString>

// The update archive "NorquilWipe.zip": a zip archive whose top level holds the bundle
// "NorquilWipe.app". Before it is unpacked its directory is read and the archive refused when an
// entry could land outside the bundle: an absolute name, a "." or ".." part, a backslash, an
// entry below a link, a name given twice or replaced by a Unicode path field; or when it is
// bigger unpacked than UnpackedSizeLimit.
bool CheckUpdateArchive(const QString &hostArchive, QString *error);

// Unpacks a checked archive into a folder (host path) with `unzip -o -q`, no standard input and
// a timeout. False when unzip did not end cleanly.
bool UnpackUpdateArchive(const QString &hostArchive, const QString &hostFolder, QString *error);
