#pragma once

#include <QByteArray>
#include <QString>

// Every fixed path of the simulated Mac ("/var/tmp/Info", "/Library/LaunchAgents", ...) is
// resolved here. NORQUIL_ROOT names the folder that stands for "/" (unset or empty: "/"), so a
// test, the demo and the benchmarks each run on a small Mac of their own.
namespace platform {

// The host folder that stands for the Mac's "/", without a trailing slash ("" for the real root).
QString systemRoot();

// The host path of an absolute Mac path. A relative path is returned unchanged. Given Mac paths
// only: a host path inside the root is placed under the root again, and stops a checked build
// (see SystemRootRule.h). The rule itself lives in SystemRootRule.h.
QString hostPath(const QString &macPath);
QByteArray hostPathBytes(const QByteArray &macPath);

// The path made canonical as text: "//" and "/./" collapsed, ".." resolved by name ("/.." is
// "/"), no trailing "/"; raw bytes kept as they are. A relative path is read from "/".
QByteArray canonicalPathBytes(const QByteArray &path);

// The Mac path with every symbolic link on it followed inside the machine: an absolute target is
// read from the Mac's "/", ".." stops at "/". Its host path reaches nothing outside the root.
// Empty when the links go round or one cannot be read.
QString resolvedMacPath(const QString &macPath);

// The Mac path of a host path below the root; a path outside the root is returned unchanged.
QString macPath(const QString &hostPath);
QByteArray macPathBytes(const QByteArray &hostPath);

} // namespace platform
