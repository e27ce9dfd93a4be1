#pragma once

#include <QString>

#include <atomic>

// Puts a new outer bundle in place of the installed one. The new bundle (host path, as unpacked)
// must carry a manifest signed with the key that the installed bundle carries in its shared
// Resources folder ("UpdateKey.pem"), name the offered version and be newer than the installed
// version. It is copied, checked file by file, into a private folder beside the installed bundle
// (".NorquilWipe-update-XXXXXX") and exchanged with the installed "NorquilWipe.app" in one atomic
// step, so that whenever the process stops the installed bundle is the old one or the new one,
// whole; the old bundle is then removed with the private folder. Until the exchange, `cancel`
// (set from another thread) ends the installation with nothing changed.
bool InstallUpdateBundle(const QString &newBundle, const QString &installedOuterBundle,
                         const QString &installedVersion, const QString &offeredVersion, QString *error,
                         const std::atomic<bool> *cancel = nullptr);

// The installed outer bundle (host path) that holds ResourcesDir as its Contents/Resources; empty
// when the program does not run from its application bundle (nothing to replace then).
QString InstalledOuterBundle();

// Removes the private folders that an update stopped before its end left beside the installed
// outer bundle (a staged copy not yet swapped in, or the old bundle swapped out). Run at start-up.
void FinishInterruptedUpdate(const QString &installedOuterBundle);

// Tests stop an update between the swap and the removal of the old bundle, as a killed process
// would: when set and returning true, the install returns there.
extern bool (*UpdateInterruptedAfterSwap)();
