// diskutil: info, list, eraseDisk, unmountDisk, unmount and mount over the disks of the machine description.
// eraseDisk rewrites nothing (the calls log records it); unmountDisk marks the disk's volumes
// unmounted in the description.

#include "macsim/Applet.h"
#include "macsim/DiskFacts.h"
#include "platform/Machine.h"

#include <QJsonArray>

namespace {

using macsim::DiskRef;

// One line of the info output: three blanks, the label with its colon padded to 26 characters,
// then the value, which so starts at column 30. A longer label would not be cut but would push its
// value to the right.
QString field(const QString &label, const QString &value)
{
    return QStringLiteral("   ") + (label + QLatin1Char(':')).leftJustified(26) + value + QLatin1Char('\n');
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// Empty for an unknown or missing scheme. listMedium relies on that to tell a disk without a
// partition map, whose type it then takes from the file system.
QString schemeName(const QString &scheme)
{
    if (scheme == QLatin1String("APM"))
        return QStringLiteral("Apple_partition_scheme");
    if (scheme == QLatin1String("GPT"))
        return QStringLiteral("GUID_partition_scheme");
    if (scheme == QLatin1String("MBR"))
        return QStringLiteral("FDisk_partition_scheme");
    return QString();
}

// The partition type as diskutil names it.
QString typeName(const QString &scheme, const QString &type)
{
    if (scheme == QLatin1String("GPT")) {
        // Upper case first, so that a GUID written in small letters still matches. One with no
        // name here is returned as this upper-case text, 36 characters long, which listRow makes
        // room for.
        const QString guid = type.toUpper();
        if (guid == QLatin1String("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"))
            return QStringLiteral("EFI");
        if (guid == QLatin1String("48465300-0000-11AA-AA11-00306543ECAC"))
            return QStringLiteral("Apple_HFS");
        if (guid == QLatin1String("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"))
            return QStringLiteral("Microsoft Basic Data");
        return guid;
    }
    if (scheme == QLatin1String("MBR")) {
        bool ok = false;
        const int id = type.toInt(&ok, 16);
        // The type is read as hexadecimal, with or without "0x": "0C" and "0x0c" both give 12 and
        // so DOS_FAT_32. Text that is no number becomes -1, which matches no case and is returned
        // as it was written.
        switch (ok ? id : -1) {
        case 0x0B: case 0x0C: return QStringLiteral("DOS_FAT_32");
        case 0x04: case 0x06: case 0x0E: return QStringLiteral("DOS_FAT_16");
        case 0x01: return QStringLiteral("DOS_FAT_12");
        case 0x07: return QStringLiteral("Windows_NTFS");
        case 0xAF: return QStringLiteral("Apple_HFS");
        default: return type;
        }
    }
    return type;
}

// Matches by part of the name, so that variants of a file system share one short type: "MS-DOS
// FAT32" and "MS-DOS FAT16" both give "msdos". A name that fits no test is returned in lower case.
QString fileSystemType(const QString &fileSystem)
{
    if (fileSystem.contains(QLatin1String("HFS")))
        return QStringLiteral("hfs");
    if (fileSystem.startsWith(QLatin1String("MS-DOS")))
        return QStringLiteral("msdos");
    if (fileSystem == QLatin1String("ExFAT"))
        return QStringLiteral("exfat");
    if (fileSystem.contains(QLatin1String("ISO")))
        return QStringLiteral("cd9660");
    return fileSystem.toLower();
}

// Returns the exit status along with printing the message, so a verb can end with "return
// notFound(...)".
int notFound(const QString &argument)
{
    macsim::err(QStringLiteral("Could not find disk: %1\n").arg(argument));
    return 1;
}

int info(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        macsim::err(QStringLiteral("Usage:  diskutil info[rmation] [-plist] MountPoint|DiskIdentifier|DeviceNode\n"));
        return 1;
    }
    // The disk is the last argument, so options before it, such as -plist, are passed over without
    // being checked.
    const QString argument = arguments.last();
    const DiskRef ref = macsim::findDisk(argument);
    if (ref.mediumIndex < 0)
        return notFound(argument);
    const QJsonObject &m = ref.medium;
    // Empty for a partitioned disk that is named as a whole. The volume's lines below are left out
    // in that case, and the values read from it come out empty or zero.
    const QJsonObject &v = ref.volume;
    const QString bsd = macsim::bsdNameOf(argument);
    const QString whole = m.value(QLatin1String("bsdName")).toString();
    const qint64 block = macsim::blockSizeOf(m);
    // A medium's "size" is in bytes, but a partition's "length" is in blocks of the medium: 409600
    // blocks of 512 bytes make 209715200 bytes. Multiplying the whole disk's size as well would
    // make it far too large.
    const qint64 bytes = ref.whole() ? m.value(QLatin1String("size")).toInteger()
                                     : v.value(QLatin1String("length")).toInteger() * block;
    const QString fileSystem = v.value(QLatin1String("fileSystem")).toString();
    const QString mount = v.value(QLatin1String("mountPoint")).toString();
    const QString mediaName = ref.whole() ? m.value(QLatin1String("name")).toString()
                                          : v.value(QLatin1String("name")).toString();

    QString out;
    out += field(QStringLiteral("Device Identifier"), bsd);
    out += field(QStringLiteral("Device Node"), QStringLiteral("/dev/") + bsd);
    out += field(QStringLiteral("Part Of Whole"), whole);
    out += field(QStringLiteral("Device / Media Name"), mediaName);
    out += QLatin1Char('\n');
    if (!v.isEmpty()) {
        // A partition without a file system still gets its volume lines, with this text in place
        // of a name; the file system and type lines are then left out.
        out += field(QStringLiteral("Volume Name"), fileSystem.isEmpty()
                         ? QStringLiteral("Not applicable (no file system)")
                         : v.value(QLatin1String("volumeName")).toString());
        out += QLatin1Char('\n');
        out += field(QStringLiteral("Mounted"), yesNo(!mount.isEmpty()));
        if (!mount.isEmpty())
            out += field(QStringLiteral("Mount Point"), mount);
        out += QLatin1Char('\n');
        if (!fileSystem.isEmpty()) {
            out += field(QStringLiteral("File System"), fileSystem);
            out += field(QStringLiteral("Type"), fileSystemType(fileSystem));
            out += QLatin1Char('\n');
        }
    }
    const QString scheme = m.value(QLatin1String("scheme")).toString();
    // A whole disk shows the name of its partition scheme, a partition the name of its own type,
    // which can only be read together with the scheme.
    out += field(QStringLiteral("Partition Type"), ref.whole() ? schemeName(scheme)
                                                               : typeName(scheme, v.value(QLatin1String("type")).toString()));
    out += field(QStringLiteral("Bootable"), mount == QLatin1String("/") ? QStringLiteral("Is bootable")
                                                                         : QStringLiteral("Not bootable"));
    out += field(QStringLiteral("Media Type"), QStringLiteral("Generic"));
    // The disk image test comes before the removable one, so an attached image that is also marked
    // removable shows as "Disk Image" and not as "USB".
    out += field(QStringLiteral("Protocol"), m.value(QLatin1String("diskImage")).toBool() ? QStringLiteral("Disk Image")
                                             : m.value(QLatin1String("removable")).toBool() ? QStringLiteral("USB")
                                                                                            : QStringLiteral("SATA"));
    out += QLatin1Char('\n');
    // The block count is in units of 512 bytes whatever the device uses, as the text says: 1000
    // blocks of 4096 bytes are 4096000 bytes and print as 8000 blocks. The device's own block size
    // has its line below.
    out += field(QStringLiteral("Total Size"), QStringLiteral("%1 (%2 Bytes) (exactly %3 512-Byte-Blocks)")
                                                   .arg(macsim::decimalSize(bytes)).arg(bytes).arg(bytes / 512));
    out += field(QStringLiteral("Device Block Size"), QStringLiteral("%1 Bytes").arg(block));
    out += QLatin1Char('\n');
    out += field(QStringLiteral("Read-Only Media"), QStringLiteral("No"));
    if (!v.isEmpty())
        out += field(QStringLiteral("Read-Only Volume"), fileSystem.isEmpty() ? QStringLiteral("Not applicable (no file system)")
                                                                              : QStringLiteral("No"));
    // The volume's own "ejectable" wins when it has one; otherwise the medium's value serves as
    // the default.
    const bool ejectable = v.isEmpty() ? m.value(QLatin1String("ejectable")).toBool()
                                       : v.value(QLatin1String("ejectable")).toBool(m.value(QLatin1String("ejectable")).toBool());
    out += field(QStringLiteral("Ejectable"), yesNo(ejectable));
    out += QLatin1Char('\n');
    out += field(QStringLiteral("Whole"), yesNo(ref.whole()));
    // Internal means neither removable nor a disk image, the same two marks that choose the
    // protocol above.
    out += field(QStringLiteral("Internal"), yesNo(!m.value(QLatin1String("removable")).toBool()
                                                   && !m.value(QLatin1String("diskImage")).toBool()));
    macsim::out(out);
    return 0;
}

QString listRow(const QString &number, const QString &type, const QString &name, const QString &size,
                const QString &identifier)
{
    // Padded by hand: names may hold anything, so they are never run through arg() twice. A
    // blank always follows the colon; a type wider than its column (a GUID the Mac has no name
    // for) runs on into the name column, which gives up as many blanks, so that the size and
    // the identifier stay in their columns.
    const qsizetype overrun = qMax<qsizetype>(0, type.size() - 26);
    // A GUID of 36 characters overruns its column by 10, so the name is padded to 12 instead of
    // 22. The size then starts after 4 + 2 + 36 + 1 + 12 = 55 characters, just as after 4 + 2 + 26
    // + 1 + 22 with a short type. A name longer than its column is not cut and moves the rest of
    // the row.
    return number.rightJustified(4) + QStringLiteral(": ") + type.rightJustified(26) + QLatin1Char(' ')
        + name.leftJustified(qMax<qsizetype>(0, 22 - overrun)) + size.rightJustified(10) + QStringLiteral("   ")
        + identifier + QLatin1Char('\n');
}

QString listMedium(const QJsonObject &m)
{
    const QString bsd = m.value(QLatin1String("bsdName")).toString();
    const QString scheme = m.value(QLatin1String("scheme")).toString();
    const qint64 block = macsim::blockSizeOf(m);
    QString out = QStringLiteral("/dev/%1\n").arg(bsd);
    out += QStringLiteral("   #:                       TYPE NAME                    SIZE       IDENTIFIER\n");
    const QJsonObject volume = m.value(QLatin1String("volume")).toObject();
    QString wholeType = schemeName(scheme);
    QString wholeName;
    // Without a known scheme but with a volume on the whole disk, row 0 describes that volume.
    // With a scheme the row has no name, as the names belong to the partitions.
    if (wholeType.isEmpty() && !volume.isEmpty()) {
        const QString fs = volume.value(QLatin1String("fileSystem")).toString();
        // FAT32 is tested first, because "MS-DOS FAT32" also starts with "MS-DOS" and would
        // otherwise be listed as DOS_FAT_16. A file system that fits none of the tests stands
        // under its own name.
        wholeType = fs.contains(QLatin1String("FAT32")) ? QStringLiteral("DOS_FAT_32")
                  : fs.startsWith(QLatin1String("MS-DOS")) ? QStringLiteral("DOS_FAT_16")
                  : fs.contains(QLatin1String("ISO")) ? QStringLiteral("CD_partition_scheme") : fs;
        wholeName = volume.value(QLatin1String("volumeName")).toString();
    }
    // Row 0 is the whole disk. The '*' is joined to the size before the padding, so it stands
    // directly in front of the number and the column still ends at the same place.
    out += listRow(QStringLiteral("0"), wholeType, wholeName,
                   QLatin1Char('*') + macsim::decimalSize(m.value(QLatin1String("size")).toInteger()), bsd);
    for (const QJsonValue &value : m.value(QLatin1String("partitions")).toArray()) {
        const QJsonObject p = value.toObject();
        const QString type = p.value(QLatin1String("type")).toString();
        // Free space gets no row. The other rows show the index stored with the partition rather
        // than a running count, so the numbers may have gaps where free space was left out.
        if (type == QLatin1String("Apple_Free"))
            continue;
        const QString name = p.value(QLatin1String("volumeName")).toString();
        out += listRow(QString::number(p.value(QLatin1String("index")).toInt()), typeName(scheme, type), name,
                       macsim::decimalSize(p.value(QLatin1String("length")).toInteger() * block),
                       p.value(QLatin1String("bsdName")).toString());
    }
    return out;
}

int list(const QStringList &arguments)
{
    const QJsonArray media = platform::Machine::media();
    if (!arguments.isEmpty()) {
        const DiskRef ref = macsim::findDisk(arguments.last());
        if (ref.mediumIndex < 0)
            return notFound(arguments.last());
        // The whole medium is listed even when a partition was named: "disk1s2" prints all the
        // rows of disk1.
        macsim::out(listMedium(ref.medium));
        return 0;
    }
    QString out;
    // A medium without a "bsdName" has no device name to print and is left out of the full list.
    for (const QJsonValue &m : media)
        if (m.toObject().contains(QLatin1String("bsdName")))
            out += listMedium(m.toObject());
    macsim::out(out);
    return 0;
}

int eraseDisk(const QStringList &arguments)
{
    // Format, name and disk are the least that is needed. The scheme between name and disk may be
    // missing, which is why the disk is taken from the end and the name from position 1.
    if (arguments.size() < 3) {
        macsim::err(QStringLiteral("Usage:  diskutil eraseDisk format name [APM[Format]|MBR[Format]|GPT[Format]] MountPoint|DiskIdentifier|DeviceNode\n"));
        return 1;
    }
    const QString argument = arguments.last();
    const DiskRef ref = macsim::findDisk(argument);
    if (ref.mediumIndex < 0)
        return notFound(argument);
    const QString bsd = ref.medium.value(QLatin1String("bsdName")).toString();
    macsim::out(QStringLiteral("Started erase on %1\nUnmounting disk\n").arg(bsd));
    // The startup disk is refused only after the first lines are out, so the output shows a
    // started erase followed by the error.
    if (macsim::hasMountedVolume(ref.medium, QStringLiteral("/"))) {
        macsim::err(QStringLiteral("Error: -69888: Couldn't unmount disk\n"));
        return 1;
    }
    // Both values go into a single arg() call, which replaces the markers in one pass: a volume
    // name that itself contains "%1" is printed as it is. With two chained calls the second would
    // fill in that part of the name.
    macsim::out(QStringLiteral("Creating partition map\nWaiting for disks to reappear\n"
                               "Formatting %1s2 as Mac OS Extended with name %2\n"
                               "Mounting disk\nFinished erase on %1\n").arg(bsd, arguments.at(1)));
    return 0;
}

// Writes a changed medium back into the machine description at its registry position.
void saveMedium(int mediumIndex, const QJsonObject &medium)
{
    // The description is loaded again so that only this medium changes in it. The index must come
    // from a findDisk on the same media list, since the medium at that position is replaced
    // without comparing names.
    QJsonObject machine = platform::Machine::load();
    QJsonArray media = machine.value(QLatin1String("media")).toArray();
    media.replace(mediumIndex, medium);
    machine.insert(QLatin1String("media"), media);
    platform::Machine::save(machine);
}

int unmountDisk(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        macsim::err(QStringLiteral("Usage:  diskutil unmountDisk [force] MountPoint|DiskIdentifier|DeviceNode\n"));
        return 1;
    }
    const QString argument = arguments.last();
    const DiskRef ref = macsim::findDisk(argument);
    if (ref.mediumIndex < 0)
        return notFound(argument);
    const QString bsd = ref.medium.value(QLatin1String("bsdName")).toString();
    // Checked before anything changes: when one volume of the disk is mounted at "/", the verb
    // fails and the disk's other volumes stay mounted as well.
    if (macsim::hasMountedVolume(ref.medium, QStringLiteral("/"))) {
        macsim::err(QStringLiteral("Unmount of %1 failed: at least one volume could not be unmounted\n").arg(bsd));
        return 1;
    }
    // With nothing mounted there is nothing to save, and the verb still reports success, so
    // running it twice gives the same output.
    if (macsim::hasMountedVolume(ref.medium)) {
        QJsonObject medium = ref.medium;
        QJsonArray parts = medium.value(QLatin1String("partitions")).toArray();
        for (int i = 0; i < parts.size(); ++i) {
            QJsonObject p = parts.at(i).toObject();
            // An empty mount point means "not mounted" to hasMountedVolume and to the other verbs,
            // so the key is emptied rather than removed.
            p.insert(QLatin1String("mountPoint"), QString());
            parts.replace(i, p);
        }
        medium.insert(QLatin1String("partitions"), parts);
        if (medium.contains(QLatin1String("volume"))) {
            QJsonObject volume = medium.value(QLatin1String("volume")).toObject();
            volume.insert(QLatin1String("mountPoint"), QString());
            medium.insert(QLatin1String("volume"), volume);
        }
        saveMedium(ref.mediumIndex, medium);
    }
    macsim::out(QStringLiteral("Unmount of all volumes on %1 was successful\n").arg(bsd));
    return 0;
}

// Writes a changed volume (partition or whole-disk volume) back into the machine description.
void saveVolume(const DiskRef &ref, const QJsonObject &volume)
{
    QJsonObject medium = ref.medium;
    // The partition index decides where the volume goes back. It is -1 for a volume on the whole
    // disk, which is stored under "volume"; writing to the wrong key would leave the old entry in
    // force.
    if (ref.partitionIndex >= 0) {
        QJsonArray parts = medium.value(QLatin1String("partitions")).toArray();
        parts.replace(ref.partitionIndex, volume);
        medium.insert(QLatin1String("partitions"), parts);
    } else {
        medium.insert(QLatin1String("volume"), volume);
    }
    saveMedium(ref.mediumIndex, medium);
}

// The volume named by a verb's last argument. Prints the usage or "Could not find disk" and
// returns the exit status when there is none; 0 when ref holds the volume.
int findVolume(const QStringList &arguments, const char *usage, DiskRef *ref)
{
    if (arguments.isEmpty()) {
        macsim::err(QStringLiteral("Usage:  %1\n").arg(QLatin1String(usage)));
        return 1;
    }
    *ref = macsim::findDisk(arguments.last());
    // A disk that exists but holds no volume of its own is reported as not found too: a
    // partitioned "disk1" named as a whole fails here, while "disk1s2" passes.
    if (ref->mediumIndex < 0 || ref->volume.isEmpty())
        return notFound(arguments.last());
    return 0;
}

// unmount VOLUME: the startup volume stays; any other mounted volume loses its mount point,
// which is kept so that mount can put it back where it was.
int unmountVolume(const QStringList &arguments)
{
    DiskRef ref;
    // A status other than 0 means that the message is already printed, so it is just passed on.
    // After 0, ref holds a volume that is not empty.
    if (const int status = findVolume(arguments, "diskutil unmount [force] MountPoint|DiskIdentifier|DeviceNode", &ref))
        return status;
    QJsonObject volume = ref.volume;
    const QString bsd = volume.value(QLatin1String("bsdName")).toString();
    const QString name = volume.value(QLatin1String("volumeName")).toString();
    const QString mountPoint = volume.value(QLatin1String("mountPoint")).toString();
    // Unlike unmountDisk, this verb treats a volume that is not mounted as an error.
    if (mountPoint.isEmpty()) {
        macsim::err(QStringLiteral("Volume on %1 is not mounted\n").arg(bsd));
        return 1;
    }
    // The startup volume, and a volume the machine marks as busy, cannot be unmounted.
    if (mountPoint == QLatin1String("/") || volume.value(QLatin1String("busy")).toBool()) {
        macsim::err(QStringLiteral("Volume %1 on %2 failed to unmount\n").arg(name, bsd));
        return 1;
    }
    // Remembered before the mount point is emptied: a volume at "/Volumes/Data" then has
    // "lastMountPoint" set to that path and an empty "mountPoint", which is what mountVolume
    // reads.
    volume.insert(QLatin1String("lastMountPoint"), mountPoint);
    volume.insert(QLatin1String("mountPoint"), QString());
    saveVolume(ref, volume);
    macsim::out(QStringLiteral("Volume %1 on %2 unmounted\n").arg(name, bsd));
    return 0;
}

// mount VOLUME: back at its last mount point, else under /Volumes by its name.
int mountVolume(const QStringList &arguments)
{
    DiskRef ref;
    if (const int status = findVolume(arguments, "diskutil mount [readOnly] [-mountPoint Path] DeviceNode", &ref))
        return status;
    QJsonObject volume = ref.volume;
    const QString bsd = volume.value(QLatin1String("bsdName")).toString();
    const QString name = volume.value(QLatin1String("volumeName")).toString();
    // A volume that is already mounted stays where it is, and the description is not saved; the
    // message and the status are the same as for a new mount.
    if (volume.value(QLatin1String("mountPoint")).toString().isEmpty()) {
        QString mountPoint = volume.value(QLatin1String("lastMountPoint")).toString();
        // Used when no earlier mount point was recorded. A volume without a name takes its device
        // name, such as "/Volumes/disk1s2", so that the path does not end in a bare "/Volumes/".
        if (mountPoint.isEmpty())
            mountPoint = QStringLiteral("/Volumes/") + (name.isEmpty() ? bsd : name);
        volume.insert(QLatin1String("mountPoint"), mountPoint);
        // The remembered path is used up by the mount; the next unmountVolume records the mount
        // point that is valid then.
        volume.remove(QLatin1String("lastMountPoint"));
        saveVolume(ref, volume);
    }
    macsim::out(QStringLiteral("Volume %1 on %2 mounted\n").arg(name, bsd));
    return 0;
}

// Picks the verb from the first argument and hands the rest to its function, whose result becomes
// the applet's exit status. The functions therefore see their own arguments from position 0 on.
int diskutil(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        macsim::err(QStringLiteral("Disk Utility Tool\nUtility to manage local disks and volumes\n"));
        return 1;
    }
    // Lower case makes the verbs match however they are written: "eraseDisk" and "erasedisk" are
    // the same, and the names compared below must be in small letters. The error at the end
    // repeats the verb as it was typed.
    const QString verb = arguments.first().toLower();
    const QStringList rest = arguments.mid(1);
    if (verb == QLatin1String("info") || verb == QLatin1String("information"))
        return info(rest);
    if (verb == QLatin1String("list"))
        return list(rest);
    if (verb == QLatin1String("erasedisk"))
        return eraseDisk(rest);
    if (verb == QLatin1String("unmountdisk"))
        return unmountDisk(rest);
    if (verb == QLatin1String("unmount"))
        return unmountVolume(rest);
    if (verb == QLatin1String("mount"))
        return mountVolume(rest);
    macsim::err(QStringLiteral("diskutil: did not recognize verb \"%1\"; type \"diskutil\" for a list\n").arg(arguments.first()));
    return 1;
}

} // namespace

MACSIM_APPLET("diskutil", diskutil);
