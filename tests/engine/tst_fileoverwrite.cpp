// The file-overwrite core that the main program's engine and the agent's engine share: with
// either engine's parameters, a method without passes or a missing pattern buffer touches
// nothing and reports the failure, a file with other hard links keeps its data, and a code that
// names no method writes zeroes. The last steps of a wipe go through what was opened: a name
// that no longer names the file written (made a folder, renamed over, its folder swapped for a
// link) is kept and reported, a locked flag is cleared on the file itself and never through a
// link, and bytes added while the passes ran are overwritten too or the file is kept. A locked
// file is unlocked only as the only name of a plain file, and locked again when it is kept; a
// file made shorter while the passes ran is kept and reported; a stop is reported as it happened.

#include "FileHelpers.h"
#include "LoopVolume.h"
#include "TestRoot.h"
#include "agent/AgentGlobals.h"
#include "agent/QNorquilWipe.h"
#include "engine/FileOverwrite.h"
#include "engine/PassObserver.h"
#include "engine/PatternBuffer.h"
#include "engine/QNorquilWipe.h"
#include "engine/WipeFlags.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int passesWritten = 0;
QByteArray bytesWritten;
// pass index -> bytes written in it, and the furthest offset it reached
std::map<int, uint64_t> passBytes;
std::map<int, uint64_t> passEnd;
// What a test does to the file system while the passes run, after each write.
std::function<void(int pass, uint64_t offset, size_t length)> meanwhile;

void record(int pass, uint64_t offset, const unsigned char *data, size_t length)
{
    passesWritten = std::max(passesWritten, pass + 1);
    bytesWritten.append(reinterpret_cast<const char *>(data), qsizetype(length));
    passBytes[pass] += length;
    passEnd[pass] = std::max(passEnd[pass], offset + length);
    if (meanwhile)
        meanwhile(pass, offset, length);
}

QByteArray raw(const QString &path)
{
    return QFile::encodeName(path);
}

// Appends data to the file and makes it reach the medium, as a writer that saves would.
bool appendSynced(const QByteArray &file, const QByteArray &data)
{
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// An editor's save: the new text goes to a temporary file beside it, which is renamed over.
bool saveOver(const QByteArray &file, const QByteArray &data)
{
    const QByteArray temporary = file + ".tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok && ::rename(temporary.constData(), file.constData()) == 0;
}

// The raw-byte forms of the file helpers, for names that are not UTF-8 (Qt reads those as
// U+FFFD, which is another name).
bool writeRaw(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
    ::close(fd);
    return ok;
}

bool existsRaw(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Sets or clears the immutable attribute of a file whose name a tool cannot be given.
bool setImmutableRaw(const QByteArray &path, bool on)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Whether the file carries the immutable attribute, as lsattr reads it.
bool immutable(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/lsattr"), {QStringLiteral("-d"), file});
    p.waitForFinished();
    return p.readAllStandardOutput().split(' ').value(0).contains('i');
}

bool chattr(const QString &flag, const QString &file)
{
    return QProcess::execute(QStringLiteral("/usr/bin/chattr"), {flag, file}) == 0;
}

// Takes the immutable attribute off the files it lists when it goes, so that the root can be
// removed whatever the test's outcome.
struct Unlock
{
    QList<QByteArray> files;
    ~Unlock()
    {
        for (const QByteArray &f : files)
            setImmutableRaw(f, false);
    }
};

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

// The same for a Mac path given as raw bytes (a name that is not UTF-8), folders removed once
// emptied; the reason of the first thing left is returned in reason.
bool wipeBytes(FileOverwrite &core, const QByteArray &macPath, QString *reason)
{
    const FolderWalk::Target target = FolderWalk::reach(macPath);
    const FolderWalk::Result result = FolderWalk::walk(target, true, [&](const FolderWalk::Entry &entry, QString *why) {
        const bool wiped = core.WipeEntry(entry);
        *why = core.errorString();
        return wiped;
    });
    *reason = result.left.isEmpty() ? target.error : result.left.first().reason;
    return result.wiped;
}

// Sets both engines' method for as long as it lives.
struct Method
{
    explicit Method(int code)
    {
        SelectedAlgorithm = uint32_t(code);
        agent::SelectedAlgorithm = code;
    }
    ~Method()
    {
        SelectedAlgorithm = 0;
        agent::SelectedAlgorithm = 0;
    }
};

const QByteArray Secret = QByteArray("SECRET-DATA|").repeated(50000); // 600,000 bytes

// Numbered lines that start with the marker, 20 bytes each.
QByteArray markedLines(const char *marker, int lines)
{
    QByteArray data;
    for (int i = 0; i < lines; ++i)
        data += marker + QByteArray::number(i).rightJustified(19 - int(qstrlen(marker)), '0') + '\n';
    return data;
}

// Runs a tool of the system as another process would, on the file at its path.
bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Makes temporary folders (a TestRoot's among them) in the folder given, for as long as it lives.
struct TemporaryFolderIn
{
    explicit TemporaryFolderIn(const QByteArray &folder)
        : previous(qgetenv("TMPDIR"))
        , had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", folder);
    }
    ~TemporaryFolderIn()
    {
        if (had)
            qputenv("TMPDIR", previous);
        else
            qunsetenv("TMPDIR");
    }
    const QByteArray previous;
    const bool had;
};

// The bytes the volume holding the folder has free.
qint64 freeBytes(const QString &folder)
{
    return QStorageInfo(folder).bytesFree();
}

} // namespace

class TestFileOverwrite : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        passesWritten = 0;
        bytesWritten.clear();
        passBytes.clear();
        passEnd.clear();
        meanwhile = nullptr;
        StopRequested = false;
        wipehooks::setPassObserver(record);
    }

    void cleanup()
    {
        wipehooks::setPassObserver(nullptr);
        meanwhile = nullptr;
    }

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

    // A name made into a folder while its file was overwritten: unlinkat refuses it, and nothing
    // is then removed in its place, neither the sibling whose name reads the same once the raw
    // bytes are shown as text, nor a file of another folder that a link now put on the item's
    // path. The item is reported as not wiped; without the change the same set-up wipes it.
    void nameMadeFolder_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<bool>("changed");
        for (const char *engine : {"main", "agent"}) {
            for (const char *setUp : {"sibling", "link"}) {
                QTest::addRow("%s, %s, made a folder", engine, setUp) << engine << setUp << true;
                QTest::addRow("%s, %s, control", engine, setUp) << engine << setUp << false;
            }
        }
    }

    void nameMadeFolder()
    {
        QFETCH(QString, engine);
        QFETCH(QString, setUp);
        QFETCH(bool, changed);
        TestRoot root;
        const Method method(3);
        const bool sibling = setUp == QLatin1String("sibling");
        // sibling: the chosen "\xff" beside a file named U+FFFD; link: the chosen T/D/doc, whose
        // folder is moved away and replaced by a link to a folder outside that holds a "doc".
        const QByteArray folder = raw(root.host(sibling ? QStringLiteral("/Users/alice/D") : QStringLiteral("/Users/alice/T/D")));
        const QByteArray name = sibling ? QByteArray("\xff") : QByteArray("doc");
        const QByteArray other = sibling ? folder + "/\xef\xbf\xbd" : raw(root.host(QStringLiteral("/private/outside/doc")));
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/private/outside"))));
        QVERIFY(writeRaw(folder + '/' + name, Secret));
        QVERIFY(writeRaw(other, "never chosen"));
        meanwhile = [&](int pass, uint64_t offset, size_t) {
            if (!changed || pass != 0 || offset != 0)
                return;
            QByteArray now = folder;
            if (!sibling) {
                now = folder + ".away";
                QCOMPARE(::rename(folder.constData(), now.constData()), 0);
                QCOMPARE(::symlink(raw(root.host(QStringLiteral("/private/outside"))).constData(), folder.constData()), 0);
            }
            QCOMPARE(::rename((now + '/' + name).constData(), (now + "/moved").constData()), 0);
            QCOMPARE(::mkdir((now + '/' + name).constData(), 0755), 0);
        };
        FileOverwrite core(engineParameters(engine));
        QString reason;
        const QByteArray macPath = platform::macPathBytes(folder + '/' + name);
        const bool wiped = wipeBytes(core, macPath, &reason);
        QVERIFY(existsRaw(other));
        QCOMPARE(readFile(QFile::decodeName(other)), QByteArray("never chosen"));
        QCOMPARE(passesWritten, 3);
        if (changed) {
            QVERIFY(!wiped);
            QVERIFY2(reason.contains(QStringLiteral("replaced during the wipe")), qPrintable(reason));
            const QByteArray moved = (sibling ? folder : folder + ".away") + '/' + name;
            struct stat st;
            QVERIFY(::lstat(moved.constData(), &st) == 0 && S_ISDIR(st.st_mode));
        } else {
            QVERIFY2(wiped, qPrintable(reason));
            QVERIFY(!existsRaw(folder + '/' + name));
        }
        QVERIFY(root.calls().isEmpty());
    }

    // A chosen folder holding a locked file whose name is not UTF-8 and, beside it, a link named
    // U+FFFD to a locked file outside: the locked file is unlocked, overwritten and removed, the
    // link removed as a link, and the file outside keeps its lock.
    void lockThroughLink_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("main") << "main";
        QTest::newRow("agent") << "agent";
    }

    void lockThroughLink()
    {
        QFETCH(QString, engine);
        TestRoot root;
        const QByteArray folder = raw(root.host(QStringLiteral("/Users/alice/D")));
        const QByteArray locked = folder + "/\xff";
        const QString outside = root.host(QStringLiteral("/private/outside/locked"));
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        QVERIFY(writeRaw(locked, Secret));
        QVERIFY(writeFile(outside, "locked outside"));
        QCOMPARE(::symlink(raw(outside).constData(), (folder + "/\xef\xbf\xbd").constData()), 0);
        Unlock unlock{{locked, raw(outside)}};
        if (::geteuid() != 0 || !chattr(QStringLiteral("+i"), outside) || !setImmutableRaw(locked, true))
            QSKIP("setting the immutable attribute needs root and a file system that keeps it");
        QVERIFY(immutable(outside));
        QVERIFY(::open(locked.constData(), O_RDWR | O_CLOEXEC) < 0 && errno == EPERM);

        const Method method(3);
        FileOverwrite core(engineParameters(engine));
        QString reason;
        const bool wiped = wipeBytes(core, "/Users/alice/D", &reason);
        QVERIFY(immutable(outside));
        QCOMPARE(readFile(outside), QByteArray("locked outside"));
        QVERIFY2(wiped, qPrintable(reason));
        QVERIFY(!existsRaw(folder));
        QCOMPARE(passesWritten, 3);
        QVERIFY(root.calls().isEmpty());
    }

    // An editor saves over the chosen file while its first pass runs: the new file bears the
    // name now and was never overwritten, so it stays, and the item is reported as not wiped.
    void savedOverDuringPass_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("saved");
        for (const char *engine : {"main", "agent"}) {
            QTest::addRow("%s, saved over", engine) << engine << true;
            QTest::addRow("%s, control", engine) << engine << false;
        }
    }

    void savedOverDuringPass()
    {
        QFETCH(QString, engine);
        QFETCH(bool, saved);
        TestRoot root;
        const Method method(3);
        const QString file = root.host(QStringLiteral("/Users/alice/doc.txt"));
        QVERIFY(writeFile(file, Secret));
        const QByteArray newText = QByteArray("the new text|").repeated(1000);
        meanwhile = [&](int pass, uint64_t offset, size_t) {
            if (saved && pass == 0 && offset == 0)
                QVERIFY(saveOver(raw(file), newText));
        };
        FileOverwrite core(engineParameters(engine));
        const bool wiped = wipeWith(core, QStringLiteral("/Users/alice/doc.txt"));
        QCOMPARE(passesWritten, 3);
        if (saved) {
            QVERIFY(!wiped);
            QVERIFY2(core.errorString().contains(QStringLiteral("replaced during the wipe")), qPrintable(core.errorString()));
            QCOMPARE(readFile(file), newText);
        } else {
            QVERIFY2(wiped, qPrintable(core.errorString()));
            QVERIFY(!exists(file));
        }
    }

    // A file that grows while the passes run: bytes added during the last pass are overwritten
    // with every pass before the file goes; a file that grows in every pass, however often it is
    // gone over again, is kept and reported.
    void grownDuringPasses_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("growth");
        for (const char *engine : {"main", "agent"}) {
            for (const char *growth : {"none", "once in the last pass", "at every pass"})
                QTest::addRow("%s, %s", engine, growth) << engine << growth;
        }
    }

    void grownDuringPasses()
    {
        QFETCH(QString, engine);
        QFETCH(QString, growth);
        TestRoot root;
        const Method method(3);
        const QString file = root.host(QStringLiteral("/Users/alice/grows.bin"));
        QVERIFY(writeFile(file, Secret));
        const QByteArray added = QByteArray("ADDED|").repeated(50000);
        int appended = 0;
        int previousPass = -1;
        uint64_t previousEnd = 0;
        meanwhile = [&](int pass, uint64_t offset, size_t length) {
            // A pass begins where the pass index changes or the offset goes back.
            const bool passBegins = pass != previousPass || offset < previousEnd;
            previousPass = pass;
            previousEnd = offset + length;
            if (!passBegins || growth == QLatin1String("none"))
                return;
            if (growth == QLatin1String("at every pass") || (pass == 2 && !appended)) {
                ++appended;
                QVERIFY(appendSynced(raw(file), added));
            }
        };
        FileOverwrite core(engineParameters(engine));
        const bool wiped = wipeWith(core, QStringLiteral("/Users/alice/grows.bin"));
        const uint64_t total = uint64_t(Secret.size()) + uint64_t(appended) * uint64_t(added.size());
        if (growth == QLatin1String("at every pass")) {
            QVERIFY(!wiped);
            QVERIFY2(core.errorString().contains(QStringLiteral("growing")), qPrintable(core.errorString()));
            QVERIFY(exists(file));
            // The growth is followed a bounded number of times, not for as long as it goes on.
            QVERIFY(appended > 3 && appended < 100);
            return;
        }
        QVERIFY2(wiped, qPrintable(core.errorString()));
        QVERIFY(!exists(file));
        QCOMPARE(appended, growth == QLatin1String("none") ? 0 : 1);
        QCOMPARE(int(passBytes.size()), 3);
        for (int pass = 0; pass < 3; ++pass) {
            QCOMPARE(passBytes[pass], total);
            QCOMPARE(passEnd[pass], total);
        }
    }

    // A locked file is unlocked only when it is the file's one name, and a file that is kept once
    // it was unlocked is locked again: the chosen folder holds a locked file that is its only name
    // (wiped), or a second hard link of a locked file outside (neither unlocked nor touched), or a
    // locked file that keeps growing or is made shorter while it is overwritten (kept, locked).
    void lockedFile_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("setUp");
        for (const char *engine : {"main", "agent"}) {
            for (const char *setUp : {"only name", "other link outside", "grows at every pass", "made shorter"})
                QTest::addRow("%s, %s", engine, setUp) << engine << setUp;
        }
    }

    void lockedFile()
    {
        QFETCH(QString, engine);
        QFETCH(QString, setUp);
        TestRoot root;
        const bool linked = setUp == QLatin1String("other link outside");
        const QString outside = root.host(QStringLiteral("/private/outside/locked"));
        const QString inside = root.host(QStringLiteral("/Users/alice/D/locked"));
        QVERIFY(QDir().mkpath(QFileInfo(outside).path()));
        QVERIFY(QDir().mkpath(QFileInfo(inside).path()));
        QVERIFY(writeFile(linked ? outside : inside, Secret));
        if (linked)
            QCOMPARE(::link(raw(outside).constData(), raw(inside).constData()), 0);
        const QString locked = linked ? outside : inside;
        Unlock unlock{{raw(locked)}};
        if (::geteuid() != 0 || !chattr(QStringLiteral("+i"), locked))
            QSKIP("setting the immutable attribute needs root and a file system that keeps it");
        meanwhile = [&](int pass, uint64_t offset, size_t) {
            if (setUp == QLatin1String("grows at every pass"))
                QVERIFY(appendSynced(raw(inside), "ADDED"));
            if (setUp == QLatin1String("made shorter") && pass == 0 && offset == 0)
                QCOMPARE(::truncate(raw(inside).constData(), 1000), 0);
        };

        const Method method(3);
        FileOverwrite core(engineParameters(engine));
        QString reason;
        const bool wiped = wipeBytes(core, "/Users/alice/D", &reason);
        meanwhile = nullptr;
        if (setUp == QLatin1String("only name")) {
            QVERIFY2(wiped, qPrintable(reason));
            QVERIFY(!exists(inside));
            QCOMPARE(passesWritten, 3);
            return;
        }
        QVERIFY(!wiped);
        QVERIFY(exists(inside));
        QVERIFY(immutable(locked));
        if (linked) {
            QVERIFY2(reason.contains(QStringLiteral("locked and has other hard links")), qPrintable(reason));
            QCOMPARE(readFile(outside), Secret);
            QCOMPARE(passesWritten, 0);
        } else {
            QVERIFY2(reason.contains(setUp == QLatin1String("made shorter") ? QStringLiteral("made shorter")
                                                                             : QStringLiteral("kept growing")),
                     qPrintable(reason));
        }
        QVERIFY(root.calls().isEmpty());
    }

    // Another process truncates the file while the passes run: the blocks it gave up still hold
    // what they held, and no later write reaches them (a write past the new end makes new ones).
    // The file is reported as not wiped and kept, wherever the truncation came, and never made
    // long again past the truncation; the same file left alone is wiped.
    void shortenedDuringPasses_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("pass");      // the pass during which it is truncated (-1: never)
        QTest::addColumn<int>("chunk");     // after which of the pass's chunks
        QTest::addColumn<qint64>("length"); // to which length
        for (const char *engine : {"main", "agent"}) {
            QTest::addRow("%s, left alone", engine) << engine << -1 << 0 << qint64(0);
            QTest::addRow("%s, emptied after the first chunk of the first pass", engine) << engine << 0 << 0 << qint64(0);
            QTest::addRow("%s, halved after the first chunk of the second pass", engine) << engine << 1 << 0 << qint64(-2);
            QTest::addRow("%s, cut by a byte after the last chunk of the last pass", engine) << engine << 2 << 2 << qint64(-1);
        }
    }

    void shortenedDuringPasses()
    {
        QFETCH(QString, engine);
        QFETCH(int, pass);
        QFETCH(int, chunk);
        QFETCH(qint64, length);
        TestRoot root;
        const Method method(3);
        const FileOverwrite::Parameters parameters = engineParameters(engine);
        // Two chunks and a half, so that a pass has a first, a middle and a last chunk.
        const qint64 size = qint64(parameters.chunkBytes) * 5 / 2;
        const QString file = root.host(QStringLiteral("/Users/alice/log.txt"));
        QVERIFY(writeFile(file, QByteArray("SECRET-LINE\n").repeated(size / 12 + 1).left(size)));
        const qint64 to = length == -2 ? size / 2 : length == -1 ? size - 1 : length;
        int chunks = 0;
        int previousPass = -1;
        int writesAfter = -1; // writes after the truncation (-1: none came)
        meanwhile = [&](int p, uint64_t, size_t) {
            chunks = p == previousPass ? chunks + 1 : 0;
            previousPass = p;
            if (writesAfter >= 0) {
                ++writesAfter;
            } else if (p == pass && chunks == chunk) {
                QCOMPARE(::truncate(raw(file).constData(), to), 0);
                writesAfter = 0;
            }
        };
        FileOverwrite core(parameters);
        const bool wiped = wipeWith(core, QStringLiteral("/Users/alice/log.txt"));
        meanwhile = nullptr;
        if (pass < 0) {
            QVERIFY2(wiped, qPrintable(core.errorString()));
            QVERIFY(!exists(file));
            return;
        }
        QVERIFY(!wiped);
        QVERIFY2(core.errorString().contains(QStringLiteral("made shorter")), qPrintable(core.errorString()));
        QVERIFY(exists(file));
        // Nothing was written once the truncation came, and the file keeps the length it was given.
        QCOMPARE(writesAfter, 0);
        QCOMPARE(QFileInfo(file).size(), to);
    }

    // A stop during the passes ends them; the file is then emptied and removed, and the result
    // says just that: stopped before every pass was written, removed; neither kept nor wiped.
    void stoppedDuringPasses_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("stop");
        for (const char *engine : {"main", "agent"}) {
            QTest::addRow("%s, stopped in the first pass", engine) << engine << true;
            QTest::addRow("%s, control", engine) << engine << false;
        }
    }

    void stoppedDuringPasses()
    {
        QFETCH(QString, engine);
        QFETCH(bool, stop);
        TestRoot root;
        const Method method(3);
        const QString file = root.host(QStringLiteral("/Users/alice/trace.db"));
        QVERIFY(writeFile(file, Secret));
        meanwhile = [&](int, uint64_t, size_t) {
            if (stop)
                StopRequested = true;
        };
        FileOverwrite core(engineParameters(engine));
        const bool wiped = wipeWith(core, QStringLiteral("/Users/alice/trace.db"));
        meanwhile = nullptr;
        StopRequested = false;
        QVERIFY(!exists(file));
        if (!stop) {
            QVERIFY2(wiped, qPrintable(core.errorString()));
            QCOMPARE(passesWritten, 3);
            return;
        }
        QVERIFY(!wiped);
        QCOMPARE(passesWritten, 1);
        QCOMPARE(core.errorString(), QStringLiteral("Stopped before every pass was written; the file was removed"));
    }

    // On a real ext4 file system through a loop device, beside a file wiped with nothing
    // happening meanwhile: after an editor's save over the chosen file during the first pass, the
    // new file is still there and the old bytes are gone from the image; bytes appended during
    // the last pass are gone from the image of a file reported wiped.
    void rawImage_data()
    {
        QTest::addColumn<bool>("savedOver");
        QTest::newRow("saved over in the first pass") << true;
        QTest::newRow("grown in the last pass") << false;
    }

    void rawImage()
    {
        QFETCH(bool, savedOver);
        TestRoot root;
        LoopVolume volume(root, QStringLiteral("/Volumes/Scratch"));
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const Method method(3);
        auto text = [](const char *marker, int lines) {
            QByteArray data;
            for (int i = 0; i < lines; ++i)
                data += marker + QByteArray::number(i).rightJustified(7, '0') + '\n';
            return data;
        };
        const QString chosen = volume.mountPoint + QStringLiteral("/chosen.txt");
        const QString plain = volume.mountPoint + QStringLiteral("/plain.bin");
        QVERIFY(writeFile(chosen, text("OLD-LINE-", savedOver ? 30000 : 180000))); // 4 MiB to grow
        QVERIFY(writeFile(plain, text("PLAIN-LINE-", 30000)));
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/sync"), {}), 0);
        const QByteArray meantime = savedOver ? text("NEW-LINE-", 20000) : text("ADDED-LINE-", 40000);

        QNorquilWipe wipe;
        // The control: nothing happens meanwhile.
        QVERIFY2(wipe.WipeFile(QStringLiteral("/Volumes/Scratch/plain.bin")), qPrintable(wipe.errorString()));
        QVERIFY(!exists(plain));
        meanwhile = [&](int pass, uint64_t offset, size_t) {
            if (savedOver && pass == 0 && offset == 0)
                QVERIFY(saveOver(raw(chosen), meantime));
            if (!savedOver && pass == 2 && offset == 0)
                QVERIFY(appendSynced(raw(chosen), meantime));
        };
        const bool wiped = wipe.WipeFile(QStringLiteral("/Volumes/Scratch/chosen.txt"));
        meanwhile = nullptr;
        if (savedOver) {
            QVERIFY(!wiped);
            QVERIFY2(wipe.errorString().contains(QStringLiteral("replaced during the wipe")), qPrintable(wipe.errorString()));
            QCOMPARE(readFile(chosen), meantime);
        } else {
            QVERIFY2(wiped, qPrintable(wipe.errorString()));
            QVERIFY(!exists(chosen));
        }

        QVERIFY(volume.unmount());
        const QByteArray disk = readFile(volume.image);
        QVERIFY(!disk.contains("PLAIN-LINE-"));
        QVERIFY(!disk.contains("OLD-LINE-"));
        if (savedOver)
            QVERIFY(disk.contains("NEW-LINE-0019999"));
        else
            QVERIFY(!disk.contains("ADDED-LINE-"));
    }
    // The same on a real ext4 file system through a loop device, each beside a file of the same
    // kind wiped with nothing happening meanwhile, whose lines are then gone from the image: a
    // locked file outside the chosen folder with a second hard link inside keeps its lock and
    // every line; a file emptied by another process during the first pass leaves its lines in
    // the blocks it gave up, and is reported as not wiped.
    void rawImageOutsideAndShortened_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("locked, with a hard link outside") << true;
        QTest::newRow("emptied during the first pass") << false;
    }

    void rawImageOutsideAndShortened()
    {
        QFETCH(bool, linked);
        TestRoot root;
        LoopVolume volume(root, QStringLiteral("/Volumes/Scratch"));
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const Method method(3);
        auto text = [](const char *marker, int lines) {
            QByteArray data;
            for (int i = 0; i < lines; ++i)
                data += marker + QByteArray::number(i).rightJustified(7, '0') + '\n';
            return data;
        };
        auto linesOnImage = [&](const QByteArray &marker) {
            return readFile(volume.image).count(marker);
        };
        const QString folder = volume.mountPoint + QStringLiteral("/Chosen");
        const QString plain = folder + QStringLiteral("/plain.txt");
        const QString chosen = folder + QStringLiteral("/chosen.txt");
        const QString outside = volume.mountPoint + QStringLiteral("/outside.txt");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(plain, text("PLAIN-LINE-", 200000)));
        QVERIFY(writeFile(linked ? outside : chosen, text("OLD-LINE-", 200000)));
        if (linked)
            QCOMPARE(::link(raw(outside).constData(), raw(chosen).constData()), 0);
        Unlock unlock{{raw(plain), raw(outside)}};
        if (linked && (!chattr(QStringLiteral("+i"), plain) || !chattr(QStringLiteral("+i"), outside)))
            QSKIP("the volume does not keep the immutable attribute");
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/sync"), {}), 0);

        QNorquilWipe wipe;
        // The control: nothing happens meanwhile.
        QVERIFY2(wipe.WipeFile(QStringLiteral("/Volumes/Scratch/Chosen/plain.txt")), qPrintable(wipe.errorString()));
        QVERIFY(!exists(plain));
        passesWritten = 0;
        meanwhile = [&](int pass, uint64_t offset, size_t) {
            if (!linked && pass == 0 && offset == 0)
                QCOMPARE(::truncate(raw(chosen).constData(), 0), 0);
        };
        const bool wiped = wipe.WipeFile(QStringLiteral("/Volumes/Scratch/Chosen"));
        meanwhile = nullptr;
        QVERIFY(!wiped);
        QVERIFY(exists(chosen));
        if (linked) {
            QVERIFY2(wipe.errorString().contains(QStringLiteral("locked and has other hard links")), qPrintable(wipe.errorString()));
            QVERIFY(immutable(outside));
            QCOMPARE(readFile(outside), text("OLD-LINE-", 200000));
            QCOMPARE(passesWritten, 0);
        } else {
            QVERIFY2(wipe.errorString().contains(QStringLiteral("made shorter")), qPrintable(wipe.errorString()));
        }

        QVERIFY(volume.unmount());
        QCOMPARE(linesOnImage("PLAIN-LINE-"), 0);
        const qsizetype left = linesOnImage("OLD-LINE-");
        // What makes the truncated file a failure: lines the passes could no longer reach.
        qInfo("original lines still on the image: %lld of 200000", qlonglong(left));
        QVERIFY(left > 0);
        if (linked)
            QVERIFY(left >= 200000);
    }

    // On a real ext4 file system through a loop device, another process changes which blocks
    // hold the file while its first pass runs, right after its first chunk: the file emptied and
    // set back to its length (truncate, as a program that saves in place does), or a hole
    // punched over all of it (fallocate). The length is the same at every chunk, but the blocks
    // that held the data are no longer the file's and keep their bytes: the file is kept and
    // reported as not wiped, with the reason. The same file left alone is wiped and its lines are
    // gone from the image. Both engines, through the one core, with small chunks.
    void blocksChangedDuringPasses_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("change");
        for (const char *engine : {"main", "agent"}) {
            for (const char *change : {"left alone", "emptied and set back", "hole punched"})
                QTest::addRow("%s, %s", engine, change) << engine << change;
        }
    }

    void blocksChangedDuringPasses()
    {
        QFETCH(QString, engine);
        QFETCH(QString, change);
        TestRoot root;
        LoopVolume volume(root, QStringLiteral("/Volumes/Scratch"));
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const Method method(3);
        FileOverwrite::Parameters parameters = engineParameters(engine);
        parameters.chunkBytes = 65536;
        const QString file = volume.mountPoint + QStringLiteral("/saved.txt");
        const QByteArray original = markedLines("OLD-LINE-", 16384); // 320 KiB: five chunks
        const QString size = QString::number(original.size());
        QVERIFY(writeFile(file, original));
        QVERIFY(runTool(QStringLiteral("/usr/bin/sync"), {}));
        bool changed = false;
        meanwhile = [&](int pass, uint64_t offset, size_t) {
            if (pass != 0 || offset != 0 || change == QLatin1String("left alone"))
                return;
            if (change == QLatin1String("emptied and set back")) {
                QVERIFY(runTool(QStringLiteral("/usr/bin/truncate"), {QStringLiteral("-s"), QStringLiteral("0"), file}));
                QVERIFY(runTool(QStringLiteral("/usr/bin/truncate"), {QStringLiteral("-s"), size, file}));
            } else {
                QVERIFY(runTool(QStringLiteral("/usr/bin/fallocate"),
                                {QStringLiteral("--punch-hole"), QStringLiteral("--offset"), QStringLiteral("0"),
                                 QStringLiteral("--length"), size, file}));
            }
            QCOMPARE(QFileInfo(file).size(), qint64(original.size()));
            changed = true;
        };
        FileOverwrite core(parameters);
        const bool wiped = wipeWith(core, QStringLiteral("/Volumes/Scratch/saved.txt"));
        meanwhile = nullptr;
        if (change == QLatin1String("left alone")) {
            QVERIFY2(wiped, qPrintable(core.errorString()));
            QVERIFY(!exists(file));
            QCOMPARE(passesWritten, 3);
        } else {
            QVERIFY(changed);
            QVERIFY(!wiped);
            QVERIFY2(core.errorString().contains(QStringLiteral("blocks that held the file's data changed")),
                     qPrintable(core.errorString()));
            QVERIFY(exists(file));
            // The passes end with the first: nothing more is written into blocks that were not the
            // file's when it was chosen.
            QCOMPARE(passesWritten, 1);
        }

        QVERIFY(volume.unmount());
        const qsizetype left = readFile(volume.image).count("OLD-LINE-");
        qInfo("original lines still on the image: %lld of 16384", qlonglong(left));
        if (change == QLatin1String("left alone"))
            QCOMPARE(left, qsizetype(0));
        else
            QVERIFY(left > 0); // what makes it a failure: lines no pass could reach
    }

    // Where the file system gives no physical map (tmpfs), the data ranges, the length and the
    // blocks held stand in for it: a sparse file has only its data written, and a file emptied
    // and set back to its length, or with a hole punched, during its first pass is kept and
    // reported; left alone, it is wiped.
    void noPhysicalMap_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"left alone", "sparse", "emptied and set back", "hole punched"})
            QTest::newRow(change) << change;
    }

    void noPhysicalMap()
    {
        QFETCH(QString, change);
        if (QStorageInfo(QStringLiteral("/dev/shm")).fileSystemType() != "tmpfs")
            QSKIP("no tmpfs at /dev/shm");
        const TemporaryFolderIn memory("/dev/shm");
        TestRoot root;
        QVERIFY(root.isValid());
        const Method method(3);
        FileOverwrite::Parameters parameters = engineParameters(QStringLiteral("main"));
        parameters.chunkBytes = 65536;
        const QString file = root.host(QStringLiteral("/Users/alice/saved.txt"));
        const QByteArray original = markedLines("OLD-LINE-", 16384); // 320 KiB: five chunks
        QVERIFY(writeFile(file, original));
        const qint64 length = change == QLatin1String("sparse") ? qint64(64) << 20 : original.size();
        QVERIFY(QFile::resize(file, length));
        meanwhile = [&](int pass, uint64_t offset, size_t) {
            if (pass != 0 || offset != 0)
                return;
            const QString size = QString::number(length);
            if (change == QLatin1String("emptied and set back")) {
                QVERIFY(runTool(QStringLiteral("/usr/bin/truncate"), {QStringLiteral("-s"), QStringLiteral("0"), file}));
                QVERIFY(runTool(QStringLiteral("/usr/bin/truncate"), {QStringLiteral("-s"), size, file}));
            } else if (change == QLatin1String("hole punched")) {
                QVERIFY(runTool(QStringLiteral("/usr/bin/fallocate"),
                                {QStringLiteral("--punch-hole"), QStringLiteral("--offset"), QStringLiteral("0"),
                                 QStringLiteral("--length"), size, file}));
            }
        };
        FileOverwrite core(parameters);
        const bool wiped = wipeWith(core, QStringLiteral("/Users/alice/saved.txt"));
        meanwhile = nullptr;
        if (change == QLatin1String("left alone") || change == QLatin1String("sparse")) {
            QVERIFY2(wiped, qPrintable(core.errorString()));
            QVERIFY(!exists(file));
            QCOMPARE(int(passBytes.size()), 3);
            for (int pass = 0; pass < 3; ++pass)
                QCOMPARE(passBytes[pass], uint64_t(original.size()));
            return;
        }
        QVERIFY(!wiped);
        QVERIFY2(core.errorString().contains(QStringLiteral("blocks that held the file's data changed")),
                 qPrintable(core.errorString()));
        QVERIFY(exists(file));
        QCOMPARE(passesWritten, 1);
    }

    // A sparse file of 1 TiB apparent length that holds 2 MiB of data, half of it 600 GiB in, on
    // a 64 MiB ext4 volume through a loop device: every pass writes the 2 MiB that hold data and
    // none of the holes, the volume's free space does not drop while the passes run, the file is
    // wiped and its lines are gone from the image. The same data in a file without holes is the
    // control.
    void sparseFileOnSmallVolume_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("sparse");
        for (const char *engine : {"main", "agent"}) {
            QTest::addRow("%s, 1 TiB sparse", engine) << engine << true;
            QTest::addRow("%s, control without holes", engine) << engine << false;
        }
    }

    void sparseFileOnSmallVolume()
    {
        QFETCH(QString, engine);
        QFETCH(bool, sparse);
        TestRoot root;
        LoopVolume volume(root, QStringLiteral("/Volumes/Scratch"), qint64(64) << 20,
                          {QStringLiteral("-b"), QStringLiteral("4096")});
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const Method method(3);
        FileOverwrite::Parameters parameters = engineParameters(engine);
        parameters.chunkBytes = 262144;
        const QString file = volume.mountPoint + QStringLiteral("/sparse.bin");
        const QByteArray near = markedLines("NEAR-LINE-", 52429).left(1 << 20);
        const QByteArray far = markedLines("FAR-LINE-", 52429).left(1 << 20);
        const qint64 farOffset = sparse ? qint64(600) << 30 : qint64(1) << 20;
        const qint64 length = sparse ? qint64(1) << 40 : qint64(2) << 20;
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(near) == near.size());
            QVERIFY(f.seek(farOffset));
            QVERIFY(f.write(far) == far.size());
            QVERIFY(f.resize(length));
        }
        QVERIFY(runTool(QStringLiteral("/usr/bin/sync"), {}));
        const qint64 freeBefore = freeBytes(volume.mountPoint);
        qint64 leastFree = freeBefore;
        meanwhile = [&](int, uint64_t, size_t) {
            leastFree = std::min(leastFree, freeBytes(volume.mountPoint));
        };
        FileOverwrite core(parameters);
        const bool wiped = wipeWith(core, QStringLiteral("/Volumes/Scratch/sparse.bin"));
        meanwhile = nullptr;
        QVERIFY2(wiped, qPrintable(core.errorString()));
        QVERIFY(!exists(file));
        QCOMPARE(int(passBytes.size()), 3);
        for (int pass = 0; pass < 3; ++pass) {
            QCOMPARE(passBytes[pass], uint64_t(2) << 20);
            QCOMPARE(passEnd[pass], uint64_t(farOffset) + (uint64_t(1) << 20));
        }
        // A few blocks of the file system's own at most, never the holes.
        QVERIFY2(freeBefore - leastFree < (qint64(1) << 20),
                 qPrintable(QStringLiteral("free before %1, least free %2").arg(freeBefore).arg(leastFree)));

        QVERIFY(volume.unmount());
        const QByteArray disk = readFile(volume.image);
        QCOMPARE(disk.count("NEAR-LINE-"), qsizetype(0));
        QCOMPARE(disk.count("FAR-LINE-"), qsizetype(0));
    }
};

QTEST_MAIN(TestFileOverwrite)
#include "tst_fileoverwrite.moc"
