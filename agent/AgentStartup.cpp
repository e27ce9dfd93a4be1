#include "agent/AgentStartup.h"

#include <QByteArray>
#include <QDir>

#include <cstring>

namespace agent {

QString ComputePreferencesPath(const QString &applicationDir)
{
    QDir dir(applicationDir);
    for (int i = 0; i < 7; ++i)
        dir.cdUp();
    dir.cd(QStringLiteral("Resources"));
    return dir.absolutePath() + QStringLiteral("/Preferences.plist");
}

void MarkProgramName(int argc, char **argv)
{
    if (argc < 1 || !argv[0])
        return;
    static QByteArray name;
    name = (QString::fromLatin1(argv[0]) + QStringLiteral(" -multiple")).toLatin1();
    argv[0] = name.data();
}

} // namespace agent
