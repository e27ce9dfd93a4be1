#pragma once

#include <QSettings>
#include <QString>

#include <functional>

// Writing the shared preference file Preferences.plist. Only a regular file of the running user
// (or none yet) is written: a link, a folder or another user's file is left alone, and a file
// that cannot be parsed (binary garbage, cut short) is never written over. Returns false with a
// reason that can be shown to the user when the values were not saved.
bool WritePreferences(const QString &path, const std::function<void(QSettings &)> &write,
                      QString *reason = nullptr);
