// lsregister: "-dump" lists the application bundles that Launch Services knows, from the machine
// description's "launchServices" bundles.

#include "macsim/Applet.h"
#include "platform/Machine.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

const QString Rule = QString(80, QLatin1Char('-')) + QLatin1Char('\n');

// Builds the whole dump in one string and prints it at the end. Without -dump, which may stand
// anywhere among the arguments, it prints the usage and returns 1.
int lsregister(const QStringList &arguments)
{
    if (!arguments.contains(QLatin1String("-dump"))) {
        macsim::err(QStringLiteral("lsregister: [OPTIONS] [-domain { system | local | user | network }]... [path]...\n"));
        return 1;
    }
    // A missing key yields an empty object or array, so a machine without bundles prints just the
    // two header lines.
    const QJsonArray bundles = platform::Machine::load()
                                   .value(QLatin1String("launchServices")).toObject()
                                   .value(QLatin1String("bundles")).toArray();
    QString text = QStringLiteral("Checking data integrity......done.\nStatus: Database is seeded.\n");
    // Ids follow the order of the array: the first bundle gets 100, the second 101.
    int id = 100;
    for (const QJsonValue &value : bundles) {
        const QJsonObject bundle = value.toObject();
        const QString path = bundle.value(QLatin1String("path")).toString();
        QString name = bundle.value(QLatin1String("name")).toString();
        // A bundle without a name takes the last part of its path up to the first dot:
        // "/Applications/Foo.app" gives "Foo", and "My.Tool.app" gives "My".
        if (name.isEmpty())
            name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
        text += Rule;
        text += QStringLiteral("bundle\tid:            %1\n").arg(id++);
        text += QStringLiteral("\tpath:          %1\n").arg(path);
        text += QStringLiteral("\tname:          %1\n").arg(name);
        text += QStringLiteral("\tidentifier:    %1\n").arg(bundle.value(QLatin1String("identifier")).toString());
        // The same for each bundle; nothing in the description changes it.
        text += QStringLiteral("\tflags:         apple-internal  relative-icon  quarantined\n");
    }
    macsim::out(text);
    return 0;
}

} // namespace

MACSIM_APPLET("lsregister", lsregister);
