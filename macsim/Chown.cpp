// chown and chgrp: change the owner or group of files, by the Mac's names for the system's users
// and groups (root and wheel are 0, as on the Mac). The command line is in the call log; the change
// is made for real, so that a packed image keeps it. -R walks folders without following links;
// -f keeps quiet about what fails.

#include "macsim/Applet.h"
#include "platform/SystemRoot.h"

#include <QFile>
#include <QMap>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fixed accounts of a Mac (the names that /etc/passwd and /etc/group of a Mac start with).
const QMap<QString, int> &users()
{
    static const QMap<QString, int> table = {{QStringLiteral("root"), 0}, {QStringLiteral("daemon"), 1},
                                             {QStringLiteral("nobody"), -2 & 0xffff}, {QStringLiteral("_unknown"), 99}};
    return table;
}

const QMap<QString, int> &groups()
{
    static const QMap<QString, int> table = {{QStringLiteral("wheel"), 0}, {QStringLiteral("daemon"), 1},
                                             {QStringLiteral("kmem"), 2}, {QStringLiteral("sys"), 3},
                                             {QStringLiteral("staff"), 20}, {QStringLiteral("admin"), 80},
                                             {QStringLiteral("nobody"), -2 & 0xffff}};
    return table;
}

struct Change
{
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    bool quiet = false;
    bool failed = false;

    void apply(const std::string &path, bool recursive)
    {
        if (::lchown(path.c_str(), uid, gid) != 0) {
            failed = true;
            if (!quiet)
                macsim::err(QStringLiteral("%1: %2\n").arg(platform::macPath(QFile::decodeName(path.c_str())),
                                                          QString::fromLocal8Bit(std::strerror(errno))));
        }
        struct stat st;
        if (!recursive || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        DIR *dir = ::opendir(path.c_str());
        if (!dir)
            return;
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                apply(path + '/' + entry->d_name, true);
        }
        ::closedir(dir);
    }
};

int ownership(const char *tool, bool group, const QStringList &arguments)
{
    Change change;
    bool recursive = false;
    QStringList operands;
    for (const QString &a : arguments) {
        if (operands.isEmpty() && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            recursive |= a.contains(QLatin1Char('R'));
            change.quiet |= a.contains(QLatin1Char('f'));
        } else {
            operands << a;
        }
    }
    if (operands.size() < 2) {
        macsim::err(QStringLiteral("usage: %1 [-fhv] [-R [-H | -L | -P]] %2 file ...\n")
                        .arg(QLatin1String(tool), group ? QStringLiteral("group") : QStringLiteral("owner[:group]")));
        return 1;
    }
    QString owner = operands.takeFirst();
    QString groupName;
    if (group) {
        groupName = owner;
        owner.clear();
    } else if (owner.contains(QLatin1Char(':'))) {
        groupName = owner.section(QLatin1Char(':'), 1);
        owner = owner.section(QLatin1Char(':'), 0, 0);
    }
    bool numeric = false;
    if (!owner.isEmpty()) {
        const int id = owner.toInt(&numeric);
        if (!numeric && !users().contains(owner)) {
            if (!change.quiet)
                macsim::err(QStringLiteral("%1: %2: illegal user name\n").arg(QLatin1String(tool), owner));
            return 1;
        }
        change.uid = uid_t(numeric ? id : users().value(owner));
    }
    if (!groupName.isEmpty()) {
        const int id = groupName.toInt(&numeric);
        if (!numeric && !groups().contains(groupName)) {
            if (!change.quiet)
                macsim::err(QStringLiteral("%1: %2: illegal group name\n").arg(QLatin1String(tool), groupName));
            return 1;
        }
        change.gid = gid_t(numeric ? id : groups().value(groupName));
    }
    for (const QString &file : operands)
        change.apply(QFile::encodeName(platform::hostPath(file)).toStdString(), recursive);
    return change.failed ? 1 : 0;
}

int chownApplet(const QStringList &arguments)
{
    return ownership("chown", false, arguments);
}

int chgrpApplet(const QStringList &arguments)
{
    return ownership("chgrp", true, arguments);
}

} // namespace

MACSIM_APPLET("chown", chownApplet);
MACSIM_APPLET("chgrp", chgrpApplet);
