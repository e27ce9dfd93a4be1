#pragma once

#include <QString>
#include <QStringList>

// The lookups that some trace items need before they name their paths: the profile folder of
// Firefox, Flock and Navigator, the iCab version, and the walks that collect history, Yahoo,
// Skype and aMSN files by name; the probe that tells whether AIM keeps a default screen name.
//
// Paths in and out are Mac paths of the simulated machine ("/Users/alice/..."); home is the
// console user's HomePrefix (empty: nothing is found). Walks list folders unsorted, hidden
// entries included, and never descend into a symbolic link nor count one as a folder; only real
// folders and regular files are collected, and a walk whose start folder leads out of home (a
// link on the way) collects nothing. Every call starts with an empty collection.
//
// API (namespace traces):
//   QString FindProfileFolder(folder, profileFolder&)   first sub-folder's name into profileFolder
//   QString FindICabVersion(home)                        sets and returns ::ICabVersion
//   QStringList FindHistoryFiles(selector, home, profileFolder)   "Flock" / "Chrome"
//   QStringList FindYahooProfiles(selector, home)        "YahooUserProfile"
//   QStringList FindSkypeChatFiles(selector, home)       "Skype"
//   QStringList FindAmsnFolders(selector, home)          "Chat" / "Cache" / "WebCam" / "Wink"
//   QStringList RunWalk(selector, home, profileFolder)   whichever of the four the selector names
//   bool IsAimScreennameStored()                         `defaults find default_screenname` printed something
//   bool StaysInside(macPath, macFolder)                 the path's existing part lies inside the folder

// The iCab version text ("0" to "10"), one for the whole process; empty until a lookup has
// examined a file.
extern QString ICabVersion;

namespace traces {

QString FindProfileFolder(const QString &folder, QString &profileFolder);
QString FindICabVersion(const QString &home);
QStringList FindHistoryFiles(const QString &selector, const QString &home, const QString &profileFolder);
QStringList FindYahooProfiles(const QString &selector, const QString &home);
QStringList FindSkypeChatFiles(const QString &selector, const QString &home);
QStringList FindAmsnFolders(const QString &selector, const QString &home);
QStringList RunWalk(const QString &selector, const QString &home, const QString &profileFolder);
bool IsAimScreennameStored();

// True when the deepest existing folder on the way to the path, links resolved, is the folder
// itself or lies inside it; the last component of the path may itself be a link (it is removed
// as a link, never followed).
bool StaysInside(const QString &macPath, const QString &macFolder);

} // namespace traces
