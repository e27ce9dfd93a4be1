/*
 * Registers the Qt resource collection `update` on the first call only.
 */
#include "update/UpdateResources.h"

#include <QtGlobal>

void InitUpdateResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(update);
        return true;
    }();
    Q_UNUSED(registered);
}
