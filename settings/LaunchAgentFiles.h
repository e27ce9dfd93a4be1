#pragma once

#include <QString>
#include <QVariantMap>

// The launch-agent files from which launchd starts the agent for a scheduled task:
// "/Library/LaunchAgents/com.norquil.<task name>.plist", an XML property list with the keys
// Label, OnDemand, ProgramArguments [AgentProgramPath, task name] and either a
// StartCalendarInterval of integers or RunAtLoad. A cancelled task keeps a stub with an empty
// program and the empty key set to true.
//
// launchd starts a job when any one of Day and Weekday matches, so a once schedule names the day
// of the month and the month only: with the weekday as well it would also run on every such
// weekday of the month. Its calendar has no year; the agent runs a once task only on the date
// that the task's store holds.

// Which task the Set Scheduler tab works on; exactly one is set.
extern bool FreeSpaceTaskSelected;
extern bool TracesTaskSelected;

// The agent program that launchd starts, by its Mac path. Empty until first used: then the Mac
// path of the main program's folder + "/NorquilWipeAgent.app/Contents/MacOS/NorquilWipeAgent".
extern QString AgentProgramPath;
QString agentProgramPath();

// The task named by the selection flags, and the task of a kind number (1 free space, 2 traces).
QString SelectedTaskName();
QString TaskNameOfKind(int kind);
QString LaunchAgentLabel(const QString &taskName);
// Mac path of a task's launch-agent file.
QString LaunchAgentFile(const QString &taskName);

// The dictionaries of the variants, for the selected task (the stub for the task of its kind).
QVariantMap BuildOnceAgentPlist(int day, int month, int hour, int minute);
QVariantMap BuildDailyAgentPlist(int hour, int minute);
QVariantMap BuildWeeklyAgentPlist(int hour, int minute, int weekday);
QVariantMap BuildRebootAgentPlist();
QVariantMap BuildCancelAgentPlist(int kind);

// Writes a dictionary as the XML property list at a Mac path: into a fresh file beside it that
// is renamed over the old one, so launchd never reads half a file and a link standing at the
// path is replaced, never followed. Mode 0644. False when it could not be written (the old
// file is then left as it was).
bool WritePropertyListFile(const QVariantMap &dictionary, const QString &macPath);

bool WriteOnceAgentPlist(int day, int month, int hour, int minute);
bool WriteDailyAgentPlist(int hour, int minute);
bool WriteWeeklyAgentPlist(int hour, int minute, int weekday);
bool WriteRebootAgentPlist();
bool WriteCancelAgentPlist(int kind);

// `launchctl unload FILE`, then `launchctl load FILE`, for a task's file; the selected task's.
void ReloadLaunchAgentOf(const QString &taskName);
void ReloadLaunchAgent();
