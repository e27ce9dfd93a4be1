#include "agent/AgentGlobals.h"
#include "app/ShownName.h"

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
    // One message, one line: whatever a message quotes (a domain, a reason from a tool) cannot
    // start a line of its own.
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8()
        + " NorquilWipeAgent: " + ShownName(message).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace agent
