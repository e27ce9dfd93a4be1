#pragma once

#include <functional>

// The agent's services mode: started without a task name, it hosts the Finder service. The
// service shell registers itself here; the agent's main calls StartServicesMode, which runs the
// shell and returns when the shell's own event loop has ended.
namespace agent {

using ServicesEntry = std::function<int()>;

// Registers the service shell (done once, at static initialisation, by the service module).
void SetServicesEntry(ServicesEntry entry);
bool HasServicesEntry();

// Runs the registered shell and returns its result; without a shell it says so in the agent's
// log and returns -1, after which the agent ends at once instead of waiting for requests that
// cannot come.
int StartServicesMode();

} // namespace agent
