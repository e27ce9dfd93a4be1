// ps: the machine's process table with whole command lines, as the Mac's ps prints them (Linux's
// own ps shortens the name). Real processes (started by `open`, or by a test) are listed only while they run.

#include "macsim/Applet.h"
#include "platform/Machine.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <csignal>

namespace {

bool running(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

int ps(const QStringList &arguments)
{
    Q_UNUSED(arguments);
    QString text = QStringLiteral("  PID TTY           TIME CMD\n");
    const QJsonArray processes = platform::Machine::load().value(QLatin1String("processes")).toArray();
    for (const QJsonValue &value : processes) {
        const QJsonObject process = value.toObject();
        const qint64 pid = process.value(QLatin1String("pid")).toInteger();
        const bool real = process.value(QLatin1String("startedByOpen")).toBool()
                          || process.value(QLatin1String("hostProcess")).toBool();
        if (real && !running(pid))
            continue;
        text += QStringLiteral("%1 %2 %3 %4\n")
                    .arg(pid, 5)
                    .arg(process.value(QLatin1String("tty")).toString(QStringLiteral("??")), -9)
                    .arg(process.value(QLatin1String("time")).toString(QStringLiteral("0:00.00")), 8)
                    .arg(process.value(QLatin1String("command")).toString());
    }
    macsim::out(text);
    return 0;
}

} // namespace

MACSIM_APPLET("ps", ps);
