// The plist settings format: values and keys as Qt on a Mac stores them, checked against python3's
// plistlib both ways; binary files; files that cannot be parsed are never written over; characters
// XML forbids never reach the file.

#include "PlistOracle.h"
#include "PeakMemory.h"
#include "TestRoot.h"
#include "platform/PlistSettings.h"
#include "platform/ToolRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

const QByteArray AppleHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Writes a plist file with python3's plistlib from a Python expression for the dictionary.
bool pythonWrites(const QString &path, const QByteArray &dictionary, bool binary)
{
    const QByteArray script = "import plistlib, sys\n"
                              "d = " + dictionary + "\n"
                              "with open(sys.argv[1], 'wb') as f:\n"
                              "    plistlib.dump(d, f, fmt=plistlib." + (binary ? "FMT_BINARY" : "FMT_XML") + ")\n";
    QString error;
    PlistOracle::runPython(script, {path}, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return error.isEmpty();
}

// A binary property list put together byte by byte: objects given as their encodings (references
// four bytes wide), the offset table (eight bytes wide) and the trailer after them.
struct BinaryList
{
    QList<QByteArray> objects;
    quint64 top = 0;
    // Overrides for broken files.
    qint64 objectCount = -1;
    qint64 tableOffset = -1;

    static QByteArray number(quint64 value, int bytes)
    {
        QByteArray out;
        for (int i = bytes - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xff);
        return out;
    }
    // A marker with its count, the count following as an 8-byte integer when it is 15 or more.
    static QByteArray counted(uchar marker, quint64 count)
    {
        if (count < 15)
            return QByteArray(1, char(marker | count));
        return QByteArray(1, char(marker | 0x0f)) + char(0x13) + number(count, 8);
    }
    static QByteArray array(const QList<quint64> &refs)
    {
        QByteArray out = counted(0xa0, quint64(refs.size()));
        for (quint64 r : refs)
            out += number(r, 4);
        return out;
    }
    static QByteArray ascii(const QByteArray &text) { return counted(0x50, quint64(text.size())) + text; }
    static QByteArray utf16(const QList<quint16> &units)
    {
        QByteArray out = counted(0x60, quint64(units.size()));
        for (quint16 u : units)
            out += number(u, 2);
        return out;
    }
    // Object 0: the dictionary {key: "x"}, the key given as its encoding (object 1).
    static QList<QByteArray> dictionaryWithKey(const QByteArray &key)
    {
        return {counted(0xd0, 1) + number(1, 4) + number(2, 4), key, ascii("x")};
    }
    // Object 0: the dictionary {"a": object 2}; object 1: the key "a".
    static QList<QByteArray> dictionaryOfA()
    {
        return {counted(0xd0, 1) + number(1, 4) + number(2, 4), ascii("a")};
    }

    QByteArray bytes() const
    {
        QByteArray out = "bplist00";
        QList<quint64> offsets;
        for (const QByteArray &o : objects) {
            offsets << quint64(out.size());
            out += o;
        }
        const quint64 table = quint64(out.size());
        for (quint64 o : offsets)
            out += number(o, 8);
        out += QByteArray(6, '\0') + char(8) + char(4);
        out += number(objectCount >= 0 ? quint64(objectCount) : quint64(objects.size()), 8);
        out += number(top, 8);
        out += number(tableOffset >= 0 ? quint64(tableOffset) : table, 8);
        return out;
    }
};

// A value as the reader gives it, in the form PlistOracle::canonicalScript() prints plistlib's.
QByteArray canonical(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? "bool:True" : "bool:False";
    case QMetaType::Int:
    case QMetaType::LongLong:
        return "int:" + QByteArray::number(value.toLongLong());
    case QMetaType::ULongLong:
        return "int:" + QByteArray::number(value.toULongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        return "real:" + QByteArray::number(bits, 16).rightJustified(16, '0');
    }
    case QMetaType::QString:
        return "string:" + value.toString().toUtf8().toHex();
    case QMetaType::QByteArray:
        return "data:" + value.toByteArray().toHex();
    case QMetaType::QDateTime:
        return "date:" + QByteArray::number((value.toDateTime().toMSecsSinceEpoch() - Q_INT64_C(978307200000)) * 1000);
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QByteArrayList items;
        for (const QVariant &item : value.toList())
            items << canonical(item);
        return '[' + items.join(',') + ']';
    }
    case QMetaType::QVariantMap: {
        QByteArrayList entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries << it.key().toUtf8().toHex() + '=' + canonical(it.value());
        return '{' + entries.join(',') + '}';
    }
    default:
        return QByteArray("unexpected:") + value.typeName();
    }
}

QByteArrayList canonicalEntries(const QVariantMap &map)
{
    QByteArrayList lines;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        lines << it.key().toUtf8().toHex() + '\t' + canonical(it.value());
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Writes a plist file with python3's plistlib from a Python expression for the dictionary, in a
// form: "binary", "xml", "xml-bom" (a UTF-8 byte-order mark first), "xml-utf16le" and
// "xml-utf16be" (UTF-16 with its mark, declared as such), "xml-leading-zeros" (every integer
// written with two zeros before its digits). With doomed, the dictionary also has the key
// "Doomed".
bool plistlibMakes(const QString &path, const QByteArray &dictionary, const QString &form, bool doomed = false)
{
    const QByteArray script =
        "import codecs, plistlib, re, sys\n"
        "from datetime import datetime as dt\n"
        "from plistlib import UID\n"
        "d = " + dictionary + "\n"
        "if sys.argv[3] == 'doomed':\n"
        "    d['Doomed'] = 'x'\n"
        "form = sys.argv[2]\n"
        "data = plistlib.dumps(d, fmt=plistlib.FMT_BINARY if form == 'binary' else plistlib.FMT_XML)\n"
        "if form == 'xml-bom':\n"
        "    data = codecs.BOM_UTF8 + data\n"
        "if form in ('xml-utf16le', 'xml-utf16be'):\n"
        "    le = form.endswith('le')\n"
        "    text = data.decode('utf-8').replace('UTF-8', 'UTF-16')\n"
        "    data = (codecs.BOM_UTF16_LE if le else codecs.BOM_UTF16_BE) + text.encode('utf-16-le' if le else 'utf-16-be')\n"
        "if form == 'xml-leading-zeros':\n"
        "    data = re.sub(rb'<integer>(-?)', rb'<integer>\\g<1>00', data)\n"
        "with open(sys.argv[1], 'wb') as f:\n"
        "    f.write(data)\n";
    QString error;
    PlistOracle::runPython(script, {path, form, doomed ? QStringLiteral("doomed") : QStringLiteral("-")}, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return error.isEmpty();
}

// Files as python3's plistlib writes them, in the Mac's formats: the dictionary as a Python
// expression and the form of the file.
void plistlibFilesData()
{
    QTest::addColumn<QByteArray>("dictionary");
    QTest::addColumn<QString>("form");
    const QByteArray integers = "{'aBigInt': 2**63 + 44, 'aBigInt2': 9223372036854775852, 'max': 2**64 - 1, 'top': 2**63,"
                                " 'i63': 2**63 - 1, 'neg': -5, 'min': -2**63, 'small': 1, 'zero': 0, 'i32': 2**31,"
                                " 'n32': -2**31 - 1, 'list': [2**64 - 1, -1, 0, 123]}";
    const QByteArray dates = "{'past': dt(1, 1, 1), 'future': dt(4001, 1, 1), 'old': dt(1900, 6, 1, 12, 0, 0),"
                             " 'late': dt(2100, 1, 1), 'when': dt(2026, 12, 18, 9, 5, 0), 'before': dt(1999, 12, 31, 23, 59, 58),"
                             " 'half': dt(2020, 1, 1, 0, 0, 0, 500000), 'list': [dt(1, 1, 1), dt(2001, 1, 1)]}";
    const QByteArray strings = R"({'ascii': 'abc', 'accents': 'r\u00e9sum\u00e9', 'cjk': '\u65e5\u672c', 'emoji': '\U0001F600',)"
                               R"( 'markup': 'a&b<c>d]]>', 'lines': 'one\ntwo\tthree', 'empty': '', 'r\u00e9': 1})";
    const QByteArray nested = "{'d': {'a': [1, {'b': [True, False]}], 'e': {}}, 'l': [[], [[1]], ['x', 2.5]],"
                              " 'data': b'', 'bytes': bytes(range(256)) * 3,"
                              " 'reals': [0.25, 0.1, 1e20, -1e-300, float('inf'), 3.0, -2.5], 'yes': True, 'no': False}";
    QTest::newRow("binary integers of 64 bits") << integers << "binary";
    QTest::newRow("xml integers of 64 bits") << integers << "xml";
    QTest::newRow("xml integers with leading zeros") << integers << "xml-leading-zeros";
    QTest::newRow("binary distant dates") << dates << "binary";
    QTest::newRow("xml distant dates") << dates << "xml";
    QTest::newRow("binary UIDs") << QByteArray("{'uid': UID(7), 'uids': [UID(1), UID(300), UID(70000)], 'mixed': [UID(2), 'x', {'in': UID(0)}]}")
                                 << "binary";
    QTest::newRow("xml UID dictionaries") << QByteArray("{'uid': {'CF$UID': 7}, 'uids': [{'CF$UID': 1}, {'CF$UID': 300}]}") << "xml";
    QTest::newRow("binary strings with a NUL") << QByteArray(R"({'nul': 'x\x00y', 'nul16': '\u00e9\x00z', 'end': 'ab\x00', 'plain': 'abc'})")
                                               << "binary";
    QTest::newRow("binary strings") << strings << "binary";
    QTest::newRow("xml strings") << strings << "xml";
    QTest::newRow("xml strings with a byte-order mark") << strings << "xml-bom";
    QTest::newRow("xml strings in UTF-16 LE") << strings << "xml-utf16le";
    QTest::newRow("xml strings in UTF-16 BE") << strings << "xml-utf16be";
    QTest::newRow("binary nested") << nested << "binary";
    QTest::newRow("xml nested") << nested << "xml";
}

QByteArray deepXml(int levels)
{
    return AppleHeader + "<dict><key>a</key>" + QByteArray("<array>").repeated(levels)
        + QByteArray("</array>").repeated(levels) + "</dict>\n</plist>\n";
}

// {"a": [[[...]]]} nested the given number of arrays deep, each object referenced once.
QByteArray deepBinary(int levels)
{
    BinaryList list;
    list.objects = BinaryList::dictionaryOfA();
    for (int i = 0; i < levels; ++i)
        list.objects << (i + 1 < levels ? BinaryList::array({quint64(3 + i)}) : BinaryList::array({}));
    return list.bytes();
}

// A dictionary of "Doomed", "a" holding the value given as its XML and "b", in an XML list.
QByteArray xmlWithValue(const QByteArray &value)
{
    return AppleHeader + "<dict>\n\t<key>Doomed</key>\n\t<string>x</string>\n\t<key>a</key>\n\t" + value
        + "\n\t<key>b</key>\n\t<integer>7</integer>\n</dict>\n</plist>\n";
}

// The three ways a file loses one key and is written back: the defaults tool (a domain of the
// console user alice), a document, and a save of the settings format.
enum class Rewrite { Defaults, Document, Settings };

bool rewriteWithout(const QString &path, Rewrite how, const QString &key)
{
    switch (how) {
    case Rewrite::Defaults: {
        const QString domain = QFileInfo(path).completeBaseName();
        const ToolResult erase = runTool(QStringLiteral("/usr/bin/defaults"), {QStringLiteral("delete"), domain, key});
        if (!erase.ok())
            qWarning("defaults delete: %s", erase.standardError.constData());
        return erase.ok();
    }
    case Rewrite::Document: {
        PlistDocument document;
        return document.parse(readBytes(path)) && document.remove(key) && writeBytes(path, document.data());
    }
    case Rewrite::Settings: {
        auto settings = openPlistSettings(path);
        settings->remove(key);
        settings->sync();
        return settings->status() == QSettings::NoError;
    }
    }
    return false;
}

const QList<Rewrite> AllRewrites{Rewrite::Defaults, Rewrite::Document, Rewrite::Settings};

const char *rewriteName(Rewrite how)
{
    return how == Rewrite::Defaults ? "defaults delete" : how == Rewrite::Document ? "document" : "settings save";
}

// A dictionary of the given number of keys, each "<key>...</key><integer>n</integer>", in an XML
// list. With colliding, every key is made of the two-letter blocks "Az", "BY" and "C8", which
// add the same to a hash that multiplies by 33 and adds each byte (the hash a widely used C
// library files dictionary keys by, in 4,096 buckets): all keys then share one bucket. Otherwise
// the blocks are "Aa", "Bb" and "Cc": keys of the same length, spread over the buckets.
QByteArray keysDictionary(int keys, bool colliding)
{
    const char *blocks[3][2] = {{"Az", "Aa"}, {"BY", "Bb"}, {"C8", "Cc"}};
    int length = 1;
    for (qint64 combinations = 3; combinations < keys; combinations *= 3)
        ++length;
    QByteArray out = AppleHeader + "<dict>\n";
    for (int i = 0; i < keys; ++i) {
        out += "\t<key>";
        for (int n = i, b = 0; b < length; ++b, n /= 3)
            out += blocks[n % 3][colliding ? 0 : 1];
        out += "</key>\n\t<integer>" + QByteArray::number(i) + "</integer>\n";
    }
    return out + "</dict>\n</plist>\n";
}

// The far end of a FIFO: as soon as a reader has it open, it writes a whole readable property
// list once and closes, so that a read that waits on the FIFO ends with a document and shows as
// a read, instead of hanging; a read that refuses the FIFO at once gets nothing from it.
class FifoFeeder
{
public:
    FifoFeeder(const QByteArray &fifo, const QByteArray &document)
    {
        ::signal(SIGPIPE, SIG_IGN); // a reader that closed before the write is no failure here
        worker = std::thread([this, fifo, document] {
            while (!stop.load()) {
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    ::usleep(1000);
                    continue;
                }
                [[maybe_unused]] ssize_t n = ::write(fd, document.constData(), size_t(document.size()));
                ::close(fd);
                return;
            }
        });
    }
    ~FifoFeeder()
    {
        stop = true;
        worker.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread worker;
};

} // namespace

class TestPlistSettings : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("inFile"); // the dictionary plistlib reads, as JSON

        QTest::newRow("string") << "Name" << QVariant("hello") << QByteArray(R"({"Name": "hello"})");
        QTest::newRow("empty string") << "Empty" << QVariant("") << QByteArray(R"({"Empty": ""})");
        QTest::newRow("group/key") << "Group/Key" << QVariant("v") << QByteArray(R"({"Group.Key": "v"})");
        QTest::newRow("nested groups") << "DriveInfo/Disk/Id" << QVariant(7)
                                       << QByteArray(R"({"DriveInfo.Disk.Id": 7})");
        QTest::newRow("dot in name") << "com.norquil/v1.2" << QVariant("x")
                                     << QByteArray("{\"com\\u00b7norquil.v1\\u00b72\": \"x\"}");
        QTest::newRow("middle dot in name") << QString::fromUtf8("a\u00b7b/c") << QVariant("x")
                                            << QByteArray(R"({"a/b.c": "x"})");
        QTest::newRow("leading @") << "At" << QVariant("@home") << QByteArray(R"({"At": "@@home"})");
        QTest::newRow("leading @@") << "At" << QVariant("@@") << QByteArray(R"({"At": "@@@"})");
        QTest::newRow("inner @") << "At" << QVariant("a@b") << QByteArray(R"({"At": "a@b"})");
        QTest::newRow("xml specials") << "X" << QVariant("a<b>&c\"d'e]]>")
                                      << QByteArray("{\"X\": \"a<b>&c\\\"d'e]]>\"}");
        QTest::newRow("unicode") << "Grüße" << QVariant(QString::fromUtf8("日本 😀 \u00b7"))
                                 << QByteArray("{\"Gr\\u00fc\\u00dfe\": \"\\u65e5\\u672c \\ud83d\\ude00 \\u00b7\"}");
        QTest::newRow("true") << "PlaySound" << QVariant(true) << QByteArray(R"({"PlaySound": true})");
        QTest::newRow("false") << "PlaySound" << QVariant(false) << QByteArray(R"({"PlaySound": false})");
        QTest::newRow("int") << "N" << QVariant(42) << QByteArray(R"({"N": 42})");
        QTest::newRow("negative int") << "N" << QVariant(-7) << QByteArray(R"({"N": -7})");
        QTest::newRow("64-bit int") << "N" << QVariant(qlonglong(1) << 40) << QByteArray(R"({"N": 1099511627776})");
        QTest::newRow("unsigned int") << "N" << QVariant(4000000000u) << QByteArray(R"({"N": 4000000000})");
        QTest::newRow("double") << "R" << QVariant(0.1) << QByteArray(R"({"R": 0.1})");
        QTest::newRow("byte array") << "B" << QVariant(QByteArray("\0\1\xff" "abc", 6))
                                    << QByteArray(R"({"B": {"data": "AAH/YWJj"}})");
        QTest::newRow("string list") << "L" << QVariant(QStringList{"a", "@b", ""})
                                     << QByteArray(R"({"L": ["a", "@@b", ""]})");
        QTest::newRow("variant list") << "L" << QVariant(QVariantList{1, "x", true})
                                      << QByteArray(R"({"L": [1, "x", true]})");
        QTest::newRow("date") << "When" << QVariant(QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::UTC))
                              << QByteArray(R"({"When": {"date": "2012-03-04T05:06:07"}})");
        QTest::newRow("date before 2001") << "When" << QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58), Qt::UTC))
                                          << QByteArray(R"({"When": {"date": "1999-12-31T23:59:58"}})");
        QTest::newRow("dictionary") << "M" << QVariant(QVariantMap{{"k.x", 1}, {"s", "@t"}})
                                    << QByteArray(R"({"M": {"k.x": 1, "s": "@@t"}})");
        QTest::newRow("invalid") << "Nothing" << QVariant() << QByteArray(R"J({"Nothing": "@Invalid()"})J");
    }

    void roundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, inFile);
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/Preferences/com.norquil.Test.plist"));
        {
            auto settings = openPlistSettings(path);
            settings->setValue(key, value);
            settings->sync();
            QCOMPARE(settings->status(), QSettings::NoError);
        }

        const QByteArray bytes = readBytes(path);
        QVERIFY2(bytes.startsWith(AppleHeader), bytes.constData());

        QString error;
        const QJsonObject seen = PlistOracle::read(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(seen, QJsonDocument::fromJson(inFile).object());

        // A copy under another name, so that QSettings has to read the file itself.
        const QString copy = root.host(QStringLiteral("/Library/Preferences/com.norquil.Copy.plist"));
        QVERIFY(QFile::copy(path, copy));
        auto settings = openPlistSettings(copy);
        QCOMPARE(settings->status(), QSettings::NoError);
        QCOMPARE(settings->allKeys(), QStringList{key});
        if (value.typeId() == QMetaType::QDateTime)
            QCOMPARE(settings->value(key).toDateTime(), value.toDateTime());
        else
            QCOMPARE(settings->value(key), value);
    }

    void groupsAndSeveralKeys()
    {
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/Preferences/com.norquil.Groups.plist"));
        {
            auto settings = openPlistSettings(path);
            settings->setValue(QStringLiteral("Status"), QStringLiteral("Scheduled"));
            settings->beginGroup(QStringLiteral("DriveInfo"));
            settings->setValue(QStringLiteral("Id"), QStringLiteral("5"));
            settings->setValue(QStringLiteral("Name"), QStringLiteral("Macintosh HD"));
            settings->endGroup();
        }
        QString error;
        QCOMPARE(PlistOracle::read(path, &error),
                 json(R"({"Status": "Scheduled", "DriveInfo.Id": "5", "DriveInfo.Name": "Macintosh HD"})"));

        const QString copy = root.host(QStringLiteral("/Library/Preferences/com.norquil.GroupsCopy.plist"));
        QVERIFY(QFile::copy(path, copy));
        auto settings = openPlistSettings(copy);
        QCOMPARE(settings->childGroups(), QStringList{QStringLiteral("DriveInfo")});
        QCOMPARE(settings->childKeys(), QStringList{QStringLiteral("Status")});
        settings->beginGroup(QStringLiteral("DriveInfo"));
        QCOMPARE(settings->childKeys(), (QStringList{QStringLiteral("Id"), QStringLiteral("Name")}));
        QCOMPARE(settings->value(QStringLiteral("Name")).toString(), QStringLiteral("Macintosh HD"));
    }

    void filesWrittenElsewhereAreRead_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("xml") << false;
        QTest::newRow("binary") << true;
    }

    void filesWrittenElsewhereAreRead()
    {
        QFETCH(bool, binary);
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/Preferences/com.norquil.Mac.plist"));
        QVERIFY(pythonWrites(path,
                             "{'Group.Key': 'v', 'AlgoSelected': '12', 'PlaySound': True, 'Count': -3,"
                             " 'Big': 2**40, 'Ratio': 0.25, 'Raw': b'\\x00\\x01', 'At': '@@x', 'Lone': '@y',"
                             " 'dot\\u00b7ted.Key': 'd', 'List': ['a', '@@b'], 'Mixed': ['a', 1],"
                             " 'When': __import__('datetime').datetime(2012, 3, 4, 5, 6, 7),"
                             " 'Top': {'inner': 1}}",
                             binary));
        if (binary)
            QVERIFY(readBytes(path).startsWith("bplist00"));

        auto settings = openPlistSettings(path);
        QCOMPARE(settings->status(), QSettings::NoError);
        QCOMPARE(settings->value(QStringLiteral("Group/Key")), QVariant("v"));
        QCOMPARE(settings->value(QStringLiteral("AlgoSelected")), QVariant("12"));
        QCOMPARE(settings->value(QStringLiteral("PlaySound")), QVariant(true));
        QCOMPARE(settings->value(QStringLiteral("Count")), QVariant(-3));
        QCOMPARE(settings->value(QStringLiteral("Big")), QVariant(qlonglong(1) << 40));
        QCOMPARE(settings->value(QStringLiteral("Ratio")), QVariant(0.25));
        QCOMPARE(settings->value(QStringLiteral("Raw")), QVariant(QByteArray("\0\1", 2)));
        QCOMPARE(settings->value(QStringLiteral("At")), QVariant("@x"));
        QCOMPARE(settings->value(QStringLiteral("Lone")), QVariant("@y"));
        QCOMPARE(settings->value(QStringLiteral("dot.ted/Key")), QVariant("d"));
        QCOMPARE(settings->value(QStringLiteral("List")), QVariant(QStringList{"a", "@b"}));
        QCOMPARE(settings->value(QStringLiteral("Mixed")), QVariant(QVariantList{"a", 1}));
        QCOMPARE(settings->value(QStringLiteral("When")).toDateTime(),
                 QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::UTC));
        QCOMPARE(settings->value(QStringLiteral("Top")), QVariant(QVariantMap{{"inner", 1}}));
        QVERIFY(!settings->contains(QStringLiteral("Top/inner")));

        // Writing keeps what was there, now as XML.
        settings->setValue(QStringLiteral("ShowServiceDialog"), false);
        settings->sync();
        QCOMPARE(settings->status(), QSettings::NoError);
        QVERIFY(readBytes(path).startsWith(AppleHeader));
        QString error;
        const QJsonObject seen = PlistOracle::read(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(seen.value("ShowServiceDialog"), QJsonValue(false));
        QCOMPARE(seen.value("At"), QJsonValue("@@x"));
        QCOMPARE(seen.value("Lone"), QJsonValue("@@y")); // read as "@y", so stored escaped now
        QCOMPARE(seen.value(QString::fromUtf8("dot\u00b7ted.Key")), QJsonValue("d"));
        QCOMPARE(seen.value("Top"), QJsonValue(json(R"({"inner": 1})")));
        QCOMPARE(seen.size(), 15);
    }

    void unparsableFileIsNeverWrittenOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray xml = AppleHeader + "<dict>\n\t<key>AlgoSelected</key>\n\t<string>3</string>\n"
                                             "\t<key>PlaySound</key>\n\t<true/>\n</dict>\n</plist>\n";
        QTest::newRow("text") << QByteArray("AlgoSelected = 3\n");
        QTest::newRow("xml cut short") << xml.left(xml.size() / 2);
        QTest::newRow("xml with a broken tag") << QByteArray(xml).replace("<string>3</string>", "<strin>3</string>");
        QTest::newRow("binary cut short") << QByteArray("bplist00") + QByteArray::fromHex("d101025161516208");
        QTest::newRow("array at the top") << AppleHeader + "<array>\n\t<string>a</string>\n</array>\n</plist>\n";
        QTest::newRow("binary zeros") << QByteArray(64, '\0');
    }

    void unparsableFileIsNeverWrittenOver()
    {
        QFETCH(QByteArray, content);
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/Preferences/com.norquil.Broken.plist"));
        QVERIFY(writeBytes(path, content));
        {
            auto settings = openPlistSettings(path);
            QCOMPARE(settings->status(), QSettings::FormatError);
            QVERIFY(settings->allKeys().isEmpty());
            settings->setValue(QStringLiteral("ShowServiceDialog"), true);
            settings->sync();
            QCOMPARE(settings->status(), QSettings::FormatError);
            QCOMPARE(readBytes(path), content);
            settings->remove(QStringLiteral("AlgoSelected"));
            settings->setValue(QStringLiteral("AlgoSelected"), QStringLiteral("0"));
        } // the destructor syncs again
        QCOMPARE(readBytes(path), content);

        // A second settings object on the same unchanged file: Qt serves it from its cache
        // (with the values whose writing was refused) without reading the file again, so only
        // the refused write shows as an error.
        {
            auto settings = openPlistSettings(path);
            settings->setValue(QStringLiteral("PlaySound"), false);
            settings->sync();
            QVERIFY(settings->status() != QSettings::NoError);
        }
        QCOMPARE(readBytes(path), content);
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }

    void forbiddenCharactersAreFiltered()
    {
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/Preferences/com.norquil.Chars.plist"));
        QString value = QStringLiteral("a");
        value += QChar(0);
        value += QStringLiteral("b\x0b" "c\x1f" "d\tTab\nLine");
        value += QChar(0xFFFE);
        value += QChar(0xFFFF);
        value += QChar(0xD800); // a lone surrogate
        value += QStringLiteral("e");
        value += QString::fromUtf8("😀"); // a surrogate pair stays
        const QString key = QStringLiteral("Ke\x01y\x7f");
        {
            auto settings = openPlistSettings(path);
            settings->setValue(key, value);
            settings->setValue(QStringLiteral("List"), QStringList{QStringLiteral("x\x02y")});
            settings->setValue(QStringLiteral("Map"), QVariantMap{{QStringLiteral("k\x03"), QStringLiteral("v\x04")}});
        }
        const QByteArray bytes = readBytes(path);
        for (char c : bytes)
            QVERIFY2(uchar(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r', bytes.constData());

        QString error;
        const QJsonObject seen = PlistOracle::read(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(seen.value(QStringLiteral("Key\x7f")),
                 QJsonValue(QString::fromUtf8("abcd\tTab\nLinee😀")));
        QCOMPARE(seen.value("List"), QJsonValue(QJsonArray{"xy"}));
        QCOMPARE(seen.value("Map"), QJsonValue(json(R"({"k": "v"})")));
    }

    void documentsKeepKeysAndStringsAsTheyAre()
    {
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/LaunchAgents/com.norquil.Task.plist"));
        const QVariantMap agent{
            {QStringLiteral("Label"), QStringLiteral("com.norquil.Task")},
            {QStringLiteral("ProgramArguments"), QStringList{QStringLiteral("/A/B.app"), QStringLiteral("@x")}},
            {QStringLiteral("StartCalendarInterval"), QVariantMap{{QStringLiteral("Hour"), 3}}},
            {QStringLiteral("RunAtLoad"), false}};
        const QByteArray xml = plistXmlDocument(agent);
        QVERIFY(xml.startsWith(AppleHeader));
        QVERIFY(writeBytes(path, xml));

        QString error;
        QCOMPARE(PlistOracle::read(path, &error),
                 json(R"({"Label": "com.norquil.Task", "ProgramArguments": ["/A/B.app", "@x"],
                          "StartCalendarInterval": {"Hour": 3}, "RunAtLoad": false})"));
        QVariantMap back;
        QVERIFY(parsePlistDocument(xml, &back));
        QCOMPARE(back, agent);
        QVERIFY(!parsePlistDocument(xml.left(xml.size() - 20), &back));
        QVERIFY(!parsePlistDocument(QByteArray(), &back));
    }

    // Whatever its bytes, a list is read or is unreadable, quickly and without a crash: nesting,
    // loops, shared references that expand a small file to billions of nodes or to more bytes than
    // the bound, counts and offsets past the end, NUL bytes in XML strings and a NUL in a key make
    // it unreadable, and, like any broken file, it is never written over. The defaults tool
    // names such a domain and fails rather than passing it over.
    void hostileFilesAreUnreadable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("xml 100000 arrays deep") << deepXml(100000);
        QTest::newRow("xml 600 arrays deep") << deepXml(600);
        QTest::newRow("binary 100000 arrays deep") << deepBinary(100000);
        QTest::newRow("binary 600 arrays deep") << deepBinary(600);

        BinaryList loop;
        loop.objects = BinaryList::dictionaryOfA() << BinaryList::array({2});
        QTest::newRow("array that holds itself") << loop.bytes();
        BinaryList loop2;
        loop2.objects = BinaryList::dictionaryOfA() << BinaryList::array({3}) << BinaryList::array({1, 2});
        QTest::newRow("two arrays that hold each other") << loop2.bytes();
        BinaryList topLoop;
        topLoop.objects = {BinaryList::counted(0xd0, 1) + BinaryList::number(1, 4) + BinaryList::number(0, 4),
                           BinaryList::ascii("a")};
        QTest::newRow("dictionary that holds itself") << topLoop.bytes();

        // Each level refers ten times to the next: 10^40 nodes once expanded.
        BinaryList laughs;
        laughs.objects = BinaryList::dictionaryOfA();
        for (int i = 0; i < 40; ++i)
            laughs.objects << (i + 1 < 40 ? BinaryList::array(QList<quint64>(10, quint64(3 + i))) : BinaryList::ascii("x"));
        QTest::newRow("shared references, ten per level") << laughs.bytes();

        BinaryList count;
        count.objects = BinaryList::dictionaryOfA() << BinaryList::counted(0xa0, quint64(1) << 40);
        QTest::newRow("array count past the end") << count.bytes();
        BinaryList string;
        string.objects = BinaryList::dictionaryOfA() << BinaryList::counted(0x50, 1000);
        QTest::newRow("string length past the end") << string.bytes();
        BinaryList noObject;
        noObject.objects = BinaryList::dictionaryOfA() << BinaryList::array({7});
        QTest::newRow("reference to no object") << noObject.bytes();
        BinaryList table;
        table.objects = BinaryList::dictionaryOfA() << BinaryList::ascii("b");
        table.tableOffset = qint64(1) << 40;
        QTest::newRow("offset table past the end") << table.bytes();
        BinaryList objects;
        objects.objects = BinaryList::dictionaryOfA() << BinaryList::ascii("b");
        objects.objectCount = qint64(1) << 40;
        QTest::newRow("object count past the end") << objects.bytes();
        QByteArray offset = BinaryList{BinaryList::dictionaryOfA() << BinaryList::ascii("b")}.bytes();
        // The last entry of the offset table points far behind the file.
        offset.replace(offset.size() - 32 - 8, 8, BinaryList::number(quint64(1) << 33, 8));
        QTest::newRow("object offset past the end") << offset;

        const QByteArray nul(1, '\0');
        QTest::newRow("NUL in an xml string")
            << AppleHeader + "<dict><key>a</key><string>x" + nul + "y</string></dict>\n</plist>\n";
        QTest::newRow("NUL in an xml key")
            << AppleHeader + "<dict><key>a" + nul + "b</key><string>xy</string></dict>\n</plist>\n";
        QTest::newRow("NUL as a character reference")
            << AppleHeader + "<dict><key>a</key><string>x&#0;y</string></dict>\n</plist>\n";
        QTest::newRow("NUL as a character reference in a key")
            << AppleHeader + "<dict><key>a&#0;b</key><string>xy</string></dict>\n</plist>\n";

        // A NUL inside a key of a binary list, UTF-16 (the library aborts on it) or ASCII (the
        // library cuts the key short at it).
        QTest::newRow("UTF-16 key with a NUL") << BinaryList{BinaryList::dictionaryWithKey(BinaryList::utf16({'a', 0, 'b'}))}.bytes();
        QTest::newRow("UTF-16 key ending in a NUL") << BinaryList{BinaryList::dictionaryWithKey(BinaryList::utf16({'a', 0}))}.bytes();
        QTest::newRow("UTF-16 key that is a NUL") << BinaryList{BinaryList::dictionaryWithKey(BinaryList::utf16({0}))}.bytes();
        QTest::newRow("ASCII key with a NUL") << BinaryList{BinaryList::dictionaryWithKey(BinaryList::ascii(QByteArray("a\0b", 3)))}.bytes();
        BinaryList nestedKey;
        nestedKey.objects = BinaryList::dictionaryOfA()
                            << BinaryList::counted(0xd0, 1) + BinaryList::number(3, 4) + BinaryList::number(4, 4)
                            << BinaryList::utf16({0x00e9, 0}) << BinaryList::ascii("x");
        QTest::newRow("UTF-16 key with a NUL in an inner dictionary") << nestedKey.bytes();

        // One string referred to many times: a few kilobytes of file that expand to tens or
        // hundreds of megabytes of copied strings.
        BinaryList shared;
        shared.objects = BinaryList::dictionaryOfA() << BinaryList::array(QList<quint64>(60000, 3)) << BinaryList::ascii(QByteArray(1000, 's'));
        QTest::newRow("1,000-byte string referred to 60,000 times") << shared.bytes();
        BinaryList sharedData;
        sharedData.objects = BinaryList::dictionaryOfA() << BinaryList::array(QList<quint64>(100000, 3))
                                                         << BinaryList::counted(0x40, 4096) + QByteArray(4096, 'd');
        QTest::newRow("4 KiB data referred to 100,000 times") << sharedData.bytes();

        // A document type whose brackets do not pair ends, for the parser, at its first "]>";
        // counted as pairs, its end would lie past all the arrays behind it.
        const QByteArray arrays = QByteArray("<array>").repeated(200000) + QByteArray("</array>").repeated(200000);
        QTest::newRow("xml 200,000 arrays behind a document type \"[[ ]>\"")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist [[ ]>\n<plist version=\"1.0\">\n<dict><key>a</key>"
                   + arrays + "</dict>\n</plist>\n<!-- ]> -->\n";
        // Quoted text and a comment's opening inside a document type, then 400,000 nested arrays
        // (6 MB) and a comment's end: a second grammar that took the document type to end at the
        // quoted '>' would see one comment from there to the end. Refused at the document type,
        // before any nesting is built or taken apart.
        QTest::newRow("xml 400,000 arrays behind a document type \">\" [ <!-- ]>")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist \">\" [ <!-- ]>\n<plist version=\"1.0\">\n<dict><key>a</key>"
                   + QByteArray("<array>").repeated(400000) + QByteArray("</array>").repeated(400000) + "</dict>\n</plist>\n<!-- -->\n";
        QTest::newRow("xml document type with an internal subset")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist [ <!ENTITY x \"y\"> ]>\n"
                          "<plist version=\"1.0\">\n<dict><key>a</key><string>x</string></dict>\n</plist>\n");
        // Integers plistlib reads in full and 64 bits cannot hold: refused rather than cut.
        QTest::newRow("xml integer 2^64") << AppleHeader + "<dict><key>a</key><integer>18446744073709551616</integer></dict>\n</plist>\n";
        QTest::newRow("xml integer -2^63 - 1") << AppleHeader + "<dict><key>a</key><integer>-9223372036854775809</integer></dict>\n</plist>\n";
        QTest::newRow("binary integer of 128 bits") << BinaryList{BinaryList::dictionaryOfA() << QByteArray(1, char(0x14)) + BinaryList::number(1, 8) + BinaryList::number(0, 8)}.bytes();
        // A UTF-16 string whose count, doubled into bytes, passes 2^63.
        QTest::newRow("UTF-16 string count past 2^62")
            << BinaryList{BinaryList::dictionaryOfA() << BinaryList::counted(0x60, (quint64(1) << 62) + 1)}.bytes();
    }

    void hostileFilesAreUnreadable()
    {
        QFETCH(QByteArray, content);
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/Preferences/com.norquil.Hostile.plist"));
        QVERIFY(writeBytes(path, content));
        const qint64 peakBefore = peakResidentBytes();
        QVariantMap dictionary;
        QVERIFY(!parsePlistDocument(content, &dictionary));
        QVERIFY(!readPlistFile(path, &dictionary));
        {
            auto settings = openPlistSettings(path);
            QCOMPARE(settings->status(), QSettings::FormatError);
            QVERIFY(settings->allKeys().isEmpty());
            settings->setValue(QStringLiteral("AlgoSelected"), QStringLiteral("0"));
            settings->sync();
            QVERIFY(settings->status() != QSettings::NoError);
        }
        QCOMPARE(readBytes(path), content);
        // Refused before it expands: a reader that copied the shared values out would hold
        // hundreds of megabytes for these few kilobytes.
        const qint64 grown = peakResidentBytes() - peakBefore;
        QVERIFY2(grown < (qint64(64) << 20), qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grown / 1024)));

        // The defaults tool reads the console user's domains through the same reader: a search
        // still lists the domains it could read, and names the one it could not and fails; a
        // deletion in it fails; nothing is changed.
        QDir().mkpath(root.host(QStringLiteral("/Users/alice/Library/Preferences")));
        const QString domain = root.host(QStringLiteral("/Users/alice/Library/Preferences/com.norquil.Hostile.plist"));
        QVERIFY(writeBytes(domain, content));
        QVERIFY(writeBytes(root.host(QStringLiteral("/Users/alice/Library/Preferences/com.norquil.Good.plist")),
                           plistXmlDocument({{QStringLiteral("a"), 1}})));
        const ToolResult find = runTool(QStringLiteral("/usr/bin/defaults"), {QStringLiteral("find"), QStringLiteral("a")});
        QVERIFY(find.started && !find.timedOut);
        QCOMPARE(find.exitCode, 1);
        QVERIFY2(find.standardError.contains("Could not read domain com.norquil.Hostile"), find.standardError.constData());
        QVERIFY(find.standardOutput.contains("Found 1 keys in domain 'com.norquil.Good'"));
        QVERIFY(!find.standardOutput.contains("Hostile"));
        const ToolResult erase = runTool(QStringLiteral("/usr/bin/defaults"),
                                         {QStringLiteral("delete"), QStringLiteral("com.norquil.Hostile"), QStringLiteral("a")});
        QVERIFY(erase.started && !erase.timedOut && erase.exitCode == 1);
        QVERIFY2(erase.standardError.contains("Could not read domain com.norquil.Hostile"), erase.standardError.constData());
        QCOMPARE(readBytes(domain), content);
    }

    // Keys are read whole, as python3's plistlib writes them (ASCII or UTF-16 in a binary list,
    // escaped in XML), and the defaults tool finds and deletes them.
    void keysAreReadWhole_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("binary");
        QTest::newRow("binary ASCII key") << QStringLiteral("ab") << true;
        QTest::newRow("binary UTF-16 key") << QString::fromUtf8("a\u00e9b\u65e5") << true;
        QTest::newRow("xml key with markup characters") << QStringLiteral("a&<b>") << false;
    }

    void keysAreReadWhole()
    {
        QFETCH(QString, key);
        QFETCH(bool, binary);
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Users/alice/Library/Preferences/com.norquil.Keys.plist"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        const QByteArray pythonKey = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        QVERIFY(pythonWrites(path, "{" + pythonKey + ": 'x', 'other': 1}", binary));
        QVariantMap read;
        QVERIFY(readPlistFile(path, &read));
        QCOMPARE(read.keys(), (QStringList{key, QStringLiteral("other")}));

        const ToolResult find = runTool(QStringLiteral("/usr/bin/defaults"), {QStringLiteral("find"), key});
        QVERIFY2(find.ok(), find.standardError.constData());
        QVERIFY(find.standardOutput.startsWith("Found 1 keys in domain 'com.norquil.Keys'"));
        const ToolResult erase = runTool(QStringLiteral("/usr/bin/defaults"), {QStringLiteral("delete"), QStringLiteral("com.norquil.Keys"), key});
        QVERIFY2(erase.ok(), erase.standardError.constData());
        QString error;
        QCOMPARE(PlistOracle::read(path, &error), json(R"({"other": 1})"));
    }

    // Every value of a file that plistlib wrote is read as plistlib reads it, through the document
    // reader and through the settings format: integers of 2^63 and more and down to -2^63, dates
    // from the year 1 to 4001, UIDs (as the dictionary that stands for one in XML), strings
    // holding a NUL, XML with a byte-order mark or in UTF-16, and decimal integers with leading
    // zeros. Strings and nested lists of every other type are read as they always were.
    void readsValuesAsPlistlib_data() { plistlibFilesData(); }

    void readsValuesAsPlistlib()
    {
        QFETCH(QByteArray, dictionary);
        QFETCH(QString, form);
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/Preferences/com.norquil.Made.plist"));
        QVERIFY(plistlibMakes(path, dictionary, form));
        QString error;
        QByteArrayList expected = PlistOracle::readCanonical(path, &error, true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        std::sort(expected.begin(), expected.end());
        QVERIFY(!expected.isEmpty());

        QVariantMap read;
        QVERIFY(readPlistFile(path, &read));
        QCOMPARE(canonicalEntries(read), expected);
        auto settings = openPlistSettings(path);
        QCOMPARE(settings->status(), QSettings::NoError);
        QVariantMap viaSettings;
        for (const QString &key : settings->allKeys())
            viaSettings.insert(plistKeyFromSettingsKey(key), settings->value(key));
        QCOMPARE(canonicalEntries(viaSettings), expected);
    }

    // The defaults tool deletes one key of such a file and writes the file back in its own
    // format: plistlib reads every other value and type as before.
    void deleteKeepsOtherValues_data() { plistlibFilesData(); }

    void deleteKeepsOtherValues()
    {
        QFETCH(QByteArray, dictionary);
        QFETCH(QString, form);
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Users/alice/Library/Preferences/com.norquil.Kept.plist"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(plistlibMakes(path, dictionary, form, true));
        QString error;
        QByteArrayList before = PlistOracle::readCanonical(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QByteArray doomed = QByteArray("Doomed").toHex() + '\t';
        QCOMPARE(before.removeIf([&](const QByteArray &line) { return line.startsWith(doomed); }), qsizetype(1));

        const ToolResult erase = runTool(QStringLiteral("/usr/bin/defaults"),
                                         {QStringLiteral("delete"), QStringLiteral("com.norquil.Kept"), QStringLiteral("Doomed")});
        QVERIFY2(erase.ok(), erase.standardError.constData());
        const QByteArrayList after = PlistOracle::readCanonical(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(after, before);
        QCOMPARE(readBytes(path).startsWith("bplist00"), form == QLatin1String("binary"));
    }

    // Lists within the bounds are read, printed, searched and rewritten in time linear in their
    // size: a long binary list (its items taken one after another, never each looked up from the
    // list's head) and arrays nested nearly to the bound (each level printed once, never copied
    // into the text of the level above). Twenty seconds is generous for all four steps even under the
    // sanitizers; a quadratic walk takes about a minute for the list, a cubic printing over half a
    // minute for the nesting.
    void listsTakeLinearTime_data()
    {
        QTest::addColumn<QByteArray>("statements");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<int>("items");
        const QByteArray trues = "d = {'a': [True] * 249000}\n";
        const QByteArray deep = "a = ['x']\nfor i in range(509): a = [a]\nd = {'a': a}\n";
        QTest::newRow("binary list of 249,000 booleans") << trues << true << 249000;
        // XML takes several times longer to read than the binary form under the sanitizers: the
        // XML list is shorter.
        QTest::newRow("xml list of 25,000 booleans") << QByteArray("d = {'a': [True] * 25000}\n") << false << 25000;
        QTest::newRow("binary arrays 510 deep") << deep << true << 1;
        QTest::newRow("xml arrays 510 deep") << deep << false << 1;
    }

    void listsTakeLinearTime()
    {
        QFETCH(QByteArray, statements);
        QFETCH(bool, binary);
        QFETCH(int, items);
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Users/alice/Library/Preferences/com.norquil.Long.plist"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        const QByteArray script = "import plistlib, sys\nsys.setrecursionlimit(100000)\n" + statements
                                  + "d['b'] = 'kept'\n"
                                    "with open(sys.argv[1], 'wb') as f:\n"
                                    "    plistlib.dump(d, f, fmt=plistlib." + (binary ? "FMT_BINARY" : "FMT_XML") + ")\n";
        QString error;
        PlistOracle::runPython(script, {path}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const QString defaults = QStringLiteral("/usr/bin/defaults");
        QElapsedTimer timer;
        timer.start();
        QVariantMap read;
        QVERIFY(readPlistFile(path, &read));
        QCOMPARE(read.value(QStringLiteral("a")).toList().size(), items);
        const ToolResult show = runTool(defaults, {QStringLiteral("read"), QStringLiteral("com.norquil.Long")});
        QVERIFY2(show.ok(), show.standardError.constData());
        QVERIFY(show.standardOutput.contains("b = kept;"));
        const ToolResult find = runTool(defaults, {QStringLiteral("find"), QStringLiteral("kept")});
        QVERIFY2(find.ok(), find.standardError.constData());
        QVERIFY(find.standardOutput.startsWith("Found 1 keys in domain 'com.norquil.Long'"));
        const ToolResult erase = runTool(defaults, {QStringLiteral("delete"), QStringLiteral("com.norquil.Long"), QStringLiteral("b")});
        QVERIFY2(erase.ok(), erase.standardError.constData());
        const qint64 elapsed = timer.elapsed();
        qInfo("read, printed, searched and rewritten in %lld ms", elapsed);
        QVERIFY2(elapsed < 20000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));

        QVERIFY(readPlistFile(path, &read));
        QCOMPARE(read.keys(), QStringList{QStringLiteral("a")});
        QCOMPARE(read.value(QStringLiteral("a")).toList().size(), items);
    }

    // Lists that stay within the bounds are read in full, made by python3's plistlib: nesting up
    // to the bound (the top dictionary, the arrays and the string at the bottom: 512 levels), shared
    // references that expand to a few thousand nodes, and a NUL inside a binary string. One level
    // more, or shared references that expand to billions of nodes, are unreadable.
    void boundedFilesAreRead_data()
    {
        QTest::addColumn<QByteArray>("statements");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("readable");
        const QByteArray deep = "a = ['x']\nfor i in range(%1): a = [a]\nd = {'a': a}\n";
        QTest::newRow("xml 512 levels") << QByteArray(deep).replace("%1", "509") << false << true;
        QTest::newRow("binary 512 levels") << QByteArray(deep).replace("%1", "509") << true << true;
        QTest::newRow("xml 513 levels") << QByteArray(deep).replace("%1", "510") << false << false;
        QTest::newRow("binary 513 levels") << QByteArray(deep).replace("%1", "510") << true << false;
        // plistlib writes a list that is referred to twice once, as a shared reference.
        const QByteArray shared = "a = ['x']\nfor i in range(%1): a = [a, a]\nd = {'a': a}\n";
        QTest::newRow("binary shared, 2^12 nodes") << QByteArray(shared).replace("%1", "10") << true << true;
        QTest::newRow("binary shared, 2^32 nodes") << QByteArray(shared).replace("%1", "30") << true << false;
        QTest::newRow("binary NUL in a string") << QByteArray("d = {'a': 'x\\x00y'}\n") << true << true;
        // Strings and data count their bytes at every reference: 16 times the file's size and
        // 1 MiB more, never more than 64 MiB. plistlib writes an equal string or data once.
        QTest::newRow("binary 1,000-byte string referred to 1,000 times")
            << QByteArray("d = {'a': ['s' * 1000] * 1000}\n") << true << true;
        QTest::newRow("binary 1,000-byte string referred to 60,000 times")
            << QByteArray("d = {'a': ['s' * 1000] * 60000}\n") << true << false;
        QTest::newRow("binary 4 KiB string referred to 100,000 times")
            << QByteArray("d = {'a': ['s' * 4096] * 100000}\n") << true << false;
        QTest::newRow("binary 20 MiB of data") << QByteArray("d = {'a': b'\\x01' * (20 << 20)}\n") << true << true;
        QTest::newRow("xml 8 MiB of data") << QByteArray("d = {'a': b'\\x01' * (8 << 20)}\n") << false << true;
        QTest::newRow("binary 20 MiB of data referred to 4 times")
            << QByteArray("d = {'a': [b'\\x01' * (20 << 20)] * 4}\n") << true << false;
    }

    void boundedFilesAreRead()
    {
        QFETCH(QByteArray, statements);
        QFETCH(bool, binary);
        QFETCH(bool, readable);
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/Preferences/com.norquil.Made.plist"));
        const QByteArray script = "import plistlib, sys\nsys.setrecursionlimit(100000)\n" + statements
                                  + "with open(sys.argv[1], 'wb') as f:\n"
                                    "    plistlib.dump(d, f, fmt=plistlib." + (binary ? "FMT_BINARY" : "FMT_XML") + ")\n";
        QString error;
        PlistOracle::runPython(script, {path}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVariantMap read;
        QCOMPARE(readPlistFile(path, &read), readable);
        auto settings = openPlistSettings(path);
        QCOMPARE(settings->status() == QSettings::NoError, readable);
        QCOMPARE(settings->contains(QStringLiteral("a")), readable);
        // A binary string is read whole, its NUL kept.
        if (statements.contains("x\\x00y"))
            QCOMPARE(read.value(QStringLiteral("a")).toString(), QString::fromUtf8("x\0y", 3));
    }

    // A file larger than any list may be is not read into memory at all.
    void oversizedFileIsUnreadable()
    {
        TestRoot root;
        const QString path = root.host(QStringLiteral("/Library/Preferences/com.norquil.Big.plist"));
        QVERIFY(writeBytes(path, AppleHeader + "<dict><key>a</key><string>"));
        QVERIFY(QFile::resize(path, qint64(40) << 20)); // sparse: no time or room taken
        QVariantMap read;
        QVERIFY(!readPlistFile(path, &read));
        auto settings = openPlistSettings(path);
        QCOMPARE(settings->status(), QSettings::FormatError);
    }

    // Values written in any of the forms XML allows are read as python3's plistlib reads them, and
    // each stays as it was when another key is deleted, by the defaults tool, by a document and
    // by a settings save: blanks and attributes in tags, CDATA, character references, comments
    // and processing instructions inside a value, data in lines. A value whose text does not
    // parse (an integer beyond 64 bits, bad padding, a date without its time or with an offset,
    // an entity nothing declares) makes the file unreadable, never another value, and the file
    // stays as it was.
    void xmlValuesReadAsPlistlib_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("plistlibReads");
        QTest::newRow("integer with a blank in its tag") << QByteArray("<integer >0123</integer>") << true << true;
        QTest::newRow("integer with an attribute") << QByteArray("<integer base=\"8\">0123</integer>") << true << true;
        QTest::newRow("integer in CDATA") << QByteArray("<integer><![CDATA[0123]]></integer>") << true << true;
        QTest::newRow("integer by character reference") << QByteArray("<integer>&#49;23</integer>") << true << true;
        QTest::newRow("integer split by a comment") << QByteArray("<integer>12<!-- x -->3</integer>") << true << true;
        QTest::newRow("integer 2^64 - 1 split by a comment")
            << QByteArray("<integer>1844674407<!-- x -->3709551615</integer>") << true << true;
        QTest::newRow("hexadecimal integer") << QByteArray("<integer>0x1F</integer>") << true << true;
        QTest::newRow("real by character reference") << QByteArray("<real>2&#46;5</real>") << true << true;
        QTest::newRow("real -0.0") << QByteArray("<real>-0.0</real>") << true << true;
        QTest::newRow("real nan") << QByteArray("<real>nan</real>") << true << true;
        QTest::newRow("real +infinity") << QByteArray("<real>+infinity</real>") << true << true;
        QTest::newRow("real with blanks") << QByteArray("<real> 1.5 </real>") << true << true;
        QTest::newRow("real beyond a double") << QByteArray("<real>-1e999</real>") << true << true;
        QTest::newRow("data with a comment inside") << QByteArray("<data>AQID<!-- c -->BAUG\nBw==</data>") << true << true;
        QTest::newRow("data in indented lines") << QByteArray("<data>\n\tAQIDBAUG\n\tBwg=\n\t</data>") << true << true;
        QTest::newRow("date with a comment inside") << QByteArray("<date>2019-04-19T1<!-- c -->0:11:12Z</date>") << true << true;
        QTest::newRow("date with a character reference") << QByteArray("<date>2019-04-19T10&#58;11:12Z</date>") << true << true;
        QTest::newRow("string in CDATA with markup") << QByteArray("<string><![CDATA[a<b>&c]]></string>") << true << true;
        QTest::newRow("string with CR LF and CR") << QByteArray("<string>a\r\nb\rc</string>") << true << true;
        QTest::newRow("string with a processing instruction") << QByteArray("<string>a<?pi x?>b</string>") << true << true;

        QTest::newRow("integer 2^64 with a blank in its tag") << QByteArray("<integer >18446744073709551616</integer>") << false << true;
        QTest::newRow("integer 2^64 split by a comment")
            << QByteArray("<integer>1844674407<!-- x -->3709551616</integer>") << false << true;
        QTest::newRow("integer -2^63 - 1 in CDATA") << QByteArray("<integer><![CDATA[-9223372036854775809]]></integer>") << false << true;
        QTest::newRow("empty integer") << QByteArray("<integer></integer>") << false << false;
        QTest::newRow("integer with letters") << QByteArray("<integer>12abc</integer>") << false << false;
        QTest::newRow("real with a comma") << QByteArray("<real>1,5</real>") << false << false;
        QTest::newRow("data with bad padding") << QByteArray("<data>AA=</data>") << false << false;
        QTest::newRow("data of one character too many") << QByteArray("<data>AAAAA</data>") << false << false;
        QTest::newRow("date without its time") << QByteArray("<date>2019-04-19</date>") << false << false;
        QTest::newRow("date with an offset") << QByteArray("<date>2019-04-19T10:00:00+02:00</date>") << false << false;
        QTest::newRow("date garbage") << QByteArray("<date>garbage</date>") << false << false;
        QTest::newRow("date of 30 February") << QByteArray("<date>2019-02-30T00:00:00Z</date>") << false << false;
        // plistlib reads an entity that only an external document type could declare as nothing.
        QTest::newRow("entity nothing declares") << QByteArray("<string>&foo;</string>") << false << true;
    }

    void xmlValuesReadAsPlistlib()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, readable);
        QFETCH(bool, plistlibReads);
        TestRoot root;
        const QString folder = root.host(QStringLiteral("/Users/alice/Library/Preferences"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray content = xmlWithValue(value);
        const QString path = folder + QStringLiteral("/com.norquil.Xml.plist");
        QVERIFY(writeBytes(path, content));
        QString error;
        QByteArrayList expected = PlistOracle::readCanonical(path, &error);
        QCOMPARE(error.isEmpty(), plistlibReads);

        if (!readable) {
            QVariantMap read;
            QVERIFY(!readPlistFile(path, &read));
            QVERIFY(!parsePlistDocument(content, &read));
            for (Rewrite how : AllRewrites) {
                QVERIFY2(!rewriteWithout(path, how, QStringLiteral("Doomed")), rewriteName(how));
                QCOMPARE(readBytes(path), content);
            }
            return;
        }

        QVariantMap read;
        QVERIFY(readPlistFile(path, &read));
        QCOMPARE(canonicalEntries(read), expected);
        const QByteArray doomed = QByteArray("Doomed").toHex() + '\t';
        QCOMPARE(expected.removeIf([&](const QByteArray &line) { return line.startsWith(doomed); }), qsizetype(1));
        for (Rewrite how : AllRewrites) {
            const QString copy = folder + QStringLiteral("/com.norquil.Xml%1.plist").arg(int(how));
            QVERIFY(writeBytes(copy, content));
            QVERIFY2(rewriteWithout(copy, how, QStringLiteral("Doomed")), rewriteName(how));
            QCOMPARE(readBytes(copy).startsWith(AppleHeader), true);
            QVERIFY2(PlistOracle::readCanonical(copy, &error) == expected, rewriteName(how));
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    // A date keeps its exact instant and its text for every year the Mac writes: the year 0 (the
    // Mac's "distant past", 0000-12-30), negative years and years of more than four digits, which
    // plistlib cannot hold. Deleted around twice by each way of rewriting, the file still holds
    // the same text. A date plistlib reads is the control.
    void datesKeepTheirText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("when");
        // Qt counts no year 0: its year -1 is the astronomical year 0.
        QTest::newRow("year 0") << QByteArray("0000-12-30T00:00:00Z") << QDateTime(QDate(-1, 12, 30), QTime(0, 0), Qt::UTC);
        QTest::newRow("year -1") << QByteArray("-0001-06-15T12:30:45Z") << QDateTime(QDate(-2, 6, 15), QTime(12, 30, 45), Qt::UTC);
        QTest::newRow("leap day of the year -1200")
            << QByteArray("-1200-02-29T23:59:59Z") << QDateTime(QDate(-1201, 2, 29), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("year 12345") << QByteArray("12345-06-07T08:09:10Z") << QDateTime(QDate(12345, 6, 7), QTime(8, 9, 10), Qt::UTC);
        QTest::newRow("year 1 (control)") << QByteArray("0001-01-01T00:00:00Z") << QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("year 2019 (control)") << QByteArray("2019-04-19T10:11:12Z") << QDateTime(QDate(2019, 4, 19), QTime(10, 11, 12), Qt::UTC);
    }

    void datesKeepTheirText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, when);
        TestRoot root;
        const QString folder = root.host(QStringLiteral("/Users/alice/Library/Preferences"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray tag = "<date>" + text + "</date>";
        const QByteArray content = AppleHeader + "<dict>\n\t<key>Doomed</key>\n\t<string>x</string>\n\t<key>Doomed2</key>\n\t<true/>\n"
                                                 "\t<key>a</key>\n\t" + tag + "\n</dict>\n</plist>\n";
        QString error;
        for (Rewrite how : AllRewrites) {
            const QString path = folder + QStringLiteral("/com.norquil.Date%1.plist").arg(int(how));
            QVERIFY(writeBytes(path, content));
            QVariantMap read;
            QVERIFY(readPlistFile(path, &read));
            QCOMPARE(read.value(QStringLiteral("a")).toDateTime().toMSecsSinceEpoch(), when.toMSecsSinceEpoch());
            for (const QString &key : {QStringLiteral("Doomed"), QStringLiteral("Doomed2")}) {
                QVERIFY2(rewriteWithout(path, how, key), rewriteName(how));
                QVERIFY2(readBytes(path).contains(tag), readBytes(path).constData());
                QVERIFY(readPlistFile(path, &read));
                QCOMPARE(read.value(QStringLiteral("a")).toDateTime().toMSecsSinceEpoch(), when.toMSecsSinceEpoch());
            }
            QCOMPARE(read.keys(), QStringList{QStringLiteral("a")});
            // Where plistlib holds the year, it reads the same instant from the rewritten file.
            if (when.date().year() >= 1 && when.date().year() <= 9999) {
                const QByteArrayList seen = PlistOracle::readCanonical(path, &error);
                QVERIFY2(error.isEmpty(), qPrintable(error));
                QCOMPARE(seen, QByteArrayList{QByteArray("a").toHex() + "\tdate:"
                                              + QByteArray::number((when.toMSecsSinceEpoch() - Q_INT64_C(978307200000)) * 1000)});
            }
        }
    }

    // Reals are read and written without the locale: under a German LC_NUMERIC, whose decimal
    // separator is a comma, 1.5 stays 1.5 through a read, a document, a settings save and the
    // defaults tool run in that locale. The locale is made with localedef in the test's own
    // folder (LOCPATH), so nothing of the machine's changes.
    void realsIgnoreTheLocale()
    {
        QTemporaryDir locales;
        QVERIFY(locales.isValid());
        QProcess make;
        make.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                                 QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
        if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit
            || !QFileInfo(locales.filePath(QStringLiteral("de_DE.UTF-8"))).isDir())
            QSKIP("localedef cannot make de_DE.UTF-8 here");
        const QByteArray previousPath = qgetenv("LOCPATH");
        qputenv("LOCPATH", QFile::encodeName(locales.path()));
        const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
        const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        const auto restore = qScopeGuard([&] {
            std::setlocale(LC_NUMERIC, previous.c_str());
            if (previousPath.isNull())
                qunsetenv("LOCPATH");
            else
                qputenv("LOCPATH", previousPath);
        });
        if (!german)
            QSKIP("the locale de_DE.UTF-8 that localedef made does not load");
        // The locale is in effect: the C library reads "1,5" as 1.5 and stops at a '.'.
        QCOMPARE(std::strtod("1,5", nullptr), 1.5);
        QCOMPARE(std::strtod("1.5", nullptr), 1.0);

        TestRoot root;
        const QString folder = root.host(QStringLiteral("/Users/alice/Library/Preferences"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray content = xmlWithValue("<real>1.5</real>");
        const QByteArray expected = QByteArray("a").toHex() + "\treal:3ff8000000000000";
        QString error;
        for (Rewrite how : AllRewrites) {
            const QString path = folder + QStringLiteral("/com.norquil.Real%1.plist").arg(int(how));
            QVERIFY(writeBytes(path, content));
            QVariantMap read;
            QVERIFY(readPlistFile(path, &read));
            QCOMPARE(read.value(QStringLiteral("a")), QVariant(1.5));
            if (how == Rewrite::Defaults) {
                // The defaults tool as a user runs it in a German session.
                QProcess defaults;
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
                environment.insert(QStringLiteral("LOCPATH"), locales.path());
                defaults.setProcessEnvironment(environment);
                defaults.start(qEnvironmentVariable("NORQUIL_MACSIM"),
                               {QStringLiteral("defaults"), QStringLiteral("delete"), QFileInfo(path).completeBaseName(),
                                QStringLiteral("Doomed")});
                QVERIFY(defaults.waitForFinished(60000));
                QVERIFY2(defaults.exitCode() == 0, defaults.readAllStandardError().constData());
            } else {
                QVERIFY2(rewriteWithout(path, how, QStringLiteral("Doomed")), rewriteName(how));
            }
            const QByteArrayList seen = PlistOracle::readCanonical(path, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(seen.contains(expected), qPrintable(QString::fromUtf8(seen.join(' ')) + QLatin1Char(' ') + QLatin1String(rewriteName(how))));
        }
    }

    // Dictionary lookups do not degrade with the keys' values: a dictionary of 35,000 keys that
    // all share one bucket of a multiply-by-33 hash reads in about the time of one of the same
    // size whose keys do not (a reader that files its keys by that hash takes forty times as
    // long, and longer with every key). The faster of three reads of each is compared.
    void collidingKeysReadInOrdinaryTime()
    {
        constexpr int Keys = 35000;
        const QByteArray colliding = keysDictionary(Keys, true);
        const QByteArray ordinary = keysDictionary(Keys, false);
        QCOMPARE(colliding.size(), ordinary.size());
        auto fastest = [](const QByteArray &data) {
            qint64 best = std::numeric_limits<qint64>::max();
            for (int round = 0; round < 3; ++round) {
                QElapsedTimer timer;
                timer.start();
                QVariantMap read;
                const bool ok = parsePlistDocument(data, &read);
                best = std::min(best, timer.nsecsElapsed());
                if (!ok || read.size() != Keys)
                    return qint64(-1);
            }
            return best;
        };
        const qint64 ordinaryTime = fastest(ordinary);
        const qint64 collidingTime = fastest(colliding);
        QVERIFY(ordinaryTime > 0 && collidingTime > 0);
        const double ratio = double(collidingTime) / double(ordinaryTime);
        qInfo("%d keys (%lld bytes): colliding %.1f ms, ordinary %.1f ms, ratio %.2f", Keys, qlonglong(colliding.size()),
              collidingTime / 1e6, ordinaryTime / 1e6, ratio);
        QVERIFY2(ratio < 2.0, qPrintable(QString::number(ratio)));
    }

    // A preference file that is no regular file is refused at once, never waited on: a FIFO at
    // the path of a domain makes the reader and `defaults read` fail, and nothing replaces it. A
    // writer on its far end hands a read that waits on it a whole document, so that waiting shows
    // as a read rather than as a hang. The control reads a regular file at the same path by the
    // same two.
    void fifoIsRefusedAtOnce_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("regular file (control)") << false;
    }

    void fifoIsRefusedAtOnce()
    {
        QFETCH(bool, fifo);
        TestRoot root;
        const QString folder = root.host(QStringLiteral("/Users/alice/Library/Preferences"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/com.apple.LaunchServices.plist");
        const QByteArray hostPath = QFile::encodeName(path);
        const QByteArray document = plistXmlDocument({{QStringLiteral("LSHandlers"), QStringLiteral("x")}});
        if (fifo)
            QVERIFY(::mkfifo(hostPath.constData(), 0600) == 0);
        else
            QVERIFY(writeBytes(path, document));

        bool read = false;
        {
            std::optional<FifoFeeder> feeder;
            if (fifo)
                feeder.emplace(hostPath, document);
            QVariantMap d;
            read = readPlistFile(path, &d);
        }
        QCOMPARE(read, !fifo);
        ToolCall call;
        call.program = QStringLiteral("/usr/bin/defaults");
        call.arguments = QStringList{QStringLiteral("read"), QStringLiteral("com.apple.LaunchServices")};
        call.timeoutMs = 120000;
        ToolResult show;
        {
            std::optional<FifoFeeder> feeder;
            if (fifo)
                feeder.emplace(hostPath, document);
            show = runTool(call);
        }
        QVERIFY2(!show.timedOut, "defaults read waits on the file");
        QCOMPARE(show.ok(), !fifo);
        if (fifo) {
            QVERIFY2(show.standardError.contains("Could not read domain com.apple.LaunchServices"), show.standardError.constData());
            struct stat st;
            QVERIFY(::lstat(hostPath.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        } else {
            QVERIFY2(show.standardOutput.contains("LSHandlers = x;"), show.standardOutput.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestPlistSettings)
#include "tst_plistsettings.moc"
