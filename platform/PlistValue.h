#pragma once

// The value tree of a property list as its file holds it, shared by the XML and binary readers
// and the writers of platform/PlistSettings. Internal to the property-list code.

#include "platform/PlistSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace platform {

// Bounds on what a property list may hold; a file beyond any of them is unreadable.
namespace plistbounds {
constexpr int MaxDepth = 512;
constexpr qint64 MaxNodes = 250000;
constexpr qint64 MaxFileBytes = qint64(32) << 20;
// The bytes of strings and data that a list may hold, a shared object of a binary list counted at
// every reference: sixteen times the file's size and 1 MiB more, at most 64 MiB. A file cannot
// ask for much more memory than it takes, while a large data object of a list near the file
// limit still reads.
constexpr qint64 MaxValueBytes = qint64(64) << 20;
constexpr qint64 MinValueBytes = qint64(1) << 20;
constexpr qint64 ValueBytesPerFileByte = 16;

inline qint64 valueBytesBound(qint64 fileBytes)
{
    return std::min(MaxValueBytes, MinValueBytes + ValueBytesPerFileByte * fileBytes);
}
} // namespace plistbounds

// A value as the file holds it. An integer keeps its 64 bits and whether they are unsigned (the
// formats hold integers up to 2^64 - 1, and -2^63 up); a date keeps its seconds since 2001 as the
// binary format does and, read from XML, its text, which is written back as it was; a dictionary
// keeps its keys in the file's order (a key the file holds twice stays twice; the later value is
// the one read, as plistlib reads it).
struct PlistDocument::Value
{
    enum Kind : uchar { Null, String, Bool, Integer, Real, Date, Data, Uid, Array, Dict };
    Kind kind = Dict;
    bool flag = false;        // Bool: its value; Integer: the 64 bits are unsigned
    quint64 number = 0;       // Integer (two's complement when signed), Uid
    double real = 0;          // Real; Date: seconds since 2001-01-01 00:00:00 UTC
    QString text;             // String; Date: its XML text (empty when read from a binary list)
    QByteArray bytes;         // Data
    std::vector<Value> items; // Array: its items; Dict: the values of its keys
    QStringList keys;         // Dict

    Value() = default;
    Value(const Value &) = default;
    Value(Value &&) noexcept = default;
    Value &operator=(const Value &) = default;
    Value &operator=(Value &&) noexcept = default;
    // Takes a tree apart level by level, never by recursion on the call stack.
    ~Value();

    bool isUnsignedLarge() const { return kind == Integer && flag && (number >> 63) != 0; }
};

// The top-level dictionary of an XML list within the bounds, or false (platform/PlistXmlReader).
bool readXmlPlist(const QByteArray &data, PlistDocument::Value *root);

} // namespace platform
