/*
 * Registers a compiled-in resource once per process, through a static local's initialiser.
 */
#include "traces/TraceResources.h"

#include <QtGlobal>

void InitTraceResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(traces);
        return true;
    }();
    Q_UNUSED(registered);
}
