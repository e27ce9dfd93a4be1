// The step interpreter over the 10.6 list, with the tools recorded instead of run: every command,
// progress text and stop test in its order and number, and a stop at every point of the list
// ending it at the right place.

#include "bootable/BuildStep.h"
#include "bootable/StepInterpreter.h"

#include <QFileInfo>
#include <QMap>
#include <QTest>

namespace {

// What one run of the list leaves behind: progress steps and commands share a single list, so an
// entry's position is the step's index in the run. The stop tests compare these lists by prefix,
// and `runList` uses the current size to tell which step is running.
struct Recorded
{
    QStringList kinds;  // "say:<text>" or the command line, one per step that ran
};

// The 10.6 commands that are not followed by a stop test: those below (a trailing blank matches
// every command that starts so); every other command is. Kept apart from the step table under
// test, so that a step that loses or gains its test shows.
bool commandHasStopTest(const QString &line)
{
    // An entry without a trailing blank must equal the whole line. One with it is a prefix ending
    // at an argument: "ditto -rsrc /Outer/NorquilWipe.app " matches the copy of the outer bundle,
    // but not copies of files inside it, where a slash follows ".app". Likewise "chown -R root "
    // leaves out "chown -f -R root ...", which therefore counts as tested.
    static const QStringList without = {
        QStringLiteral("mkdir /Volumes/NorquilBootWipe/Library/StartupItems"),
        QStringLiteral("mkdir /Volumes/NorquilBootWipe/private/var/run"),
        QStringLiteral("mkdir /Volumes/NorquilBootWipe/private/var/virusmails"),
        QStringLiteral("cp -R /etc /Volumes/NorquilBootWipe"),
        QStringLiteral("cp -R /tmp /Volumes/NorquilBootWipe"),
        QStringLiteral("cp -R /var /Volumes/NorquilBootWipe"),
        QStringLiteral("ditto -rsrc /System/Library/KerberosPlugins/KerberosDatabasePlugins "),
        QStringLiteral("ditto -rsrc /System/Library/LaunchAgents "),
        QStringLiteral("/usr/sbin/bless "),
        QStringLiteral("chmod -R 755 "),
        QStringLiteral("chown -R root "),
        QStringLiteral("chgrp -R wheel "),
        QStringLiteral("cp -R -p /Outer/NorquilWipe.app/Contents/Resources/app/Contents/Resources/.proddb.bundle/Util/Startup Disk.app "),
        QStringLiteral("ditto -rsrc /Outer/NorquilWipe.app "),
    };
    for (const QString &w : without) {
        if (line == w || (w.endsWith(QLatin1Char(' ')) && line.startsWith(w)))
            return false;
    }
    // A command that matches no entry counts as tested, so a new command without a stop test has
    // to be entered above.
    return true;
}

// The order counts: `wholeList` compares this list as a whole with the texts that ran, so a moved,
// missing or repeated text fails.
const QStringList progress106 = {
    QStringLiteral("Creating Image at destination"),
    QStringLiteral("Copying item to mounted image from /bin"),
    QStringLiteral("Copying item to mounted image from /sbin"),
    QStringLiteral("Copying item to mounted image from /Library"),
    QStringLiteral("Copying item to mounted image from /usr"),
    QStringLiteral("Copying item to mounted image from /private/etc"),
    QStringLiteral("Copying item to mounted image from /private/var"),
    QStringLiteral("Copying item to mounted image from /System"),
    QStringLiteral("Finishing DVD Creation"),
    QStringLiteral("Copying reserved items to /Applications"),
    QStringLiteral("Copying reserved items to /Util"),
    QStringLiteral("Copying reserved items to /Library"),
    QStringLiteral("Copying reserved items to /private/etc"),
    QStringLiteral("Copying reserved items to /private/var"),
    QStringLiteral("Copying reserved items to /System"),
};

// The five 10.6 progress steps that are followed by a stop test; the other ten are not.
bool progressHasStopTest(const QString &text)
{
    // The full text is needed, not just the folder: "Copying item to mounted image from /System"
    // has a stop test, while "Copying reserved items to /System" has none.
    return text == QLatin1String("Copying item to mounted image from /private/var")
        || text == QLatin1String("Copying item to mounted image from /System")
        || text == QLatin1String("Copying reserved items to /Applications")
        || text == QLatin1String("Copying reserved items to /Util")
        || text == QLatin1String("Copying reserved items to /Library");
}

// Runs the 10.6 list with recorded tools; a stop is asked while step `stopAt` runs (-1: never).
Recorded runList(int stopAt, const QString &mountedName = QStringLiteral("NorquilBootWipe"), QString *failure = nullptr)
{
    // The hooks below capture these locals by reference. That holds because the interpreter is
    // itself a local here and is done before the function returns.
    Recorded r;
    // One flag for both kinds of stop: the one asked at `stopAt` and the one the interpreter asks
    // for itself through `requestStop`. `stopRequested` only reads it, so both take effect in the
    // same way.
    bool stop = false;
    BuildTerms terms;
    // These values reappear word for word in the command lines that `wholeList` and `mountedName`
    // expect; a change here has to be made there too.
    terms.image = QStringLiteral("/out/NorquilBootWipe.dmg");
    terms.volumeName = QStringLiteral("NorquilBootWipe");
    terms.version = QStringLiteral("10.6");
    // The inner bundle's executable folder, five levels under the outer bundle.
    terms.appDir = QStringLiteral("/Outer/NorquilWipe.app/Contents/Resources/app/Contents/MacOS");
    StepInterpreter::Hooks hooks;
    auto ran = [&](const QString &what) {
        // The size before the append is the index of the step now running, so the stop falls
        // during that step and the step is still recorded. With `stopAt` 0 the flag is set while
        // the first step runs; -1 equals no size, so the run is never stopped from here.
        if (r.kinds.size() == stopAt)
            stop = true;
        r.kinds << what;
    };
    hooks.runTool = [&](const QStringList &command, bool capture) {
        // Arguments are joined with single blanks, so a recorded line shows the text of a command
        // but not where its arguments begin and end. "Startup Disk.app" reads like two of them.
        ran(command.join(QLatin1Char(' ')));
        StepInterpreter::ToolOutcome o{0, {}};
        // Only a step that asks for its output gets any: a partition table in the tab-separated
        // form `hdiutil attach` prints, with the mount point in the last column.
        if (capture)
            o.output = "/dev/disk3          \tApple_partition_scheme         \t\n"
                       "/dev/disk3s2        \tApple_HFS                      \t/Volumes/" + mountedName.toUtf8() + "\n";
        return o;
    };
    hooks.progress = [&](const QString &text, bool) { ran(QStringLiteral("say:") + text); };
    hooks.stopRequested = [&] { return stop; };
    hooks.requestStop = [&] { stop = true; };
    // Stands in for the real parsing: it looks for a mount point in the output but answers with
    // the name the test chose. An empty `mountedName` thus comes back as no name, even though
    // "/Volumes/" is in the text.
    hooks.readMountedName = [&](const QByteArray &lines) {
        return lines.contains("/Volumes/") ? mountedName : QString();
    };
    // Named rather than a temporary, because `failure()` is read after `run` has ended.
    StepInterpreter interpreter(terms, hooks);
    interpreter.run(StepsFor106());
    if (failure)
        *failure = interpreter.failure();
    return r;
}

} // namespace

// Each private slot is a test; those with a `_data` partner run once per row. `wholeList` and
// `stopAtEveryStep` check the 10.6 list against the tables above, `counts` asks the interpreter
// itself how often it tests for a stop, and the last two cover the shipped files and the name of
// the mounted volume.
class TestBootableSteps : public QObject
{
    Q_OBJECT

private slots:
    // The whole list: its progress texts, its commands by tool, and where its stop tests stand.
    void wholeList()
    {
        const Recorded all = runList(-1);
        // 15 progress texts and 179 commands, the same figures as the 10.6 row of `counts_data`.
        QCOMPARE(all.kinds.size(), 194);
        QStringList texts;
        QMap<QString, int> tools;
        int stopTests = 0;
        for (const QString &step : all.kinds) {
            if (step.startsWith(QLatin1String("say:"))) {
                texts << step.mid(4);
                // The bool adds 1 or 0. This total comes from the tables in this file, not from
                // the interpreter; `counts` gets the same 169 by counting calls of
                // `stopRequested`.
                stopTests += progressHasStopTest(step.mid(4));
            } else {
                // The first word without its folder, so "/usr/sbin/kextcache" and plain
                // "kextcache" fall under one key.
                tools[step.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), -1)]++;
                stopTests += commandHasStopTest(step);
            }
        }
        QCOMPARE(texts, progress106);
        const QMap<QString, int> expected{{"ditto", 126}, {"cp", 20},      {"mkdir", 17}, {"chown", 4},
                                          {"chgrp", 3},   {"kextcache", 3}, {"hdiutil", 2}, {"bless", 2},
                                          {"mv", 1},      {"chmod", 1}};
        QCOMPARE(tools, expected);
        // 5 progress steps and 164 commands; the other 15 of the 179 commands have no test.
        QCOMPARE(stopTests, 169);

        // Spot checks of exact command lines, in order.
        const QStringList must = {
            "/usr/bin/hdiutil create -quiet -layout SPUD -megabytes 4400 -fs HFS+ -volname NorquilBootWipe /out/NorquilBootWipe.dmg",
            "/usr/bin/hdiutil attach -owners on /out/NorquilBootWipe.dmg",
            "chown -f -R root /Volumes/NorquilBootWipe",
            "ditto -rsrc /bin /Volumes/NorquilBootWipe/bin",
            "ditto -rsrc /private/var/named/ /Volumes/NorquilBootWipe/private/var/named/",
            "cp /System/Library/CoreServices/coreservicesd /Volumes/NorquilBootWipe/System/Library/CoreServices",
            "mkdir /Volumes/NorquilBootWipe/.vol /Volumes/NorquilBootWipe/dev /Volumes/NorquilBootWipe/Volumes "
            "/Volumes/NorquilBootWipe/Applications /Volumes/NorquilBootWipe/Applications/Utilities",
            "/usr/sbin/kextcache -a ppc -a i386 -k -K /Volumes/NorquilBootWipe/mach_kernel -L -N -S -m /tmp/Extensions.mkext "
            "/Volumes/NorquilBootWipe/System/Library/Extensions",
            "mv -f /tmp/Extensions.mkext /Volumes/NorquilBootWipe/System/Library/",
            "chmod -R 755 /Outer/NorquilWipe.app/Contents/Resources/app/Contents/Resources/.proddb.bundle",
            "chown -R root /Outer/NorquilWipe.app/Contents/Resources/app/Contents/Resources/.proddb.bundle/10.6/private/etc",
            "ditto -rsrc /Outer/NorquilWipe.app/Contents/Resources/app/Contents/Resources/.proddb.bundle/10.6/private/var/db/BootCache.playlist32 "
            "/Volumes/NorquilBootWipe/private/var/db/BootCache.playlist32",
            "/usr/sbin/kextcache -F -u /Volumes/NorquilBootWipe",
            "kextcache -a i386 -a x86_64 -l -n -mkext2 /Volumes/NorquilBootWipe/System/Library/Caches/com.apple.kext.caches/Startup/Extensions.mkext "
            "-volume-root /Volumes/NorquilBootWipe /Volumes/NorquilBootWipe/System/Library/Extensions",
            "ditto -rsrc /Outer/NorquilWipe.app /Volumes/NorquilBootWipe/Applications/NorquilWipe.app",
            "/usr/sbin/bless --folder /Volumes/NorquilBootWipe/System/Library/CoreServices --bootefi "
            "/Volumes/NorquilBootWipe/System/Library/CoreServices/boot.efi --bootinfo /Volumes/NorquilBootWipe/usr/standalone/ppc/bootx.bootinfo",
            "chgrp -f -R wheel /Volumes/NorquilBootWipe",
        };
        // Each search starts just past the previous hit, so the lines must occur in this order,
        // with other steps allowed between them. A line moved ahead of its predecessor is not
        // found and is printed as the failure.
        int at = 0;
        for (const QString &line : must) {
            const int found = all.kinds.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line));
            at = found + 1;
        }
        // The search alone would accept further steps after the last line; this pins it to the end
        // of the list.
        QCOMPARE(all.kinds.last(), must.last());
    }

    // A stop asked while any one step runs ends the list at the first stop test from there on.
    void stopAtEveryStep()
    {
        const Recorded all = runList(-1);
        // Reruns the list once for each step, with the full run as the reference.
        for (int k = 0; k < all.kinds.size(); ++k) {
            int end = k;
            auto tested = [&](const QString &s) {
                return s.startsWith(QLatin1String("say:")) ? progressHasStopTest(s.mid(4)) : commandHasStopTest(s);
            };
            // Walks on from the step that was running to the first one with a test, which may be
            // that step itself. If step 5 has none and step 6 has one, a stop at 5 gives `end` 6
            // and seven recorded steps. The bound keeps `end` on the last step when no test is
            // left.
            while (end < all.kinds.size() - 1 && !tested(all.kinds.at(end)))
                ++end;
            const Recorded stopped = runList(k);
            QCOMPARE(stopped.kinds, all.kinds.mid(0, end + 1));
        }
    }

    // How many commands, progress steps and stop tests each version's build runs (10.4 on both
    // processors: the PowerPC build runs one command more).
    void counts_data()
    {
        // The column names must match the `QFETCH` names in `counts`. Both 10.4 rows have 120 stop
        // tests, so the additional PowerPC command brings no test with it.
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("powerPC");
        QTest::addColumn<int>("commands");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("stopTests");
        QTest::newRow("10.4 Intel") << 104 << false << 131 << 90 << 120;
        QTest::newRow("10.4 PowerPC") << 104 << true << 132 << 90 << 120;
        QTest::newRow("10.5") << 105 << false << 154 << 75 << 136;
        QTest::newRow("10.6") << 106 << false << 179 << 15 << 169;
        QTest::newRow("10.7") << 107 << false << 250 << 103 << 237;
    }

    void counts()
    {
        QFETCH(int, version);
        QFETCH(bool, powerPC);
        QFETCH(int, commands);
        QFETCH(int, progress);
        QFETCH(int, stopTests);
        // A version other than 104, 105 or 106 takes the 10.7 list, so a new row for another
        // version needs its own branch here.
        const StepList &steps = version == 104 ? StepsFor104() : version == 105 ? StepsFor105()
                              : version == 106 ? StepsFor106() : StepsFor107();
        int ranCommands = 0, ranProgress = 0, tests = 0;
        BuildTerms terms;
        terms.image = QStringLiteral("/out/i");
        terms.volumeName = QStringLiteral("NorquilBootWipe");
        // The last two digits give the minor version: 104 % 100 is 4, hence "10.4".
        terms.version = QStringLiteral("10.%1").arg(version % 100);
        terms.appDir = QStringLiteral("/Outer/NorquilWipe.app/Contents/Resources/app/Contents/MacOS");
        StepInterpreter::Hooks hooks;
        hooks.hostIsPowerPC = powerPC;
        hooks.runTool = [&](const QStringList &, bool capture) {
            ++ranCommands;
            return StepInterpreter::ToolOutcome{0, capture ? QByteArray("/dev/disk3s2\tApple_HFS\t/Volumes/NorquilBootWipe\n") : QByteArray()};
        };
        hooks.progress = [&](const QString &, bool) { ++ranProgress; };
        // Answering false keeps the list running, so every call is counted and the total is the
        // number of stop tests in a full run.
        hooks.stopRequested = [&] { ++tests; return false; };
        hooks.requestStop = [] {};
        hooks.readMountedName = [](const QByteArray &) { return QStringLiteral("NorquilBootWipe"); };
        StepInterpreter(terms, hooks).run(steps);
        QCOMPARE(ranCommands, commands);
        QCOMPARE(ranProgress, progress);
        QCOMPARE(tests, stopTests);
    }

    // Every boot file a list copies from the program's bundle ships in bundle/.proddb.bundle.
    void bootFilesShip()
    {
        for (const QString version : {"10.4", "10.5", "10.6", "10.7"}) {
            const StepList &steps = version == "10.4" ? StepsFor104() : version == "10.5" ? StepsFor105()
                                  : version == "10.6" ? StepsFor106() : StepsFor107();
            const QStringList sources = ReservedSources(steps);
            // Without a lower bound, an empty list of sources would pass, as the loop below would
            // check nothing.
            QVERIFY(sources.size() >= 7);
            for (QString source : sources) {
                // The order matters, since the first replacement puts in the placeholder that the
                // second one resolves. For 10.6, "<reserved>/private/etc" becomes
                // "<proddb>/10.6/private/etc" and then a path under bundle/.proddb.bundle in the
                // source tree. The other way round, "<proddb>" would be left in the path.
                source.replace(QLatin1String("<reserved>"), QLatin1String("<proddb>/") + version);
                source.replace(QLatin1String("<proddb>"), QLatin1String(NORQUIL_SOURCE_DIR "/bundle/.proddb.bundle"));
                QVERIFY2(QFileInfo::exists(source), qPrintable(source));
            }
        }
    }

    void mountedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("steps");
        // Without a name the list ends after three steps; with one it runs through all 194, even
        // if the name differs from the volume name asked for.
        QTest::newRow("no mount point read back") << QString() << 3;
        QTest::newRow("mounted under another name") << QStringLiteral("NorquilBootWipe 1") << 194;
    }

    void mountedName()
    {
        QFETCH(QString, name);
        QFETCH(int, steps);
        QString failure;
        const Recorded r = runList(-1, name, &failure);
        QCOMPARE(r.kinds.size(), steps);
        // A failure text is expected exactly when no name was read back.
        QCOMPARE(failure.isEmpty(), !name.isEmpty());
        if (!name.isEmpty()) {
            // The paths follow the name read back, not `terms.volumeName`, which stays
            // "NorquilBootWipe". macOS adds such a number when the name is already taken under
            // /Volumes, and the copies must go to the new image, not to the older volume.
            QCOMPARE(r.kinds.last(), QStringLiteral("chgrp -f -R wheel /Volumes/NorquilBootWipe 1"));
            QVERIFY(r.kinds.contains(QStringLiteral("ditto -rsrc /bin /Volumes/NorquilBootWipe 1/bin")));
        }
    }
};

// Supplies a `main` without a GUI application. The moc output is included below because the
// `Q_OBJECT` class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestBootableSteps)
#include "tst_bootablesteps.moc"
