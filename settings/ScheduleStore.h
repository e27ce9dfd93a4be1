#pragma once

#include "settings/ScheduledVolume.h"

#include <QDate>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

// The schedule store of a scheduled task: what the task wipes and when it was scheduled. Both
// programs open it at one fixed place in root's preferences under the system root, never through
// HOME: "/private/var/root/Library/Preferences/com.norquil.<task name>.plist", a property list
// that a Mac reads too. Keys are "Group/Key" in QSettings ("DriveInfo/Id", "BrowserInfo/12",
// "ScheduleInfo/Date", "ScheduleInfo/Time", "Status", "WipeAlgo").

// The two task names: the agent's argument, the store's name and the last part of the label.
inline constexpr char FreeSpaceTaskName[] = "ScheduledFreeSpaceWiping";
inline constexpr char TracesTaskName[] = "ScheduledWebBrowserAndSystemLogsWiping";

// Host path of a task's store.
QString scheduleStoreFile(const QString &taskName);

// The task's store, or null with the reason in *reason when it may not be trusted: each folder
// from /private/var/root down must be a real folder (not a link) owned by root or by the running
// user and writable by nobody else; an existing store a regular file (not a link) owned by root or
// by the running user and writable by nobody else. A task name other than the two is refused too.
// A store whose file cannot be parsed opens, but reports QSettings::FormatError on its first
// write and is never overwritten.
std::unique_ptr<QSettings> openScheduleStore(const QString &taskName, QString *reason = nullptr);

// Writes the store's changes and leaves the file writable by its owner only, whatever the
// process's umask, so that the next openScheduleStore accepts it. False when it failed.
bool saveScheduleStore(QSettings &store);

// What a schedule wipes: a free-space task the volume of its item number (DriveInfo/Id) with
// what tells that volume apart, a traces task the trace items of its codes (BrowserInfo: each
// checked row's code and its parent row's).
struct ScheduleChoice
{
    QString volumeId;
    ScheduledVolume volume;
    QStringList traceCodes;
};

// Why the task may not be scheduled with this choice, or empty when it may: a free-space
// schedule names one volume by a positive item number, a traces schedule at least one trace
// item. A schedule that names nothing would wipe nothing at every run.
QString scheduleChoiceRefusal(const QString &taskName, const ScheduleChoice &choice);

// Writes a schedule of the task into its store, the one way a schedule is written: the date and
// time texts and the choice replace the task's earlier schedule (a free-space store's DriveInfo,
// a traces store's BrowserInfo and ScheduleInfo); its other keys stay. A choice that
// scheduleChoiceRefusal refuses, or a store that may not be trusted, leaves the store as it was;
// false, with the reason, when nothing or not all was written.
bool writeSchedule(const QString &taskName, const QString &dateText, const QString &timeText,
                   const ScheduleChoice &choice, QString *reason);

// The ScheduleInfo/Date text of a once schedule ("Thursday, December 24, 2026"), and the date
// that a stored text names in exactly that form (the weekday that date falls on, nothing before or
// after): invalid for any other text.
QString onceDateText(const QDate &date);
QDate onceDateOf(const QString &text);

// The weekday of a weekly frequency ("Monday" 1 to "Sunday" 7, as launchd numbers them), 0 for
// any other frequency.
int scheduleWeekday(const QString &frequency);

// The ScheduleInfo/Date text of a schedule that repeats, from the frequency the scheduling tab
// offers: "Everyday" for "Everyday", "Every Monday" to "Every Sunday" for the weekdays, "Every
// Reboot" for "Reboot"; empty for any other frequency.
QString repeatingDateText(const QString &frequency);

// The ScheduleInfo/Date text that a cancel leaves.
inline constexpr char CancelledDateText[] = "No schedule for wiping.";

// True when a stored ScheduleInfo/Date text is that of a once schedule: any text other than a
// repeating schedule's, a cancel's, or none. Such a text names its one date, or, when it does not
// parse (onceDateOf is invalid), no date at all.
bool isOnceDateText(const QString &text);
