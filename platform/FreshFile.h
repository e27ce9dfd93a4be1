#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

// Writes a temporary file of the simulated Mac (Mac path) afresh: whatever stands at the path, a
// stale file or a planted link, is removed, never followed; the file is created exclusively with
// exactly the given mode. False when it cannot be created or written (nothing is left then).
bool writeFreshFile(const QString &macPath, const QByteArray &data, mode_t mode = 0600);

} // namespace platform
