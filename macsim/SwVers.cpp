// sw_vers: the system's name, version and build, from the machine description.

#include "macsim/Applet.h"
#include "platform/Machine.h"

namespace {

// Loads the machine description once and takes three strings from its "system" object, then prints
// all three with labels when there are no arguments, or the bare value that the first argument
// names; further arguments are ignored.
int swVers(const QStringList &arguments)
{
    const QJsonObject system = platform::Machine::load().value(QLatin1String("system")).toObject();
    const QString name = system.value(QLatin1String("productName")).toString(QStringLiteral("Mac OS X"));
    // Unlike the name, version and build have no fallback: a missing or non-string value becomes
    // an empty string, and its line is still printed.
    const QString version = system.value(QLatin1String("productVersion")).toString();
    const QString build = system.value(QLatin1String("buildVersion")).toString();
    if (arguments.isEmpty()) {
        // The three-argument arg() fills all places in one pass, so a "%2" inside a value would
        // stay as it is.
        macsim::out(QStringLiteral("ProductName:\t%1\nProductVersion:\t%2\nBuildVersion:\t%3\n")
                        .arg(name, version, build));
        return 0;
    }
    const QString option = arguments.first();
    if (option == QLatin1String("-productName"))
        macsim::out(name + QLatin1Char('\n'));
    else if (option == QLatin1String("-productVersion"))
        macsim::out(version + QLatin1Char('\n'));
    else if (option == QLatin1String("-buildVersion"))
        macsim::out(build + QLatin1Char('\n'));
    else {
        macsim::err(QStringLiteral("usage: sw_vers [-productName|-productVersion|-buildVersion]\n"));
        return 1;
    }
    return 0;
}

} // namespace

MACSIM_APPLET("sw_vers", swVers);
