/*
 * Answers queries by reading and parsing the JSON description anew and walking down to one key.
 * Nothing is cached, so a change to the file shows in the next call. A missing key or a value of
 * another type comes out of Qt's conversions as an empty string, object or array, not as an error.
 */
#include "platform/Machine.h"
#include "platform/SystemRoot.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace platform {

QString Machine::filePath()
{
    return hostPath(QStringLiteral("/.macsim/machine.json"));
}

QJsonObject Machine::load()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that does not parse, or whose top level is an array, ends as an empty object too.
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool Machine::save(const QJsonObject &machine)
{
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(machine).toJson(QJsonDocument::Indented));
    // A failed write above is reported here: commit() then returns false and leaves the old file
    // in place.
    return file.commit();
}

QString Machine::consoleUser()
{
    return load().value(QLatin1String("consoleUser")).toString();
}

QString Machine::productVersion()
{
    return load().value(QLatin1String("system")).toObject().value(QLatin1String("productVersion")).toString();
}

QJsonArray Machine::media()
{
    return load().value(QLatin1String("media")).toArray();
}

QJsonObject Machine::wholeMedium(const QString &bsdName)
{
    for (const QJsonValue &value : media()) {
        const QJsonObject medium = value.toObject();
        if (medium.value(QLatin1String("bsdName")).toString() == bsdName)
            return medium;
    }
    return {};
}

QJsonObject Machine::partition(const QString &bsdName)
{
    for (const QJsonValue &value : media()) {
        const QJsonObject medium = value.toObject();
        for (const QJsonValue &p : medium.value(QLatin1String("partitions")).toArray()) {
            if (p.toObject().value(QLatin1String("bsdName")).toString() == bsdName)
                return p.toObject();
        }
        // A whole-disk volume lies outside the "partitions" array, so it needs its own look.
        const QJsonObject volume = medium.value(QLatin1String("volume")).toObject();
        if (!volume.isEmpty() && volume.value(QLatin1String("bsdName")).toString() == bsdName)
            return volume;
    }
    return {};
}

QString Machine::backingFile(const QJsonObject &medium)
{
    const QString file = medium.value(QLatin1String("backingFile")).toString();
    if (file.isEmpty())
        return {};
    if (file.startsWith(QLatin1Char('/')))
        return file;
    const QString root = systemRoot();
    // With the root "/srv/mac", "disks/disk0.img" gives "/srv/mac/disks/disk0.img"; with an empty
    // root, "/disks/disk0.img".
    return (root.isEmpty() ? QString() : root) + QLatin1Char('/') + file;
}

bool Machine::gestalt(const char *selector, int *answer)
{
    const QJsonValue value = load().value(QLatin1String("gestalt")).toObject().value(QLatin1String(selector));
    // Only a JSON number counts as an answer; otherwise *answer stays untouched.
    if (!value.isDouble())
        return false;
    if (answer)
        *answer = value.toInt();
    return true;
}

QJsonObject Machine::optical()
{
    return load().value(QLatin1String("optical")).toObject();
}

QJsonArray Machine::launchdJobs()
{
    return load().value(QLatin1String("launchd")).toObject().value(QLatin1String("jobs")).toArray();
}

bool Machine::saveLaunchdJobs(const QJsonArray &jobs)
{
    // Only "jobs" is replaced in the loaded object, so other keys inside "launchd" are carried
    // over as well.
    QJsonObject machine = load();
    QJsonObject launchd = machine.value(QLatin1String("launchd")).toObject();
    launchd.insert(QStringLiteral("jobs"), jobs);
    machine.insert(QStringLiteral("launchd"), launchd);
    return save(machine);
}

} // namespace platform
