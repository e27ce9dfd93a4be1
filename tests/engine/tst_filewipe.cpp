// The file overwrite engine: the passes of every method as the method table lists them, the
// progress signals, a stop, links, folders, locked files, and a wipe on a real ext4 file system
// whose backing image no longer holds the file's bytes afterwards.

#include "FileHelpers.h"
#include "LoopVolume.h"
#include "PassTable.h"
#include "SyncWatch.h"
#include "TestRoot.h"
#include "engine/OverwriteMethods.h"
#include "engine/PassObserver.h"
#include "engine/QNorquilWipe.h"
#include "engine/WipeClock.h"
#include "engine/WipeFlags.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t Frozen = 1797481289; // Thu, December 17, 2026, 04:21:29 UTC
int64_t frozenClock() { return Frozen; }
int64_t tick = 0;
int64_t tickingClock() { return Frozen + tick++; }

// pass index -> the bytes written in that pass, by file offset
std::map<int, QByteArray> recorded;

void recordPass(int pass, uint64_t offset, const unsigned char *data, size_t length)
{
    QByteArray &bytes = recorded[pass];
    if (bytes.size() < qsizetype(offset + length))
        bytes.resize(qsizetype(offset + length));
    std::memcpy(bytes.data() + offset, data, length);
}

QByteArray markers(qsizetype length)
{
    QByteArray data;
    for (int i = 0; data.size() < length; ++i)
        data += QByteArray("NORQUIL-MARKER-") + QByteArray::number(i).rightJustified(6, '0') + '|';
    data.truncate(length);
    return data;
}

} // namespace

class TestFileWipe : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        recorded.clear();
        StopRequested = false;
        SelectedAlgorithm = 0;
        wipeclock::setSource(frozenClock);
        wipehooks::setPassObserver(recordPass);
    }

    void cleanup()
    {
        wipehooks::setPassObserver(nullptr);
        wipeclock::setSource(nullptr);
        StopRequested = false;
    }

    void passTable_data()
    {
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<qsizetype>("size");
        const QList<uint32_t> codes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xFFFFFFFFu};
        const QList<QPair<const char *, qsizetype>> sizes = {
            {"empty", 0}, {"1 byte", 1}, {"1 piece", 1048576}, {"1 piece + 1", 1048577}};
        for (uint32_t code : codes)
            for (const auto &size : sizes)
                QTest::addRow("code %u, %s", code, size.first) << code << size.second;
    }

    // Every pass covers the whole file with the content the table gives it, in the table's
    // order; then the file is gone.
    void passTable()
    {
        QFETCH(uint32_t, code);
        QFETCH(qsizetype, size);
        TestRoot root;
        const QString mac = QStringLiteral("/Users/alice/Documents/secret.bin");
        QVERIFY(writeFile(root.host(mac), markers(size)));
        SelectedAlgorithm = code;

        QNorquilWipe wipe;
        QSignalSpy maxima(&wipe, &QNorquilWipe::ProgressMaximumValue);
        QVERIFY(wipe.WipeFile(mac));
        QVERIFY(!exists(root.host(mac)));
        QVERIFY(!ProcessBusy.load()); // busy only while it works, never left set

        const QStringList passes = passtable::filePasses(code);
        // Each pass announces the file's length first, so the passes are counted even when
        // an empty file gives them nothing to write.
        int announced = 0;
        for (const QList<QVariant> &signal : maxima)
            announced += signal.at(0).toLongLong() == size;
        QCOMPARE(announced, passes.size());
        if (size == 0) {
            QVERIFY(recorded.empty());
            return;
        }
        QCOMPARE(int(recorded.size()), passes.size());
        for (int i = 0; i < passes.size(); ++i) {
            const QByteArray expected = passtable::expectedBytes(passes[i], size, Frozen, RandomBlockBase);
            QVERIFY2(recorded[i] == expected, qPrintable(QStringLiteral("pass %1 (%2) differs").arg(i).arg(passes[i])));
        }
    }

    // One draw serves both random passes of codes 1 and 2, however the clock moves; a random
    // pass of pieces draws anew for every piece.
    void randomDraws()
    {
        TestRoot root;
        const QString file = root.host(QStringLiteral("/Users/alice/r.bin"));
        for (uint32_t code : {1u, 2u}) {
            recorded.clear();
            tick = 0;
            wipeclock::setSource(tickingClock);
            QVERIFY(writeFile(file, markers(3000)));
            SelectedAlgorithm = code;
            QNorquilWipe wipe;
            QVERIFY(wipe.WipeFile(file));
            const int first = code == 1 ? 0 : 1;
            QCOMPARE(recorded[first], recorded[first + 1]);
            QCOMPARE(recorded[first], QByteArray(3000, recorded[first].at(0)));
        }

        // Code 5: zeroes, then a random byte per 1 MiB piece drawn at a new second each time.
        recorded.clear();
        tick = 0;
        QVERIFY(writeFile(file, markers(2 * 1048576 + 10)));
        SelectedAlgorithm = 5;
        QNorquilWipe wipe;
        QVERIFY(wipe.WipeFile(file));
        const QByteArray random = recorded[1];
        QCOMPARE(random.size(), 2 * 1048576 + 10);
        QList<uint8_t> values;
        for (qsizetype at : {qsizetype(0), qsizetype(1048576), qsizetype(2 * 1048576)})
            values << uint8_t(random.at(at));
        QCOMPARE(random.mid(0, 1048576), QByteArray(1048576, char(values[0])));
        QCOMPARE(random.mid(1048576, 1048576), QByteArray(1048576, char(values[1])));
        QCOMPARE(random.mid(2 * 1048576), QByteArray(10, char(values[2])));
        // The draws follow the generator seeded with consecutive seconds (one read per piece).
        QCOMPARE(values[1], passtable::halfAt(Frozen + tick - 2));
        QCOMPARE(values[2], passtable::halfAt(Frozen + tick - 1));
    }

    void progressSignals_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QList<qint64>>("maxima");
        QTest::addColumn<QList<qulonglong>>("amounts");
        QList<qulonglong> last;
        for (qulonglong i = 0; i < 100; ++i)
            last << i;
        QTest::newRow("empty") << qsizetype(0) << QList<qint64>{0} << QList<qulonglong>{};
        QTest::newRow("exactly 1 MiB") << qsizetype(1048576) << QList<qint64>{1048576, 100} << last;
        QTest::newRow("2.5 MiB") << qsizetype(2621440) << QList<qint64>{2621440, 100}
                                 << (QList<qulonglong>{1048576, 1048576} + last);
    }

    void progressSignals()
    {
        QFETCH(qsizetype, size);
        QFETCH(QList<qint64>, maxima);
        QFETCH(QList<qulonglong>, amounts);
        TestRoot root;
        const QString mac = QStringLiteral("/Users/alice/p.bin");
        QVERIFY(writeFile(root.host(mac), markers(size)));
        QNorquilWipe wipe;
        QSignalSpy maxSpy(&wipe, &QNorquilWipe::ProgressMaximumValue);
        QSignalSpy valueSpy(&wipe, &QNorquilWipe::SetProgressValue);
        QVERIFY(wipe.WipeFile(mac));
        QList<qint64> gotMaxima;
        for (const auto &s : maxSpy)
            gotMaxima << s.at(0).toLongLong();
        QCOMPARE(gotMaxima, maxima);
        QList<qulonglong> gotAmounts;
        for (const auto &s : valueSpy) {
            QCOMPARE(s.at(0).toString(), QStringLiteral("Wiping ") + mac);
            gotAmounts << s.at(1).toULongLong();
        }
        QCOMPARE(gotAmounts, amounts);
    }

    // A stop during the first pass of a seven-pass method: that pass ends after its piece, the
    // other passes write nothing, the file is removed, and the wipe does not count as done.
    void stopDuringFirstPass()
    {
        TestRoot root;
        const QString file = root.host(QStringLiteral("/Users/alice/big.bin"));
        QVERIFY(writeFile(file, markers(3 * 1048576)));
        SelectedAlgorithm = 4;
        QNorquilWipe wipe;
        connect(&wipe, &QNorquilWipe::SetProgressValue, this, [] { StopRequested = true; });
        QSignalSpy maxSpy(&wipe, &QNorquilWipe::ProgressMaximumValue);
        QVERIFY(!wipe.WipeFile(file));
        QCOMPARE(maxSpy.size(), 7);
        QCOMPARE(int(recorded.size()), 1);
        QCOMPARE(recorded[0], QByteArray(1048576, char(0x56)));
        QVERIFY(!exists(file));
    }

    // Each pass is on the disk before the next one is written, and the last one before the file
    // is removed: a sync follows the last piece of every pass while the file still exists.
    void passesReachTheMediumInTurn()
    {
        TestRoot root;
        static QString file;
        static QStringList events;
        file = root.host(QStringLiteral("/Users/alice/durable.bin"));
        events.clear();
        QVERIFY(writeFile(file, markers(2 * 1048576 + 7)));
        SelectedAlgorithm = 3;
        wipehooks::setPassObserver([](int pass, uint64_t, const unsigned char *, size_t) {
            const QString event = QStringLiteral("write %1").arg(pass);
            if (events.isEmpty() || events.last() != event)
                events << event;
        });
        syncwatch::onSync() = [](int) {
            events << (exists(file) ? QStringLiteral("sync") : QStringLiteral("sync after removal"));
        };
        QNorquilWipe wipe;
        const bool wiped = wipe.WipeFile(file);
        syncwatch::onSync() = nullptr;
        QVERIFY(wiped);
        QVERIFY(!exists(file));
        QCOMPARE(events, (QStringList{"write 0", "sync", "write 1", "sync", "write 2", "sync"}));
    }

    // A write that fails ends the wipe as failed and leaves the file in place, not removed as if
    // it had been overwritten.
    void writeErrorKeepsFile()
    {
        TestRoot root;
        const QString file = root.host(QStringLiteral("/Users/alice/limited.bin"));
        const QByteArray original = markers(2 * 1048576 + 5);
        QVERIFY(writeFile(file, original));
        SelectedAlgorithm = 3;
        // Writes beyond 1 MiB fail with EFBIG while the limit holds.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit saved;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limited = saved;
        limited.rlim_cur = 1048576;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        QNorquilWipe wipe;
        const bool wiped = wipe.WipeFile(QStringLiteral("/Users/alice/limited.bin"));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!wiped);
        QVERIFY(wipe.errorString().contains(QStringLiteral("write")));
        const QByteArray after = readFile(file);
        QCOMPARE(after.size(), original.size());
        QCOMPARE(after.left(1048576), QByteArray(1048576, '\0'));
        QCOMPARE(after.mid(1048576), original.mid(1048576));
        QCOMPARE(int(recorded.size()), 1);
    }

    // Nothing at the path is reported as not wiped, without a signal or a tool.
    void nothingAtPath()
    {
        TestRoot root;
        QNorquilWipe wipe;
        QSignalSpy maxSpy(&wipe, &QNorquilWipe::ProgressMaximumValue);
        QVERIFY(!wipe.WipeFile(QStringLiteral("/Users/alice/missing.txt")));
        QVERIFY(wipe.errorString().contains(QStringLiteral("No such file")));
        QCOMPARE(maxSpy.size(), 0);
        QVERIFY(root.calls().isEmpty());
    }

    // A file with other hard links is not overwritten: the other name (here outside the chosen
    // folder) keeps every byte, this name is removed and the wipe is reported as not done.
    void hardLinkNotOverwritten_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("the link itself") << QStringLiteral("/Users/alice/Chosen/passwd");
        QTest::newRow("a folder holding the link") << QStringLiteral("/Users/alice/Chosen");
    }

    void hardLinkNotOverwritten()
    {
        QFETCH(QString, chosen);
        TestRoot root;
        const QString outside = root.host(QStringLiteral("/private/etc/master.passwd"));
        QVERIFY(writeFile(outside, "root:secret"));
        QVERIFY(writeFile(root.host(QStringLiteral("/Users/alice/Chosen/own.txt")), "mine"));
        QCOMPARE(::link(QFile::encodeName(outside).constData(),
                        QFile::encodeName(root.host(QStringLiteral("/Users/alice/Chosen/passwd"))).constData()), 0);
        SelectedAlgorithm = 3;
        QNorquilWipe wipe;
        QVERIFY(!wipe.WipeFile(chosen));
        QVERIFY(wipe.errorString().contains(QStringLiteral("hard links")));
        QCOMPARE(readFile(outside), QByteArray("root:secret"));
        QVERIFY(!exists(root.host(QStringLiteral("/Users/alice/Chosen/passwd"))));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(outside).constData(), &st), 0);
        QCOMPARE(st.st_nlink, nlink_t(1));
        // Beside it, the chosen folder's own file is wiped as usual.
        const bool folderChosen = chosen.endsWith(QStringLiteral("Chosen"));
        QCOMPARE(exists(root.host(QStringLiteral("/Users/alice/Chosen/own.txt"))), !folderChosen);
    }

    // A link at the path is removed as a link: its target keeps every byte.
    void linkRemovedTargetUntouched_data()
    {
        QTest::addColumn<bool>("toFolder");
        QTest::newRow("link to a file") << false;
        QTest::newRow("link to a folder") << true;
    }

    void linkRemovedTargetUntouched()
    {
        QFETCH(bool, toFolder);
        TestRoot root;
        const QString target = toFolder ? root.host(QStringLiteral("/Users/alice/Keep/inner.txt"))
                                        : root.host(QStringLiteral("/Users/alice/keep.txt"));
        QVERIFY(writeFile(target, "precious"));
        const QString linkTarget = toFolder ? QFileInfo(target).path() : target;
        const QString link = root.host(QStringLiteral("/Users/alice/link"));
        QVERIFY(QFile::link(linkTarget, link));
        QNorquilWipe wipe;
        QVERIFY(wipe.WipeFile(QStringLiteral("/Users/alice/link")));
        QVERIFY(!exists(link));
        QCOMPARE(readFile(target), QByteArray("precious"));
        QVERIFY(recorded.empty());
    }

    // A folder is walked: every file in it is overwritten, whatever bytes its name holds, and
    // the folders are removed once empty.
    void folderAtPath()
    {
        TestRoot root;
        QVERIFY(writeFile(root.host(QStringLiteral("/Users/alice/Folder.app/Contents/x")), "x"));
        const QByteArray contents = QFile::encodeName(root.host(QStringLiteral("/Users/alice/Folder.app/Contents")));
        const QList<QByteArray> odd = {"caf\xe9", "\xff\xfe", ".hidden"};
        for (int i = 0; i < odd.size(); ++i) {
            const int fd = ::open((contents + '/' + odd[i]).constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            const QByteArray data = markers(10 + i);
            QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
            ::close(fd);
        }
        QNorquilWipe wipe;
        QSignalSpy maxSpy(&wipe, &QNorquilWipe::ProgressMaximumValue);
        QVERIFY(wipe.WipeFile(QStringLiteral("/Users/alice/Folder.app")));
        QVERIFY(!exists(root.host(QStringLiteral("/Users/alice/Folder.app"))));
        QList<qint64> maxima;
        for (const auto &s : maxSpy)
            maxima << s.at(0).toLongLong();
        std::sort(maxima.begin(), maxima.end());
        maxima.erase(std::unique(maxima.begin(), maxima.end()), maxima.end());
        QCOMPARE(maxima, (QList<qint64>{1, 10, 11, 12, 100})); // 100: the last piece of each
        // A plain file with a folder-like name is a file and is overwritten.
        recorded.clear();
        QVERIFY(writeFile(root.host(QStringLiteral("/Users/alice/Plain.app")), "abc"));
        QVERIFY(wipe.WipeFile(QStringLiteral("/Users/alice/Plain.app")));
        QCOMPARE(recorded[0], QByteArray(3, '\0'));
    }

    // No chflags process for a file that has no locked flag.
    void noFlagNoTool()
    {
        TestRoot root;
        QVERIFY(writeFile(root.host(QStringLiteral("/Users/alice/a.txt")), "abc"));
        QNorquilWipe wipe;
        QVERIFY(wipe.WipeFile(QStringLiteral("/Users/alice/a.txt")));
        QVERIFY(root.calls().isEmpty());
    }

    // On a real ext4 file system: the file's bytes are gone from the backing image afterwards,
    // and a locked file is unlocked, overwritten and removed.
    void ext4Image()
    {
        TestRoot root;
        LoopVolume volume(root, QStringLiteral("/Volumes/Test"), qint64(16) << 20);
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const QString &image = volume.image;
        const QString &mountPoint = volume.mountPoint;

        const QByteArray plain = markers(300 * 1024);
        QByteArray locked = markers(40 * 1024);
        locked.replace("NORQUIL-MARKER", "NORQUIL-LOCKEDF");
        QVERIFY(writeFile(mountPoint + QStringLiteral("/plain.bin"), plain));
        QVERIFY(writeFile(mountPoint + QStringLiteral("/locked.bin"), locked));
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("+i"), mountPoint + QStringLiteral("/locked.bin")}), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/sync"), {}), 0);
        QVERIFY(!QFile(mountPoint + QStringLiteral("/locked.bin")).open(QIODevice::ReadWrite));
        const QByteArray before = readFile(image);
        QVERIFY(before.contains("NORQUIL-MARKER") && before.contains("NORQUIL-LOCKEDF"));

        SelectedAlgorithm = 3;
        QNorquilWipe wipe;
        QVERIFY(wipe.WipeFile(QStringLiteral("/Volumes/Test/plain.bin")));
        QVERIFY(!exists(mountPoint + QStringLiteral("/plain.bin")));
        QCOMPARE(int(recorded.size()), 3);
        QVERIFY(root.calls().isEmpty());

        recorded.clear();
        QVERIFY2(wipe.WipeFile(QStringLiteral("/Volumes/Test/locked.bin")), qPrintable(wipe.errorString()));
        QVERIFY(!exists(mountPoint + QStringLiteral("/locked.bin")));
        QVERIFY(root.calls().isEmpty()); // unlocked through its own descriptor, no tool run
        QCOMPARE(int(recorded.size()), 3);
        QCOMPARE(recorded[2], QByteArray(locked.size(), char(0xF6)));

        // A folder whose names are not UTF-8: every file in it is overwritten before it goes.
        QByteArray inFolder = markers(70 * 1024);
        inFolder.replace("NORQUIL-MARKER", "NORQUIL-FOLDERF");
        const QByteArray docs = QFile::encodeName(mountPoint) + "/Docs";
        QCOMPARE(::mkdir(docs.constData(), 0755), 0);
        QCOMPARE(::mkdir((docs + "/\xff\xfe").constData(), 0755), 0);
        for (const QByteArray &name : {QByteArray("/caf\xe9"), QByteArray("/\xff\xfe/\x80.bin")}) {
            const int fd = ::open((docs + name).constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, inFolder.constData(), size_t(inFolder.size())), ssize_t(inFolder.size()));
            ::close(fd);
        }
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/sync"), {}), 0);
        QVERIFY(readFile(image).contains("NORQUIL-FOLDERF"));
        QVERIFY2(wipe.WipeFile(QStringLiteral("/Volumes/Test/Docs")), qPrintable(wipe.errorString()));
        QVERIFY(!exists(QFile::decodeName(docs)));

        // A file that cannot be opened for writing is neither removed nor reported as wiped.
        QVERIFY(writeFile(mountPoint + QStringLiteral("/kept.bin"), "kept"));
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/mount"),
                                   {QStringLiteral("-o"), QStringLiteral("remount,ro"), mountPoint}), 0);
        recorded.clear();
        QVERIFY(!wipe.WipeFile(QStringLiteral("/Volumes/Test/kept.bin")));
        QVERIFY(!wipe.errorString().isEmpty());
        QCOMPARE(readFile(mountPoint + QStringLiteral("/kept.bin")), QByteArray("kept"));
        QVERIFY(recorded.empty());

        QVERIFY(volume.unmount());
        const QByteArray disk = readFile(image);
        QCOMPARE(disk.size(), 16 * 1024 * 1024);
        QVERIFY(!disk.contains("NORQUIL-MARKER"));
        QVERIFY(!disk.contains("NORQUIL-LOCKEDF"));
        QVERIFY(!disk.contains("NORQUIL-FOLDERF"));
    }
};

QTEST_GUILESS_MAIN(TestFileWipe)
#include "tst_filewipe.moc"
