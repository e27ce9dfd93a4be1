#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// Property-list files behind QSettings, readable by a Mac and by Qt on a Mac: "Group/Key" is the
// top-level key "Group.Key" ('.' in a name is stored as U+00B7, U+00B7 as '/'); strings,
// booleans and integers are plist types, a string that starts with '@' is stored as "@@". Files
// are written as XML with Apple's header; XML and binary files are read. A file that cannot be
// parsed is never written over (the settings object reports QSettings::FormatError).
namespace platform {

// The format, registered with QSettings once.
QSettings::Format plistFormat();

// Settings on an explicit plist file path (host path), never on QSettings' own search path.
std::unique_ptr<QSettings> openPlistSettings(const QString &hostFilePath);

// The file of a preferences domain ("com.norquil.ScheduledFreeSpaceWiping") in a preferences
// folder given as a Mac path ("/Library/Preferences"): <root><folder>/<domain>.plist.
QString preferencesFile(const QString &macFolder, const QString &domain);

} // namespace platform
