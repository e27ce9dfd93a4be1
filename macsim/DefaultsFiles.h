#pragma once

#include <QStringList>

// `defaults find` and `defaults delete` on the preference files of the user at the console
// (<home>/Library/Preferences/<domain>.plist, XML or binary): a deletion rewrites the file.
namespace macsim {

int defaultsFind(const QStringList &arguments);
int defaultsDelete(const QStringList &arguments);

} // namespace macsim
