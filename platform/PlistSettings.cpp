#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"

// Placeholder until the libplist-backed reader and writer land: registers a format whose
// readers refuse every file, so that nothing is ever written over.
namespace platform {

namespace {
bool readPlist(QIODevice &, QSettings::SettingsMap &) { return false; }
bool writePlist(QIODevice &, const QSettings::SettingsMap &) { return false; }
} // namespace

QSettings::Format plistFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), readPlist, writePlist);
    return format;
}

std::unique_ptr<QSettings> openPlistSettings(const QString &hostFilePath)
{
    return std::make_unique<QSettings>(hostFilePath, plistFormat());
}

QString preferencesFile(const QString &macFolder, const QString &domain)
{
    return hostPath(macFolder + QLatin1Char('/') + domain + QStringLiteral(".plist"));
}

} // namespace platform
