#include "agent/AgentGlobals.h"
#include "agent/AgentStartup.h"
#include "agent/GetInfo.h"
#include "agent/ServicesMode.h"
#include "agent/StopSignals.h"
#include "app/SystemFont.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    agent::MarkProgramName(argc, argv);
    // Started by launchd there may be no display to connect to: the agent then runs without one
    // rather than failing, since a scheduled wipe needs no screen to finish.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Its windows are drawn as the main program draws its own: the forms' resolution and font.
    UseFormResolution();
    QApplication app(argc, argv);
    UseSystemFont();
    // The agent ends when its run says so, not when its last window closes.
    app.setQuitOnLastWindowClosed(false);

    if (argc > 1)
        agent::ScheduledTaskName = QString::fromLatin1(argv[1]);
    const QString platform = QGuiApplication::platformName();
    agent::NoDisplay = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    agent::PreferencesPath = agent::ComputePreferencesPath(QCoreApplication::applicationDirPath());

    std::unique_ptr<agent::GetInfo> info;
    std::unique_ptr<agent::StopSignals> stops;
    if (!agent::ScheduledTaskName.isEmpty()) {
        info = std::make_unique<agent::GetInfo>();
        stops = std::make_unique<agent::StopSignals>();
        QObject::connect(stops.get(), &agent::StopSignals::stopSignalled, info.get(), &agent::GetInfo::OnStopSignal);
        info->RunScheduledTask(agent::ScheduledTaskName);
    } else if (agent::PreferencesPath.isEmpty()) {
        // Its settings (whether to confirm, which method) are the bundle's: never read elsewhere.
        agent::AgentLog(QStringLiteral("Finder service not offered: the agent does not run from its application bundle (%1)")
                            .arg(QCoreApplication::applicationDirPath()));
        return 0;
    } else if (agent::StartServicesMode() < 0) {
        return 0;
    }
    const int code = app.exec();
    info.reset();
    stops.reset();
    return code;
}
