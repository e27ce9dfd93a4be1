// osascript: records the script it is given in the call log, one indented line per statement,
// and does nothing else: it never puts the machine to sleep or shuts it down.

#include "macsim/Applet.h"

#include <QFile>

namespace {

int osascript(const QStringList &arguments)
{
    QStringList statements;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-e") && i + 1 < arguments.size())
            statements << arguments.at(++i);
    }
    if (statements.isEmpty()) {
        // The script comes on standard input (a here-document) when no statement is given.
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly))
            statements = QString::fromUtf8(input.readAll()).split(QLatin1Char('\n'));
        if (!statements.isEmpty() && statements.last().isEmpty())
            statements.removeLast();
    }
    for (const QString &statement : statements)
        macsim::logLine(QLatin1Char('\t') + statement);
    return 0;
}

} // namespace

MACSIM_APPLET("osascript", osascript);
