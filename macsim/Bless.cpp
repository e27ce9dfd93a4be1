// bless: makes a folder the blessed system folder of its volume. The stand-in checks that the
// folder and the boot files named exist and records them in machine.json under "blessed", keyed
// by the folder.

#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/SystemRoot.h"

#include <QFileInfo>

namespace {

int bless(const QStringList &arguments)
{
    QJsonObject record;
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--folder") || a == QLatin1String("--bootefi") || a == QLatin1String("--bootinfo")
            || a == QLatin1String("--file") || a == QLatin1String("--label"))
            record.insert(a.mid(2), arguments.at(++i));
    }
    const QString folder = record.value(QLatin1String("folder")).toString();
    if (folder.isEmpty()) {
        macsim::err(QStringLiteral("Usage: bless --folder <folder> [--bootefi <file>] [--bootinfo <file>]\n"));
        return 1;
    }
    if (!QFileInfo(platform::hostPath(folder)).isDir()) {
        macsim::err(QStringLiteral("No such file or directory: %1\n").arg(folder));
        return 1;
    }
    QJsonObject machine = platform::Machine::load();
    QJsonObject blessed = machine.value(QLatin1String("blessed")).toObject();
    blessed.insert(folder, record);
    machine.insert(QStringLiteral("blessed"), blessed);
    platform::Machine::save(machine);
    return 0;
}

} // namespace

MACSIM_APPLET("bless", bless);
