/*
 * Keeps one replaceable callable for the process and runs it on request.
 */
#include "agent/ServicesMode.h"
#include "agent/AgentGlobals.h"

#include <QCoreApplication>

namespace agent {

namespace {

ServicesEntry &entry()
{
    // Built on first call, so a registration from another file's static initialisation never meets
    // an unconstructed object.
    static ServicesEntry registered;
    return registered;
}

} // namespace

void SetServicesEntry(ServicesEntry shell)
{
    entry() = std::move(shell);
}

bool HasServicesEntry()
{
    return bool(entry());
}

int StartServicesMode()
{
    if (!entry()) {
        AgentLog(QCoreApplication::translate("agent::ServicesMode", "No Finder service in this build; nothing to do."));
        return -1;
    }
    return entry()();
}

} // namespace agent
