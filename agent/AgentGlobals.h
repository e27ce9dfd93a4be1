#pragma once

#include "engine/FreeSpaceDone.h"
#include "engine/WipeFlags.h"

#include <QString>
#include <QStringList>

#include <atomic>

// The agent's process-wide values. They live in the agent process only: the main application
// has values of the same names in its own process, and the two share no memory.
namespace agent {

// The shared Preferences.plist, found from the agent's executable at start-up.
extern QString PreferencesPath;
// No display to show a window on (the agent was started without one): what would only be shown
// in a notice is logged instead, and nothing waits for an answer that cannot come.
extern bool NoDisplay;
// The task name of a scheduled run (the first argument); null without one.
extern QString ScheduledTaskName;
// The WipeAlgorithm code the file-overwrite engine writes with; 0 (Zeroes) at start.
extern std::atomic<int> SelectedAlgorithm;
// Which scheduled task the runner chose.
extern bool FreeSpaceTaskRun;
extern bool TracesTaskRun;
// "/private/var/" for root, else "/Users/"; a user's home is HomeBase + ConsoleUserName.
extern QString HomeBase;
// The login name of the user at the console; empty while nobody is known.
extern QString ConsoleUserName;
// The paths of the latest Finder service request, in the Finder's order.
extern QStringList ServicePaths;

// A stop was asked. In the agent process this is the same flag that the shared volume reader
// and free-space thread poll, so a stop reaches them too.
inline std::atomic<bool> &StopRequested = ::StopRequested;
// The free-space thread wrote its free list to the end.
inline std::atomic<bool> &FreeSpaceDone = ::FreeSpaceDone;

// One line in the agent's log (its standard error, where launchd keeps what an agent says). The
// log gives counts and reasons, never file names; a message is written on one line whatever it holds.
void AgentLog(const QString &message);

} // namespace agent
