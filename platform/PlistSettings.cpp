#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"

#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QStringConverter>
#include <QStringList>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace platform {

namespace {

// Seconds from the Unix epoch to the property-list epoch, 2001-01-01 00:00:00 UTC.
constexpr qint64 PlistEpoch = 978307200;

// Bounds on what a property list may hold; a file beyond any of them is unreadable. The parser
// and the conversion both recurse, so nesting is bounded before either runs; shared references
// of a binary list are counted as the parser expands them, in nodes and in bytes, so that a
// small file cannot become millions of nodes or gigabytes of copied strings.
constexpr int MaxDepth = 512;
constexpr qint64 MaxNodes = 250000;
constexpr qint64 MaxFileBytes = qint64(32) << 20;
// The bytes of strings and data that a binary list may expand to, a shared object counted at
// every reference as the parser copies it: sixteen times the file's size and 1 MiB more, at most
// 64 MiB. A file cannot ask for much more memory than it takes, while a large data object of a
// list near the file limit still reads.
constexpr qint64 MaxValueBytes = qint64(64) << 20;
constexpr qint64 MinValueBytes = qint64(1) << 20;
constexpr qint64 ValueBytesPerFileByte = 16;

qint64 valueBytesBound(qint64 fileBytes)
{
    return std::min(MaxValueBytes, MinValueBytes + ValueBytesPerFileByte * fileBytes);
}

// Owns a libplist node tree.
struct PlistNode
{
    explicit PlistNode(plist_t node = nullptr) : node(node) { }
    ~PlistNode() { if (node) plist_free(node); }
    PlistNode(const PlistNode &) = delete;
    PlistNode &operator=(const PlistNode &) = delete;
    plist_t node;
};

} // namespace

// A value as the file holds it. An integer keeps its 64 bits and whether they are unsigned (the
// formats hold integers up to 2^64 - 1, and -2^63 up); a date keeps its seconds since 2001 as the
// binary format does; a dictionary keeps its keys in the file's order.
struct PlistDocument::Value
{
    enum Kind : uchar { Null, String, Bool, Integer, Real, Date, Data, Uid, Array, Dict };
    Kind kind = Dict;
    bool flag = false;        // Bool: its value; Integer: the 64 bits are unsigned
    quint64 number = 0;       // Integer (two's complement when signed), Uid
    double real = 0;          // Real; Date: seconds since 2001-01-01 00:00:00 UTC
    QString text;             // String
    QByteArray bytes;         // Data
    std::vector<Value> items; // Array: its items; Dict: the values of its keys
    QStringList keys;         // Dict

    bool isUnsignedLarge() const { return kind == Integer && flag && (number >> 63) != 0; }
};

namespace {

using Value = PlistDocument::Value;

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The UTF-8 of a string without the characters XML 1.0 forbids (control characters, lone
// surrogates, U+FFFE and U+FFFF): a Mac refuses a file that holds them.
QByteArray xmlSafeUtf8(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            safe.append(c);
            safe.append(text.at(++i));
        } else if (!c.isSurrogate() && isXmlChar(c.unicode())) {
            safe.append(c);
        }
    }
    return safe.toUtf8();
}

// Qt escapes strings that start with '@', because '@' marks its own encodings of other types.
QString escapedString(const QString &text)
{
    return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
}

QVariant unescapedString(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return text.mid(11, text.size() - 12).toLatin1();
    }
    return text;
}

// The dictionary that stands for a UID in XML, as a Mac writes it and plistlib reads it.
const QString UidKey = QStringLiteral("CF$UID");

// ---------------------------------------------------------------------------------------------
// Values from Qt's types, for writing.

Value stringValue(const QString &text, bool escape)
{
    Value v;
    v.kind = Value::String;
    v.text = escape ? escapedString(text) : text;
    return v;
}

Value integerValue(quint64 bits, bool isUnsigned)
{
    Value v;
    v.kind = Value::Integer;
    v.number = bits;
    v.flag = isUnsigned;
    return v;
}

bool toValue(const QVariant &value, bool escape, Value *out);

Value dictionaryOf(const QVariantMap &map, bool escape)
{
    Value dict;
    dict.kind = Value::Dict;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A whole document may use the empty key (launchd's stub jobs do); a settings key may
        // not, nor may a key that is left empty once the characters XML forbids are dropped.
        if (xmlSafeUtf8(it.key()).isEmpty() && (escape || !it.key().isEmpty()))
            continue;
        Value item;
        if (!toValue(it.value(), escape, &item))
            continue;
        dict.keys << it.key();
        dict.items.push_back(std::move(item));
    }
    return dict;
}

// The value of a Qt value, or false for a value that has no form in a property list.
bool toValue(const QVariant &value, bool escape, Value *out)
{
    if (!value.isValid()) {
        if (!escape)
            return false;
        *out = stringValue(QStringLiteral("@Invalid()"), false);
        return true;
    }

    switch (value.typeId()) {
    case QMetaType::QString:
        *out = stringValue(value.toString(), escape);
        return true;
    case QMetaType::Bool:
        out->kind = Value::Bool;
        out->flag = value.toBool();
        return true;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        *out = integerValue(static_cast<quint64>(value.toLongLong()), false);
        return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        *out = integerValue(value.toULongLong(), true);
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        out->kind = Value::Real;
        out->real = value.toDouble();
        return true;
    case QMetaType::QByteArray:
        out->kind = Value::Data;
        out->bytes = value.toByteArray();
        return true;
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        if (!when.isValid())
            return false;
        out->kind = Value::Date;
        out->real = double(when.toMSecsSinceEpoch() - PlistEpoch * 1000) / 1000.0;
        return true;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        out->kind = Value::Array;
        const QVariantList list = value.toList();
        for (const QVariant &item : list) {
            Value v;
            if (toValue(item, escape, &v))
                out->items.push_back(std::move(v));
        }
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        *out = dictionaryOf(value.toMap(), escape);
        return true;
    default:
        if (value.canConvert<QString>()) {
            *out = stringValue(value.toString(), escape);
            return true;
        }
        qWarning("Property list: a value of type %s cannot be stored", value.typeName());
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Qt's types from values, for reading.

QVariant toVariant(const Value &v, bool escape);

QVariantMap dictionaryVariant(const Value &dict, bool escape)
{
    QVariantMap map;
    for (size_t i = 0; i < dict.items.size(); ++i) {
        const QVariant value = toVariant(dict.items[i], escape);
        if (value.isValid() || escape)
            map.insert(dict.keys.at(qsizetype(i)), value);
    }
    return map;
}

// A date's seconds since 2001 as a date and time, or an invalid one beyond what Qt holds.
QDateTime dateTimeOf(double seconds)
{
    // About 300,000 years either way: far beyond any real date, well inside Qt's range.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
        return QDateTime();
    const qint64 msecs = qint64(std::floor(seconds * 1000.0)) + PlistEpoch * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

QVariant toVariant(const Value &v, bool escape)
{
    switch (v.kind) {
    case Value::String:
        return escape ? unescapedString(v.text) : QVariant(v.text);
    case Value::Bool:
        return v.flag;
    case Value::Integer: {
        if (v.isUnsignedLarge())
            return qulonglong(v.number);
        const qint64 n = static_cast<qint64>(v.number);
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
        return qlonglong(n);
    }
    case Value::Real:
        return v.real;
    case Value::Date: {
        const QDateTime when = dateTimeOf(v.real);
        return when.isValid() ? QVariant(when.toLocalTime()) : QVariant();
    }
    case Value::Data:
        return v.bytes;
    case Value::Uid: {
        const qint64 n = static_cast<qint64>(v.number);
        return QVariantMap{{UidKey, n >= 0 && n <= std::numeric_limits<int>::max() ? QVariant(int(n)) : QVariant(qulonglong(v.number))}};
    }
    case Value::Array: {
        QVariantList list;
        list.reserve(qsizetype(v.items.size()));
        bool allStrings = true;
        for (const Value &item : v.items) {
            list.append(toVariant(item, escape));
            if (list.last().typeId() != QMetaType::QString)
                allStrings = false;
        }
        if (allStrings)
            return QVariant(list).toStringList();
        return list;
    }
    case Value::Dict:
        return dictionaryVariant(v, escape);
    case Value::Null:
        break;
    }
    return QVariant();
}

// ---------------------------------------------------------------------------------------------
// XML, as libplist lays it out (tabs, data in lines), with Apple's header. Written here: the
// library's writer gives a year before 1000 without its leading zeros, which no Mac reads, and its
// nodes cannot be made with an unsigned integer of 2^63 or more or a date beyond 32-bit seconds.

const QByteArray XmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n";

void appendEscaped(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = xmlSafeUtf8(text);
    for (char c : utf8) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

QByteArray realText(double d)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "+infinity" : "-infinity";
    if (d == 0)
        return "0.0";
    // Seventeen digits bring the same double back; Qt writes them with '.' whatever the locale.
    return QByteArray::number(d, 'g', 17);
}

// A date in whole seconds, UTC, with a four-digit year whatever the year: 0001-01-01T00:00:00Z.
QByteArray dateText(double seconds)
{
    const QDateTime when = dateTimeOf(std::floor(seconds));
    if (!when.isValid())
        return QByteArray();
    const QDate date = when.date();
    const QTime time = when.time();
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%04d-%02d-%02dT%02d:%02d:%02dZ", date.year() < 0 ? "-" : "",
                  std::abs(date.year()), date.month(), date.day(), time.hour(), time.minute(), time.second());
    return buffer;
}

void appendXml(QByteArray &out, const Value &v, int depth);

void appendIntegerXml(QByteArray &out, const Value &v)
{
    out += "<integer>";
    out += v.flag ? QByteArray::number(qulonglong(v.number)) : QByteArray::number(qlonglong(v.number));
    out += "</integer>\n";
}

// Whether a value has a form in XML: a null of a binary list has none.
bool inXml(const Value &v)
{
    return v.kind != Value::Null && (v.kind != Value::Date || !dateText(v.real).isEmpty());
}

void appendXml(QByteArray &out, const Value &v, int depth)
{
    const QByteArray indent(depth, '\t');
    out += indent;
    switch (v.kind) {
    case Value::String:
        out += "<string>";
        appendEscaped(out, v.text);
        out += "</string>\n";
        break;
    case Value::Bool:
        out += v.flag ? "<true/>\n" : "<false/>\n";
        break;
    case Value::Integer:
        appendIntegerXml(out, v);
        break;
    case Value::Real:
        out += "<real>" + realText(v.real) + "</real>\n";
        break;
    case Value::Date:
        out += "<date>" + dateText(v.real) + "</date>\n";
        break;
    case Value::Data: {
        out += "<data>\n";
        // Lines of 76 characters less the indentation, in whole groups of four.
        const qsizetype perLine = std::max(1, (76 - 8 * depth) / 4) * 3;
        for (qsizetype at = 0; at < v.bytes.size(); at += perLine)
            out += indent + v.bytes.mid(at, perLine).toBase64() + '\n';
        out += indent + "</data>\n";
        break;
    }
    case Value::Uid:
        out += "<dict>\n" + indent + "\t<key>" + UidKey.toLatin1() + "</key>\n" + indent + '\t';
        appendIntegerXml(out, integerValue(v.number, true));
        out += indent + "</dict>\n";
        break;
    case Value::Array:
    case Value::Dict: {
        const bool dict = v.kind == Value::Dict;
        bool empty = true;
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (!inXml(v.items[i]))
                continue;
            if (empty)
                out += dict ? "<dict>\n" : "<array>\n";
            empty = false;
            if (dict) {
                out += indent + "\t<key>";
                appendEscaped(out, v.keys.at(qsizetype(i)));
                out += "</key>\n";
            }
            appendXml(out, v.items[i], depth + 1);
        }
        if (empty)
            out += dict ? "<dict/>\n" : "<array/>\n";
        else
            out += indent + (dict ? "</dict>\n" : "</array>\n");
        break;
    }
    case Value::Null:
        break;
    }
}

QByteArray xmlOf(const Value &root)
{
    QByteArray out = XmlHeader;
    appendXml(out, root, 0);
    return out + "</plist>\n";
}

// ---------------------------------------------------------------------------------------------
// Binary lists, written as the Mac's classes write them: each distinct string, data or number
// once, the top object first.

QByteArray bigEndianBytes(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xff);
    return out;
}

// The fewest of 1, 2, 4 or 8 bytes that hold a number.
int widthOf(quint64 value)
{
    return value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffffffffULL ? 4 : 8;
}

int powerOf(int width)
{
    return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
}

// A marker with its count, the count following as an integer object when it is 15 or more.
QByteArray countedMarker(uchar marker, quint64 count)
{
    if (count < 15)
        return QByteArray(1, char(marker | count));
    const int width = widthOf(count);
    return QByteArray(1, char(marker | 0x0f)) + char(0x10 | powerOf(width)) + bigEndianBytes(count, width);
}

QByteArray doubleBytes(double d)
{
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bigEndianBytes(bits, 8);
}

QByteArray stringObject(const QString &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return countedMarker(0x50, quint64(text.size())) + text.toLatin1();
    QByteArray out = countedMarker(0x60, quint64(text.size()));
    for (QChar c : text)
        out += bigEndianBytes(c.unicode(), 2);
    return out;
}

QByteArray scalarObject(const Value &v)
{
    switch (v.kind) {
    case Value::Null:
        return QByteArray(1, '\0');
    case Value::Bool:
        return QByteArray(1, char(v.flag ? 0x09 : 0x08));
    case Value::Integer:
        if (v.isUnsignedLarge())
            return char(0x14) + bigEndianBytes(0, 8) + bigEndianBytes(v.number, 8);
        if ((v.number >> 63) != 0) // negative: eight bytes, signed
            return char(0x13) + bigEndianBytes(v.number, 8);
        return char(0x10 | powerOf(widthOf(v.number))) + bigEndianBytes(v.number, widthOf(v.number));
    case Value::Real:
        return char(0x23) + doubleBytes(v.real);
    case Value::Date:
        return char(0x33) + doubleBytes(v.real);
    case Value::Data:
        return countedMarker(0x40, quint64(v.bytes.size())) + v.bytes;
    case Value::String:
        return stringObject(v.text);
    case Value::Uid: {
        const int width = widthOf(v.number);
        return char(0x80 | (width - 1)) + bigEndianBytes(v.number, width);
    }
    case Value::Array:
    case Value::Dict:
        break;
    }
    return QByteArray();
}

struct BinaryWriter
{
    // An object: the encoding of a scalar, or a container's marker and the objects it refers to.
    struct Object
    {
        QByteArray encoded;
        std::vector<quint64> refs;
    };
    std::vector<Object> objects;
    QHash<QByteArray, quint64> scalars;

    quint64 addScalar(const QByteArray &encoded)
    {
        const auto found = scalars.constFind(encoded);
        if (found != scalars.cend())
            return *found;
        objects.push_back(Object{encoded, {}});
        scalars.insert(encoded, quint64(objects.size() - 1));
        return quint64(objects.size() - 1);
    }

    quint64 add(const Value &v)
    {
        if (v.kind != Value::Array && v.kind != Value::Dict)
            return addScalar(scalarObject(v));
        const quint64 index = quint64(objects.size());
        const quint64 count = quint64(v.items.size());
        objects.push_back(Object{countedMarker(v.kind == Value::Dict ? 0xd0 : 0xa0, count), {}});
        std::vector<quint64> refs;
        refs.reserve(v.kind == Value::Dict ? 2 * count : count);
        for (qsizetype i = 0; v.kind == Value::Dict && i < v.keys.size(); ++i)
            refs.push_back(addScalar(stringObject(v.keys.at(i))));
        for (const Value &item : v.items)
            refs.push_back(add(item));
        objects[index].refs = std::move(refs);
        return index;
    }

    QByteArray bytes() const
    {
        const int refBytes = widthOf(quint64(objects.size()));
        QByteArray out = "bplist00";
        std::vector<quint64> offsets;
        offsets.reserve(objects.size());
        for (const Object &o : objects) {
            offsets.push_back(quint64(out.size()));
            out += o.encoded;
            for (quint64 ref : o.refs)
                out += bigEndianBytes(ref, refBytes);
        }
        const quint64 table = quint64(out.size());
        const int offsetBytes = widthOf(table);
        for (quint64 offset : offsets)
            out += bigEndianBytes(offset, offsetBytes);
        out += QByteArray(6, '\0') + char(offsetBytes) + char(refBytes);
        out += bigEndianBytes(quint64(objects.size()), 8) + bigEndianBytes(0, 8) + bigEndianBytes(table, 8);
        return out;
    }
};

QByteArray binaryOf(const Value &root)
{
    BinaryWriter writer;
    writer.add(root);
    return writer.bytes();
}

// ---------------------------------------------------------------------------------------------
// XML lists, parsed by libplist once they are within the bounds and in the form it reads.

bool startsWith(const char *at, const char *end, const char *text)
{
    const size_t n = std::strlen(text);
    return size_t(end - at) >= n && std::memcmp(at, text, n) == 0;
}

// Where the text ends, just past it, or null when it does not occur.
const char *pastText(const char *at, const char *end, const char *text)
{
    const size_t n = std::strlen(text);
    for (; size_t(end - at) >= n; ++at) {
        if (std::memcmp(at, text, n) == 0)
            return at + n;
    }
    return nullptr;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The number of leading zeros of a decimal integer's text (which the parser would read as octal)
// to drop from *zeros on, or -1 for an integer that 64 bits do not hold (from -2^63 to 2^64 - 1),
// which plistlib reads and the library would cut: such a file is unreadable rather than changed.
qsizetype leadingZeros(const char *at, const char *end, const char **zeros)
{
    while (at < end && isBlank(*at))
        ++at;
    while (end > at && isBlank(end[-1]))
        --end;
    bool negative = false;
    if (at < end && (*at == '-' || *at == '+'))
        negative = *at++ == '-';
    if (end - at >= 2 && at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
        const char *digits = at + 2;
        while (digits < end && *digits == '0')
            ++digits;
        return end - digits > 16 ? -1 : 0;
    }
    if (at == end || !std::all_of(at, end, [](char c) { return c >= '0' && c <= '9'; }))
        return 0; // not a decimal number: the parser decides
    const char *digits = at;
    while (end - digits > 1 && *digits == '0')
        ++digits;
    const QByteArray limit = negative ? "9223372036854775808" : "18446744073709551615";
    const qsizetype length = end - digits;
    if (length > limit.size() || (length == limit.size() && std::memcmp(digits, limit.constData(), size_t(length)) > 0))
        return -1;
    *zeros = at;
    return digits - at;
}

// Checks an XML list against the bounds and puts it in the form the library's parser reads as
// plistlib does; false when it is beyond them. Elements are nested at most MaxDepth deep below
// <plist>, there are not too many of them, and there is no NUL byte (which XML does not allow and
// on which the library's string reader fails). The markup is read as the parser reads it: a
// comment ends at "-->", a processing instruction at "?>", a CDATA section at "]]>", and any
// other declaration at its first '>'; a document type with an internal subset in brackets is
// refused, since where it ends depends on how its brackets are read. Where markup could be read
// two ways (a quote inside a tag), the element counts as opened, so the count is never lower than
// the parser's. Decimal integers lose their leading zeros.
bool prepareXml(QByteArray *data)
{
    if (data->contains('\0'))
        return false;
    const char *const begin = data->constData();
    const char *const end = begin + data->size();
    const char *at = begin;
    int depth = 0;
    qint64 elements = 0;
    // The spans of leading zeros to drop, as offsets and lengths.
    std::vector<std::pair<qsizetype, qsizetype>> zeros;
    while ((at = static_cast<const char *>(std::memchr(at, '<', size_t(end - at))))) {
        ++at;
        if (startsWith(at, end, "!--")) {
            at = pastText(at + 3, end, "-->");
        } else if (startsWith(at, end, "![CDATA[")) {
            at = pastText(at + 8, end, "]]>");
        } else if (startsWith(at, end, "?")) {
            at = pastText(at + 1, end, "?>");
        } else if (startsWith(at, end, "!")) {
            const char *close = static_cast<const char *>(std::memchr(at, '>', size_t(end - at)));
            if (!close || std::memchr(at, '[', size_t(close - at)))
                return false;
            at = close + 1;
        } else {
            const char *close = static_cast<const char *>(std::memchr(at, '>', size_t(end - at)));
            if (!close)
                return false;
            const bool quoted = std::memchr(at, '"', size_t(close - at)) || std::memchr(at, '\'', size_t(close - at));
            if (*at == '/')
                --depth;
            else if (close[-1] != '/' || quoted)
                ++depth;
            if (depth > MaxDepth + 1 || (*at != '/' && ++elements > 2 * MaxNodes + 1))
                return false;
            if (startsWith(at, close + 1, "integer>")) {
                const char *text = close + 1;
                const char *textEnd = static_cast<const char *>(std::memchr(text, '<', size_t(end - text)));
                const char *zerosAt = nullptr;
                const qsizetype drop = leadingZeros(text, textEnd ? textEnd : end, &zerosAt);
                if (drop < 0)
                    return false;
                if (drop > 0)
                    zeros.emplace_back(zerosAt - begin, drop);
            }
            at = close + 1;
        }
        if (!at)
            return false;
    }
    if (!zeros.empty()) {
        QByteArray out;
        out.reserve(data->size());
        qsizetype from = 0;
        for (const auto &[offset, length] : zeros) {
            out.append(begin + from, offset - from);
            from = offset + length;
        }
        out.append(begin + from, data->size() - from);
        *data = out;
    }
    return true;
}

// An XML list in UTF-8 without a byte-order mark, which is all the library's parser reads:
// UTF-16 (named by its mark, or by the NUL beside the first '<' when it has none) becomes UTF-8,
// a UTF-8 mark is dropped. False for text that is not what its encoding says.
bool utf8Xml(QByteArray *data)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data->constData());
    const qsizetype size = data->size();
    std::optional<QStringConverter::Encoding> encoding;
    qsizetype skip = 0;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        data->remove(0, 3);
        return true;
    }
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    } else if (size >= 2 && bytes[0] == '<' && bytes[1] == 0) {
        encoding = QStringConverter::Utf16LE;
    } else if (size >= 2 && bytes[0] == 0 && bytes[1] == '<') {
        encoding = QStringConverter::Utf16BE;
    }
    if (!encoding)
        return true;
    QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(data->constData() + skip, size - skip));
    if (decoder.hasError() || (size - skip) % 2 != 0)
        return false;
    *data = text.toUtf8();
    return true;
}

// The conversion of a parsed tree into values, bounded like the parse: it fails (and the whole
// file is unreadable) when the tree is deeper or larger than the bounds allow.
struct Conversion
{
    qint64 nodes = 0;

    // Counts a node at the given depth; false once a bound is passed.
    bool enter(int depth) { return depth <= MaxDepth && ++nodes <= MaxNodes; }
};

bool readBinary(const QByteArray &data, Value *top);

// The library hands out an integer's 64 bits without saying whether they are signed, and a date
// only as 32-bit seconds; the binary list it makes of the single node keeps both (an unsigned
// integer of 2^63 or more takes 16 bytes there, a date is its 64-bit seconds), and the binary
// reader takes the value from it. False when that list holds no value of the kind asked for.
bool fromBinaryForm(plist_t node, Value::Kind kind, Value *out)
{
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    const QByteArray data = bin ? QByteArray(bin, qsizetype(length)) : QByteArray();
    plist_to_bin_free(bin);
    Value value;
    if (!readBinary(data, &value) || value.kind != kind)
        return false;
    *out = std::move(value);
    return true;
}

bool fromNode(plist_t node, Conversion &c, int depth, Value *out)
{
    if (!c.enter(depth))
        return false;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // Taken with its length, not up to a NUL.
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        *out = stringValue(text ? QString::fromUtf8(text, qsizetype(length)) : QString(), false);
        return true;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out->kind = Value::Bool;
        out->flag = b != 0;
        return true;
    }
    case PLIST_UINT: {
        uint64_t n = 0;
        plist_get_uint_val(node, &n);
        if ((n >> 63) != 0)
            return fromBinaryForm(node, Value::Integer, out);
        *out = integerValue(n, false);
        return true;
    }
    case PLIST_REAL:
        out->kind = Value::Real;
        plist_get_real_val(node, &out->real);
        return true;
    case PLIST_DATE:
        return fromBinaryForm(node, Value::Date, out);
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        out->kind = Value::Data;
        out->bytes = QByteArray(bytes, qsizetype(length));
        std::free(bytes);
        return true;
    }
    case PLIST_UID: {
        uint64_t n = 0;
        plist_get_uid_val(node, &n);
        out->kind = Value::Uid;
        out->number = n;
        return true;
    }
    case PLIST_ARRAY: {
        out->kind = Value::Array;
        out->items.reserve(plist_array_get_size(node));
        // The iterator steps along the list; an index would walk it from its head each time.
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        bool ok = it != nullptr;
        while (ok) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            if (!item)
                break;
            out->items.emplace_back();
            ok = fromNode(item, c, depth + 1, &out->items.back());
        }
        std::free(it);
        return ok;
    }
    case PLIST_DICT: {
        out->kind = Value::Dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = it != nullptr;
        while (ok) {
            // The library hands out a key only as NUL-terminated text (and aborts on a key whose
            // length differs from it): a key that holds a NUL never gets this far, the checks
            // before the parse make its file unreadable.
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!key)
                break;
            const QString name = QString::fromUtf8(key);
            std::free(key);
            if (!item)
                continue;
            Value value;
            ok = fromNode(item, c, depth + 1, &value);
            out->keys << name;
            out->items.push_back(std::move(value));
        }
        std::free(it);
        return ok;
    }
    default:
        return false;
    }
}

// The top-level dictionary of an XML list, or false.
bool parseXml(QByteArray data, Value *root)
{
    if (!utf8Xml(&data) || data.size() > 2 * MaxFileBytes || !prepareXml(&data))
        return false;
    plist_t parsed = nullptr;
    plist_from_xml(data.constData(), uint32_t(data.size()), &parsed);
    const PlistNode tree(parsed);
    if (!tree.node || plist_get_node_type(tree.node) != PLIST_DICT)
        return false;
    Conversion c;
    return fromNode(tree.node, c, 1, root);
}

// ---------------------------------------------------------------------------------------------
// Binary lists, read here: their objects are checked against the bounds before any is taken, and
// each is then taken with its exact value (the library cuts a string at a NUL and walks a list
// from its head for every item).

// A big-endian unsigned number of 1 to 8 bytes.
quint64 bigEndian(const uchar *at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return value;
}

struct BinaryReader
{
    explicit BinaryReader(const QByteArray &data)
        : bytes(reinterpret_cast<const uchar *>(data.constData())), size(quint64(data.size()))
    {
    }

    const uchar *bytes;
    quint64 size;
    int offsetBytes = 0;
    int refBytes = 0;
    quint64 objects = 0;
    quint64 top = 0;
    quint64 tableAt = 0;
    quint64 objectsEnd = 0;

    // What an object is made of: its kind and the low four bits of its marker, where its content
    // starts, its count, the bytes of a string or data object, and where its references start and
    // how many (dictionaries: keys, then values).
    struct Object { int kind = 0; int info = 0; quint64 content = 0; quint64 count = 0; qint64 bytes = 0; quint64 refsAt = 0; quint64 refs = 0; };

    bool readTrailer()
    {
        if (size < 8 + 32)
            return false;
        const uchar *trailer = bytes + size - 32;
        offsetBytes = trailer[6];
        refBytes = trailer[7];
        objects = bigEndian(trailer + 8, 8);
        top = bigEndian(trailer + 16, 8);
        tableAt = bigEndian(trailer + 24, 8);
        objectsEnd = size - 32;
        return !(offsetBytes < 1 || offsetBytes > 8 || refBytes < 1 || refBytes > 8 || objects == 0 || top >= objects
                 || tableAt < 8 || tableAt > objectsEnd || objects > (objectsEnd - tableAt) / quint64(offsetBytes));
    }

    quint64 offsetOf(quint64 object) const { return bigEndian(bytes + tableAt + object * quint64(offsetBytes), offsetBytes); }

    quint64 ref(const Object &o, quint64 i) const { return bigEndian(bytes + o.refsAt + i * quint64(refBytes), refBytes); }

    // Decodes an object's marker and count; false for an object that does not fit in the file.
    bool objectAt(quint64 object, Object *o) const
    {
        const quint64 at = offsetOf(object);
        if (at < 8 || at >= objectsEnd)
            return false;
        const int kind = bytes[at] >> 4;
        const int info = bytes[at] & 0x0F;
        quint64 count = quint64(info);
        quint64 next = at + 1;
        const bool counted = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0x7 || kind == 0xA || kind == 0xB
                             || kind == 0xC || kind == 0xD;
        if (counted && info == 0x0F) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (next >= objectsEnd || (bytes[next] >> 4) != 0x1 || (bytes[next] & 0x0F) > 3)
                return false;
            const int width = 1 << (bytes[next] & 0x0F);
            if (objectsEnd - next - 1 < quint64(width))
                return false;
            count = bigEndian(bytes + next + 1, width);
            next += 1 + quint64(width);
        }
        const quint64 room = objectsEnd - next;
        *o = Object{kind, info, next, count, 0, 0, 0};
        switch (kind) {
        case 0x0: return info == 0x0 || info == 0x8 || info == 0x9 || info == 0xF;
        case 0x1: return info <= 4 && (quint64(1) << info) <= room;
        case 0x2: return (info == 2 || info == 3) && (quint64(1) << info) <= room;
        case 0x3: return info == 3 && 8 <= room;
        case 0x4: case 0x5: case 0x7:
            if (count > room)
                return false;
            o->bytes = qint64(count);
            return true;
        case 0x6:
            // The bound is checked before the count is doubled: a count near 2^64 would overflow.
            if (count > room / 2)
                return false;
            o->bytes = qint64(count) * 2;
            return true;
        case 0x8: return info < 8 && quint64(info) + 1 <= room;
        case 0xA: case 0xC: case 0xD: {
            const quint64 perEntry = kind == 0xD ? 2 : 1;
            if (count > room / quint64(refBytes) / perEntry)
                return false;
            o->refsAt = next;
            o->refs = count * perEntry;
            return true;
        }
        default:
            return false;
        }
    }

    // Whether the list stays within the bounds, checked on its bytes: the trailer, the offset
    // table and every object that the top object reaches lie inside the file, every reference
    // names an object, no object contains itself, the nesting is at most MaxDepth deep, every
    // dictionary key is a string without a NUL, and the tree that the references expand to (a
    // shared object once per reference, as it is read) holds at most MaxNodes nodes and at most
    // valueBytesBound() bytes of strings and data.
    bool withinBounds() const
    {
        const qint64 maxBytes = valueBytesBound(qint64(size));
        // A dictionary key is an ASCII or UTF-16 string without a NUL.
        enum : uchar { Unchecked, GoodKey, BadKey };
        std::vector<uchar> keyState(objects, Unchecked);
        auto goodKey = [&](quint64 object) -> bool {
            if (keyState[object] == Unchecked) {
                Object o;
                bool good = objectAt(object, &o) && (o.kind == 0x5 || o.kind == 0x6);
                if (good && o.kind == 0x5)
                    good = !std::memchr(bytes + o.content, 0, size_t(o.bytes));
                for (qint64 i = 0; good && o.kind == 0x6 && i < o.bytes; i += 2)
                    good = bytes[o.content + quint64(i)] != 0 || bytes[o.content + quint64(i) + 1] != 0;
                keyState[object] = good ? GoodKey : BadKey;
            }
            return keyState[object] == GoodKey;
        };

        // Depth-first from the top object, without recursion; each object is examined once and
        // keeps its depth and the number of nodes and bytes it expands to.
        enum : uchar { Unseen, Open, Done };
        std::vector<uchar> state(objects, Unseen);
        std::vector<int> depthOf(objects, 0);
        std::vector<qint64> nodesOf(objects, 0);
        std::vector<qint64> bytesOf(objects, 0);
        struct Frame { quint64 object; Object content; quint64 next; int depth; qint64 nodes; qint64 bytes; };
        std::vector<Frame> stack;
        auto open = [&](quint64 object) -> bool {
            Object o;
            if (stack.size() >= size_t(MaxDepth) || !objectAt(object, &o) || o.bytes > maxBytes)
                return false;
            state[object] = Open;
            stack.push_back(Frame{object, o, 0, 1, 1, o.bytes});
            return true;
        };
        if (!open(top))
            return false;
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next == frame.content.refs) {
                const Frame done = frame;
                stack.pop_back();
                state[done.object] = Done;
                depthOf[done.object] = done.depth;
                nodesOf[done.object] = done.nodes;
                bytesOf[done.object] = done.bytes;
                if (!stack.empty()) {
                    Frame &parent = stack.back();
                    parent.depth = std::max(parent.depth, done.depth + 1);
                    parent.nodes += done.nodes;
                    parent.bytes += done.bytes;
                    if (parent.nodes > MaxNodes || parent.bytes > maxBytes)
                        return false;
                }
                continue;
            }
            const quint64 child = ref(frame.content, frame.next);
            const bool key = frame.content.kind == 0xD && frame.next < frame.content.refs / 2;
            ++frame.next;
            if (child >= objects || state[child] == Open)
                return false; // no such object, or one that contains itself
            if (key && !goodKey(child))
                return false;
            if (state[child] == Done) {
                frame.depth = std::max(frame.depth, depthOf[child] + 1);
                frame.nodes += nodesOf[child];
                frame.bytes += bytesOf[child];
                if (frame.depth > MaxDepth || frame.nodes > MaxNodes || frame.bytes > maxBytes)
                    return false;
                continue;
            }
            if (!open(child))
                return false;
        }
        return depthOf[top] <= MaxDepth && nodesOf[top] <= MaxNodes && bytesOf[top] <= maxBytes;
    }

    QString stringOf(const Object &o) const
    {
        const char *text = reinterpret_cast<const char *>(bytes + o.content);
        if (o.kind == 0x5)
            return QString::fromLatin1(text, qsizetype(o.bytes));
        if (o.kind == 0x7)
            return QString::fromUtf8(text, qsizetype(o.bytes));
        QString utf16(qsizetype(o.count), Qt::Uninitialized);
        for (quint64 i = 0; i < o.count; ++i)
            utf16[qsizetype(i)] = QChar(char16_t(bigEndian(bytes + o.content + 2 * i, 2)));
        return utf16;
    }

    // An object taken whole, once the list is known to be within the bounds (so that the nesting
    // this recursion follows is at most MaxDepth deep). False for an integer beyond 64 bits and
    // for a UID beyond 8 bytes, which would not be kept.
    bool take(quint64 object, Value *out) const
    {
        Object o;
        if (!objectAt(object, &o))
            return false;
        const uchar *content = bytes + o.content;
        switch (o.kind) {
        case 0x0:
            out->kind = o.info == 0x8 || o.info == 0x9 ? Value::Bool : Value::Null;
            out->flag = o.info == 0x9;
            return true;
        case 0x1: {
            const int width = 1 << o.info;
            if (width < 16) {
                // Eight bytes are signed; fewer are unsigned.
                *out = integerValue(bigEndian(content, width), false);
                return true;
            }
            // Sixteen bytes, signed: 2^63 to 2^64 - 1 as unsigned, or a negative number in its
            // sign-extended form.
            const quint64 high = bigEndian(content, 8);
            const quint64 low = bigEndian(content + 8, 8);
            if (high == 0) {
                *out = integerValue(low, true);
                return true;
            }
            if (high == ~quint64(0) && (low >> 63) != 0) {
                *out = integerValue(low, false);
                return true;
            }
            return false;
        }
        case 0x2:
            out->kind = Value::Real;
            if (o.info == 2) {
                const quint32 bits = quint32(bigEndian(content, 4));
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                out->real = f;
            } else {
                const quint64 bits = bigEndian(content, 8);
                std::memcpy(&out->real, &bits, sizeof bits);
            }
            return true;
        case 0x3: {
            const quint64 bits = bigEndian(content, 8);
            out->kind = Value::Date;
            std::memcpy(&out->real, &bits, sizeof bits);
            return true;
        }
        case 0x4:
            out->kind = Value::Data;
            out->bytes = QByteArray(reinterpret_cast<const char *>(content), qsizetype(o.bytes));
            return true;
        case 0x5: case 0x6: case 0x7:
            *out = stringValue(stringOf(o), false);
            return true;
        case 0x8:
            out->kind = Value::Uid;
            out->number = bigEndian(content, o.info + 1);
            return true;
        case 0xA: case 0xC:
            out->kind = Value::Array;
            out->items.resize(size_t(o.refs));
            for (quint64 i = 0; i < o.refs; ++i) {
                if (!take(ref(o, i), &out->items[size_t(i)]))
                    return false;
            }
            return true;
        case 0xD: {
            out->kind = Value::Dict;
            const quint64 count = o.refs / 2;
            out->items.resize(size_t(count));
            out->keys.reserve(qsizetype(count));
            for (quint64 i = 0; i < count; ++i) {
                Object key;
                if (!objectAt(ref(o, i), &key))
                    return false;
                out->keys << stringOf(key);
                if (!take(ref(o, count + i), &out->items[size_t(i)]))
                    return false;
            }
            return true;
        }
        default:
            return false;
        }
    }
};

// The top object of a binary list within the bounds, or false.
bool readBinary(const QByteArray &data, Value *top)
{
    BinaryReader reader(data);
    return reader.readTrailer() && reader.withinBounds() && reader.take(reader.top, top);
}

// The top-level dictionary of a binary list, or false.
bool parseBinary(const QByteArray &data, Value *root)
{
    Value value;
    if (!readBinary(data, &value) || value.kind != Value::Dict)
        return false;
    *root = std::move(value);
    return true;
}

bool isBinaryList(const QByteArray &data)
{
    return data.startsWith("bplist00");
}

// The top-level dictionary of an XML or binary property list within the bounds, or false.
bool parseList(const QByteArray &data, Value *root)
{
    if (data.isEmpty() || data.size() > MaxFileBytes)
        return false;
    return isBinaryList(data) ? parseBinary(data, root) : parseXml(data, root);
}

// The whole content of a file, or false when it cannot be read or is larger than any list may be.
bool readBounded(QIODevice &device, QByteArray *data)
{
    if (!device.isSequential() && device.size() > MaxFileBytes)
        return false;
    *data = device.read(MaxFileBytes + 1);
    return data->size() <= MaxFileBytes;
}

bool readFileBounded(const QString &hostFilePath, QByteArray *data)
{
    QFile file(hostFilePath);
    return !hostFilePath.isEmpty() && file.open(QIODevice::ReadOnly) && readBounded(file, data);
}

bool readPlist(QIODevice &device, QSettings::SettingsMap &map)
{
    QByteArray data;
    Value root;
    if (!readBounded(device, &data) || !parseList(data, &root))
        return false;
    const QVariantMap entries = dictionaryVariant(root, true);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        map.insert(settingsKeyFromPlistKey(it.key()), it.value());
    return true;
}

// A file that exists with content that does not parse. QSettings writes its keys over such a
// file once a value is set (the read error only sets its status), so the writer checks first.
bool holdsUnparsableFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.size() == 0)
        return false;
    QByteArray data;
    Value root;
    return !readFileBounded(path, &data) || !parseList(data, &root);
}

bool writePlist(QIODevice &device, const QSettings::SettingsMap &map)
{
    const auto *file = qobject_cast<QFileDevice *>(&device);
    if (file && holdsUnparsableFile(file->fileName()))
        return false;

    QVariantMap entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.insert(plistKeyFromSettingsKey(it.key()), it.value());
    const QByteArray xml = xmlOf(dictionaryOf(entries, true));
    return device.write(xml) == xml.size();
}

} // namespace

QSettings::Format plistFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), readPlist, writePlist);
    return format;
}

std::unique_ptr<QSettings> openPlistSettings(const QString &hostFilePath)
{
    auto settings = std::make_unique<QSettings>(hostFilePath, plistFormat());
    // Only ever replace the file as a whole, never truncate it in place.
    settings->setAtomicSyncRequired(true);
    return settings;
}

QString preferencesFile(const QString &macFolder, const QString &domain)
{
    return hostPath(macFolder + QLatin1Char('/') + domain + QStringLiteral(".plist"));
}

// Qt on a Mac turns the group separator '/' into '.', and '.' into U+00B7 so that it stays apart
// from the separator; a U+00B7 of the name itself becomes '/', which no key name can hold, so
// every name comes back as it was written.
QString plistKeyFromSettingsKey(const QString &settingsKey)
{
    QString key = settingsKey;
    for (QChar &c : key) {
        if (c == QLatin1Char('.'))
            c = QChar(0x00B7);
        else if (c == QLatin1Char('/'))
            c = QLatin1Char('.');
        else if (c == QChar(0x00B7))
            c = QLatin1Char('/');
    }
    return key;
}

QString settingsKeyFromPlistKey(const QString &plistKey)
{
    QString key = plistKey;
    for (QChar &c : key) {
        if (c == QLatin1Char('.'))
            c = QLatin1Char('/');
        else if (c == QChar(0x00B7))
            c = QLatin1Char('.');
        else if (c == QLatin1Char('/'))
            c = QChar(0x00B7);
    }
    return key;
}

QByteArray plistXmlDocument(const QVariantMap &dictionary)
{
    return xmlOf(dictionaryOf(dictionary, false));
}

QByteArray plistBinaryDocument(const QVariantMap &dictionary)
{
    return binaryOf(dictionaryOf(dictionary, false));
}

bool parsePlistDocument(const QByteArray &data, QVariantMap *dictionary, bool *binary)
{
    PlistDocument document;
    if (!document.parse(data))
        return false;
    if (dictionary)
        *dictionary = document.values();
    if (binary)
        *binary = document.isBinary();
    return true;
}

bool readPlistFile(const QString &hostFilePath, QVariantMap *dictionary)
{
    QByteArray data;
    return readFileBounded(hostFilePath, &data) && parsePlistDocument(data, dictionary);
}

PlistDocument::PlistDocument() = default;
PlistDocument::~PlistDocument() = default;
PlistDocument::PlistDocument(PlistDocument &&) noexcept = default;
PlistDocument &PlistDocument::operator=(PlistDocument &&) noexcept = default;

bool PlistDocument::parse(const QByteArray &data)
{
    auto root = std::make_unique<Value>();
    if (!parseList(data, root.get()))
        return false;
    m_root = std::move(root);
    m_binary = isBinaryList(data);
    return true;
}

bool PlistDocument::read(QIODevice &device)
{
    QByteArray data;
    return readBounded(device, &data) && parse(data);
}

bool PlistDocument::isBinary() const
{
    return m_binary;
}

QVariantMap PlistDocument::values() const
{
    return m_root ? dictionaryVariant(*m_root, false) : QVariantMap();
}

bool PlistDocument::remove(const QString &key)
{
    if (!m_root)
        return false;
    bool removed = false;
    // A key a file holds twice goes both times, as the dictionary read from it has it once.
    for (qsizetype i = m_root->keys.size() - 1; i >= 0; --i) {
        if (m_root->keys.at(i) == key) {
            m_root->keys.removeAt(i);
            m_root->items.erase(m_root->items.begin() + i);
            removed = true;
        }
    }
    return removed;
}

QByteArray PlistDocument::data() const
{
    if (!m_root)
        return QByteArray();
    return m_binary ? binaryOf(*m_root) : xmlOf(*m_root);
}

} // namespace platform
