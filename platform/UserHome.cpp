/*
 * Builds a user's home path from its parent folder and the name, an empty name giving an empty
 * path.
 */
#include "platform/UserHome.h"

namespace platform {

QString homeBase(const QString &user)
{
    if (user.isEmpty())
        return QString();
    return user == QLatin1String("root") ? QStringLiteral("/private/var/") : QStringLiteral("/Users/");
}

QString userHome(const QString &user)
{
    return user.isEmpty() ? QString() : homeBase(user) + user;
}

} // namespace platform
