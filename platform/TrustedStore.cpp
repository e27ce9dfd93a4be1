/*
 * Judges whether a file below root's home can be relied on, by the owner and write bits of the
 * folders leading to it and of the file itself. checkRootStore goes from the home downwards and
 * returns at the first folder refused, so the file is examined only after its folders have passed.
 * The result starts as Trusted and changes only on a refusal.
 */
#include "platform/TrustedStore.h"
#include "platform/SystemRoot.h"
#include "platform/UserHome.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace platform {

bool trustedStoreEntry(const struct stat &st)
{
    // For an accepted owner, mode 0644 passes and 0664 does not.
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

StoreCheck checkRootStore(const QString &macFile)
{
    StoreCheck check;
    const QString home = userHome(QStringLiteral("root"));
    const QString folder = macFile.section(QLatin1Char('/'), 0, -2);
    // A file outside root's home is no store of root's.
    if (folder != home && !folder.startsWith(home + QLatin1Char('/'))) {
        check.trust = StoreTrust::FolderRefused;
        check.folder = folder;
        return check;
    }
    // The folders from root's home down: "/private/var/root", ".../Library", ...
    QString macFolder = home;
    const QStringList below = folder.mid(home.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Index -1 stands for the home itself: a file in ".../root/Library" takes two rounds, home and
    // then Library.
    for (qsizetype i = -1; i < below.size(); ++i) {
        if (i >= 0)
            macFolder += QLatin1Char('/') + below.at(i);
        struct stat st;
        if (::lstat(QFile::encodeName(hostPath(macFolder)).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
            || !trustedStoreEntry(st)) {
            check.trust = StoreTrust::FolderRefused;
            check.folder = macFolder;
            return check;
        }
    }
    struct stat st;
    if (::lstat(QFile::encodeName(hostPath(macFile)).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            check.trust = StoreTrust::NotRegular;
        else if (!trustedStoreEntry(st))
            check.trust = StoreTrust::FileRefused;
    } else if (errno != ENOENT) {
        // A file that does not exist yet (ENOENT) stays Trusted.
        check.trust = StoreTrust::Unexaminable;
    }
    return check;
}

} // namespace platform
