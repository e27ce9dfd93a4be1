// The agent's file-overwrite engine: its own pass table for every method code, its 4 MiB chunks
// and progress signals, and what it does with links, hard links, missing files and a stop.

#include "TestRoot.h"
#include "agent/AgentGlobals.h"
#include "agent/QNorquilWipe.h"
#include "engine/PassObserver.h"
#include "engine/WipeClock.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t FrozenSecond = 1700000123;
constexpr qsizetype Chunk = 4194304;

int64_t frozenClock() { return FrozenSecond; }

int drawAt(int64_t second)
{
    std::srand(unsigned(second));
    return std::rand();
}

uint8_t lowByte() { return uint8_t(drawAt(FrozenSecond) & 0xFF); }

uint8_t halfByte()
{
    unsigned v = unsigned(drawAt(FrozenSecond));
    while (v > 255)
        v >>= 1;
    return uint8_t(v);
}

// The method table of the agent's engine, written out as text:
//   "00".."FF" a fixed byte   "L" one draw, low 8 bits   "H" one draw, halved
//   "P" a halved draw per chunk   "Z" a zero pattern pass   "Tabcdef" the triplet ab cd ef
QString gutmann()
{
    QStringList p = QString("40 25 2A 24 55 AA T924924 T492492 T249249").split(' ');
    for (int v = 0; v <= 0xFF; v += 0x11)
        p << QString::asprintf("%02X", v);
    p << QString("T924924 T492492 T249249 T6DB6DB TB6DB6D TDB6DB6 7D 2B 3D 3B").split(' ');
    return p.join(' ');
}

QStringList agentPasses(int code)
{
    switch (code) {
    case 0: return {"00"};
    case 1: return {"L"};
    case 2: return {"00", "H"};
    case 3: return {"00", "01", "F6"};
    case 4: return QString("56 AA 56 AA 56 AA H").split(' ');
    case 5: return {"00", "P"};
    case 6: return QString("FF 00 Z Z Z Z Z").split(' ');
    case 7: return QString("00 FF 00 FF 00 FF AA").split(' ');
    case 8: return gutmann().split(' ');
    case 9: return {"21", "DE", "H"};
    case 10: return QString("00 FF 00 FF 00 FF H").split(' ');
    case 12: return {"00", "FF", "H"};
    default: return {"00"}; // a code that names no method is read as Zeroes
    }
}

// The bytes a pass puts at the start of a chunk of the given length.
QByteArray expected(const QString &pass, qsizetype length)
{
    if (pass == "L")
        return QByteArray(length, char(lowByte()));
    if (pass == "H" || pass == "P")
        return QByteArray(length, char(halfByte()));
    if (pass == "Z")
        return QByteArray(length, '\0');
    if (pass.startsWith('T')) {
        const char t[3] = {char(pass.mid(1, 2).toInt(nullptr, 16)), char(pass.mid(3, 2).toInt(nullptr, 16)),
                           char(pass.mid(5, 2).toInt(nullptr, 16))};
        QByteArray out(length, '\0');
        for (qsizetype i = 0; i < length; ++i)
            out[i] = t[i % 3];
        return out;
    }
    return QByteArray(length, char(pass.toInt(nullptr, 16)));
}

struct Write
{
    int pass;
    uint64_t offset;
    QByteArray data;
};
QList<Write> writes;

void record(int pass, uint64_t offset, const unsigned char *data, size_t length)
{
    writes.append({pass, offset, QByteArray(reinterpret_cast<const char *>(data), qsizetype(length))});
}

bool makeFile(const QString &path, qsizetype size, char fill)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray chunk(1 << 20, fill);
    for (qsizetype done = 0; done < size; done += chunk.size())
        f.write(chunk.constData(), std::min<qsizetype>(chunk.size(), size - done));
    return true;
}

bool present(const QString &hostPath)
{
    struct stat st;
    return ::lstat(QFile::encodeName(hostPath).constData(), &st) == 0;
}

} // namespace

class TestAgentFileEngine : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        writes.clear();
        agent::StopRequested = false;
        agent::SelectedAlgorithm = 0;
        wipeclock::setSource(frozenClock);
        wipehooks::setPassObserver(record);
    }

    void cleanup()
    {
        wipehooks::setPassObserver(nullptr);
        wipeclock::setSource(nullptr);
        agent::StopRequested = false;
    }

    // Every code against the table: the passes in order, each over the whole file in chunks of
    // 4 MiB (a triplet restarts at every chunk), the last chunk ending at the old end of file.
    void passTable_data()
    {
        QTest::addColumn<int>("code");
        for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255, -1})
            QTest::addRow("code %d", code) << code;
    }

    void passTable()
    {
        QFETCH(int, code);
        TestRoot root;
        const qsizetype size = 2 * Chunk + 5;
        QVERIFY(makeFile(root.host("/Users/alice/secret.bin"), size, 'S'));
        agent::SelectedAlgorithm = code;

        agent::QNorquilWipe engine;
        QVERIFY(engine.WipeFile("/Users/alice/secret.bin"));
        QVERIFY(!present(root.host("/Users/alice/secret.bin")));

        const QStringList passes = agentPasses(code);
        QCOMPARE(writes.size(), passes.size() * 3);
        for (int i = 0; i < writes.size(); ++i) {
            const Write &w = writes.at(i);
            const int chunk = i % 3;
            QCOMPARE(w.pass, i / 3);
            QCOMPARE(w.offset, uint64_t(chunk) * Chunk);
            const qsizetype length = chunk < 2 ? Chunk : 5;
            QCOMPARE(w.data.size(), length);
            QVERIFY2(w.data == expected(passes.at(w.pass), length),
                     qPrintable(QStringLiteral("pass %1 (%2), chunk %3").arg(w.pass).arg(passes.at(w.pass)).arg(chunk)));
        }
    }

    // The progress of one pass: the file size, one step per full chunk, and a last part of at
    // most 4 MiB reported as a maximum of 100 with the amounts 0 to 99.
    void progressSignals_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QList<long long>>("maxima");
        QTest::addColumn<int>("fullChunks");
        QTest::addColumn<bool>("lastPart");
        QTest::addRow("empty") << qsizetype(0) << QList<long long>{0} << 0 << false;
        QTest::addRow("exactly 4 MiB") << Chunk << QList<long long>{Chunk, 100} << 0 << true;
        QTest::addRow("10 MiB") << qsizetype(10 << 20) << QList<long long>{10 << 20, 100} << 2 << true;
    }

    void progressSignals()
    {
        QFETCH(qsizetype, size);
        QFETCH(QList<long long>, maxima);
        QFETCH(int, fullChunks);
        QFETCH(bool, lastPart);
        TestRoot root;
        QVERIFY(makeFile(root.host("/Users/alice/f"), size, 'x'));

        agent::QNorquilWipe engine;
        QSignalSpy max(&engine, &agent::QNorquilWipe::ProgressMaximumValue);
        QSignalSpy steps(&engine, &agent::QNorquilWipe::SetProgressValue);
        QVERIFY(engine.WipeFile("/Users/alice/f"));

        QList<long long> seenMaxima;
        for (const QList<QVariant> &args : std::as_const(max))
            seenMaxima << args.at(0).toLongLong();
        QCOMPARE(seenMaxima, maxima);
        QList<qulonglong> amounts;
        for (const QList<QVariant> &args : std::as_const(steps)) {
            QCOMPARE(args.at(0).toString(), QStringLiteral("WipingFile /Users/alice/f"));
            amounts << args.at(1).toULongLong();
        }
        QList<qulonglong> want(fullChunks, qulonglong(Chunk));
        if (lastPart)
            for (qulonglong i = 0; i < 100; ++i)
                want << i;
        QCOMPARE(amounts, want);
    }

    void linksAndMissingFiles()
    {
        TestRoot root;
        QVERIFY(makeFile(root.host("/Users/alice/target"), 4096, 'T'));
        QVERIFY(QFile::link(root.host("/Users/alice/target"), root.host("/Users/alice/link")));
        QVERIFY(QFile::link(root.host("/Users/alice/target"), root.host("/Users/alice/other")));
        QVERIFY(::link(QFile::encodeName(root.host("/Users/alice/target")).constData(),
                       QFile::encodeName(root.host("/Users/alice/hard")).constData()) == 0);
        root.clearCalls();

        // A symbolic link goes as a link; its target keeps its contents.
        agent::QNorquilWipe a;
        QVERIFY(a.WipeFile("/Users/alice/link"));
        QVERIFY(!present(root.host("/Users/alice/link")));
        QCOMPARE(QFile(root.host("/Users/alice/target")).size(), qint64(4096));

        // A name of a file with other hard links is removed, the data not overwritten, and the
        // result says so.
        agent::QNorquilWipe b;
        QVERIFY(!b.WipeFile("/Users/alice/hard"));
        QVERIFY(b.errorString().contains(QStringLiteral("hard links")));
        QVERIFY(!present(root.host("/Users/alice/hard")));
        QFile target(root.host("/Users/alice/target"));
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray(4096, 'T'));
        QVERIFY(writes.isEmpty());

        // Nothing at the path: false, nothing run, nothing written.
        agent::QNorquilWipe c;
        QVERIFY(!c.WipeFile("/Users/alice/missing"));
        // The reason, which the agent logs, does not name the file.
        QVERIFY2(c.errorString().contains(QStringLiteral("No such file")) && !c.errorString().contains(QStringLiteral("missing")),
                 qPrintable(c.errorString()));
        QVERIFY(root.calls().isEmpty());
        QVERIFY(writes.isEmpty());
    }

    // A stop already asked: every pass announces its size and writes nothing; the file is removed
    // and the result tells that the passes were cut short.
    void stopBeforeTheFirstChunk()
    {
        TestRoot root;
        QVERIFY(makeFile(root.host("/Users/alice/f"), 3 * Chunk, 'x'));
        agent::SelectedAlgorithm = 3;
        agent::StopRequested = true;
        agent::QNorquilWipe engine;
        QSignalSpy max(&engine, &agent::QNorquilWipe::ProgressMaximumValue);
        QVERIFY(!engine.WipeFile("/Users/alice/f"));
        QCOMPARE(max.size(), 3);
        QVERIFY(writes.isEmpty());
        QVERIFY(!present(root.host("/Users/alice/f")));
    }
};

QTEST_MAIN(TestAgentFileEngine)
#include "tst_agentfileengine.moc"
