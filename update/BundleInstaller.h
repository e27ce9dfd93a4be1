#pragma once

#include <QString>

// Puts a new outer bundle in place of the installed one. The new bundle (host path, as unpacked)
// must carry a manifest signed with the key that the installed bundle carries in its shared
// Resources folder ("UpdateKey.pem"), name the offered version and be newer than the installed
// version. It is copied, checked file by file, into a private folder beside the installed bundle
// and renamed into place as "NorquilWipe.app"; what stood there is renamed aside first and renamed
// back if anything fails, so the installed bundle is either replaced whole or left as it was.
bool InstallUpdateBundle(const QString &newBundle, const QString &installedOuterBundle,
                         const QString &installedVersion, const QString &offeredVersion, QString *error);
