// ditto: copies files and folders with everything a Mac copy keeps: modes, owners (when allowed),
// times, symbolic links as links, hard links as links, and, with -rsrc, the extended attributes
// that carry resource forks. A folder source is merged into the destination folder, created with
// its parents; a file source lands in a destination folder, or at the destination path. The copy
// itself is in files/FileTools.cpp, shared with the fast stand-in macsim-files.

#include "macsim/Applet.h"
#include "macsim/files/FileTools.h"

namespace {

int ditto(const QStringList &arguments)
{
    return macsim::files::ditto(macsim::files::bytesOf(arguments));
}

} // namespace

MACSIM_APPLET("ditto", ditto);
