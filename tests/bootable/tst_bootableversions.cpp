// A build for each system version (10.4 on both processors) on a fixture Mac of that version:
// the image, listed by xorriso, holds exactly the items of the version's list, calls.log holds
// one line per command and the detach; and a stop in the middle of each list ends the run cleanly.

#include "BootMachine.h"
#include "bootable/BootableState.h"
#include "bootable/ThreadBootableTool.h"
#include "disk/DiskRecords.h"
#include "engine/WipeFlags.h"

#include <QSignalSpy>
#include <QTest>

// Whole builds under a loaded machine take longer than QtTest's default five minutes a function.
static const bool longFunctions = qputenv("QTEST_FUNCTION_TIMEOUT", "2000000");

namespace {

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
        QTest::addColumn<QString>("stopAt");    // a progress text in the middle of the list
        QTest::addColumn<QString>("lastBeforeStop");
        QTest::addColumn<bool>("stop");
        const QString core = QStringLiteral("Copying item from /System/Library/CoreServices");
        const QString agentx = QStringLiteral("Copying item from /private/var/agentx");
        const QString access = QStringLiteral("Copying item to mounted image from /System/Library/Accessibility");
        for (const bool stop : {false, true}) {
            const char *how = stop ? " stopped midway" : "";
            QTest::addRow("10.4 Intel%s", how) << "10.4" << 131 << 90 << core
                                               << "ditto -rsrc /System/Library/CoreServices/.disk_label " << stop;
            if (!stop)
                QTest::addRow("10.4 PowerPC") << "10.4-ppc" << 132 << 90 << QString() << QString() << stop;
            QTest::addRow("10.5%s", how) << "10.5" << 154 << 75 << agentx << "mkdir" << stop;
            if (!stop)
                QTest::addRow("10.7") << "10.7" << 250 << 103 << access << "cp -R /var" << stop;
        }
    }

    void build()
    {
        QFETCH(QString, version);
        QFETCH(int, commands);
        QFETCH(int, progress);
        QFETCH(QString, stopAt);
        QFETCH(QString, lastBeforeStop);
        QFETCH(bool, stop);
        const bool powerPC = version.endsWith(QLatin1String("-ppc"));
        BootMachine mac(version.left(4));
        QVERIFY(mac.isValid());
        HostIsPowerPC = powerPC ? 1 : 0;
        const QString image = version.startsWith(QLatin1String("10.4")) || version == QLatin1String("10.5")
                                  ? QStringLiteral("/out/NorquilBootWipe.sparseimage")
                                  : QStringLiteral("/out/NorquilBootWipe.dmg");

        {
            ThreadBootableTool builder;
            QStringList texts;
            connect(&builder, &ThreadBootableTool::CopyInfo, this, [&](const QString &t) {
                texts << t;
                if (stop && t == stopAt)
                    StopRequested = true;
            }, Qt::DirectConnection);
            QSignalSpy finished(&builder, &ThreadBootableTool::DataCopyFinish);
            QSignalSpy aborted(&builder, &ThreadBootableTool::DataCopyAbort);
            start(builder, version, image);
            QTRY_VERIFY_WITH_TIMEOUT(finished.size() + aborted.size() == 1, 600000);
            QVERIFY(builder.wait(10000));
            QCOMPARE(aborted.size(), stop ? 1 : 0);
            // One line per command; osascript adds its statements on indented lines of their own.
            QStringList calls;
            for (const QString &line : mac.root().calls())
                if (!line.startsWith(QLatin1Char('\t')))
                    calls << line;
            QVERIFY(!calls.isEmpty());
            QVERIFY(calls.last().startsWith(QLatin1String("hdiutil detach -quiet /Volumes/NorquilBootWipe")));
            QCOMPARE(mac.leftMounted(), QStringList());
            QVERIFY(!ProcessBusy);
            QVERIFY(!StopRequested);
            if (stop) {
                calls.removeLast();
                QVERIFY2(calls.last().startsWith(lastBeforeStop), qPrintable(calls.last()));
                QCOMPARE(texts.last(), stopAt);
                return;
            }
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
    }
};

QTEST_GUILESS_MAIN(TestBootableVersions)
#include "tst_bootableversions.moc"
