#pragma once

#include <QString>

namespace agent {

// The shared Preferences.plist of the bundle the agent is installed in (seven folders above its
// executable's folder, in "Resources"); empty when the agent does not run from its bundle.
QString ComputePreferencesPath(const QString &applicationDir);

// Appends " -multiple" to the program name, in a copy that outlives main's use of it.
void MarkProgramName(int argc, char **argv);

} // namespace agent
