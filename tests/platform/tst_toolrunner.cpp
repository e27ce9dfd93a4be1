// The tool runner: capture modes, the line filter, files planted at the capture path, timeouts,
// and the sw_vers stand-in as the program sees it.

#include "PlantedFile.h"
#include "TestRoot.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

class TestToolRunner : public QObject
{
    Q_OBJECT

private:
    // Reads a host path, not a Mac path. The marker text keeps a file that can't be opened apart
    // from an empty one, which matters where an empty capture is the expected result.
    static QByteArray readHost(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void swVersThroughRunner()
    {
        TestRoot root;
        const ToolResult r = runTool(QStringLiteral("/usr/bin/sw_vers"), {});
        QVERIFY(r.ok());
        QCOMPARE(r.standardOutput,
                 QByteArray("ProductName:\tMac OS X\nProductVersion:\t10.6.8\nBuildVersion:\t10K549\n"));
        // The call is logged under the bare tool name even though it was started by its full path,
        // and it is logged once.
        QCOMPARE(root.calls(), QStringList{QStringLiteral("sw_vers")});
    }

    // A capture is read back only while it is the file this process made: not a stale file,
    // not one swapped in after the capture, not after it was removed.
    void captureReadOnlyIfMadeHere_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("readable");
        QTest::newRow("as the capture left it") << "nothing" << true;
        QTest::newRow("stale file, no capture made") << "stale" << false;
        QTest::newRow("replaced by another file") << "replaced" << false;
        // This row keeps the same file and adds to it, so recognising the capture by its name or
        // by file identity alone would not be enough to turn it down.
        QTest::newRow("rewritten in place") << "rewritten" << false;
        QTest::newRow("removed") << "removed" << false;
    }

    // The column "after" names what happens to the file between the capture and the reading. The
    // stale row skips the capture altogether; the others make a real one first and then tamper
    // with it, or don't. Both readers, whole text and lines, have to agree on whether the file may
    // be read.
    void captureReadOnlyIfMadeHere()
    {
        QFETCH(QString, after);
        QFETCH(bool, readable);
        TestRoot root;
        const QString file = QStringLiteral("/var/tmp/Info");
        const QString host = root.host(file);
        // Begins with no capture at this path, so in the stale row the file written next is purely
        // the test's own and no capture stands behind it.
        removeCaptureFile(file);
        if (after == QLatin1String("stale")) {
            QFile f(host);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("Mount Point: /\n") > 0);
        } else {
            // The filter keeps lines containing "Version": of the three lines sw_vers prints,
            // ProductName is dropped, which leaves the two compared at the end.
            QVERIFY(runTool(QStringLiteral("sw_vers"), {}, file, CaptureMode::Replace, QStringLiteral("Version")).captured);
        }
        if (after == QLatin1String("replaced")) {
            // Removing and writing anew leaves another file under the old name. Its line would
            // pass the filter too, so only the check on the file itself can keep 9.9 out.
            QVERIFY(QFile::remove(host));
            QFile f(host);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("ProductVersion:\t9.9\n") > 0);
        } else if (after == QLatin1String("rewritten")) {
            QFile f(host);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write("planted\n") > 0);
        } else if (after == QLatin1String("removed")) {
            removeCaptureFile(file);
        }
        QByteArray text;
        QCOMPARE(readCaptureFile(file, &text), readable);
        // Starts at the opposite of the expected value, so the comparison below passes only if
        // readCaptureLines sets the flag itself, on failure as well as on success.
        bool opened = !readable;
        const QStringList lines = readCaptureLines(file, &opened);
        QCOMPARE(opened, readable);
        // Lines come back without their newline but with the tab inside them untouched.
        const QStringList expected = {QStringLiteral("ProductVersion:\t10.6.8"), QStringLiteral("BuildVersion:\t10K549")};
        QCOMPARE(lines, readable ? expected : QStringList());
        removeCaptureFile(file);
    }

    // A probe asks the tool afresh and reads only its own capture: a file in the way is replaced,
    // one planted immutable (which cannot be replaced) gives no answer at all, never its lines.
    // The capture goes afterwards unless it is to be kept.
    void probeReadsOnlyItsOwnCapture()
    {
        TestRoot root;
        const QString file = QStringLiteral("/var/tmp/TempFile");
        // Since this process wrote the file, a plain read-back would accept it. The probe still
        // has to drop it: 9.9 must not turn up beside 10.6.8.
        QVERIFY(writeCaptureFile(file, "ProductVersion:\t9.9\n")); // a capture of an earlier operation
        ToolCall call;
        call.program = QStringLiteral("/usr/bin/sw_vers");
        call.captureFile = file;
        call.keepLinesContaining = QStringLiteral("ProductVersion");
        call.mode = CaptureMode::Append; // a probe starts afresh whatever the mode
        bool answered = false;
        QCOMPARE(probeLines(call, &answered), QStringList{QStringLiteral("ProductVersion:\t10.6.8")});
        QVERIFY(answered);
        // Without a ProbeFile argument the capture is gone once the probe returns; the next call
        // passes Kept and finds it still there.
        QVERIFY(!QFile::exists(root.host(file)));
        QCOMPARE(probeLines(call, &answered, ProbeFile::Kept), QStringList{QStringLiteral("ProductVersion:\t10.6.8")});
        // The kept file holds the filtered output, one line, not all that sw_vers printed.
        QCOMPARE(readHost(root.host(file)), QByteArray("ProductVersion:\t10.6.8\n"));
        // Clears the kept capture so that the planted file is what stands at the path from here
        // on.
        removeCaptureFile(file);

        // The planted line contains "ProductVersion" and so would pass the call's filter. An empty
        // answer therefore shows that the file was not read, not that its lines were filtered out.
        PlantedFile planted(root, QStringLiteral("/var/tmp"), {QStringLiteral("TempFile")}, "ProductVersion:\t10.4.11\n");
        if (!planted.planted)
            QSKIP(qPrintable(planted.why));
        QCOMPARE(probeLines(call, &answered), QStringList());
        QVERIFY(!answered);
        // Filled beforehand so that the check for empty text proves a failed probe clears its
        // output instead of leaving the caller's old value.
        QByteArray text = "left over";
        QVERIFY(!probeText(call, &text));
        QVERIFY(text.isEmpty());
        // The form without a ToolCall passes no filter, yet it has to refuse the planted file just
        // the same.
        QCOMPARE(probeLines(QStringLiteral("sw_vers"), {}, file, &answered), QStringList());
        QVERIFY(!answered);
        // Two probes before the planting and three after it make five. The tool is thus run and
        // logged even when its capture can't be made, while writeCaptureFile logs nothing.
        QCOMPARE(root.calls().size(), 5);
    }

    // Works through one capture file in order, each step building on what the last one left: two
    // appends, a replace, a removal and a fresh start. The steps can't be reordered without
    // changing the expected contents.
    void captureModesAndFilter()
    {
        TestRoot root;
        const QString file = QStringLiteral("/var/tmp/TempFile");
        // The first capture of an operation makes the file anew, later ones append to it.
        QVERIFY(runTool(QStringLiteral("sw_vers"), {}, file, CaptureMode::Append, QStringLiteral("Version")).captured);
        // No filter this time, so the bare product name goes in whole, behind the two lines of the
        // first call.
        QVERIFY(runTool(QStringLiteral("sw_vers"), {QStringLiteral("-productName")}, file, CaptureMode::Append).captured);
        QCOMPARE(readHost(root.host(file)),
                 QByteArray("ProductVersion:\t10.6.8\nBuildVersion:\t10K549\nMac OS X\n"));
        struct stat st;
        QCOMPARE(::stat(root.host(file).toLocal8Bit().constData(), &st), 0);
        // The mask drops the file type bits and keeps the permission and set-id bits. The capture
        // lies in a shared temporary folder, so its owner alone may read or write it.
        QCOMPARE(int(st.st_mode & 07777), 0600);

        // Replace starts the file over.
        QVERIFY(runTool(QStringLiteral("sw_vers"), {}, file, CaptureMode::Replace, QStringLiteral("Build")).captured);
        // The two version lines and the product name from before are gone; only what this call's
        // filter let through remains.
        QCOMPARE(readHost(root.host(file)), QByteArray("BuildVersion:\t10K549\n"));

        // Once removed, an append starts afresh as well.
        removeCaptureFile(file);
        QVERIFY(!QFile::exists(root.host(file)));
        QVERIFY(runTool(QStringLiteral("sw_vers"), {QStringLiteral("-productVersion")}, file).captured);
        QCOMPARE(readHost(root.host(file)), QByteArray("10.6.8\n"));
    }

    // Error output goes into the capture only when asked for (as on a big-endian host); the
    // filter then applies to it as well. Otherwise it stays with the result.
    void standardErrorMergedOnRequest_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("captured");
        // Asking about a disk that doesn't exist gives output on standard error alone, so without
        // merging the capture is an empty file.
        QTest::newRow("kept apart") << false << QString() << QByteArray();
        QTest::newRow("merged") << true << QString() << QByteArray("Could not find disk: disk77\n");
        QTest::newRow("merged, filtered out") << true << QStringLiteral("Mount Point") << QByteArray();
    }

    // The tool fails here on purpose. An exit code of 1, or a filter that leaves nothing, still
    // counts as captured: the flag tells whether the file was made, not whether the tool
    // succeeded.
    void standardErrorMergedOnRequest()
    {
        QFETCH(bool, merge);
        QFETCH(QString, filter);
        QFETCH(QByteArray, captured);
        TestRoot root;
        const QString file = QStringLiteral("/var/tmp/Info");
        const ToolResult r = runTool(QStringLiteral("diskutil"), {QStringLiteral("info"), QStringLiteral("disk77")},
                                     file, CaptureMode::Replace, filter, merge);
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.captured);
        QCOMPARE(readHost(root.host(file)), captured);
        // Merged output moves rather than being copied: the result's own standardError is empty
        // then, even in the row where the filter kept the message out of the file as well.
        QCOMPARE(r.standardError, merge ? QByteArray() : QByteArray("Could not find disk: disk77\n"));
    }

    // Crosses both kinds of planted file with both modes. Append is the demanding one, as it must
    // not add to a file that this process didn't make.
    void plantedFilesAreNeitherFollowedNorKept_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("mode");
        // The mode travels through the table as an int and is cast back to CaptureMode for the
        // call.
        QTest::newRow("link, append") << true << int(CaptureMode::Append);
        QTest::newRow("link, replace") << true << int(CaptureMode::Replace);
        QTest::newRow("stale file, append") << false << int(CaptureMode::Append);
        QTest::newRow("stale file, replace") << false << int(CaptureMode::Replace);
    }

    // Puts a link or a stale file where the capture is to go and then captures normally. The call
    // has to succeed, leaving a plain file with only the tool's output, and the file the link
    // pointed to must keep its text.
    void plantedFilesAreNeitherFollowedNorKept()
    {
        QFETCH(bool, link);
        QFETCH(int, mode);
        TestRoot root;
        const QString file = QStringLiteral("/var/tmp/Info");
        const QString target = root.host(QStringLiteral("/victim.txt"));
        {
            QFile victim(target);
            QVERIFY(victim.open(QIODevice::WriteOnly));
            victim.write("precious\n");
        }
        if (link) {
            // QFile::link takes the target first and the name of the new link second.
            QVERIFY(QFile::link(target, root.host(file)));
        } else {
            QFile stale(root.host(file));
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("Mount Point: /\n");
        }
        const ToolResult r = runTool(QStringLiteral("sw_vers"), {QStringLiteral("-productVersion")}, file,
                                     CaptureMode(mode));
        QVERIFY(r.captured);
        // Writing through the link would have put 10.6.8 here in place of, or after, "precious".
        QCOMPARE(readHost(target), QByteArray("precious\n"));
        QCOMPARE(readHost(root.host(file)), QByteArray("10.6.8\n"));
        QVERIFY(!QFileInfo(root.host(file)).isSymLink());
    }

    void unknownToolIsNotRun()
    {
        TestRoot root;
        const ToolResult r = runTool(QStringLiteral("/usr/bin/evil"), {});
        QVERIFY(!r.started);
        QVERIFY(!r.ok());
        // An unknown name resolves to an empty list, even for a program such as sh that exists on
        // the host.
        QVERIFY(resolveTool(QStringLiteral("sh")).isEmpty());
        // The first element is the program to start, and section() takes what follows its last
        // slash. value(0) gives an empty string for an empty list, so a failed lookup fails the
        // comparison instead of crashing.
        QCOMPARE(resolveTool(QStringLiteral("/bin/rm")).value(0).section(QLatin1Char('/'), -1), QStringLiteral("rm"));
    }

    // ditto, chown, chgrp and kextcache go to the small stand-in beside macsim when it is there, to
    // macsim otherwise; every other tool to macsim. Both stand-ins log the command line alike.
    void fileToolsStandIn()
    {
        TestRoot root;
        const QString macsim = macsimPath();
        const QString beside = QFileInfo(macsim).path() + QStringLiteral("/macsim-files");
        QVERIFY2(QFileInfo(beside).isExecutable(), qPrintable(beside));
        for (const QString tool : {"ditto", "chown", "chgrp", "kextcache"})
            QCOMPARE(resolveTool(QStringLiteral("/usr/bin/") + tool), (QStringList{beside, tool}));
        QCOMPARE(resolveTool(QStringLiteral("/usr/bin/hdiutil")), (QStringList{macsim, QStringLiteral("hdiutil")}));
        QDir().mkpath(root.host(QStringLiteral("/from/sub")));
        // The space in the destination shows that each argument reaches the tool whole; the log
        // merely joins them with spaces.
        QVERIFY(runTool(QStringLiteral("ditto"), {QStringLiteral("-rsrc"), QStringLiteral("/from"), QStringLiteral("/to dir")}).ok());
        QVERIFY(QFileInfo(root.host(QStringLiteral("/to dir/sub"))).isDir());
        QCOMPARE(runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nosuchuser"), QStringLiteral("/to dir")}).exitCode, 1);
        QCOMPARE(root.calls(), (QStringList{QStringLiteral("ditto -rsrc /from /to dir"), QStringLiteral("chown -R nosuchuser /to dir")}));

        // kextcache writes the same cache from either stand-in: the bundle folders (and links to
        // folders) of each folder named, by name, without hidden ones, plain files or dead links.
        for (const char *dir : {"/E/B.kext", "/E/A.kext", "/E/.hidden.kext", "/F/C.kext"})
            QDir().mkpath(root.host(QLatin1String(dir)));
        QFile(root.host(QStringLiteral("/E/plain"))).open(QIODevice::WriteOnly);
        // A link in /E to the bundle in /F: it has to be listed under its own name, D.kext, as a
        // bundle of /E.
        QVERIFY(QFile::link(root.host(QStringLiteral("/F/C.kext")), root.host(QStringLiteral("/E/D.kext"))));
        QVERIFY(QFile::link(root.host(QStringLiteral("/none")), root.host(QStringLiteral("/E/dead.kext"))));
        const QStringList kextArguments{QStringLiteral("-a"), QStringLiteral("i386"), QStringLiteral("-mkext2"),
                                        QStringLiteral("/small/x.mkext"), QStringLiteral("/E"), QStringLiteral("/F")};
        QVERIFY(runTool(QStringLiteral("/usr/sbin/kextcache"), kextArguments).ok());
        QProcess full;
        full.start(macsim, QStringList{QStringLiteral("kextcache"), QStringLiteral("-m"), QStringLiteral("/full/x.mkext"),
                                       QStringLiteral("/E"), QStringLiteral("/F")});
        QVERIFY(full.waitForFinished(10000) && full.exitCode() == 0);
        // Folders keep the order of the command line and names are sorted within each: /E gives A,
        // B and the link D, then /F gives C. Sorting everything together would put C before D.
        const QByteArray expected = "MKXT kernel extension cache\nA.kext\nB.kext\nD.kext\nC.kext\n";
        for (const char *cache : {"/small/x.mkext", "/full/x.mkext"}) {
            QFile file(root.host(QLatin1String(cache)));
            QVERIFY2(file.open(QIODevice::ReadOnly), cache);
            QCOMPARE(file.readAll(), expected);
        }
        // The cache's parent /E/plain is an ordinary file, so no folder can be made there and the
        // tool has to report it.
        QCOMPARE(runTool(QStringLiteral("kextcache"), {QStringLiteral("-m"), QStringLiteral("/E/plain/x"), QStringLiteral("/E")})
                     .standardError, QByteArray("kextcache: can't create /E/plain/x\n"));
        // mid(2) passes over the ditto and chown entries, which were compared above.
        QCOMPARE(root.calls().mid(2), (QStringList{QStringLiteral("kextcache ") + kextArguments.join(QLatin1Char(' ')),
                                                   QStringLiteral("kextcache -m /full/x.mkext /E /F"),
                                                   QStringLiteral("kextcache -m /E/plain/x /E")}));

        // Without the small stand-in, macsim answers.
        const QString alone = root.host(QStringLiteral("/alone/macsim"));
        QDir().mkpath(QFileInfo(alone).path());
        // The copy sits in a folder of its own with no macsim-files next to it, which is what
        // makes the lookup fall back to macsim.
        QVERIFY(QFile::copy(macsim, alone));
        const QByteArray previous = qgetenv("NORQUIL_MACSIM");
        qputenv("NORQUIL_MACSIM", alone.toLocal8Bit());
        const QStringList resolved = resolveTool(QStringLiteral("ditto"));
        // Put back before the comparison, because a failing QCOMPARE returns from the method at
        // once and later tests would go on with the lone copy.
        qputenv("NORQUIL_MACSIM", previous);
        QCOMPARE(resolved, (QStringList{alone, QStringLiteral("ditto")}));
    }

    // ditto copies a file over whatever stands at its destination: a plain file is overwritten, a
    // link is replaced, never followed.
    void dittoReplacesWhatStandsThere_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::newRow("nothing") << "";
        QTest::newRow("plain file") << "file";
        QTest::newRow("link to a file outside") << "link";
        QTest::newRow("dangling link") << "dangling";
    }

    // Copies a folder with one file onto a destination prepared in four ways. The result must be
    // the same in each: a plain file reading "new", with the file outside untouched and nothing
    // created where the dangling link points.
    void dittoReplacesWhatStandsThere()
    {
        QFETCH(QString, standing);
        TestRoot root;
        QDir().mkpath(root.host(QStringLiteral("/from")));
        QDir().mkpath(root.host(QStringLiteral("/to")));
        // The file closes when the lambda returns, so its text is on disk before ditto starts.
        auto write = [&](const QString &mac, const QByteArray &text) {
            QFile file(root.host(mac));
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        QVERIFY(write(QStringLiteral("/from/f"), "new\n"));
        QVERIFY(write(QStringLiteral("/outside"), "outside\n"));
        const QString target = root.host(QStringLiteral("/to/f"));
        // The old text is 15 bytes and the new one 4, so a copy that overwrote without truncating
        // would leave a tail behind.
        if (standing == QLatin1String("file"))
            QVERIFY(write(QStringLiteral("/to/f"), "old and longer\n"));
        else if (standing == QLatin1String("link"))
            QVERIFY(QFile::link(root.host(QStringLiteral("/outside")), target));
        else if (standing == QLatin1String("dangling"))
            QVERIFY(QFile::link(root.host(QStringLiteral("/none")), target));
        QVERIFY(runTool(QStringLiteral("ditto"), {QStringLiteral("/from"), QStringLiteral("/to")}).ok());
        QVERIFY(!QFileInfo(target).isSymLink());
        QFile copied(target);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("new\n"));
        QFile outside(root.host(QStringLiteral("/outside")));
        QVERIFY(outside.open(QIODevice::ReadOnly));
        QCOMPARE(outside.readAll(), QByteArray("outside\n"));
        // Following the dangling link would have created /none.
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/none"))));
    }

    // A tree copied by ditto keeps every item's modes and times, folders included: a folder's
    // are set only after everything in it is written, however many files it holds; hard links
    // stay links.
    void dittoKeepsTreeAttributes()
    {
        TestRoot root;
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1262304000); // 2010-01-01
        QStringList items;
        for (int d = 0; d < 3; ++d) {
            const QString folder = QStringLiteral("/src/d%1/inner").arg(d);
            QDir().mkpath(root.host(folder));
            // Lists the inner folder and its parent, so /src/d0/inner also brings in /src/d0. With
            // 120 files, 6 folders and the 3 items added below, 129 entries are compared.
            items << folder << QFileInfo(folder).path();
            for (int f = 0; f < 40; ++f) {
                const QString file = folder + QStringLiteral("/f%1").arg(f);
                QFile out(root.host(file));
                // Sizes run from 0 to 3900 bytes in steps of 100; f0 is empty, so the copying of
                // an empty file is covered too.
                QVERIFY(out.open(QIODevice::WriteOnly) && out.write(QByteArray(f * 100, 'x')) == f * 100);
                out.setFileTime(old.addSecs(f), QFileDevice::FileModificationTime);
                items << file;
            }
        }
        QVERIFY(QFile::link(root.host(QStringLiteral("/src/d0/inner/f1")), root.host(QStringLiteral("/src/d0/link"))));
        // The second name lies in another folder than the first, so ditto has to remember files
        // across folders to keep them one file.
        QCOMPARE(::link(QFile::encodeName(root.host(QStringLiteral("/src/d0/inner/f2"))).constData(),
                        QFile::encodeName(root.host(QStringLiteral("/src/d1/hard"))).constData()), 0);
        items << QStringLiteral("/src/d0/link") << QStringLiteral("/src/d1/hard") << QStringLiteral("/src");
        // A folder without write permission. Unless ditto runs as root, giving the copy this mode
        // before its 40 files are in place would make their creation fail.
        QCOMPARE(::chmod(QFile::encodeName(root.host(QStringLiteral("/src/d2/inner"))).constData(), 0555), 0);
        // Folder times are set last, since each entry made in a folder changes that folder's
        // modification time.
        for (const QString &item : items) {
            const QByteArray path = QFile::encodeName(root.host(item));
            // Access time first, then modification time. The length of the path is added so that
            // folders at different depths differ: /src gets 1262304004, /src/d0 gets 1262304007
            // and /src/d0/inner gets 1262304013.
            const timespec times[2] = {{1262304000, 0}, {1262304000 + item.size(), 0}};
            if (QFileInfo(root.host(item)).isDir())
                QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
        QVERIFY(runTool(QStringLiteral("ditto"), {QStringLiteral("-rsrc"), QStringLiteral("/src"), QStringLiteral("/dst")}).ok());
        for (const QString &item : items) {
            struct stat from, to;
            QCOMPARE(::lstat(QFile::encodeName(root.host(item)).constData(), &from), 0);
            // Cuts off "/src", four characters: /src/d1/hard becomes /dst/d1/hard, and /src itself
            // becomes /dst.
            const QString copy = QStringLiteral("/dst") + item.mid(4);
            QVERIFY2(::lstat(QFile::encodeName(root.host(copy)).constData(), &to) == 0, qPrintable(copy));
            // st_mode includes the file type, and lstat doesn't follow links, so this also fails
            // if the symbolic link was copied as a plain file.
            QCOMPARE(to.st_mode, from.st_mode);
            QCOMPARE(to.st_size, from.st_size);
            QCOMPARE(qint64(to.st_mtim.tv_sec), qint64(from.st_mtim.tv_sec));
        }
        struct stat a, b;
        QCOMPARE(::stat(QFile::encodeName(root.host(QStringLiteral("/dst/d0/inner/f2"))).constData(), &a), 0);
        QCOMPARE(::stat(QFile::encodeName(root.host(QStringLiteral("/dst/d1/hard"))).constData(), &b), 0);
        // One inode behind both names means the copy holds a single file with two links, not two
        // equal files.
        QCOMPARE(a.st_ino, b.st_ino);
        // Makes both folders writable again; otherwise an ordinary user couldn't delete the files
        // in them when the tree is removed.
        QCOMPARE(::chmod(QFile::encodeName(root.host(QStringLiteral("/src/d2/inner"))).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(root.host(QStringLiteral("/dst/d2/inner"))).constData(), 0755), 0);
    }

    // chown -R and chgrp -R leave alone what already has the owner and group asked for (so a
    // set-user-id program of root's keeps its mode, as on the Mac) and change everything else.
    void ownershipLeavesOwnedItemsAlone()
    {
        if (::geteuid() != 0)
            QSKIP("changing owners needs root");
        TestRoot root;
        QDir().mkpath(root.host(QStringLiteral("/t/sub")));
        for (const char *name : {"/t/su", "/t/sub/other"}) {
            QFile file(root.host(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QByteArray su = QFile::encodeName(root.host(QStringLiteral("/t/su")));
        const QByteArray other = QFile::encodeName(root.host(QStringLiteral("/t/sub/other")));
        // The owner is set before the mode because changing the owner of an executable can clear
        // its set-user-id bit. The same effect makes the check below work: a needless chown by the
        // tool would turn 04755 into 0755.
        QCOMPARE(::chown(su.constData(), 0, 0), 0);
        QCOMPARE(::chmod(su.constData(), 04755), 0);
        QCOMPARE(::chown(other.constData(), 1, 1), 0);
        // Gives user id, group id and permission bits, or an empty list if the item can't be read,
        // which then matches none of the expected lists.
        auto owner = [](const QByteArray &path) {
            struct stat st;
            return ::lstat(path.constData(), &st) == 0 ? QList<uint>{st.st_uid, st.st_gid, st.st_mode & 07777} : QList<uint>{};
        };
        QVERIFY(runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("root:wheel"), QStringLiteral("/t")}).ok());
        QCOMPARE(owner(su), (QList<uint>{0, 0, 04755}));
        // Only the ids are compared for this file, as its mode depends on how it was created.
        QCOMPARE(owner(other).mid(0, 2), (QList<uint>{0, 0}));
        QVERIFY(runTool(QStringLiteral("chgrp"), {QStringLiteral("-R"), QStringLiteral("daemon"), QStringLiteral("/t")}).ok());
        // The daemon group has id 1 here. The user id stays 0 from the chown before, so chgrp
        // changed the group alone.
        QCOMPARE(owner(other).mid(0, 2), (QList<uint>{0, 1}));
        QCOMPARE(owner(QFile::encodeName(root.host(QStringLiteral("/t/sub")))).mid(0, 2), (QList<uint>{0, 1}));
    }

    // chflags changes the flag of the entry named and follows no link to reach it: a link as the
    // file, or a folder on the path swapped for a link, is refused and what it points to keeps
    // its lock; a plain path is locked and unlocked.
    void chflagsFollowsNoLink_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("reaches");
        QTest::newRow("the file itself") << "/Users/alice/D/file" << true;
        QTest::newRow("a link as the file") << "/Users/alice/D/link" << false;
        QTest::newRow("a link as a folder on the path") << "/Users/alice/L/file" << false;
    }

    // Locks only the outside file at first, then tries to clear and to set the flag through the
    // given path. In the two link rows both calls must fail with the outside file still locked; in
    // the plain row they act on the inside file.
    void chflagsFollowsNoLink()
    {
        QFETCH(QString, named);
        QFETCH(bool, reaches);
        if (::geteuid() != 0)
            QSKIP("changing the immutable attribute needs root");
        TestRoot root;
        const QString inside = root.host(QStringLiteral("/Users/alice/D/file"));
        const QString outside = root.host(QStringLiteral("/private/outside/file"));
        for (const QString &file : {inside, outside}) {
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(outside, root.host(QStringLiteral("/Users/alice/D/link"))));
        // Links the whole folder, so /Users/alice/L/file leads to the outside file although its
        // last component is no link.
        QVERIFY(QFile::link(QFileInfo(outside).path(), root.host(QStringLiteral("/Users/alice/L"))));
        // lsattr prints the flags, a space and the path. Only the part before the first space is
        // searched, so an "i" in the path isn't taken for the flag; no output at all counts as
        // unlocked.
        auto locked = [](const QString &file) {
            QProcess p;
            p.start(QStringLiteral("/usr/bin/lsattr"), {QStringLiteral("-d"), file});
            p.waitForFinished();
            return p.readAllStandardOutput().split(' ').value(0).contains('i');
        };
        // Clears the flag on both files however the method ends, including a failed check or a
        // skip. An immutable file can't be deleted, and as this object is declared after root it
        // is destroyed first, before root goes.
        struct Unlock
        {
            QStringList files;
            ~Unlock()
            {
                for (const QString &f : files)
                    QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("-i"), f});
            }
        } unlock{{inside, outside}};
        if (QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("+i"), outside}) != 0)
            QSKIP("the file system keeps no immutable attribute");

        const ToolResult cleared = runTool(QStringLiteral("/usr/bin/chflags"), {QStringLiteral("nouchg"), named});
        // Holds in all three rows: in the plain one the outside file isn't named, in the others
        // the call has to be refused.
        QVERIFY(locked(outside));
        QCOMPARE(cleared.ok(), reaches);
        const ToolResult set = runTool(QStringLiteral("/usr/bin/chflags"), {QStringLiteral("uchg"), named});
        QCOMPARE(set.ok(), reaches);
        // In the link rows the inside file was never named and so must still be unlocked.
        QCOMPARE(locked(inside), reaches);
        if (reaches) {
            QVERIFY(runTool(QStringLiteral("/usr/bin/chflags"), {QStringLiteral("nouchg"), named}).ok());
            QVERIFY(!locked(inside));
        }
    }

    // hdiutil create writes the empty volume's image itself: a standard tool reads it as ISO 9660
    // with the volume name and nothing in it; attaching it gives an empty folder, and what is
    // put there comes back from the image that the detach packs.
    void createdImageIsStandard()
    {
        const QString xorriso = QStandardPaths::findExecutable(QStringLiteral("xorriso"));
        if (xorriso.isEmpty())
            QSKIP("xorriso is not installed");
        TestRoot root;
        QDir().mkpath(root.host(QStringLiteral("/out")));
        QVERIFY(runTool(QStringLiteral("/usr/bin/hdiutil"), {QStringLiteral("create"), QStringLiteral("-volname"),
                                                             QStringLiteral("Boot Disk"), QStringLiteral("/out/b.dmg")}).ok());
        QProcess reader;
        // xorriso reads no startup files and takes the image as an ordinary file rather than a
        // drive. It prints the volume descriptor and then each path found from the root down.
        reader.start(xorriso, {QStringLiteral("-no_rc"), QStringLiteral("-indev"), QStringLiteral("stdio:") + root.host(QStringLiteral("/out/b.dmg")),
                               QStringLiteral("-pvd_info"), QStringLiteral("-find"), QStringLiteral("/")});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QString listing = QString::fromUtf8(reader.readAllStandardOutput());
        QVERIFY2(listing.contains(QStringLiteral("Volume Id    : Boot Disk\n")), qPrintable(listing));
        // The search prints the root before anything below it, so the root as the last line means
        // that the volume is empty.
        QVERIFY2(listing.endsWith(QStringLiteral("\n'/'\n")), qPrintable(listing));

        const ToolResult attached = runTool(QStringLiteral("/usr/bin/hdiutil"), {QStringLiteral("attach"), QStringLiteral("/out/b.dmg")});
        QVERIFY(attached.ok());
        // The mount point is reported as a Mac path; the check after this looks at the host folder
        // behind it.
        QVERIFY(attached.standardOutput.endsWith("/Volumes/Boot Disk\n"));
        QCOMPARE(QDir(root.host(QStringLiteral("/Volumes/Boot Disk"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QFile kept(root.host(QStringLiteral("/Volumes/Boot Disk/kept")));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept\n") == 5);
        // Closing writes the buffered bytes out, so they are in the folder when detach packs it
        // into the image.
        kept.close();
        QVERIFY(runTool(QStringLiteral("/usr/bin/hdiutil"), {QStringLiteral("detach"), QStringLiteral("/Volumes/Boot Disk")}).ok());
        // With the mount folder gone, the file read after the second attach can only have come
        // from the image.
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/Volumes/Boot Disk"))));
        QVERIFY(runTool(QStringLiteral("/usr/bin/hdiutil"), {QStringLiteral("attach"), QStringLiteral("/out/b.dmg")}).ok());
        QFile back(root.host(QStringLiteral("/Volumes/Boot Disk/kept")));
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("kept\n"));
    }

    void exitStatusAndCleanEnvironment()
    {
        TestRoot root;
        qputenv("NORQUIL_LEAK_CHECK", "secret");
        // grep without a match exits 1 and reads /dev/null, not our standard input.
        ToolResult r = runTool(QStringLiteral("grep"), {QStringLiteral("x")});
        // A tool that ran and failed still counts as started; its exit code is handed on as it is,
        // 1 from grep and 2 from ls below.
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, 1);
        // ls of a missing path: exit status 2 and its message on standard error, in English.
        r = runTool(QStringLiteral("/bin/ls"), {root.host(QStringLiteral("/missing"))});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.standardError.contains("No such file"));
        qunsetenv("NORQUIL_LEAK_CHECK");
    }

    // kill acts on the simulated process table only: an id it does not list is refused, and no
    // host process is signalled unless the machine itself started it.
    void killTouchesOnlyTheMachinesProcesses()
    {
        // Adds two entries to the usual machine: an id that stands for an ordinary program, and
        // the id of this test process, which a real signal would end.
        QJsonObject machine = TestRoot::defaultMachine();
        machine.insert(QStringLiteral("processes"),
                       QJsonArray{QJsonObject{{QStringLiteral("pid"), 4242},
                                              {QStringLiteral("command"), QStringLiteral("/Applications/X.app/Contents/MacOS/X")}},
                                  QJsonObject{{QStringLiteral("pid"), qint64(::getpid())},
                                              {QStringLiteral("command"), QStringLiteral("/usr/bin/listed-not-started")}}});
        TestRoot root(machine);
        ToolResult r = runTool(QStringLiteral("/bin/kill"), {QStringLiteral("4242")});
        QCOMPARE(r.exitCode, 0);
        // Our own id is listed but was not started by the machine: it leaves the table, and this
        // process, obviously, lives on.
        r = runTool(QStringLiteral("/bin/kill"), {QStringLiteral("-9"), QString::number(::getpid())});
        QCOMPARE(r.exitCode, 0);
        // Process 1 exists on the host but isn't in the table, so the refusal comes from the table
        // and not from a missing process.
        r = runTool(QStringLiteral("kill"), {QStringLiteral("1")});
        QCOMPARE(r.exitCode, 1);
        // The first kill took 4242 out of the table, so the same command now fails.
        r = runTool(QStringLiteral("kill"), {QStringLiteral("4242")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.standardError.contains("No such process"));
        const ToolResult ps = runTool(QStringLiteral("ps"), {QStringLiteral("-ax")});
        QVERIFY(!ps.standardOutput.contains("4242"));
        QCOMPARE(root.calls().value(0), QStringLiteral("kill 4242"));
    }

    // A script that sleeps takes the place of macsim, so that whatever tool is asked for hangs.
    // The runner has to give up after its own limit and report a tool that was started, timed out
    // and is not ok.
    void hangingToolIsStopped()
    {
        TestRoot root;
        const QString script = root.host(QStringLiteral("/hang.sh"));
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // With exec the shell becomes the sleep itself, so stopping the one process leaves no
            // child sleeping on behind it.
            f.write("#!/bin/sh\nexec sleep 30\n");
        }
        // Done after the block has closed the file: a script still open for writing can't be
        // executed on Linux.
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QByteArray previous = qgetenv("NORQUIL_MACSIM");
        qputenv("NORQUIL_MACSIM", script.toLocal8Bit());
        ToolCall call;
        call.program = QStringLiteral("diskutil");
        call.arguments = {QStringLiteral("list")};
        // 300 ms against a sleep of 30 s. The bound of 10 s checked at the end lies well between
        // the two, so a slow host passes and waiting for the script to finish doesn't.
        call.timeoutMs = 300;
        call.captureFile = QStringLiteral("/var/tmp/TempFile");
        QElapsedTimer timer;
        timer.start();
        const ToolResult r = runTool(call);
        qputenv("NORQUIL_MACSIM", previous);
        QVERIFY(r.started);
        QVERIFY(r.timedOut);
        QVERIFY(!r.ok());
        QVERIFY2(timer.elapsed() < 10000, "the runner waited for the hanging tool");
    }
};

// Runs the private slots in the order they are declared, without needing a display. The moc file
// included after it holds the meta-object code for the class, which is needed here because
// Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
