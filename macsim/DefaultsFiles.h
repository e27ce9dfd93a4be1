#pragma once

#include <QStringList>

// `defaults delete DOMAIN` on the preference files of the user at the console
// (<home>/Library/Preferences/<domain>.plist, XML or binary): the whole domain's file goes.
namespace macsim {

int defaultsDelete(const QStringList &arguments);

} // namespace macsim
