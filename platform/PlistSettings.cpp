#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"

#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStringList>

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

// Seconds from the Unix epoch to the property-list epoch, 2001-01-01 00:00:00 UTC.
constexpr qint64 PlistEpoch = 978307200;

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

QString nodeString(plist_t node)
{
    char *text = nullptr;
    plist_get_string_val(node, &text);
    const QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}

QVariant fromNode(plist_t node, bool escape);

QVariantMap dictionaryValue(plist_t dict, bool escape)
{
    QVariantMap map;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char *key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(dict, it, &key, &item);
        if (!key)
            break;
        const QString name = QString::fromUtf8(key);
        std::free(key);
        if (item) {
            const QVariant value = fromNode(item, escape);
            if (value.isValid() || escape)
                map.insert(name, value);
        }
    }
    std::free(it);
    return map;
}

QVariant fromNode(plist_t node, bool escape)
{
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
        for (uint32_t i = 0; i < count; ++i) {
            const QVariant value = fromNode(plist_array_get_item(node, i), escape);
            if (value.typeId() != QMetaType::QString)
                allStrings = false;
            list.append(value);
        }
        if (allStrings)
            return QVariant(list).toStringList();
        return list;
    }
    case PLIST_DICT:
        return dictionaryValue(node, escape);
    default:
        return QVariant();
    }
}

// The top-level dictionary of an XML or binary property list, or null.
plist_t parseDictionary(const QByteArray &data)
{
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max())
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (root && plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        root = nullptr;
    }
    return root;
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
    const PlistNode root(parseDictionary(device.readAll()));
    if (!root.node)
        return false;
    const QVariantMap entries = dictionaryValue(root.node, true);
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
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const PlistNode root(parseDictionary(file.readAll()));
    return !root.node;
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

bool parsePlistDocument(const QByteArray &data, QVariantMap *dictionary)
{
    const PlistNode root(parseDictionary(data));
    if (!root.node)
        return false;
    if (dictionary)
        *dictionary = dictionaryValue(root.node, false);
    return true;
}

} // namespace platform
