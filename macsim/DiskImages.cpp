#include "macsim/DiskImages.h"
#include "platform/Machine.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

namespace macsim {

namespace {

QJsonArray images()
{
    return platform::Machine::load().value(QLatin1String("diskImages")).toArray();
}

void saveImages(const QJsonArray &list)
{
    QJsonObject machine = platform::Machine::load();
    machine.insert(QStringLiteral("diskImages"), list);
    platform::Machine::save(machine);
}

QString xorriso()
{
    for (const char *candidate : {"/usr/bin/xorriso", "/bin/xorriso", "/usr/local/bin/xorriso"}) {
        if (QFileInfo(QLatin1String(candidate)).isExecutable())
            return QLatin1String(candidate);
    }
    return {};
}

bool runXorriso(const QStringList &arguments, QString *failure)
{
    const QString tool = xorriso();
    if (tool.isEmpty()) {
        *failure = QStringLiteral("xorriso is not installed");
        return false;
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool, QStringList{QStringLiteral("-no_rc")} + arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1)) {
        *failure = QStringLiteral("xorriso did not run");
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
        *failure = QString::fromLocal8Bit(lines.isEmpty() ? QByteArray("xorriso failed") : lines.last());
        return false;
    }
    return true;
}

} // namespace

QJsonObject diskImage(const QString &hostImage)
{
    for (const QJsonValue &value : images()) {
        if (value.toObject().value(QLatin1String("image")).toString() == hostImage)
            return value.toObject();
    }
    return {};
}

void storeDiskImage(const QJsonObject &entry)
{
    QJsonArray list = images();
    const QString image = entry.value(QLatin1String("image")).toString();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).toObject().value(QLatin1String("image")).toString() == image) {
            list.replace(i, entry);
            saveImages(list);
            return;
        }
    }
    list.append(entry);
    saveImages(list);
}

void forgetAttachment(const QString &hostImage)
{
    QJsonObject entry = diskImage(hostImage);
    if (entry.isEmpty())
        return;
    entry.remove(QStringLiteral("device"));
    entry.remove(QStringLiteral("mountPoint"));
    storeDiskImage(entry);
}

QJsonObject attachedImage(const QString &target)
{
    QString device = target;
    if (device.startsWith(QLatin1String("/dev/")))
        device = device.mid(5);
    QString mountPoint = target;
    while (mountPoint.size() > 1 && mountPoint.endsWith(QLatin1Char('/')))
        mountPoint.chop(1);
    for (const QJsonValue &value : images()) {
        const QJsonObject entry = value.toObject();
        if (!entry.contains(QLatin1String("mountPoint")))
            continue;
        const QString mounted = entry.value(QLatin1String("mountPoint")).toString();
        if ((!mounted.isEmpty() && mounted == mountPoint) || entry.value(QLatin1String("device")).toString() == device)
            return entry;
    }
    return {};
}

bool packFolder(const QString &hostFolder, const QString &volumeName, const QString &hostImage,
                QString *failure)
{
    const QString staging = hostImage + QStringLiteral(".packing");
    QFile::remove(staging);
    // Rock Ridge (on by default) records modes, owners, links and times; hard links stay links.
    const bool ok = runXorriso({QStringLiteral("-report_about"), QStringLiteral("FAILURE"),
                                QStringLiteral("-abort_on"), QStringLiteral("FAILURE"),
                                QStringLiteral("-outdev"), QStringLiteral("stdio:") + staging,
                                QStringLiteral("-volid"), volumeName.left(32),
                                QStringLiteral("-hardlinks"), QStringLiteral("on"),
                                QStringLiteral("-map"), hostFolder, QStringLiteral("/"),
                                QStringLiteral("-commit")},
                               failure);
    if (!ok) {
        QFile::remove(staging);
        return false;
    }
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(hostImage).constData()) != 0) {
        *failure = QStringLiteral("the image cannot be replaced");
        QFile::remove(staging);
        return false;
    }
    return true;
}

bool unpackImage(const QString &hostImage, const QString &hostFolder, QString *failure)
{
    return runXorriso({QStringLiteral("-report_about"), QStringLiteral("FAILURE"),
                       QStringLiteral("-osirrox"), QStringLiteral("on"),
                       QStringLiteral("-indev"), QStringLiteral("stdio:") + hostImage,
                       QStringLiteral("-extract"), QStringLiteral("/"), hostFolder},
                      failure);
}

} // namespace macsim
