/*
 * Registers the compiled-in images once, through a static local's initializer.
 */
#include "DriveWipeResources.h"

#include <QtGlobal>

void InitDriveWipeResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(drivewipe);
        return true;
    }();
    Q_UNUSED(registered);
}
