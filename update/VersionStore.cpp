#include "update/VersionStore.h"

#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char StoreFolder[] = "/private/var/root/Library/Preferences";
const char StoreDomain[] = "com.apple.NorquilWipe.db";

// The program runs as root; a program started by another user trusts its own files too.
bool trusted(const struct stat &st)
{
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool trustedFolder(const QString &macPath)
{
    struct stat st;
    const QByteArray host = platform::hostPath(macPath).toLocal8Bit();
    return ::lstat(host.constData(), &st) == 0 && S_ISDIR(st.st_mode) && trusted(st);
}

} // namespace

QString VersionStorePath()
{
    return platform::preferencesFile(QString::fromLatin1(StoreFolder), QString::fromLatin1(StoreDomain));
}

bool VersionStoreExists()
{
    struct stat st;
    return ::lstat(VersionStorePath().toLocal8Bit().constData(), &st) == 0;
}

std::unique_ptr<QSettings> OpenVersionStore()
{
    for (const char *folder : {"/private/var/root", "/private/var/root/Library", StoreFolder}) {
        if (!trustedFolder(QString::fromLatin1(folder)))
            return nullptr;
    }
    struct stat st;
    const QByteArray file = VersionStorePath().toLocal8Bit();
    if (::lstat(file.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || !trusted(st))
            return nullptr;
    } else if (errno != ENOENT) {
        return nullptr;
    }
    return platform::openPlistSettings(VersionStorePath());
}

bool SaveVersionStore(QSettings &store)
{
    store.sync();
    if (store.status() != QSettings::NoError)
        return false;
    const QByteArray file = VersionStorePath().toLocal8Bit();
    struct stat st;
    // Never through a link: the mode of a regular file of our own only.
    if (::lstat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::chmod(file.constData(), 0644) == 0;
}
