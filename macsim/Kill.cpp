// kill: ends processes of the simulated machine. The process table lives in machine.json; only a
// real host process that belongs to this machine (one `open` started, "startedByOpen", or one a
// test started and listed, "hostProcess") is sent the signal, every other entry is just taken out
// of the table. A process id the table does not
// list is refused as the Mac's kill refuses an unknown one, so no host process is ever touched.

#include "macsim/Applet.h"
#include "platform/Machine.h"

#include <QJsonArray>
#include <QJsonObject>

#include <csignal>

namespace {

int signalNumber(const QString &option)
{
    const QString name = option.mid(1);
    bool numeric = false;
    const int number = name.toInt(&numeric);
    if (numeric)
        return number;
    static const QList<std::pair<QString, int>> names = {
        {QStringLiteral("TERM"), SIGTERM}, {QStringLiteral("KILL"), SIGKILL},
        {QStringLiteral("HUP"), SIGHUP},   {QStringLiteral("INT"), SIGINT},
    };
    for (const auto &entry : names) {
        if (name == entry.first || name == QStringLiteral("SIG") + entry.first)
            return entry.second;
    }
    return -1;
}

int killApplet(const QStringList &arguments)
{
    int signal = SIGTERM;
    QStringList pids = arguments;
    if (!pids.isEmpty() && pids.first().startsWith(QLatin1Char('-'))) {
        signal = signalNumber(pids.takeFirst());
        if (signal < 0) {
            macsim::err(QStringLiteral("kill: unknown signal\n"));
            return 2;
        }
    }
    if (pids.isEmpty()) {
        macsim::err(QStringLiteral("usage: kill [-s signal_name] pid ...\n"));
        return 2;
    }

    QJsonObject machine = platform::Machine::load();
    QJsonArray processes = machine.value(QLatin1String("processes")).toArray();
    int status = 0;
    for (const QString &text : pids) {
        bool ok = false;
        const qint64 pid = text.toLongLong(&ok);
        int found = -1;
        for (int i = 0; ok && pid > 1 && i < processes.size(); ++i) {
            if (processes.at(i).toObject().value(QLatin1String("pid")).toInteger() == pid)
                found = i;
        }
        if (found < 0) {
            macsim::err(QStringLiteral("kill: %1: No such process\n").arg(text));
            status = 1;
            continue;
        }
        const QJsonObject process = processes.at(found).toObject();
        if (process.value(QLatin1String("startedByOpen")).toBool()
            || process.value(QLatin1String("hostProcess")).toBool())
            ::kill(pid_t(pid), signal);
        if (signal != 0)
            processes.removeAt(found);
    }
    machine.insert(QStringLiteral("processes"), processes);
    platform::Machine::save(machine);
    return status;
}

} // namespace

MACSIM_APPLET("kill", killApplet);
