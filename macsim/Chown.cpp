// chown and chgrp: change the owner or group of files, by the Mac's names for the system's users
// and groups (root and wheel are 0, as on the Mac). The command line is in the call log; the change
// is made for real, so that a packed image keeps it. -R walks folders without following links;
// -f keeps quiet about what fails. The work is in files/FileTools.cpp, shared with the fast
// stand-in macsim-files.

#include "macsim/Applet.h"
#include "macsim/files/FileTools.h"

namespace {

int chownApplet(const QStringList &arguments)
{
    return macsim::files::chown(macsim::files::bytesOf(arguments));
}

int chgrpApplet(const QStringList &arguments)
{
    return macsim::files::chgrp(macsim::files::bytesOf(arguments));
}

} // namespace

MACSIM_APPLET("chown", chownApplet);
MACSIM_APPLET("chgrp", chgrpApplet);
