#pragma once

#include <QString>

struct DriveItem;

// Whether `diskutil info` calls the disk or volume of a scan record ejectable ("Ejectable: Yes").
// The answer is taken from the given capture file only when this call made it; no answer, a
// stale or planted file included, counts as not ejectable.
bool IsEjectableItem(const DriveItem &item, const QString &captureFile);
