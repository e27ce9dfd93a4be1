#pragma once

#include <QByteArray>

namespace platform {

// Writes every byte to the descriptor, going on after a short write or an interrupted call.
// False at the first error, or when the descriptor takes no more bytes.
bool writeAll(int fd, const char *data, qsizetype size);
inline bool writeAll(int fd, const QByteArray &data)
{
    return writeAll(fd, data.constData(), data.size());
}

} // namespace platform
