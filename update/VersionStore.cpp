/*
 * Locates, checks, opens and saves one settings plist. Opening checks ownership before a QSettings
 * object exists; saving flushes first and then fixes the file's mode.
 */
#include "update/VersionStore.h"

#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/TrustedStore.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char StoreFolder[] = "/private/var/root/Library/Preferences";
const char StoreDomain[] = "com.apple.NorquilWipe.db";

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
    // The check takes a Mac path, whereas VersionStorePath gives a host path, hence the
    // conversion.
    if (!platform::checkRootStore(platform::macPath(VersionStorePath())).trusted())
        return nullptr;
    return platform::openPlistSettings(VersionStorePath());
}

bool SaveVersionStore(QSettings &store)
{
    // The flush comes before the chmod because writing may create or replace the file, with a mode
    // that depends on the umask.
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
