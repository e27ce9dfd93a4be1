#pragma once

#include <QString>

// Where the program finds its shared files, and whether it runs from the bootable wipe disc.
// main sets them once at start-up; everything else only reads them.
extern QString ResourcesDir;          // the outer bundle's Contents/Resources, no trailing '/'
extern QString LinkPlistPath;         // ResourcesDir + "/NorquilWipeLink.plist"
extern QString PreferencesPlistPath;  // ResourcesDir + "/Preferences.plist"
extern bool BootDiscMode;             // "/etc/rc.launchapp" or "/etc/rc.install" is there

// The "file://" address of a shared file (relative: "/help/Welcome.htm"), by its Mac path, as
// the Mac's browser is handed it.
QString ResourcesUrl(const QString &relative);

// The shared Resources folder of the installed outer bundle, for an executable in executableDir
// that lies `levels` folders below the outer bundle's Contents folder (4 for the main program,
// 7 for the agent, as `cmake --install` lays them out). Empty when the executable does not lie
// so in a bundle, or the folder is not there.
QString BundleResourcesDir(const QString &executableDir, int levels);

// Sets ResourcesDir, LinkPlistPath and PreferencesPlistPath for a main executable in
// executableDir. In an installed bundle the shared folder is four levels up, then "Resources"
// (kept four levels up when there is no such folder). An executable that does not lie in a
// bundle (the build tree) uses the source tree's bundle folder instead.
void ComputeResourcePaths(const QString &executableDir);

// Whether one of the boot-disc markers opens for reading.
bool BootDiscMarked();
// Sets BootDiscMode when one of the boot-disc markers opens for reading.
void DetectBootDiscMode();
