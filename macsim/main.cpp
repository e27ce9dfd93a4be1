// macsim: the stand-in for the Mac command-line tools that the program runs. It acts as the tool
// named by its first argument (`macsim diskutil info disk0`) or by the name it was called under,
// reads the simulated Mac described in $NORQUIL_ROOT/.macsim/machine.json, and appends each of
// its command lines to $NORQUIL_ROOT/.macsim/calls.log, which tests read.

#include "macsim/Applet.h"
#include "platform/SystemRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>

#include <cstdio>

namespace macsim {

namespace {
QMap<QString, AppletMain> &applets()
{
    static QMap<QString, AppletMain> table;
    return table;
}

void logCall(const QString &name, const QStringList &arguments)
{
    QStringList line{name};
    line += arguments;
    logLine(line.join(QLatin1Char(' ')));
}
} // namespace

void logLine(const QString &line)
{
    const QString dir = platform::hostPath(QStringLiteral("/.macsim"));
    QDir().mkpath(dir);
    QFile log(dir + QStringLiteral("/calls.log"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    log.write(line.toUtf8() + '\n');
}

bool registerApplet(const char *name, AppletMain main)
{
    applets().insert(QString::fromLatin1(name), std::move(main));
    return true;
}

void out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void err(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace macsim

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    QString name = arguments.takeFirst().section(QLatin1Char('/'), -1);
    if (name == QLatin1String("macsim")) {
        if (arguments.isEmpty()) {
            macsim::err(QStringLiteral("usage: macsim TOOL [ARGUMENT...]\n"));
            return 64;
        }
        name = arguments.takeFirst();
    }
    // Every call is logged, answered or not, so that tests see what the program asked for.
    macsim::logCall(name, arguments);
    const auto applet = macsim::applets().constFind(name);
    if (applet == macsim::applets().constEnd()) {
        macsim::err(QStringLiteral("macsim: %1: no such tool\n").arg(name));
        return 127;
    }
    return (*applet)(arguments);
}
