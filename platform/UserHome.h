#pragma once

#include <QString>

// Where a user's home folder is on the Mac: root's is /private/var/root, everyone else's
// /Users/NAME. Nobody (an empty name) has none: every per-user path then resolves to nothing.
namespace platform {

// The folder that holds the user's home, with a trailing '/': "/private/var/" for root,
// "/Users/" for everyone else; empty for an empty name.
QString homeBase(const QString &user);

// The user's home folder (Mac path, no trailing '/'); empty for an empty name.
QString userHome(const QString &user);

} // namespace platform
