#pragma once

#include <QList>
#include <QString>

#include <atomic>

// Process-wide values of the bootable-disc page, the image builder and the burn.

// The image file of the page's last start; read by the burn.
extern QString BootImagePath;
// The image's volume name: "NorquilBootWipe", then the name it was mounted under.
extern QString BootVolumeName;
// The process ids that the page's stop ends.
extern QList<quint32> BootProcessIds;
// Set while the bootable-disc page has work under way (just opened, building or burning).
extern std::atomic<bool> BootPageBusy;
