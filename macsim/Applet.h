#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// An applet of the macsim tool stand-in: it gets its arguments (without the tool's name), prints
// to standard output and standard error as the Mac tool would, and returns the exit status.
namespace macsim {

using AppletMain = std::function<int(const QStringList &arguments)>;

// Registers an applet under the tool's bare name; used through MACSIM_APPLET below.
bool registerApplet(const char *name, AppletMain main);

// Standard output and error, written through unbuffered stdio so that the order is kept.
void out(const QString &text);
void err(const QString &text);

// Appends one line to the call log (.macsim/calls.log), for applets that record more than their
// command line.
void logLine(const QString &line);

} // namespace macsim

#define MACSIM_APPLET(name, function) \
    static const bool macsimRegistered_##function = macsim::registerApplet(name, function)
