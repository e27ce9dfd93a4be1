// The property-list reader under mutated input: a small corpus of ordinary and hostile lists
// (tests/fixtures/plist-corpus, made by its make-corpus.py) is mutated by a seeded generator
// (bit flips, bytes set, truncations, splices, inserted markup) a few thousand times. Every
// mutant is read or unreadable, never a crash or an abort; what is read stays within the reader's
// bounds; a list that is read is read again once rewritten; an unreadable list leaves the
// caller's dictionary as it was; and the process's peak memory grows by a bounded amount over the
// whole run.

#include "PeakMemory.h"
#include "TestRoot.h"
#include "platform/PlistSettings.h"

#include <QDir>
#include <QFile>
#include <QtTest>


#if defined(__SANITIZE_ADDRESS__)
// Freed memory that the address sanitizer holds back would count as growth of the peak: keep
// that reserve small, so that the peak measures what the reader itself asks for.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

using namespace platform;

namespace {

constexpr int Runs = 4000;
constexpr quint64 Seed = 0x5eed2026121800ULL;
// The reader's bounds, as the README states them.
constexpr qint64 MaxValues = 250000;
qint64 valueByteBound(qint64 fileBytes)
{
    return std::min(qint64(64) << 20, (qint64(1) << 20) + 16 * fileBytes);
}
// A read within the bounds needs a few hundred bytes per value: 250,000 values and their strings
// stay well below this, while one list expanded past the byte bound goes beyond it.
constexpr qint64 MaxPeakGrowth = qint64(256) << 20;

// splitmix64: the same sequence on every machine and compiler.
struct Generator
{
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    qsizetype below(qsizetype n) { return n > 0 ? qsizetype(next() % quint64(n)) : 0; }
};

// A position, one time in four inside the last 40 bytes, where a binary list keeps its offset
// table and trailer.
qsizetype position(Generator &g, const QByteArray &data)
{
    if (data.isEmpty())
        return 0;
    if (g.below(4) == 0 && data.size() > 40)
        return data.size() - 40 + g.below(40);
    return g.below(data.size());
}

void mutate(Generator &g, QByteArray &data, const QList<QByteArray> &corpus)
{
    static const uchar interesting[] = {0x00, 0x01, 0x0f, 0x10, 0x13, 0x4f, 0x5f, 0x6f, 0x7f, 0x80, 0xa2, 0xd1, 0xdf, 0xff};
    static const QList<QByteArray> markup{"<array>", "</array>", "<dict>", "</dict>", "<key>", "</key>",
                                          "<string>", "&#0;", "<data>", "AAAA", QByteArray(1, '\0')};
    switch (g.below(7)) {
    case 0: // a bit flipped
        if (!data.isEmpty()) {
            const qsizetype at = position(g, data);
            data[at] = char(uchar(data[at]) ^ uchar(1u << g.below(8)));
        }
        break;
    case 1: // a byte set to a value that means something to the format
        if (!data.isEmpty())
            data[position(g, data)] = char(interesting[g.below(sizeof interesting)]);
        break;
    case 2: // a random byte
        if (!data.isEmpty())
            data[position(g, data)] = char(g.next());
        break;
    case 3: // cut short
        data.truncate(g.below(data.size() + 1));
        break;
    case 4: { // a piece of another seed put over a piece of this one
        const QByteArray &other = corpus.at(g.below(corpus.size()));
        const qsizetype from = g.below(other.size());
        const qsizetype length = 1 + g.below(std::min<qsizetype>(64, other.size() - from));
        const qsizetype at = g.below(data.size() + 1);
        data.replace(at, std::min<qsizetype>(g.below(64), data.size() - at), other.mid(from, length));
        break;
    }
    case 5: { // a piece of this one repeated
        if (data.isEmpty())
            break;
        const qsizetype from = g.below(data.size());
        const QByteArray piece = data.mid(from, 1 + g.below(32));
        data.insert(g.below(data.size() + 1), piece.repeated(1 + int(g.below(4))));
        break;
    }
    default: // markup inserted
        data.insert(g.below(data.size() + 1), markup.at(g.below(markup.size())));
        break;
    }
}

// The values, keys and string and data sizes of what was read.
struct Size
{
    qint64 values = 0;
    qint64 bytes = 0;
};

void measure(const QVariant &value, Size &size)
{
    ++size.values;
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            size.bytes += it.key().size();
            measure(it.value(), size);
        }
        break;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        for (const QVariant &item : value.toList())
            measure(item, size);
        break;
    case QMetaType::QString:
        size.bytes += value.toString().size();
        break;
    case QMetaType::QByteArray:
        size.bytes += value.toByteArray().size();
        break;
    default:
        break;
    }
}

} // namespace

class TestPlistFuzz : public QObject
{
    Q_OBJECT

private slots:
    void mutatedListsAreReadOrUnreadable()
    {
        // The seeds and whether each is read as it stands: the ordinary ones are (the control),
        // the hostile ones are not.
        const QMap<QString, bool> seeds{
            {QStringLiteral("settings.xml"), true},           {QStringLiteral("settings.bin"), true},
            {QStringLiteral("shared-keys.bin"), true},        {QStringLiteral("shared-arrays.bin"), true},
            {QStringLiteral("key-utf16.bin"), true},
            {QStringLiteral("nul-key-utf16.bin"), false},     {QStringLiteral("nul-key-ascii.bin"), false},
            {QStringLiteral("nul-key-reference.xml"), false}, {QStringLiteral("shared-string.bin"), false},
            // Values kept as written and encodings plistlib reads; a document type that hides
            // nesting and an integer beyond 64 bits are not read.
            {QStringLiteral("big-integers.bin"), true},       {QStringLiteral("big-integers.xml"), true},
            {QStringLiteral("distant-dates.bin"), true},      {QStringLiteral("distant-dates.xml"), true},
            {QStringLiteral("uids.bin"), true},               {QStringLiteral("nul-strings.bin"), true},
            {QStringLiteral("bom.xml"), true},                {QStringLiteral("utf16le.xml"), true},
            {QStringLiteral("utf16be.xml"), true},            {QStringLiteral("leading-zeros.xml"), true},
            {QStringLiteral("doctype-brackets.xml"), false},  {QStringLiteral("integer-beyond-64-bits.xml"), false},
            // XML read by its grammar: values in every form XML allows, dates as the Mac writes
            // them in any year, keys that share one bucket of a simple hash; a document type that
            // a second grammar would read otherwise, bad padding and a date with an offset are not.
            {QStringLiteral("xml-forms.xml"), true},          {QStringLiteral("dates-as-written.xml"), true},
            {QStringLiteral("colliding-keys.xml"), true},     {QStringLiteral("doctype-quoted.xml"), false},
            {QStringLiteral("bad-padding.xml"), false},       {QStringLiteral("date-offset.xml"), false},
        };
        const QDir folder(QStringLiteral(NORQUIL_FIXTURES_DIR "/plist-corpus"));
        const qint64 peakBefore = peakResidentBytes();
        QList<QByteArray> corpus;
        for (auto it = seeds.cbegin(); it != seeds.cend(); ++it) {
            QFile file(folder.filePath(it.key()));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            corpus << file.readAll();
            QVariantMap read;
            QVERIFY2(parsePlistDocument(corpus.last(), &read) == it.value(), qPrintable(it.key()));
            QVERIFY2(read.isEmpty() != it.value(), qPrintable(it.key()));
        }

        TestRoot root;
        const QString settingsFolder = root.host(QStringLiteral("/Library/Preferences"));
        QVERIFY(QDir().mkpath(settingsFolder));
        const QVariantMap untouched{{QStringLiteral("untouched"), 1}};
        Generator g{Seed};
        int read = 0;
        for (int run = 0; run < Runs; ++run) {
            QByteArray data = corpus.at(g.below(corpus.size()));
            for (qsizetype n = 1 + g.below(2); n > 0; --n)
                mutate(g, data, corpus);
            const QByteArray context = QByteArray::number(run) + ": " + data.left(80).toHex();

            QVariantMap dictionary = untouched;
            const bool readable = parsePlistDocument(data, &dictionary);
            // The settings format reads the same bytes the same way, through a file of its own.
            if (run % 100 == 0 && !data.isEmpty()) {
                const QString path = settingsFolder + QStringLiteral("/com.norquil.Fuzz%1.plist").arg(run);
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
                file.close();
                auto settings = openPlistSettings(path);
                QVERIFY2((settings->status() == QSettings::NoError) == readable, context.constData());
            }
            if (!readable) {
                QVERIFY2(dictionary == untouched, context.constData());
                continue;
            }
            ++read;
            Size size;
            measure(dictionary, size);
            QVERIFY2(size.values <= MaxValues, context.constData());
            QVERIFY2(size.bytes <= valueByteBound(data.size()), context.constData());

            // Rewritten as the defaults tool rewrites a file, the list reads again in its own
            // format; a binary list with the same keys and values (XML drops the characters it
            // forbids, which the parser lets through).
            PlistDocument document;
            QVERIFY2(document.parse(data), context.constData());
            QVariantMap again;
            bool binary = false;
            QVERIFY2(parsePlistDocument(document.data(), &again, &binary), context.constData());
            QCOMPARE(binary, document.isBinary());
            if (binary)
                QVERIFY2(plistBinaryDocument(again) == plistBinaryDocument(dictionary), context.constData());
        }
        const qint64 growth = peakResidentBytes() - peakBefore;
        qInfo("%d of %d mutants read; peak memory grew by %lld MiB", read, Runs, growth >> 20);
        // Mutants of every kind were read, not only refused.
        QVERIFY2(read > Runs / 20, qPrintable(QString::number(read)));
        QVERIFY2(growth <= MaxPeakGrowth, qPrintable(QString::number(growth >> 20) + QStringLiteral(" MiB")));
    }
};

QTEST_GUILESS_MAIN(TestPlistFuzz)
#include "tst_plistfuzz.moc"
