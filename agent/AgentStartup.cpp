/*
 * Finds the shared preferences file from the agent's install location and marks the program name
 * in argv.
 */
#include "agent/AgentStartup.h"

#include "app/StartupPaths.h"

#include <QByteArray>
#include <QDir>

#include <cstring>

namespace agent {

QString ComputePreferencesPath(const QString &applicationDir)
{
    const QString resources = BundleResourcesDir(applicationDir, 7);
    return resources.isEmpty() ? QString() : resources + QStringLiteral("/Preferences.plist");
}

void MarkProgramName(int argc, char **argv)
{
    if (argc < 1 || !argv[0])
        return;
    // Static, because argv[0] keeps pointing into this buffer after the function returns.
    static QByteArray name;
    name = (QString::fromLatin1(argv[0]) + QStringLiteral(" -multiple")).toLatin1();
    argv[0] = name.data();
}

} // namespace agent
