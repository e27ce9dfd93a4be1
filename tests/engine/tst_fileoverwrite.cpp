// The file-overwrite core that the main program's engine and the agent's engine share: with
// either engine's parameters, a method without passes or a missing pattern buffer touches
// nothing and reports the failure, a file with other hard links keeps its data, and a code that
// names no method writes zeroes.

#include "FileHelpers.h"
#include "TestRoot.h"
#include "agent/AgentGlobals.h"
#include "agent/QNorquilWipe.h"
#include "engine/FileOverwrite.h"
#include "engine/PassObserver.h"
#include "engine/PatternBuffer.h"
#include "engine/QNorquilWipe.h"
#include "engine/WipeFlags.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int passesWritten = 0;
QByteArray bytesWritten;

void record(int pass, uint64_t, const unsigned char *data, size_t length)
{
    passesWritten = std::max(passesWritten, pass + 1);
    bytesWritten.append(reinterpret_cast<const char *>(data), qsizetype(length));
}

const std::vector<WipePass> &noPasses()
{
    static const std::vector<WipePass> none;
    return none;
}

PatternBuffer &noBuffer()
{
    static PatternBuffer none(0);
    return none;
}

FileOverwrite::Parameters engineParameters(const QString &engine)
{
    return engine == QLatin1String("agent") ? agent::QNorquilWipe::overwriteParameters() : QNorquilWipe::overwriteParameters();
}

// Hands the entry at the Mac path to the core, as the engines' walks do.
bool wipeWith(FileOverwrite &core, const QString &macPath)
{
    bool visited = false;
    bool wiped = false;
    FolderWalk::walk(macPath, false, [&](const FolderWalk::Entry &entry, QString *reason) {
        visited = true;
        wiped = core.WipeEntry(entry);
        *reason = core.errorString();
        return wiped;
    });
    return visited && wiped;
}

const QByteArray Secret = QByteArray("SECRET-DATA|").repeated(50000); // 600,000 bytes

} // namespace

class TestFileOverwrite : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        passesWritten = 0;
        bytesWritten.clear();
        StopRequested = false;
        wipehooks::setPassObserver(record);
    }

    void cleanup() { wipehooks::setPassObserver(nullptr); }

    // Nothing the core cannot overwrite is removed: without passes or without a buffer the file
    // stays as it was, unlocked flags and all, and the failure is reported.
    void refusesWhatItCannotWrite_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("withPasses");
        QTest::addColumn<QString>("reason");
        for (const char *engine : {"main", "agent"}) {
            QTest::addRow("%s, no passes", engine) << engine << false << "no passes";
            QTest::addRow("%s, no buffer", engine) << engine << true << "Could not write";
        }
    }

    void refusesWhatItCannotWrite()
    {
        QFETCH(QString, engine);
        QFETCH(bool, withPasses);
        QFETCH(QString, reason);
        TestRoot root;
        const QString file = root.host(QStringLiteral("/Users/alice/secret.txt"));
        QVERIFY(writeFile(file, Secret));
        FileOverwrite::Parameters parameters = engineParameters(engine);
        if (withPasses)
            parameters.buffer = noBuffer;
        else
            parameters.passes = noPasses;
        FileOverwrite core(parameters);
        QVERIFY(!wipeWith(core, QStringLiteral("/Users/alice/secret.txt")));
        QVERIFY2(core.errorString().contains(reason), qPrintable(core.errorString()));
        QCOMPARE(readFile(file), Secret);
        QCOMPARE(passesWritten, 0);
        QVERIFY(root.calls().isEmpty()); // not even the lock was looked at with a tool
    }

    // A file with other hard links: both engines remove only the chosen name, leave the data
    // and the other name as they were, and report it the same way.
    void hardLinkAlike()
    {
        QStringList errors;
        for (const QString &engine : {QStringLiteral("main"), QStringLiteral("agent")}) {
            TestRoot root;
            const QString other = root.host(QStringLiteral("/private/etc/other"));
            QVERIFY(writeFile(other, Secret));
            const QString chosen = root.host(QStringLiteral("/Users/alice/chosen"));
            QVERIFY(QDir().mkpath(QFileInfo(chosen).path()));
            QCOMPARE(::link(QFile::encodeName(other).constData(), QFile::encodeName(chosen).constData()), 0);
            FileOverwrite core(engineParameters(engine));
            QVERIFY(!wipeWith(core, QStringLiteral("/Users/alice/chosen")));
            QVERIFY(!exists(chosen));
            QCOMPARE(readFile(other), Secret);
            QCOMPARE(passesWritten, 0);
            errors << core.errorString();
        }
        QVERIFY(errors.first().contains(QStringLiteral("hard links")));
        QCOMPARE(errors.last(), errors.first());
    }

    // The engines themselves with a code that names no method, as a stored value would set it:
    // one pass of zeroes over the whole file, then the file is gone.
    void unknownCodeWritesZeroes_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("code");
        for (const char *engine : {"main", "agent"}) {
            for (int code : {11, 13, -1})
                QTest::addRow("%s, code %d", engine, code) << engine << code;
        }
    }

    void unknownCodeWritesZeroes()
    {
        QFETCH(QString, engine);
        QFETCH(int, code);
        TestRoot root;
        const QString file = root.host(QStringLiteral("/Users/alice/secret.txt"));
        QVERIFY(writeFile(file, Secret));
        bool wiped = false;
        if (engine == QLatin1String("agent")) {
            agent::SelectedAlgorithm = code;
            agent::QNorquilWipe wipe;
            wiped = wipe.WipeFile(QStringLiteral("/Users/alice/secret.txt"));
        } else {
            SelectedAlgorithm = uint32_t(code);
            QNorquilWipe wipe;
            wiped = wipe.WipeFile(QStringLiteral("/Users/alice/secret.txt"));
        }
        SelectedAlgorithm = 0;
        agent::SelectedAlgorithm = 0;
        QVERIFY(wiped);
        QVERIFY(!exists(file));
        QCOMPARE(passesWritten, 1);
        QCOMPARE(bytesWritten, QByteArray(Secret.size(), '\0'));
    }
};

QTEST_MAIN(TestFileOverwrite)
#include "tst_fileoverwrite.moc"
