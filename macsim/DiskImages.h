#pragma once

#include <QJsonObject>
#include <QString>

// The disk images of the simulated Mac, kept in machine.json under "diskImages": one entry per
// image that hdiutil created or attached, keyed by the image's host path:
//   { "image": "/tmp/x/NorquilBootWipe.dmg", "volumeName": "NorquilBootWipe",
//     "device": "disk4", "mountPoint": "/Volumes/NorquilBootWipe" }   // the last two while attached
namespace macsim {

QJsonObject diskImage(const QString &hostImage);
void storeDiskImage(const QJsonObject &entry);
void forgetAttachment(const QString &hostImage);
// The attached image whose mount point or device is given ("/Volumes/X", "/dev/disk4", "disk4").
QJsonObject attachedImage(const QString &target);

// Packs a folder into an ISO 9660 image with Rock Ridge (modes, owners, links and times kept),
// written beside the image and renamed over it. False, with the tool's complaint, on failure.
bool packFolder(const QString &hostFolder, const QString &volumeName, const QString &hostImage,
                QString *failure);
// Writes the ISO 9660 image of an empty volume (the root folder alone) into an existing file, as
// an image that is created first and filled while attached needs no packing before its detach.
bool writeEmptyImage(const QString &hostImage, const QString &volumeName, QString *failure);
// True for an ISO 9660 image whose root folder holds nothing: attaching it unpacks nothing.
bool imageHoldsNothing(const QString &hostImage);
// Unpacks the tree of such an image into a folder.
bool unpackImage(const QString &hostImage, const QString &hostFolder, QString *failure);

} // namespace macsim
