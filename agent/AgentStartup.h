#pragma once

#include <QString>

namespace agent {

// The shared Preferences.plist seen from the agent's executable folder: seven folders up, into
// "Resources". A step that cannot be taken leaves the path where it was.
QString ComputePreferencesPath(const QString &applicationDir);

// Appends " -multiple" to the program name, in a copy that outlives main's use of it.
void MarkProgramName(int argc, char **argv);

} // namespace agent
