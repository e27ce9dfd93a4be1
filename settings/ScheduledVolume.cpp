/*
 * Turns a disk record into four texts that identify a volume, writes them to a schedule store,
 * reads them back and compares two such sets. Both sides of a comparison must have gone through
 * the same formatting, because differenceFrom compares the texts exactly.
 */
#include "settings/ScheduledVolume.h"

#include "disk/DiskRecords.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

#include <cstring>

namespace {

const QString NameKey = QStringLiteral("DriveInfo/DriveName");
const QString SizeKey = QStringLiteral("DriveInfo/DriveSize");
const QString FileSystemKey = QStringLiteral("DriveInfo/FileSystem");
const QString SectorsKey = QStringLiteral("DriveInfo/SectorCount");

QString text(const QSettings &store, const QString &key)
{
    // A missing key gives an invalid QVariant, which is no string either, so it too reads as
    // empty.
    const QVariant value = store.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString fixedText(const char *field, size_t size)
{
    // strnlen stops at the field's size, so a field filled to its last byte needs no terminator.
    return QString::fromLatin1(field, qsizetype(strnlen(field, size)));
}

QString tr(const char *source)
{
    return QCoreApplication::translate("ScheduledVolume", source);
}

} // namespace

QString ScheduledVolumeName(const QString &name)
{
    // Control characters would break the tree, the report lines and the store's XML.
    QString clean;
    for (const QChar c : name) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean.append(c);
    }
    // The length is taken after control characters are dropped. "My Backup Archive 2" has 19
    // characters and becomes four lines, the last one ending in a break too. Passing that result
    // in again would strip the breaks and give "MyBackupArchive2", so apply this once, to the raw
    // name.
    if (clean.size() <= 16)
        return clean;
    QString shown;
    for (const QString &part : clean.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        shown += part + QLatin1Char('\n');
    return shown;
}

ScheduledVolume ScheduledVolume::of(const DriveItem &volume)
{
    return ScheduledVolume{ScheduledVolumeName(DriveItemName(&volume)), fixedText(volume.sizeText, sizeof volume.sizeText),
                           fixedText(volume.fsName, sizeof volume.fsName), QString::number(volume.sectorCount)};
}

ScheduledVolume ScheduledVolume::stored(const QSettings &store)
{
    return ScheduledVolume{text(store, NameKey), text(store, SizeKey), text(store, FileSystemKey), text(store, SectorsKey)};
}

void ScheduledVolume::store(QSettings &store) const
{
    store.setValue(SizeKey, sizeText);
    store.setValue(NameKey, name);
    store.setValue(FileSystemKey, fileSystem);
    store.setValue(SectorsKey, sectors);
}

QString ScheduledVolume::differenceFrom(const ScheduledVolume &current) const
{
    QStringList differs;
    if (name != current.name)
        differs << tr("its name");
    if (sizeText != current.sizeText)
        differs << tr("its size");
    // A store written before the file system and the sector count were kept has neither.
    const bool fromBefore = sectors.isEmpty() && fileSystem.isEmpty();
    if (!fromBefore && fileSystem != current.fileSystem)
        differs << tr("its file system");
    if (!fromBefore && sectors != current.sectors)
        differs << tr("its size in sectors");
    return differs.join(QStringLiteral(", "));
}
