#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The host's own browser. On the simulated Mac a help page or the agreement document that the
// program opens is only recorded (LaunchServices, `open`); where the host has a desktop, the same
// page is also shown there through xdg-open, so that a reader on Linux can read it. Web and mail
// addresses are never handed to the host.
namespace platform {

// Where xdg-open is looked for; nothing is looked up through PATH.
const QStringList &hostOpenerCandidates();

// The opener to start, by absolute path; empty when the host has no desktop to show a page on:
// NORQUIL_HOST_BROWSER set to "0", a windowless Qt platform (offscreen, minimal: every test), no
// DISPLAY nor WAYLAND_DISPLAY, or no executable opener among the candidates.
QString hostBrowserOpener(const QProcessEnvironment &environment, const QString &qtPlatform,
                          const QStringList &candidates = hostOpenerCandidates());

// The host file of a "file://" address (a Mac path) that names a help page (.htm, .html) or a PDF
// document that is a regular file; empty for every other address.
QString hostBrowserFile(const QString &url);

// Shows the page of a "file://" address in the host's browser when the decision above allows it,
// the process runs on a simulated root and the address names such a page. The opener is started
// detached, by absolute path, with the file as its one argument; no shell. True when started.
bool showOnHostDesktop(const QString &url);

} // namespace platform
