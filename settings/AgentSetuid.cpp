/*
 * Makes a program set-user-ID root after checking who could replace it. The file and each folder
 * above it, up to the root, must pass the same ownership and mode test before an administrator is
 * asked for rights. The two privileged commands then run in a fixed order.
 */
#include "settings/AgentSetuid.h"

#include "platform/Authorization.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ownedByRootAlone(const struct stat &st)
{
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return false;
    // A shared folder with the sticky bit (/tmp) lets nobody else rename or remove our entries.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX));
}

bool safeAgentPath(const QByteArray &path)
{
    struct stat st;
    // lstat() does not follow links, so a link fails the regular-file test.
    if (!path.startsWith('/') || ::lstat(platform::hostPathBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || !ownedByRootAlone(st))
        return false;
    QString folder = QFileInfo(QString::fromLocal8Bit(path)).path();
    while (true) {
        const QByteArray bytes = platform::hostPathBytes(folder.toLocal8Bit());
        if (::lstat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !ownedByRootAlone(st))
            return false;
        if (folder == QLatin1String("/"))
            return true;
        // The path is absolute, so the climb ends: /a/b, then /a, then "/", which is itself
        // checked before true is returned.
        folder = QFileInfo(folder).path();
    }
}

} // namespace

bool MakeAgentSetuidRoot(const QByteArray &path)
{
    if (!safeAgentPath(path))
        return false;
    platform::Authorization authorization;
    if (!platform::authorizationCreate(&authorization))
        return false;
    if (!platform::authorizationCopyRights(&authorization, QStringLiteral("system.privilege.admin")))
        return false;
    const QString file = QString::fromLocal8Bit(path);
    // The owner is changed first, because chown can clear the set-user-ID bit that the chmod below
    // sets.
    if (!platform::authorizationExecuteWithPrivileges(authorization, QStringLiteral("/usr/sbin/chown"),
                                                      {QStringLiteral("root"), file}))
        return false;
    return platform::authorizationExecuteWithPrivileges(authorization, QStringLiteral("/bin/chmod"),
                                                        {QStringLiteral("4755"), file});
}
