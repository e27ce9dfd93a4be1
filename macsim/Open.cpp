// open: "-a APPLICATION URL..." opens addresses in an application, "URL..." in the default one;
// on the simulated Mac an address is only recorded (.macsim/opened-urls.log). "-a PROGRAM" alone
// starts a program, which must be an executable file inside the machine's root; it runs without
// arguments and without a shell, and joins the machine's process table so that `ps` lists it.

#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

namespace {

void recordUrl(const QString &url)
{
    QDir().mkpath(platform::hostPath(QStringLiteral("/.macsim")));
    QFile log(platform::hostPath(QStringLiteral("/.macsim/opened-urls.log")));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(url.toUtf8() + '\n');
}

bool insideRoot(const QString &canonical)
{
    const QString root = platform::systemRoot();
    if (root.isEmpty())
        return true;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    return !canonicalRoot.isEmpty() && canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

// The executable that an application path stands for: the file itself, or the bundle's
// Contents/MacOS/<name>.
QString executableOf(const QString &application)
{
    if (!application.startsWith(QLatin1Char('/')))
        return QString();
    QString host = platform::hostPath(application);
    QFileInfo info(host);
    if (info.isDir() && host.endsWith(QLatin1String(".app")))
        info = QFileInfo(host + QStringLiteral("/Contents/MacOS/") + info.completeBaseName());
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !insideRoot(canonical))
        return QString();
    const QFileInfo target(canonical);
    if (!target.isFile() || !target.isExecutable())
        return QString();
    return canonical;
}

int launch(const QString &application)
{
    const QString program = executableOf(application);
    if (program.isEmpty()) {
        macsim::err(QStringLiteral("Unable to find application named '%1'\n").arg(application));
        return 1;
    }
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        macsim::err(QStringLiteral("LSOpenURLsWithRole() failed for the application %1 with error -10810.\n").arg(application));
        return 1;
    }
    QJsonObject machine = platform::Machine::load();
    QJsonArray processes = machine.value(QLatin1String("processes")).toArray();
    processes.append(QJsonObject{{QStringLiteral("pid"), pid},
                                 {QStringLiteral("command"), platform::macPath(program)},
                                 {QStringLiteral("startedByOpen"), true}});
    machine.insert(QStringLiteral("processes"), processes);
    platform::Machine::save(machine);
    return 0;
}

int open(const QStringList &arguments)
{
    QString application;
    QStringList urls;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-a") && i + 1 < arguments.size())
            application = arguments.at(++i);
        else
            urls << arguments.at(i);
    }
    if (urls.isEmpty()) {
        if (application.isEmpty()) {
            macsim::err(QStringLiteral("Usage: open [-a application] [filenames]\n"));
            return 1;
        }
        return launch(application);
    }
    for (const QString &url : urls)
        recordUrl(url);
    return 0;
}

} // namespace

MACSIM_APPLET("open", open);
