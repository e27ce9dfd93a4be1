// kextcache: builds kernel extension caches. The stand-in writes a small cache file wherever one
// is asked for (-m, -mkext2, -prelinked-kernel): a header line and the names of the extension
// bundles found in the folders named on the command line, so that later steps find the file.
// The work is in files/FileTools.cpp, shared with the fast stand-in macsim-files.

#include "macsim/Applet.h"
#include "macsim/files/FileTools.h"

namespace {

int kextcache(const QStringList &arguments)
{
    return macsim::files::kextcache(macsim::files::bytesOf(arguments));
}

} // namespace

MACSIM_APPLET("kextcache", kextcache);
