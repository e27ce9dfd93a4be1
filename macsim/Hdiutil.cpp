// hdiutil: create, attach and detach disk images. An image is a real file, created as the ISO 9660
// image of an empty volume; while it is attached its volume is a real folder under the machine's
// /Volumes; detaching packs that folder back into the image file as ISO 9660 with Rock Ridge, so
// that any standard tool lists it with its modes, owners and links. The images and their
// attachments are kept in machine.json (DiskImages.h).

#include "macsim/Applet.h"
#include "macsim/DiskImages.h"
#include "platform/Machine.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Options of `create` that take a value.
const QSet<QString> &valueOptions()
{
    // An option missing here would leave its value among the operands: without "-megabytes",
    // "create -megabytes 10 /a.dmg" would count two operands and be refused. Apart from -volname
    // the values are taken and then ignored, so the list only has to name the options that carry
    // one.
    static const QSet<QString> options = {
        QStringLiteral("-uid"), QStringLiteral("-gid"), QStringLiteral("-type"),
        QStringLiteral("-megabytes"), QStringLiteral("-size"), QStringLiteral("-fs"),
        QStringLiteral("-layout"), QStringLiteral("-volname"), QStringLiteral("-owners"),
        QStringLiteral("-mountpoint"), QStringLiteral("-srcfolder"),
    };
    return options;
}

// A verb's command line, sorted without judging it: unknown options are kept as flags, and each
// verb looks up only those it knows.
struct Parsed
{
    // Keyed by the option with its dash; a repeated option keeps its last value.
    QMap<QString, QString> options;
    QSet<QString> flags;
    QStringList operands;
};

// Splits arguments in one pass. "-volname Backup -ov /a.dmg" gives options {-volname: Backup},
// flags {-ov} and operands {/a.dmg}. A value is taken even when it starts with a dash, and a value
// option that stands last, with nothing after it, ends up as a flag.
Parsed parse(const QStringList &arguments)
{
    Parsed parsed;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (valueOptions().contains(a) && i + 1 < arguments.size())
            parsed.options.insert(a, arguments.at(++i));
        else if (a.startsWith(QLatin1Char('-')))
            parsed.flags.insert(a);
        else
            parsed.operands << a;
    }
    return parsed;
}

int fail(const QString &verb, const QString &why)
{
    // Both texts go into one arg() call, so a "%1" inside the reason is printed as it stands and
    // not replaced.
    macsim::err(QStringLiteral("hdiutil: %1 failed - %2\n").arg(verb, why));
    return 1;
}

// Makes the image file and its record, but attaches nothing. An existing file is refused unless
// -ov is given.
int create(const QStringList &arguments)
{
    const Parsed p = parse(arguments);
    if (p.operands.size() != 1)
        return fail(QStringLiteral("create"), QStringLiteral("one image path is required"));
    const QString image = platform::hostPath(p.operands.first());
    const QString volumeName = p.options.value(QStringLiteral("-volname"), QStringLiteral("untitled"));
    const QFileInfo info(image);
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to see that
    // the name is taken.
    if (info.exists() || info.isSymLink()) {
        if (!p.flags.contains(QStringLiteral("-ov")))
            return fail(QStringLiteral("create"), QStringLiteral("File exists"));
        // -ov replaces a file or a link, never a real folder. For a link to a folder, the link
        // itself is removed and its target stays.
        if (info.isDir() && !info.isSymLink())
            return fail(QStringLiteral("create"), QStringLiteral("Is a directory"));
        ::unlink(QFile::encodeName(image).constData());
    }
    // Claim the name first: an unwritable folder fails here with the system's own reason.
    const int fd = ::open(QFile::encodeName(image).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail(QStringLiteral("create"), QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    QString failure;
    // The name was claimed with an empty file, which has to go again when writing fails, or the
    // next create would stop at "File exists".
    if (!macsim::writeEmptyImage(image, volumeName, &failure)) {
        ::unlink(QFile::encodeName(image).constData());
        return fail(QStringLiteral("create"), failure.isEmpty() ? QStringLiteral("Permission denied") : failure);
    }
    // The record has no "mountPoint" key, which is how attach tells an image that is not attached.
    QJsonObject entry{{QStringLiteral("image"), image}, {QStringLiteral("volumeName"), volumeName}};
    macsim::storeDiskImage(entry);
    return 0;
}

// Returns the lowest free name from disk1 up, looking at both the machine's media and the recorded
// images. With disk0, disk1 and disk3 in use it gives disk2. The search ends because the set of
// used names is finite.
QString freeDevice()
{
    QSet<QString> used;
    for (const QJsonValue &medium : platform::Machine::media())
        used.insert(medium.toObject().value(QLatin1String("bsdName")).toString());
    for (const QJsonValue &image : platform::Machine::load().value(QLatin1String("diskImages")).toArray())
        used.insert(image.toObject().value(QLatin1String("device")).toString());
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("disk%1").arg(n);
        if (!used.contains(name))
            return name;
    }
}

void printAttached(const QJsonObject &entry)
{
    const QString device = QStringLiteral("/dev/") + entry.value(QLatin1String("device")).toString();
    // A negative width pads on the right: "/dev/disk1" has 10 characters and gets 10 spaces, so
    // the columns line up before each tab.
    macsim::out(QStringLiteral("%1\t%2\t\n").arg(device, -20).arg(QStringLiteral("Apple_partition_scheme"), -31));
    macsim::out(QStringLiteral("%1\t%2\t\n").arg(device + QStringLiteral("s1"), -20).arg(QStringLiteral("Apple_partition_map"), -31));
    // Only the s2 line carries the mount point; it stays empty for an image attached without a
    // mount.
    macsim::out(QStringLiteral("%1\t%2\t%3\n").arg(device + QStringLiteral("s2"), -20).arg(QStringLiteral("Apple_HFS"), -31)
                    .arg(entry.value(QLatin1String("mountPoint")).toString()));
}

int attach(const QStringList &arguments)
{
    const Parsed p = parse(arguments);
    if (p.operands.size() != 1)
        return fail(QStringLiteral("attach"), QStringLiteral("one image path is required"));
    const QString image = platform::hostPath(p.operands.first());
    const QFileInfo info(image);
    if (!info.isFile())
        return fail(QStringLiteral("attach"), QStringLiteral("No such file or directory"));
    QJsonObject entry = macsim::diskImage(image);
    // Tests for the key, not its value: an image attached without a mount has an empty mount point
    // and still counts as attached. Attaching again prints the same lines and changes nothing.
    if (entry.contains(QLatin1String("mountPoint"))) {
        printAttached(entry);
        return 0;
    }
    QString name = entry.value(QLatin1String("volumeName")).toString();
    if (name.isEmpty())
        name = info.completeBaseName();
    // An image whose volume the system does not mount ("hdiutil": {"attachWithoutMount": true}):
    // the disk is attached, no line names a mount point.
    if (platform::Machine::load().value(QLatin1String("hdiutil")).toObject().value(QLatin1String("attachWithoutMount")).toBool()) {
        entry.insert(QStringLiteral("image"), image);
        entry.insert(QStringLiteral("volumeName"), name);
        entry.insert(QStringLiteral("device"), freeDevice());
        entry.insert(QStringLiteral("mountPoint"), QString());
        macsim::storeDiskImage(entry);
        printAttached(entry);
        return 0;
    }
    // A name already in use gets " 1", " 2", ... as the Mac's mount points do.
    QString mountPoint = QStringLiteral("/Volumes/") + name;
    // The link test catches a dangling link, which exists() misses. With "Backup" and "Backup 1"
    // taken, the volume goes to "/Volumes/Backup 2".
    for (int n = 1; QFileInfo::exists(platform::hostPath(mountPoint)) || QFileInfo(platform::hostPath(mountPoint)).isSymLink(); ++n)
        mountPoint = QStringLiteral("/Volumes/%1 %2").arg(name).arg(n);
    const QString folder = platform::hostPath(mountPoint);
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("attach"), QStringLiteral("cannot create the mount point"));
    QString failure;
    // A zero-length image or one with an empty volume needs no unpacking; the new folder already
    // is its volume. When unpacking fails, the half-filled folder is removed and no record is
    // stored, so the image stays unattached.
    if (info.size() > 0 && !macsim::imageHoldsNothing(image) && !macsim::unpackImage(image, folder, &failure)) {
        QDir(folder).removeRecursively();
        return fail(QStringLiteral("attach"), failure);
    }
    entry.insert(QStringLiteral("image"), image);
    entry.insert(QStringLiteral("volumeName"), name);
    entry.insert(QStringLiteral("device"), freeDevice());
    entry.insert(QStringLiteral("mountPoint"), mountPoint);
    macsim::storeDiskImage(entry);
    printAttached(entry);
    return 0;
}

// Packs the folder into the image, then deletes the folder, then drops the attachment. The order
// matters: until packing succeeds, the folder holds the only copy of what was changed on the
// volume.
int detach(const QStringList &arguments)
{
    const Parsed p = parse(arguments);
    if (p.operands.size() != 1)
        return fail(QStringLiteral("detach"), QStringLiteral("one device or mount point is required"));
    const QJsonObject entry = macsim::attachedImage(p.operands.first());
    if (entry.isEmpty())
        return fail(QStringLiteral("detach"), QStringLiteral("No such file or directory"));
    const QString image = entry.value(QLatin1String("image")).toString();
    if (entry.value(QLatin1String("mountPoint")).toString().isEmpty()) {
        macsim::forgetAttachment(image); // nothing was mounted, nothing to write back
        return 0;
    }
    const QString folder = platform::hostPath(entry.value(QLatin1String("mountPoint")).toString());
    QString failure;
    const bool packed = macsim::packFolder(folder, entry.value(QLatin1String("volumeName")).toString(), image, &failure);
    // Without -force a volume whose contents cannot be written back stays attached.
    if (!packed && !p.flags.contains(QStringLiteral("-force")))
        return fail(QStringLiteral("detach"), failure);
    // Reached after a good pack, or after a failed one with -force, in which case the folder's
    // changes are given up.
    QDir(folder).removeRecursively();
    macsim::forgetAttachment(image);
    // A forced detach has gone through by now, but the lost contents are still reported and the
    // status is 1.
    if (!packed)
        return fail(QStringLiteral("detach"), failure);
    // -quiet silences only this message, not the errors. The entry is a copy read before the
    // attachment was forgotten, so its device name is still there.
    if (!p.flags.contains(QStringLiteral("-quiet")))
        macsim::out(QStringLiteral("\"%1\" unmounted.\n\"%1\" ejected.\n").arg(QStringLiteral("/dev/") + entry.value(QLatin1String("device")).toString()));
    return 0;
}

// Picks the verb from the first argument and hands on the rest. "eject" is the same as "detach",
// so its errors also read "detach failed".
int hdiutil(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        macsim::err(QStringLiteral("Usage: hdiutil <verb> <options>\n"));
        return 1;
    }
    const QString verb = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (verb == QLatin1String("create"))
        return create(rest);
    if (verb == QLatin1String("attach"))
        return attach(rest);
    if (verb == QLatin1String("detach") || verb == QLatin1String("eject"))
        return detach(rest);
    macsim::err(QStringLiteral("hdiutil: %1: unknown verb\n").arg(verb));
    return 1;
}

} // namespace

MACSIM_APPLET("hdiutil", hdiutil);
