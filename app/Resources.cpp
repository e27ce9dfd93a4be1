#include "app/Resources.h"

#include <QtGlobal>

// Outside any namespace: Q_INIT_RESOURCE declares the registration function it calls.
static bool registerAllResources()
{
    Q_INIT_RESOURCE(shell);
    Q_INIT_RESOURCE(agent);
    Q_INIT_RESOURCE(bootable);
    Q_INIT_RESOURCE(drivewipe);
    Q_INIT_RESOURCE(traces);
    Q_INIT_RESOURCE(update);
    return true;
}

void InitResources()
{
    static const bool registered = registerAllResources();
    Q_UNUSED(registered);
}
