#pragma once

#include <QString>

class QSettings;
struct DriveItem;

// What a free-space schedule keeps of its volume beside the item number (DriveInfo/Id), so that
// the agent wipes that volume and no other: the name and the size text as the scheduler's volume
// list shows them (DriveInfo/DriveName, DriveInfo/DriveSize), and, since two volumes may show
// the same size text, the file system and the exact size in sectors (DriveInfo/FileSystem,
// DriveInfo/SectorCount). Both programs build it from the shared disk scan's record.
struct ScheduledVolume
{
    QString name;       // as the list shows it: a name of more than 16 characters one word per line
    QString sizeText;
    QString fileSystem; // the record's fsName, as the list's column 3 shows it
    QString sectors;    // decimal; empty in a store written before it was kept

    static ScheduledVolume of(const DriveItem &volume);
    // The keys of the store; a value that is not text reads as empty.
    static ScheduledVolume stored(const QSettings &store);
    void store(QSettings &store) const;

    // Empty when `current` is this volume, else what differs ("its name, its size in sectors").
    // A store from before the file system and the sector count were kept is compared by name
    // and size text.
    QString differenceFrom(const ScheduledVolume &current) const;
};

// The volume list's text for a volume name: a name of more than 16 characters is shown one word
// per line, each word followed by a line break; control characters are dropped.
QString ScheduledVolumeName(const QString &name);
