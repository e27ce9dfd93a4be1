/*
 * Turns the text of property-list integers, reals, base64 data and dates into values, and writes
 * reals and dates back as text. The parsers accept the whole text or nothing: on failure they
 * return false or no value, and the caller's output variables stay as they were. Number conversion
 * goes through std::from_chars and std::to_chars, so the locale plays no part there. Dates are
 * whole seconds from 2001-01-01T00:00:00Z, reached through day counts from 1970 that EpochDays
 * shifts. No state is kept between calls.
 */
#include "platform/PlistText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace platform {

namespace {

// Just the four blanks of XML; QChar::isSpace() would also let through characters such as U+00A0.
bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The result is a view into the caller's characters, empty when the text holds nothing but blanks.
QStringView trimmedBlanks(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from].unicode()))
        ++from;
    while (to > from && isBlank(text[to - 1].unicode()))
        --to;
    return text.sliced(from, to - from);
}

// The text in ASCII, or false when it holds any other character: every form read here is ASCII,
// and std::from_chars reads bytes.
bool asciiOf(QStringView text, std::string *out)
{
    out->clear();
    out->reserve(size_t(text.size()));
    for (QChar c : text) {
        // On failure *out keeps the characters before the offending one, so it must not be used
        // then.
        if (c.unicode() >= 0x80)
            return false;
        out->push_back(char(c.unicode()));
    }
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar, astronomical years.
qint64 daysFromCivil(qint64 year, int month, int day)
{
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before. 2001-01-01 becomes year 2000, day 306, and the result is 5 * 146097 + 306 -
    // 719468 = 11323.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and yearOfEra 399, never a negative remainder.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct Civil
{
    qint64 year;
    int month;
    int day;
};

// The inverse of daysFromCivil(), with the same March-based years: 11323 gives era 5, dayOfEra
// 306, mp 10, and so 2001-01-01.
Civil civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    // The corrections take out the leap days before dividing by 365. On the last day of an era,
    // 146096, they give 145999 / 365 = 399; a plain division would give 400, a year outside the
    // era.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return Civil{yearOfEra + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(qint64 year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(qint64 year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so callers must have checked that it is 1 to 12.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to 2001-01-01.
constexpr qint64 EpochDays = 11323;
// Nine digits keep the seconds of the largest year near 3.2e16, well inside a qint64.
constexpr int MaxYearDigits = 9;

} // namespace

// *bits is the 64-bit pattern and *isUnsigned tells how to read it: "-1" and
// "18446744073709551615" give the same bits, but only the second sets the flag. It is set from
// 2^63 up, where a qint64 no longer holds the value.
bool parsePlistInteger(QStringView text, quint64 *bits, bool *isUnsigned)
{
    std::string ascii;
    if (!asciiOf(text, &ascii))
        return false;
    // plistlib takes "0x" at the very start as hexadecimal, with blanks after it only.
    if (ascii.size() >= 2 && ascii[0] == '0' && (ascii[1] == 'x' || ascii[1] == 'X')) {
        size_t end = ascii.size();
        while (end > 2 && isBlank(char16_t(ascii[end - 1])))
            --end;
        quint64 value = 0;
        const char *first = ascii.data() + 2;
        const char *last = ascii.data() + end;
        // "0x" without digits is refused here, as is a sign after the prefix.
        if (first == last || !std::all_of(first, last, [](char c) { return std::isxdigit(uchar(c)) != 0; }))
            return false;
        const auto [at, error] = std::from_chars(first, last, value, 16);
        if (error != std::errc() || at != last)
            return false;
        *bits = value;
        *isUnsigned = (value >> 63) != 0;
        return true;
    }
    // The conversion cannot fail, since the whole text was found to be ASCII above. A hexadecimal
    // number with a blank or a sign before it also ends up here and is refused at its 'x'.
    const std::string trimmed = [&] {
        const QStringView t = trimmedBlanks(text);
        std::string s;
        asciiOf(t, &s);
        return s;
    }();
    const char *first = trimmed.data();
    const char *last = first + trimmed.size();
    bool negative = false;
    if (first < last && (*first == '-' || *first == '+'))
        negative = *first++ == '-';
    // Digits only: from_chars would also stop early at anything else.
    if (first == last || !std::all_of(first, last, isDigit))
        return false;
    quint64 magnitude = 0;
    const auto [at, error] = std::from_chars(first, last, magnitude, 10);
    if (error != std::errc() || at != last)
        return false; // beyond 64 bits
    if (negative) {
        // The negative range reaches one further than the positive: "-9223372036854775808" has
        // magnitude 2^63 and passes, one more does not. The subtraction below wraps modulo 2^64
        // and so gives the two's complement bits.
        if (magnitude > (quint64(1) << 63))
            return false;
        *bits = quint64(0) - magnitude;
        *isUnsigned = false;
        return true;
    }
    *bits = magnitude;
    *isUnsigned = (magnitude >> 63) != 0;
    return true;
}

bool parsePlistReal(QStringView text, double *value)
{
    std::string ascii;
    if (!asciiOf(trimmedBlanks(text), &ascii) || ascii.empty())
        return false;
    const char *first = ascii.data();
    const char *last = first + ascii.size();
    // from_chars takes no '+' and takes "nan(...)", which plistlib does not.
    if (*first == '+')
        ++first;
    // With the '+' skipped, from_chars would accept the rest of "+-1", so a second sign has to be
    // refused here.
    if (first == last || *first == '+' || (*first == '-' && ascii[0] == '+') || ascii.find('(') != std::string::npos)
        return false;
    double parsed = 0;
    const auto [at, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    // Checked before the range error, so that "1e999x" is refused for its tail instead of being
    // taken as a number too large.
    if (at != last)
        return false;
    if (error == std::errc::result_out_of_range) {
        // Beyond a double: infinite for a large number, zero for a small one, with its sign.
        const size_t exponent = ascii.find_first_of("eE");
        const bool small = exponent != std::string::npos && exponent + 1 < ascii.size() && ascii[exponent + 1] == '-';
        const bool negative = *first == '-';
        parsed = small ? 0.0 : std::numeric_limits<double>::infinity();
        *value = negative ? -parsed : parsed;
        return true;
    }
    if (error != std::errc())
        return false;
    *value = parsed;
    return true;
}

// The names for values that are not finite are ones parsePlistReal() reads back, the '+' of
// "+infinity" being skipped there.
QByteArray plistRealText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    // The shortest text that reads back as the same double, '.' whatever the locale.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return QByteArray::number(value, 'g', 17);
    QByteArray text(buffer, end - buffer);
    // Text with an exponent, such as "1e+100", already reads as a real and is left alone, as are
    // texts with a point.
    if (std::all_of(text.cbegin(), text.cend(), [](char c) { return isDigit(c) || c == '-'; }))
        text += ".0"; // a whole number stays a real to every reader: "3.0", "-0.0"
    return text;
}

// Decodes base64 with blanks allowed anywhere, gathering four characters of six bits into 24 bits,
// or three bytes. Padding is required: "QQ==" gives the byte 0x41, "QQ" alone is refused. Empty
// text gives empty data.
bool parsePlistData(QStringView text, QByteArray *bytes)
{
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    quint32 group = 0;
    int inGroup = 0;  // characters of the current group of four
    int padding = 0;  // '=' seen
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (isBlank(c))
            continue;
        if (c == u'=') {
            // Padding completes a group of two or three characters, and nothing but padding and
            // blanks follows it.
            if ((padding == 0 && inGroup < 2) || inGroup + padding >= 4)
                return false;
            ++padding;
            continue;
        }
        int sextet = -1;
        if (c >= u'A' && c <= u'Z')
            sextet = c - u'A';
        else if (c >= u'a' && c <= u'z')
            sextet = c - u'a' + 26;
        else if (c >= u'0' && c <= u'9')
            sextet = c - u'0' + 52;
        else if (c == u'+')
            sextet = 62;
        else if (c == u'/')
            sextet = 63;
        // Refuses characters outside the alphabet, and data after padding, so two padded texts
        // cannot be joined.
        if (sextet < 0 || padding > 0)
            return false;
        group = (group << 6) | quint32(sextet);
        if (++inGroup == 4) {
            out += char(group >> 16);
            out += char(group >> 8);
            out += char(group);
            group = 0;
            inGroup = 0;
        }
    }
    if (inGroup != 0) {
        if (inGroup + padding != 4)
            return false;
        // Two characters give one byte, three give two; the bits left over are dropped.
        group <<= 6 * (4 - inGroup);
        out += char(group >> 16);
        if (inGroup == 3)
            out += char(group >> 8);
    } else if (padding != 0) {
        return false;
    }
    *bytes = out;
    return true;
}

// Trailing blanks are accepted, leading ones are not.
std::optional<qint64> parsePlistDate(QStringView text)
{
    std::string ascii;
    if (!asciiOf(text, &ascii))
        return std::nullopt;
    size_t at = 0;
    // Reads digits from the shared position and fails if another digit follows the longest run
    // allowed, so "001" is no month.
    const auto number = [&](size_t minDigits, size_t maxDigits, qint64 *out) {
        size_t digits = 0;
        qint64 value = 0;
        while (at < ascii.size() && isDigit(ascii[at]) && digits < maxDigits) {
            value = value * 10 + (ascii[at++] - '0');
            ++digits;
        }
        *out = value;
        return digits >= minDigits && (at >= ascii.size() || !isDigit(ascii[at]));
    };
    const auto literal = [&](char c) { return at < ascii.size() && ascii[at++] == c; };

    const bool negative = at < ascii.size() && ascii[at] == '-';
    if (negative)
        ++at;
    qint64 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order of the operands is the grammar: each call moves the position on, and the first
    // failure stops the rest.
    if (!number(4, MaxYearDigits, &year) || !literal('-') || !number(2, 2, &month) || !literal('-')
        || !number(2, 2, &day) || !literal('T') || !number(2, 2, &hour) || !literal(':') || !number(2, 2, &minute)
        || !literal(':') || !number(2, 2, &second) || !literal('Z'))
        return std::nullopt;
    while (at < ascii.size() && isBlank(char16_t(ascii[at])))
        ++at;
    if (at != ascii.size())
        return std::nullopt;
    if (negative)
        year = -year;
    // The month must be tested before daysInMonth() uses it as an index. 2024-02-29 passes,
    // 2023-02-29 does not, nor does a leap second written as 60.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, int(month)) || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;
    const qint64 days = daysFromCivil(year, int(month), int(day)) - EpochDays;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Gives an empty text outside the range, which callers must check for.
QByteArray plistDateText(qint64 seconds)
{
    if (seconds > MaxPlistDateSeconds || seconds < -MaxPlistDateSeconds)
        return QByteArray();
    qint64 days = seconds / 86400;
    qint64 rest = seconds % 86400;
    // Brings the time of day into 0 to 86399 for moments before 2001: -1 becomes day -1 and 86399
    // seconds, or 2000-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const Civil date = civilFromDays(days + EpochDays);
    char buffer[64];
    // The sign is printed apart because a field width counts it: year -5 must read "-0005", while
    // "%04lld" would give "-005", too few digits for parsePlistDate().
    std::snprintf(buffer, sizeof buffer, "%s%04lld-%02d-%02dT%02d:%02d:%02dZ", date.year < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(date.year)), date.month, date.day, int(rest / 3600),
                  int(rest / 60 % 60), int(rest % 60));
    return buffer;
}

} // namespace platform
