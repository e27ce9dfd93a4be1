/*
 * Decides whether a disk is solid state by climbing the I/O Registry from the services that match
 * its BSD name. The first ancestor whose "Device Characteristics" pass the test for the given
 * system version ends the search with true. A failed lookup gives false, just like a disk that
 * does not pass, so callers cannot tell the two apart.
 */
#include "disk/SolidState.h"
#include "platform/IORegistry.h"

#include <QStringList>

#include <cstdio>

namespace {

// The system log.
void logLine(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

QString describe(const QVariantMap &dictionary)
{
    QStringList entries;
    // A value that QVariant cannot turn into a string, such as a nested dictionary, appears as
    // empty text.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        entries << QStringLiteral("    \"%1\" = \"%2\";").arg(it.key(), it.value().toString());
    return QStringLiteral("{\n%1\n}").arg(entries.join(QLatin1Char('\n')));
}

} // namespace

bool IsSolidStateDisk(const QString &bsdName, const QString &systemVersion)
{
    const platform::IOMatching matching = platform::IOBSDNameMatching(bsdName.toUtf8());
    if (!matching.valid) {
        logLine(QStringLiteral("Could not find io classes of disk"));
        return false;
    }
    platform::IOIterator services;
    if (platform::IOServiceGetMatchingServices(matching, &services) != platform::kIOReturnSuccess) {
        logLine(QStringLiteral("Can't iterate services"));
        return false;
    }
    for (platform::IORegistryEntry service = services.next(); !service.isNull(); service = services.next()) {
        platform::IORegistryEntry current = service;
        // The matched service itself is not examined, only up to nine levels above it. An error or
        // a missing parent ends this climb, and the next service is tried.
        for (int level = 0; level < 9; ++level) {
            platform::IORegistryEntry parent;
            if (current.parent(&parent) != platform::kIOReturnSuccess) {
                logLine(QStringLiteral("Error while getting parent service entry"));
                break;
            }
            if (parent.isNull())
                break;
            current = parent;
            const QVariant characteristics = current.property(QStringLiteral("Device Characteristics"));
            if (!characteristics.isValid())
                continue;
            // A property that is not a dictionary becomes an empty map, whose missing strings
            // match neither test.
            const QVariantMap dictionary = characteristics.toMap();
            logLine(QStringLiteral("Found disk %1").arg(describe(dictionary)));
            const QString mediumType = dictionary.value(QStringLiteral("Medium Type")).toString();
            const QString productName = dictionary.value(QStringLiteral("Product Name")).toString();
            // Stays false for a version that contains none of the strings below, whatever the
            // device reports, and the climb goes on.
            bool solidState = false;
            if (systemVersion.contains(QLatin1String("10.6")) || systemVersion.contains(QLatin1String("10.7"))
                || systemVersion.contains(QLatin1String("10.8")))
                solidState = mediumType == QLatin1String("Solid State");
            else if (systemVersion.contains(QLatin1String("10.5")))
                solidState = productName.contains(QLatin1String("SSD"));
            if (solidState)
                return true;
        }
    }
    return false;
}
