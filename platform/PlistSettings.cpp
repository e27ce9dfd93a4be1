#include "platform/PlistSettings.h"
#include "platform/PlistText.h"
#include "platform/PlistValue.h"
#include "platform/SystemRoot.h"

#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using namespace plistbounds;

PlistDocument::Value::~Value()
{
    // The nesting is bounded, yet a tree is taken apart without recursion all the same: each
    // value's items are moved out before it goes, so that no destructor reaches below it.
    if (items.empty())
        return;
    std::vector<Value> pending = std::move(items);
    while (!pending.empty()) {
        std::vector<Value> inner = std::move(pending.back().items);
        pending.pop_back();
        for (Value &item : inner)
            pending.push_back(std::move(item));
    }
}

namespace {

// Seconds from the Unix epoch to the property-list epoch, 2001-01-01 00:00:00 UTC.
constexpr qint64 PlistEpoch = 978307200;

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
// XML laid out as a Mac's tools lay it out (tabs, data in lines), with Apple's header. A date read
// from XML is written back with the text it was read with, any other in the one date form.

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

// A date's text: the one it was read with, else its whole seconds in the one date form.
QByteArray dateText(const Value &v)
{
    if (!v.text.isEmpty())
        return v.text.toLatin1();
    if (!std::isfinite(v.real) || std::fabs(v.real) > double(MaxPlistDateSeconds))
        return QByteArray();
    return plistDateText(qint64(std::floor(v.real)));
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
    return v.kind != Value::Null && (v.kind != Value::Date || !dateText(v).isEmpty());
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
        out += "<real>" + plistRealText(v.real) + "</real>\n";
        break;
    case Value::Date:
        out += "<date>" + dateText(v) + "</date>\n";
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
// Binary lists: their objects are checked against the bounds before any is taken, and each is
// then taken with its exact value (a string with its NUL, a list item by item).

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
    return isBinaryList(data) ? parseBinary(data, root) : readXmlPlist(data, root);
}

// Whether a descriptor is a regular file: a FIFO, a socket or a device is refused before a byte
// is read from it (a FIFO's read waits for a writer, a device may never end).
bool isRegularFile(int fd)
{
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The whole content of a file, or false when it cannot be read, is no regular file or is larger
// than any list may be. A file that another reader opened (QSettings opens its own) is checked on
// its descriptor too.
bool readBounded(QIODevice &device, QByteArray *data)
{
    const auto *file = qobject_cast<QFileDevice *>(&device);
    if (file && file->handle() >= 0 && !isRegularFile(file->handle()))
        return false;
    if (!device.isSequential() && device.size() > MaxFileBytes)
        return false;
    *data = device.read(MaxFileBytes + 1);
    return data->size() <= MaxFileBytes;
}

// The one reader of a list's file by its name: opened without waiting (the open of a FIFO would
// wait for a writer), its kind checked on the descriptor, then read within the bound.
bool readFileBounded(const QString &hostFilePath, QByteArray *data)
{
    if (hostFilePath.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(hostFilePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = isRegularFile(fd);
    if (ok) {
        const int flags = ::fcntl(fd, F_GETFL);
        ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    QFile file;
    ok = ok && file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && readBounded(file, data);
    file.close();
    ::close(fd);
    return ok;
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

// A file that exists with content that does not parse, or that is no regular file (a FIFO, a
// device). QSettings writes its keys over such a file once a value is set (the read error only
// sets its status), so the writer checks first.
bool holdsUnparsableFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || (info.isFile() && info.size() == 0))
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
