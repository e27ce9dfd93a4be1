// sh: runs a script file that the program wrote ("#!/bin/bash", then commands). It understands
// what those scripts hold: simple commands split at blanks, and a command fed by a here-document
// ("osascript << EOT" ... "EOT"). Every command must be one of macsim's own tools and runs as a
// child macsim; nothing reaches a host shell or a host program.

#include "macsim/Applet.h"
#include "platform/SystemRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

int runApplet(const QStringList &command, const QByteArray &input, int line)
{
    const QString name = command.first().section(QLatin1Char('/'), -1);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(), QStringList{name} + command.mid(1));
    if (!process.waitForStarted()) {
        macsim::err(QStringLiteral("sh: line %1: %2: command not found\n").arg(line).arg(command.first()));
        return 127;
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
}

int sh(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        macsim::err(QStringLiteral("sh: a script file is required\n"));
        return 2;
    }
    QFile file(platform::hostPath(arguments.first()));
    if (!file.open(QIODevice::ReadOnly)) {
        macsim::err(QStringLiteral("sh: %1: No such file or directory\n").arg(arguments.first()));
        return 127;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression hereDocument(QStringLiteral("^(.*\\S)\\s*<<\\s*(\\S+)\\s*$"));
    int status = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QByteArray input;
        QString commandText = line;
        const QRegularExpressionMatch match = hereDocument.match(line);
        if (match.hasMatch()) {
            commandText = match.captured(1);
            const QString end = match.captured(2);
            while (++i < lines.size() && lines.at(i) != end)
                input += lines.at(i).toUtf8() + '\n';
        }
        const QStringList command = commandText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        status = runApplet(command, input, i + 1);
    }
    return status;
}

int bash(const QStringList &arguments)
{
    return sh(arguments);
}

} // namespace

MACSIM_APPLET("sh", sh);
MACSIM_APPLET("bash", bash);
