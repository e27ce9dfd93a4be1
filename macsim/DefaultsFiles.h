#pragma once

#include <QStringList>

// `defaults delete DOMAIN` on the preference files of the user at the console
// (<home>/Library/Preferences/<domain>.plist, XML or binary): the whole domain's file goes.
//
// rewriteDomainFile writes a domain's file anew as the user's own tool leaves it: a new file
// beside it takes its name at once (no reader sees half a file), with the owner, group and mode
// of the file it replaces, never those of whoever runs the tool. Its folder is reached from the
// machine's root without following a link, and what it replaces must be a regular file, not a
// link; false, with the file unchanged, when any step fails.
namespace macsim {

int defaultsDelete(const QStringList &arguments);
bool rewriteDomainFile(const QString &hostFile, const QByteArray &data);

} // namespace macsim
