#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The store of the installed version: the preferences domain "com.apple.NorquilWipe.db" in root's
// preferences, a plist at one fixed place under the system root (never found through HOME):
// "/private/var/root/Library/Preferences/com.apple.NorquilWipe.db.plist". Keys: VInfoType
// ("Major" or "Minor"), VNo ("2.5.0.0") and VUpdate ("Major Update" or "Minor Update").

// Host path of the store's file.
QString VersionStorePath();

// True when something stands at the store's path (a link counts, even a dangling one).
bool VersionStoreExists();

// The store, or null when its folders or its file are not root's alone: each folder from
// /private/var/root down must be a real folder owned by root and writable by nobody else, and an
// existing file a regular file owned by root and writable by nobody else.
std::unique_ptr<QSettings> OpenVersionStore();

// Writes the store's changes to its file and leaves the file writable by its owner only, so that
// the next OpenVersionStore accepts it whatever the process's umask. False when it failed.
bool SaveVersionStore(QSettings &store);
