#pragma once

// The texts of a property list's scalar values in XML, read and written by one grammar each,
// without the locale: integers, reals, base64 data and dates. Internal to the property-list code.

#include <QByteArray>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace platform {

// A decimal integer from -2^63 to 2^64 - 1 with blanks around it and an optional sign, or a
// hexadecimal one "0x..." (blanks after it only), as plistlib reads them; *isUnsigned for 2^63 and
// more. False for anything else, and for an integer 64 bits do not hold.
bool parsePlistInteger(QStringView text, quint64 *bits, bool *isUnsigned);

// A real with blanks around it: decimal digits with an optional sign, point and exponent, or
// "nan", "inf", "infinity" in any letter case. A number beyond a double is infinite or zero, as
// plistlib reads it; -0.0 keeps its sign.
bool parsePlistReal(QStringView text, double *value);
// A real's text that reads back as the same double ("-0.0", "nan", "+infinity" among them).
QByteArray plistRealText(double value);

// Base64 as plistlib reads it: blanks anywhere, the last group padded with '=' to four
// characters; anything else is false.
bool parsePlistData(QStringView text, QByteArray *bytes);

// A date "YYYY-MM-DDTHH:MM:SSZ" in UTC, the year astronomical (0 is 1 BC, negative years have a
// '-', more than four digits where needed), blanks after it allowed; the seconds since
// 2001-01-01T00:00:00Z, or nothing for any other text ("2019-04-19", an offset, a 30 February).
std::optional<qint64> parsePlistDate(QStringView text);
// The date's text in the same form: a year of four digits at least.
QByteArray plistDateText(qint64 seconds);
// The seconds a date is written for: 900 million years either way, years of nine digits at most.
constexpr qint64 MaxPlistDateSeconds = Q_INT64_C(31556952) * 900000000;

} // namespace platform
