// vsdbutil: turns the use of owners on a volume on (-a) or off (-d), or tells it (-c). The state
// is kept in machine.json under "ownersEnabled", a list of mount points.

#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/SystemRoot.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

int vsdbutil(const QStringList &arguments)
{
    if (arguments.size() != 2 || !QStringList{QStringLiteral("-a"), QStringLiteral("-d"), QStringLiteral("-c")}.contains(arguments.first())) {
        macsim::err(QStringLiteral("usage: vsdbutil {-a path | -c path | -d path | -i}\n"));
        return 1;
    }
    const QString volume = arguments.at(1);
    if (!QFileInfo(platform::hostPath(volume)).isDir()) {
        macsim::err(QStringLiteral("vsdbutil: %1: No such file or directory\n").arg(volume));
        return 1;
    }
    QJsonObject machine = platform::Machine::load();
    QJsonArray enabled = machine.value(QLatin1String("ownersEnabled")).toArray();
    const bool on = enabled.contains(volume);
    if (arguments.first() == QLatin1String("-c")) {
        macsim::out(QStringLiteral("No entry found for '%1'.\n").arg(volume));
        if (on)
            macsim::out(QStringLiteral("Permissions on '%1' are enabled.\n").arg(volume));
        return 0;
    }
    if (arguments.first() == QLatin1String("-a") && !on)
        enabled.append(volume);
    if (arguments.first() == QLatin1String("-d") && on)
        enabled.removeAt(enabled.toVariantList().indexOf(volume));
    machine.insert(QStringLiteral("ownersEnabled"), enabled);
    platform::Machine::save(machine);
    return 0;
}

} // namespace

MACSIM_APPLET("vsdbutil", vsdbutil);
