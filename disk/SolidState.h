#pragma once

#include <QString>

// Whether a whole disk (its BSD name, e.g. disk1) is a solid-state drive, from the "Device
// Characteristics" of its ancestors in the registry: from 10.6 on the medium type says so, on
// 10.5 only the product name can; on other versions no drive counts as one.
bool IsSolidStateDisk(const QString &bsdName, const QString &systemVersion);
