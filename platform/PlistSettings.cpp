#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"

#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStringList>

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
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

plist_t stringNode(const QString &text, bool escape)
{
    return plist_new_string(xmlSafeUtf8(escape ? escapedString(text) : text).constData());
}

plist_t toNode(const QVariant &value, bool escape);

plist_t dictionaryNode(const QVariantMap &map, bool escape)
{
    plist_t dict = plist_new_dict();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QByteArray key = xmlSafeUtf8(it.key());
        // A whole document may use the empty key (launchd's stub jobs do); a settings key may
        // not, nor may a key that is left empty once the characters XML forbids are dropped.
        if (key.isEmpty() && (escape || !it.key().isEmpty()))
            continue;
        if (plist_t node = toNode(it.value(), escape))
            plist_dict_set_item(dict, key.constData(), node);
    }
    return dict;
}

// A node for a value, or null for a value that has no form in a property list.
plist_t toNode(const QVariant &value, bool escape)
{
    if (!value.isValid())
        return escape ? plist_new_string("@Invalid()") : nullptr;

    switch (value.typeId()) {
    case QMetaType::QString:
        return stringNode(value.toString(), escape);
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        // libplist keeps every integer in 64 bits and writes it signed.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong n = value.toULongLong();
        if (n > qulonglong(std::numeric_limits<qint64>::max()))
            return stringNode(QString::number(n), escape); // beyond what <integer> holds here
        return plist_new_uint(n);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        if (!when.isValid())
            return nullptr;
        const qint64 msecs = when.toMSecsSinceEpoch() - PlistEpoch * 1000;
        qint64 secs = msecs / 1000;
        qint64 rest = msecs % 1000;
        if (rest < 0) {
            --secs;
            rest += 1000;
        }
        if (secs < std::numeric_limits<int32_t>::min() || secs > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(int32_t(secs), int32_t(rest * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        const QVariantList list = value.toList();
        for (const QVariant &item : list) {
            if (plist_t node = toNode(item, escape))
                plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return dictionaryNode(value.toMap(), escape);
    default:
        if (value.canConvert<QString>())
            return stringNode(value.toString(), escape);
        qWarning("Property list: a value of type %s cannot be stored", value.typeName());
        return nullptr;
    }
}

// A string taken with its length: a binary list may hold a NUL inside a string.
QString nodeString(plist_t node)
{
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
}

// The conversion of a parsed tree into values, bounded like the parse: it fails (and the whole
// file is unreadable) when the tree is deeper or larger than the bounds allow.
struct Conversion
{
    bool escape = false;
    qint64 nodes = 0;
    bool failed = false;

    // Counts a node at the given depth; false once a bound is passed.
    bool enter(int depth)
    {
        if (depth > MaxDepth || ++nodes > MaxNodes)
            failed = true;
        return !failed;
    }
};

QVariant fromNode(plist_t node, Conversion &c, int depth);

// The library hands out a key only as NUL-terminated text (and aborts on a key whose length
// differs from it): a key that holds a NUL never gets this far, the byte checks before the parse
// make its file unreadable.
QVariantMap dictionaryValue(plist_t dict, Conversion &c, int depth)
{
    QVariantMap map;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    while (!c.failed) {
        char *key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(dict, it, &key, &item);
        if (!key)
            break;
        const QString name = QString::fromUtf8(key);
        std::free(key);
        if (item) {
            const QVariant value = fromNode(item, c, depth + 1);
            if (value.isValid() || c.escape)
                map.insert(name, value);
        }
    }
    std::free(it);
    return map;
}

QVariant fromNode(plist_t node, Conversion &c, int depth)
{
    if (!c.enter(depth))
        return QVariant();
    const bool escape = c.escape;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        const QString text = nodeString(node);
        return escape ? unescapedString(text) : QVariant(text);
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t n = 0;
        plist_get_uint_val(node, &n);
        const qint64 value = static_cast<qint64>(n);
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return int(value);
        return value;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray result(bytes, qsizetype(length));
        std::free(bytes);
        return result;
    }
    case PLIST_DATE: {
        int32_t secs = 0;
        int32_t usecs = 0;
        plist_get_date_val(node, &secs, &usecs);
        const qint64 msecs = (PlistEpoch + secs) * 1000 + usecs / 1000;
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toLocalTime();
    }
    case PLIST_ARRAY: {
        QVariantList list;
        bool allStrings = true;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count && !c.failed; ++i) {
            const QVariant value = fromNode(plist_array_get_item(node, i), c, depth + 1);
            if (value.typeId() != QMetaType::QString)
                allStrings = false;
            list.append(value);
        }
        if (allStrings)
            return QVariant(list).toStringList();
        return list;
    }
    case PLIST_DICT:
        return dictionaryValue(node, c, depth);
    default:
        return QVariant();
    }
}

// The top-level dictionary's entries; false when the tree is beyond the bounds.
bool convertDictionary(plist_t root, bool escape, QVariantMap *map)
{
    Conversion c;
    c.escape = escape;
    const QVariantMap result = c.enter(1) ? dictionaryValue(root, c, 1) : QVariantMap();
    if (c.failed)
        return false;
    if (map)
        *map = result;
    return true;
}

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

// Whether an XML list stays within the bounds: elements nested at most MaxDepth deep below
// <plist>, not too many of them, and no NUL byte (which XML does not allow and on which the
// library's string reader fails). Where markup could be read two ways (a quote inside a tag), the
// element counts as opened, so the count is never lower than the parser's.
bool xmlWithinBounds(const QByteArray &data)
{
    if (data.contains('\0'))
        return false;
    const char *at = data.constData();
    const char *const end = at + data.size();
    int depth = 0;
    qint64 elements = 0;
    while ((at = static_cast<const char *>(std::memchr(at, '<', size_t(end - at))))) {
        ++at;
        if (startsWith(at, end, "!--")) {
            at = pastText(at + 3, end, "-->");
        } else if (startsWith(at, end, "![CDATA[")) {
            at = pastText(at + 8, end, "]]>");
        } else if (startsWith(at, end, "?")) {
            at = pastText(at + 1, end, "?>");
        } else if (startsWith(at, end, "!")) {
            // A document type, with its internal subset in brackets.
            int brackets = 0;
            for (; at < end && !(*at == '>' && brackets <= 0); ++at)
                brackets += *at == '[' ? 1 : *at == ']' ? -1 : 0;
            at = at < end ? at + 1 : nullptr;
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
            at = close + 1;
        }
        if (!at)
            return false;
    }
    return true;
}

// A big-endian unsigned number of 1 to 8 bytes.
quint64 bigEndian(const uchar *at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return value;
}

// Whether a binary list stays within the bounds, checked on its bytes before the library parses
// it: the trailer, the offset table and every object that the top object reaches lie inside the
// file, every reference names an object, no object contains itself, the nesting is at most
// MaxDepth deep, every dictionary key is a string without a NUL, and the tree that the references
// expand to (a shared object once per reference, as the parser copies it) holds at most MaxNodes
// nodes and at most valueBytesBound() bytes of strings and data.
bool binaryWithinBounds(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint64 size = quint64(data.size());
    if (size < 8 + 32)
        return false;
    const uchar *trailer = bytes + size - 32;
    const int offsetBytes = trailer[6];
    const int refBytes = trailer[7];
    const quint64 objects = bigEndian(trailer + 8, 8);
    const quint64 top = bigEndian(trailer + 16, 8);
    const quint64 tableAt = bigEndian(trailer + 24, 8);
    const quint64 objectsEnd = size - 32;
    if (offsetBytes < 1 || offsetBytes > 8 || refBytes < 1 || refBytes > 8 || objects == 0 || top >= objects
        || tableAt < 8 || tableAt > objectsEnd || objects > (objectsEnd - tableAt) / quint64(offsetBytes))
        return false;
    const qint64 maxBytes = valueBytesBound(qint64(size));

    auto offsetOf = [&](quint64 object) { return bigEndian(bytes + tableAt + object * quint64(offsetBytes), offsetBytes); };
    // What an object is made of: its kind, where its content starts, the bytes of a string or
    // data object, and where its references start and how many (dictionaries: keys, then values).
    struct Object { int kind = 0; quint64 content = 0; qint64 bytes = 0; quint64 refsAt = 0; quint64 refs = 0; };
    auto objectAt = [&](quint64 object, Object *o) -> bool {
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
        *o = Object{kind, next, 0, 0, 0};
        switch (kind) {
        case 0x0: return info == 0x0 || info == 0x8 || info == 0x9 || info == 0xF;
        case 0x1: return info <= 4 && (quint64(1) << info) <= room;
        case 0x2: return (info == 2 || info == 3) && (quint64(1) << info) <= room;
        case 0x3: return info == 3 && 8 <= room;
        case 0x4: case 0x5: case 0x7:
            o->bytes = qint64(count);
            return count <= room;
        case 0x6:
            o->bytes = qint64(count) * 2;
            return count <= room / 2;
        case 0x8: return quint64(info) + 1 <= room;
        case 0xA: case 0xB: case 0xC: case 0xD: {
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
    };
    // A dictionary key is an ASCII or UTF-16 string without a NUL: the library truncates an ASCII
    // key at its NUL and cannot hand out a UTF-16 key that holds one.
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

    // Depth-first from the top object, without recursion; each object is examined once and keeps
    // its depth and the number of nodes and bytes it expands to.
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
        const quint64 child = bigEndian(bytes + frame.content.refsAt + frame.next * quint64(refBytes), refBytes);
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

// The top-level dictionary of an XML or binary property list within the bounds, or null.
plist_t parseDictionary(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > MaxFileBytes)
        return nullptr;
    const bool binary = plist_is_binary(data.constData(), uint32_t(data.size()));
    if (binary ? !binaryWithinBounds(data) : !xmlWithinBounds(data))
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (root && plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        root = nullptr;
    }
    return root;
}

// The whole content of a file, or false when it cannot be read or is larger than any list may be.
bool readBounded(QIODevice &device, QByteArray *data)
{
    if (!device.isSequential() && device.size() > MaxFileBytes)
        return false;
    *data = device.read(MaxFileBytes + 1);
    return data->size() <= MaxFileBytes;
}

// The top-level dictionary's entries of a list within the bounds.
bool readDictionary(const QByteArray &data, bool escape, QVariantMap *map)
{
    const PlistNode root(parseDictionary(data));
    return root.node && convertDictionary(root.node, escape, map);
}

QByteArray xmlOf(plist_t root)
{
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    const QByteArray result(xml, xml ? qsizetype(length) : 0);
    plist_to_xml_free(xml);
    return result;
}

bool readPlist(QIODevice &device, QSettings::SettingsMap &map)
{
    QByteArray data;
    QVariantMap entries;
    if (!readBounded(device, &data) || !readDictionary(data, true, &entries))
        return false;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        map.insert(settingsKeyFromPlistKey(it.key()), it.value());
    return true;
}

// A file that exists with content that does not parse. QSettings writes its keys over such a
// file once a value is set (the read error only sets its status), so the writer checks first.
bool holdsUnparsableFile(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.exists() || file.size() == 0)
        return false;
    QByteArray data;
    return !file.open(QIODevice::ReadOnly) || !readBounded(file, &data) || !readDictionary(data, true, nullptr);
}

bool writePlist(QIODevice &device, const QSettings::SettingsMap &map)
{
    const auto *file = qobject_cast<QFileDevice *>(&device);
    if (file && holdsUnparsableFile(file->fileName()))
        return false;

    QVariantMap entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.insert(plistKeyFromSettingsKey(it.key()), it.value());
    const PlistNode root(dictionaryNode(entries, true));
    const QByteArray xml = xmlOf(root.node);
    return !xml.isEmpty() && device.write(xml) == xml.size();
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
    const PlistNode root(dictionaryNode(dictionary, false));
    return xmlOf(root.node);
}

QByteArray plistBinaryDocument(const QVariantMap &dictionary)
{
    const PlistNode root(dictionaryNode(dictionary, false));
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.node, &bin, &length);
    const QByteArray result(bin, bin ? qsizetype(length) : 0);
    plist_to_bin_free(bin);
    return result;
}

bool parsePlistDocument(const QByteArray &data, QVariantMap *dictionary, bool *binary)
{
    if (!readDictionary(data, false, dictionary))
        return false;
    if (binary)
        *binary = plist_is_binary(data.constData(), uint32_t(data.size())) != 0;
    return true;
}

bool readPlistFile(const QString &hostFilePath, QVariantMap *dictionary, bool *binary)
{
    QFile file(hostFilePath);
    QByteArray data;
    return !hostFilePath.isEmpty() && file.open(QIODevice::ReadOnly) && readBounded(file, &data)
        && parsePlistDocument(data, dictionary, binary);
}

} // namespace platform
