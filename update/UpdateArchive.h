#pragma once

#include <QString>

#include <atomic>

// The update archive "NorquilWipe.zip": a zip archive whose top level holds the bundle
// "NorquilWipe.app". One reader (libzip, in-process) reads the directory that is checked and
// then unpacks exactly the entries of that directory into a folder (host path). The archive is
// refused before anything is written when it has more than one end record, when an entry could
// land outside the bundle (an absolute name, a "." or ".." part, a backslash, an entry below a
// link, a name given twice, a special file), when a path is deeper than UnpackDepthLimit names
// or when its entries, each a file-system block at least, declare more than UnpackedSizeLimit;
// while unpacking, what is really written is counted (every folder, link and file made a block
// at least, a file's bytes beyond it) and the archive is refused at the first block over that
// limit. Folders are entered one component at a time, never through a link. On failure the
// caller removes what was written.
//
// Unpacking may run on a thread of its own: `control`, when given, is read and written by it
// while it works, so that another thread can show its progress and cancel it.
struct UnpackControl
{
    std::atomic<bool> cancel{false};
    std::atomic<qint64> entries{0}; // in the archive, once its directory has been read
    std::atomic<qint64> done{0};    // unpacked so far
};

bool UnpackUpdateArchive(const QString &hostArchive, const QString &hostFolder, QString *error,
                         UnpackControl *control = nullptr);
