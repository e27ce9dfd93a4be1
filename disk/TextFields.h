#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Filling the fixed text fields of the disk records. Every field keeps a terminating zero: an
// 8-bit field takes at most its width less one byte, a UTF-16 field at most its width less one
// unit, and a cut never splits a surrogate pair.

void SetText8(char *field, std::size_t width, const QByteArray &text);
// Returns the number of units stored.
int SetText16(char16_t *field, int units, const QString &text);
// The units of a UTF-16 field up to its first zero unit.
QString Text16(const char16_t *field, int units);
