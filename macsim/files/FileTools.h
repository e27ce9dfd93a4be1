#pragma once

#include <string>
#include <vector>

// The Mac's tools that a bootable-image build runs by the hundred (ditto, chown, chgrp) or that only
// touch files (kextcache), written without the toolkit so that they also build into macsim-files, a small static stand-in
// that starts in a fraction of macsim's time. macsim runs the same functions as its own applets,
// so both stand-ins copy, log and complain alike. Paths are Mac paths under $NORQUIL_ROOT.
namespace macsim::files {

int ditto(const std::vector<std::string> &arguments);
int chown(const std::vector<std::string> &arguments);
int chgrp(const std::vector<std::string> &arguments);
int kextcache(const std::vector<std::string> &arguments);

// The host path of a Mac path and back: platform/SystemRootRule.h, as platform::hostPath and
// platform::macPath give them.
std::string hostPath(const std::string &macPath);
std::string macPath(const std::string &hostPath);

// Appends one line to the call log ($NORQUIL_ROOT/.macsim/calls.log).
void logLine(const std::string &line);

} // namespace macsim::files

#ifdef QT_CORE_LIB
#include <QFile>
#include <QStringList>

namespace macsim::files {
// macsim's applets get their arguments as strings; the tools work on the bytes of the file names.
inline std::vector<std::string> bytesOf(const QStringList &arguments)
{
    std::vector<std::string> out;
    out.reserve(size_t(arguments.size()));
    for (const QString &a : arguments)
        out.push_back(QFile::encodeName(a).toStdString());
    return out;
}
} // namespace macsim::files
#endif
