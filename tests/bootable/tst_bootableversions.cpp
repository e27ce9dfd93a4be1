// A build for each system version (10.4 on both processors) on a fixture Mac of that version:
// the image, listed by xorriso, holds exactly the items of the version's list, calls.log holds
// one line per command and the detach; and a stop in the middle of each list (10.6 too) ends the
// run cleanly.

#include "BootMachine.h"
#include "bootable/BootableState.h"
#include "bootable/ThreadBootableTool.h"
#include "disk/DiskRecords.h"
#include "engine/WipeFlags.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// Whole builds under a loaded machine take longer than QtTest's default five minutes a function.
static const bool longFunctions = qputenv("QTEST_FUNCTION_TIMEOUT", "2000000");

namespace {

QString imageFor(const QString &version)
{
    return version.startsWith(QLatin1String("10.4")) || version == QLatin1String("10.5")
               ? QStringLiteral("/out/NorquilBootWipe.sparseimage")
               : QStringLiteral("/out/NorquilBootWipe.dmg");
}

// The command lines of calls.log; osascript adds its statements on indented lines of their own.
QStringList commandsOf(BootMachine &mac)
{
    QStringList calls;
    for (const QString &line : mac.root().calls())
        if (!line.startsWith(QLatin1Char('\t')))
            calls << line;
    return calls;
}

void start(ThreadBootableTool &builder, const QString &version, const QString &image)
{
    const QString name = QStringLiteral("NorquilBootWipe");
    if (version.startsWith(QLatin1String("10.4")))
        builder.StartFor104(image, name);
    else if (version == QLatin1String("10.5"))
        builder.StartFor105(image, name);
    else if (version == QLatin1String("10.6"))
        builder.StartFor106(image, name);
    else
        builder.StartFor107(image, name);
}

} // namespace

class TestBootableVersions : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        StopRequested = false;
        HostIsPowerPC = 0;
    }
    void cleanup() { HostIsPowerPC = 0; }

    void build_data()
    {
        QTest::addColumn<QString>("version");   // "10.4-ppc": 10.4 on a PowerPC host
        QTest::addColumn<int>("commands");
        QTest::addColumn<int>("progress");
        QTest::newRow("10.4 Intel") << "10.4" << 131 << 90;
        QTest::newRow("10.4 PowerPC") << "10.4-ppc" << 132 << 90;
        QTest::newRow("10.5") << "10.5" << 154 << 75;
        QTest::newRow("10.7") << "10.7" << 250 << 103;
    }

    void build()
    {
        QFETCH(QString, version);
        QFETCH(int, commands);
        QFETCH(int, progress);
        const bool powerPC = version.endsWith(QLatin1String("-ppc"));
        BootMachine mac(version.left(4));
        QVERIFY(mac.isValid());
        HostIsPowerPC = powerPC ? 1 : 0;
        const QString image = imageFor(version);

        ThreadBootableTool builder;
        QStringList texts;
        connect(&builder, &ThreadBootableTool::CopyInfo, this, [&](const QString &t) { texts << t; }, Qt::DirectConnection);
        QSignalSpy finished(&builder, &ThreadBootableTool::DataCopyFinish);
        QSignalSpy aborted(&builder, &ThreadBootableTool::DataCopyAbort);
        start(builder, version, image);
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() + aborted.size() == 1, 600000);
        QVERIFY(builder.wait(10000));
        QCOMPARE(finished.size(), 1);
        const QStringList calls = commandsOf(mac);
        QCOMPARE(calls.last(), QStringLiteral("hdiutil detach -quiet /Volumes/NorquilBootWipe -force"));
        QCOMPARE(mac.leftMounted(), QStringList());
        QVERIFY(!ProcessBusy);
        QVERIFY(!StopRequested);
        QCOMPARE(calls.size(), commands + 1);
        QCOMPARE(texts.size(), progress);
        const QMap<QString, QString> listed = BootMachine::listImage(mac.root().host(image));
        const QStringList keys = listed.keys();
        const QSet<QString> got(keys.begin(), keys.end());
        const QSet<QString> expected = mac.expectedItems(version);
        QVERIFY(!expected.isEmpty());
        QVERIFY2((got - expected).isEmpty(), qPrintable(QStringList((got - expected).values()).join(QLatin1Char(','))));
        QVERIFY2((expected - got).isEmpty(), qPrintable(QStringList((expected - got).values()).join(QLatin1Char(','))));
        QCOMPARE(got.contains(QStringLiteral("/usr/standalone/i386")), powerPC);
        // From 10.5 on the whole volume ends as root's and wheel's; 10.4 keeps the owners.
        if (!version.startsWith(QLatin1String("10.4")))
            for (auto it = listed.cbegin(); it != listed.cend(); ++it)
                QVERIFY2(it.value().endsWith(QLatin1String(" 0 0")), qPrintable(it.key()));
        else
            QVERIFY(listed.value(QStringLiteral("/bin/item")).endsWith(QLatin1String(" 501 20")));
    }

    // A stop asked while a progress text in the middle of each list is shown: the list ends at
    // the next stop test, no further step runs, and the run detaches exactly the volume it
    // attached (also when another volume of the same name was mounted before) and reports an abort.
    void stopMidway_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("stopAt");     // the text during which the stop is asked
        QTest::addColumn<int>("ran");            // commands run before the detach
        QTest::addColumn<QString>("lastBeforeStop");
        QTest::addColumn<bool>("nameTaken");     // a volume "NorquilBootWipe" is mounted already
        const QString mp = QStringLiteral(" /Volumes/NorquilBootWipe");
        const QString reserved = QStringLiteral("/Applications/NorquilWipe.app/Contents/Resources/NorquilWipe.app/"
                                                "Contents/Resources/.proddb.bundle/10.4");
        // No test after the text: the first CoreServices copy still runs.
        QTest::newRow("10.4 Intel") << "10.4" << "Copying item from /System/Library/CoreServices" << 74
                                    << "ditto -rsrc /System/Library/CoreServices/.disk_label" + mp
                                           + "/System/Library/CoreServices/.disk_label"
                                    << false;
        // Ends after the reserved icu data, before the PowerPC-only copy of usr/standalone/i386.
        QTest::newRow("10.4 PowerPC") << "10.4-ppc" << "Copying reserved items to /usr" << 118
                                      << "ditto -rsrc " + reserved + "/usr/share/icu/icudt32l.dat" + mp
                                             + "/usr/share/icu/icudt32l.dat"
                                      << false;
        // A test right after the text: its copy does not run.
        QTest::newRow("10.5") << "10.5" << "Copying item from /private/var/agentx" << 47
                              << "mkdir" + mp + "/private/tmp" << false;
        QTest::newRow("10.6") << "10.6" << "Copying item to mounted image from /private/etc" << 31
                              << "ditto -rsrc /private/etc/asl.conf" + mp + "/private/etc/asl.conf" << false;
        // /etc, /tmp and /var have no test after them; the Accessibility text has one.
        QTest::newRow("10.7") << "10.7" << "Copying item to mounted image from /System/Library/Accessibility" << 132
                              << "cp -R /var" + mp << false;
        QTest::newRow("10.7, name taken") << "10.7" << "Copying item to mounted image from /System/Library/Accessibility"
                                          << 132 << "cp -R /var" + mp + " 1" << true;
    }

    void stopMidway()
    {
        QFETCH(QString, version);
        QFETCH(QString, stopAt);
        QFETCH(int, ran);
        QFETCH(QString, lastBeforeStop);
        QFETCH(bool, nameTaken);
        BootMachine mac(version.left(4));
        QVERIFY(mac.isValid());
        HostIsPowerPC = version.endsWith(QLatin1String("-ppc")) ? 1 : 0;
        const QString other = mac.root().host(QStringLiteral("/Volumes/NorquilBootWipe"));
        if (nameTaken) {
            QVERIFY(QDir().mkpath(other));
            QFile keep(other + QStringLiteral("/keep"));
            QVERIFY(keep.open(QIODevice::WriteOnly));
        }
        const QString mountPoint = nameTaken ? QStringLiteral("/Volumes/NorquilBootWipe 1") : QStringLiteral("/Volumes/NorquilBootWipe");

        ThreadBootableTool builder;
        QStringList texts;
        bool ranAfterStop = false;
        // Runs on the builder's thread as the text is emitted, so the stop lands at this step.
        connect(&builder, &ThreadBootableTool::CopyInfo, this, [&](const QString &t) {
            ranAfterStop = ranAfterStop || StopRequested;
            texts << t;
            if (t == stopAt)
                StopRequested = true;
        }, Qt::DirectConnection);
        QSignalSpy finished(&builder, &ThreadBootableTool::DataCopyFinish);
        QSignalSpy aborted(&builder, &ThreadBootableTool::DataCopyAbort);
        start(builder, version, imageFor(version));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() + aborted.size() == 1, 600000);
        QVERIFY(builder.wait(10000));
        QCOMPARE(aborted.size(), 1);
        QVERIFY(builder.AbortReason().isEmpty());
        QVERIFY(!ProcessBusy);
        QVERIFY(!StopRequested);

        // The last call of all is the detach of the volume this run attached; nothing is left
        // under /Volumes but the volume that was there before.
        QStringList calls = commandsOf(mac);
        QCOMPARE(calls.last(), QStringLiteral("hdiutil detach -quiet ") + mountPoint + QStringLiteral(" -force"));
        QCOMPARE(calls.filter(QRegularExpression(QStringLiteral("^hdiutil (attach|detach) "))).size(), 2);
        QCOMPARE(mac.leftMounted(), nameTaken ? QStringList{QStringLiteral("NorquilBootWipe")} : QStringList());
        if (nameTaken)
            QCOMPARE(QDir(other).entryList(QDir::Files), QStringList{QStringLiteral("keep")});
        QVERIFY(!QFile::exists(mac.root().host(QStringLiteral("/var/tmp/DeviceName"))));

        // No step after the stop test: the commands end where the list's next test stands, and
        // the text the stop came with was the last one shown.
        calls.removeLast();
        QCOMPARE(calls.last(), lastBeforeStop);
        QCOMPARE(calls.size(), ran);
        QCOMPARE(texts.last(), stopAt);
        QVERIFY(!ranAfterStop);
        QVERIFY(!calls.join(QLatin1Char('\n')).contains(QLatin1String("usr/standalone/i386")));
    }
};

QTEST_GUILESS_MAIN(TestBootableVersions)
#include "tst_bootableversions.moc"
