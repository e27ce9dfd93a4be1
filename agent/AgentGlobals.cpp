#include "agent/AgentGlobals.h"

#include <QDateTime>

#include <cstdio>

namespace agent {

QString PreferencesPath;
bool NoDisplay = false;
QString ScheduledTaskName;
std::atomic<int> SelectedAlgorithm{0};
bool FreeSpaceTaskRun = false;
bool TracesTaskRun = false;
QString HomeBase;
QString ConsoleUserName;
QStringList ServicePaths;

void AgentLog(const QString &message)
{
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8()
        + " NorquilWipeAgent: " + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace agent
