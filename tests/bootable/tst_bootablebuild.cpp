// The image builder thread on a fixture Mac: a whole 10.6 build, whose image a standard tool
// lists, and the ways a build ends early (a stop, no mount point, a missing boot file, an image
// that cannot be written back, a stop that ends the detach), each leaving nothing mounted.

#include "BootMachine.h"
#include "bootable/BootableState.h"
#include "bootable/ThreadBootableTool.h"
#include "engine/WipeFlags.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Whole builds under a loaded machine take longer than QtTest's default five minutes a function.
static const bool longFunctions = qputenv("QTEST_FUNCTION_TIMEOUT", "1400000");

namespace {
const QString Image = QStringLiteral("/out/NorquilBootWipe.dmg");

// The tool of each calls.log line.
QStringList toolsOf(const QStringList &calls)
{
    QStringList tools;
    for (const QString &line : calls)
        tools << line.section(QLatin1Char(' '), 0, 0);
    return tools;
}
} // namespace

class TestBootableBuild : public QObject
{
    Q_OBJECT

private slots:
    void init() { StopRequested = false; }

    void wholeBuild106()
    {
        BootMachine mac(QStringLiteral("10.6"));
        QVERIFY(mac.isValid());
        ThreadBootableTool builder;
        QStringList texts;
        connect(&builder, &ThreadBootableTool::CopyInfo, this, [&](const QString &t) { texts << t; });
        QSignalSpy finished(&builder, &ThreadBootableTool::DataCopyFinish);
        QSignalSpy aborted(&builder, &ThreadBootableTool::DataCopyAbort);
        builder.StartFor106(Image, QStringLiteral("NorquilBootWipe"));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() + aborted.size() == 1, 300000);
        QCOMPARE(finished.size(), 1);
        QVERIFY(builder.wait(10000));
        QVERIFY(!ProcessBusy);
        QVERIFY(!StopRequested);

        QCOMPARE(texts.size(), 15);
        QCOMPARE(texts.first(), QStringLiteral("Creating Image at destination"));
        QCOMPARE(texts.at(7), QStringLiteral("Copying item to mounted image from /System"));
        QCOMPARE(texts.last(), QStringLiteral("Copying reserved items to /System"));

        // Every command of the list, then the detach, in the list's order.
        const QStringList calls = mac.root().calls();
        QCOMPARE(calls.size(), 180);
        QCOMPARE(calls.first(), QStringLiteral("hdiutil create -quiet -layout SPUD -megabytes 4400 -fs HFS+ -volname NorquilBootWipe ") + Image);
        QCOMPARE(calls.at(1), QStringLiteral("hdiutil attach -owners on ") + Image);
        QCOMPARE(calls.at(4), QStringLiteral("ditto -rsrc /bin /Volumes/NorquilBootWipe/bin"));
        QCOMPARE(calls.last(), QStringLiteral("hdiutil detach -quiet /Volumes/NorquilBootWipe -force"));
        QCOMPARE(toolsOf(calls).count(QStringLiteral("ditto")), 126);
        QCOMPARE(toolsOf(calls).count(QStringLiteral("cp")), 20);
        QCOMPARE(toolsOf(calls).count(QStringLiteral("mkdir")), 17);
        QCOMPARE(calls.at(calls.size() - 2), QStringLiteral("chgrp -f -R wheel /Volumes/NorquilBootWipe"));
        QVERIFY(mac.leftMounted().isEmpty());
        QVERIFY(!QFile::exists(mac.root().host(QStringLiteral("/var/tmp/DeviceName"))));

        // The image, listed by xorriso: exactly the items of the list, all root's and wheel's.
        const QMap<QString, QString> listed = BootMachine::listImage(mac.root().host(Image));
        const QSet<QString> expected = mac.expectedItems();
        QVERIFY(!expected.isEmpty());
        const QStringList keys = listed.keys();
        const QSet<QString> got(keys.begin(), keys.end());
        QVERIFY2((got - expected).isEmpty(), qPrintable(QStringList((got - expected).values()).join(QLatin1Char(','))));
        QVERIFY2((expected - got).isEmpty(), qPrintable(QStringList((expected - got).values()).join(QLatin1Char(','))));
        for (auto it = listed.cbegin(); it != listed.cend(); ++it)
            QVERIFY2(it.value().endsWith(QLatin1String(" 0 0")), qPrintable(it.key() + QLatin1Char(' ') + it.value()));
        // Modes: kept by the copies; the program's boot files made 755 before they were copied.
        QCOMPARE(listed.value(QStringLiteral("/bin/item")).left(10), QStringLiteral("-rw-r-----"));
        QCOMPARE(listed.value(QStringLiteral("/private/etc/rc.install")).left(10), QStringLiteral("-rwxr-xr-x"));
        QCOMPARE(listed.value(QStringLiteral("/etc")).left(1), QStringLiteral("l"));
    }

    // Ways a build ends early. Each ends with DataCopyAbort, runs no step after the end, and
    // leaves nothing mounted.
    void endsEarly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("lastCall");  // the last command of the list that ran
        QTest::addColumn<bool>("detached");
        QTest::addColumn<bool>("reason");      // the builder names why it ended

        QTest::newRow("stop while the image is created")
            << "stop:Creating Image at destination" << "hdiutil create" << false << false;
        QTest::newRow("stop at the /System group")
            << "stop:Copying item to mounted image from /System" << "cp -R /var" << true << false;
        QTest::newRow("stop at the boot files")
            << "stop:Copying reserved items to /Applications" << "bless" << true << false;
        QTest::newRow("attach names no mount point") << "nomount" << "hdiutil attach" << true << true;
        QTest::newRow("a boot file missing") << "noboot" << "" << false << true;
        // The machine's tools see only its folder: a program outside it could not give the disc
        // its boot files, so the build is refused before anything is made.
        QTest::newRow("program beside the system root") << "beside" << "" << false << true;
        QTest::newRow("image folder gone before the detach")
            << "vanish:Copying reserved items to /System" << "chgrp -f -R wheel" << true << true;
    }

    void endsEarly()
    {
        QFETCH(QString, how);
        QFETCH(QString, lastCall);
        QFETCH(bool, detached);
        QFETCH(bool, reason);
        BootMachine mac(QStringLiteral("10.6"));
        QVERIFY(mac.isValid());
        if (how == QLatin1String("nomount"))
            mac.setMachineValue(QStringLiteral("hdiutil"), QJsonObject{{QStringLiteral("attachWithoutMount"), true}});
        if (how == QLatin1String("noboot"))
            QVERIFY(QFile::remove(mac.appDir() + QStringLiteral("/../Resources/.proddb.bundle/10.6/private/etc/rc.install")));
        QTemporaryDir beside;
        if (how == QLatin1String("beside")) {
            const QString bundle = mac.root().host(QStringLiteral("/Applications/NorquilWipe.app"));
            QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), bundle, beside.path()}) == 0);
            QVERIFY(QDir(bundle).removeRecursively());
            qputenv("NORQUIL_APP_DIR", (beside.path() + QStringLiteral("/NorquilWipe.app/Contents/Resources/NorquilWipe.app/Contents/MacOS")).toLocal8Bit());
        }

        ThreadBootableTool builder;
        const QString at = how.section(QLatin1Char(':'), 1);
        // Runs on the builder's thread as the text is emitted, so the stop lands at this step.
        connect(&builder, &ThreadBootableTool::CopyInfo, this, [&](const QString &t) {
            if (t != at)
                return;
            if (how.startsWith(QLatin1String("stop")))
                StopRequested = true;
            else
                QDir(mac.root().host(QStringLiteral("/out"))).removeRecursively();
        }, Qt::DirectConnection);
        QSignalSpy finished(&builder, &ThreadBootableTool::DataCopyFinish);
        QSignalSpy aborted(&builder, &ThreadBootableTool::DataCopyAbort);
        builder.StartFor106(Image, QStringLiteral("NorquilBootWipe"));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() + aborted.size() == 1, 300000);
        QCOMPARE(aborted.size(), 1);
        QVERIFY(builder.wait(10000));
        QVERIFY(!StopRequested);
        QVERIFY(!ProcessBusy);

        QStringList calls = mac.root().calls();
        const bool detach = !calls.isEmpty() && calls.last().startsWith(QLatin1String("hdiutil detach"));
        QCOMPARE(detach, detached);
        if (detach)
            calls.removeLast();
        if (lastCall.isEmpty())
            QVERIFY(calls.isEmpty());
        else
            QVERIFY2(!calls.isEmpty() && calls.last().startsWith(lastCall), qPrintable(calls.value(calls.size() - 1)));
        QCOMPARE(!builder.AbortReason().isEmpty(), reason);
        QCOMPARE(mac.leftMounted(), QStringList());
    }

    // The page's Stop ends the build's running disk-image tools; when it comes while the detach
    // runs, that detach ends too, and the run detaches the volume again so that nothing stays
    // mounted and the image holds what was built.
    void stopEndsTheDetach()
    {
        BootMachine mac(QStringLiteral("10.6"));
        QVERIFY(mac.isValid());
        ThreadBootableTool builder;
        connect(&builder, &ThreadBootableTool::CopyInfo, this, [&](const QString &t) {
            if (t == QLatin1String("Copying item to mounted image from /private/var"))
                StopRequested = true;
        }, Qt::DirectConnection);
        QSignalSpy finished(&builder, &ThreadBootableTool::DataCopyFinish);
        QSignalSpy aborted(&builder, &ThreadBootableTool::DataCopyAbort);
        builder.StartFor106(Image, QStringLiteral("NorquilBootWipe"));
        // Ends the detach as the page's Stop does, by the build's own record of its children.
        QList<quint32> ids;
        QElapsedTimer waited;
        waited.start();
        while (ids.isEmpty() && finished.isEmpty() && aborted.isEmpty() && !waited.hasExpired(300000))
            ids = builder.Tools().runningIds(QStringLiteral("hdiutil detach"));
        QCOMPARE(ids.size(), 1);
        QVERIFY(builder.Tools().signal(ids.first(), SIGKILL));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() + aborted.size() == 1, 300000);
        QCOMPARE(aborted.size(), 1);
        QVERIFY(builder.wait(10000));
        QVERIFY(!StopRequested);
        QVERIFY(!ProcessBusy);

        // After the list's last command only detaches: the ended one (when it lived long enough
        // to log its line) and the one that detached.
        QStringList calls = mac.root().calls();
        const int last = calls.lastIndexOf(QStringLiteral("mkdir /Volumes/NorquilBootWipe/private/tmp"));
        QVERIFY(last > 0);
        calls = calls.mid(last + 1);
        QVERIFY2(calls.size() == 1 || calls.size() == 2, qPrintable(calls.join(QLatin1Char('|'))));
        for (const QString &call : calls)
            QCOMPARE(call, QStringLiteral("hdiutil detach -quiet /Volumes/NorquilBootWipe -force"));
        QCOMPARE(mac.leftMounted(), QStringList());
        QVERIFY(BootMachine::listImage(mac.root().host(Image)).contains(QStringLiteral("/private/etc/ttys")));
    }
};

QTEST_GUILESS_MAIN(TestBootableBuild)
#include "tst_bootablebuild.moc"
