/*
 * Saves values to a preference file through a function that the caller supplies. The file's type
 * and owner are checked first; then the function sets its values, and the result of the sync
 * decides between success and a reason. When a check refuses the file, the function is not called.
 */
#include "settings/PreferenceFile.h"

#include "platform/PlistSettings.h"

#include <QCoreApplication>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PreferenceFile", text);
}

} // namespace

bool WritePreferences(const QString &path, const std::function<void(QSettings &)> &write, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    struct stat st;
    const QByteArray bytes = path.toLocal8Bit();
    if (::lstat(bytes.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return refuse(tr("The preference file %1 is not a regular file.").arg(path));
        if (st.st_uid != ::geteuid())
            return refuse(tr("The preference file %1 belongs to another user.").arg(path));
    } else if (errno != ENOENT) {
        // A file that does not exist yet is accepted and is created by the sync.
        return refuse(tr("The preference file %1 cannot be examined.").arg(path));
    }
    const auto settings = platform::openPlistSettings(path);
    write(*settings);
    // QSettings holds changes back, so the status tells about the write only after sync().
    settings->sync();
    if (settings->status() == QSettings::FormatError)
        return refuse(tr("The preference file %1 cannot be read; it was left unchanged.").arg(path));
    if (settings->status() != QSettings::NoError)
        return refuse(tr("The preference file %1 cannot be written.").arg(path));
    if (reason)
        reason->clear();
    return true;
}
