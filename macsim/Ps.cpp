// ps: the machine's process table with whole command lines, as the Mac's ps prints them (Linux's
// own ps shortens the name). Real processes (started by `open`, or by a test) are listed only while
// they run; one entered without a command shows its real command line, argv[0] as the process
// set it (a browser started with `exec -a` under its bundle path reads as that browser).

#include "macsim/Applet.h"
#include "platform/Machine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <csignal>

namespace {

bool running(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// The command line of a running host process, its arguments joined by blanks.
QString hostCommandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray line = file.readAll();
    while (line.endsWith('\0'))
        line.chop(1);
    line.replace('\0', ' ');
    return QString::fromLocal8Bit(line);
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
        QString command = process.value(QLatin1String("command")).toString();
        if (command.isEmpty() && real)
            command = hostCommandLine(pid);
        text += QStringLiteral("%1 %2 %3 %4\n")
                    .arg(pid, 5)
                    .arg(process.value(QLatin1String("tty")).toString(QStringLiteral("??")), -9)
                    .arg(process.value(QLatin1String("time")).toString(QStringLiteral("0:00.00")), 8)
                    .arg(command);
    }
    macsim::out(text);
    return 0;
}

} // namespace

MACSIM_APPLET("ps", ps);
