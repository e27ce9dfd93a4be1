// The bootable-disc page and the burn: the page's states through a build, the ways a start
// ends before it builds, a stop, a file system that fills during the build, and burns onto a
// blank disc, with no disc, onto a disc that cannot be written, and an abort.

#include "BootMachine.h"
#include "ModalScript.h"
#include "app/LogDlg.h"
#include "app/MacFileDialog.h"
#include "bootable/BurnMessage.h"
#include "bootable/DVDBurnDialog.h"
#include "bootable/QCreateBootable.h"
#include "engine/WipeFlags.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

// Whole builds under a loaded machine take longer than QtTest's default five minutes a function.
static const bool longFunctions = qputenv("QTEST_FUNCTION_TIMEOUT", "1400000");

namespace {

// Chooses the folder in the Mac's folder dialog, which opens at the Mac's "/" and names every
// folder, in "Look in:" and its sidebar, by its Mac path.
ModalScript::Answer pickFolder(const QString &hostFolder)
{
    return [hostFolder](QWidget *w) {
        auto *dialog = qobject_cast<MacFileDialog *>(w);
        QVERIFY2(dialog, w->metaObject()->className());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Open Directory"));
        QCOMPARE(dialog->lookIn(), QStringLiteral("/"));
        const QString root = platform::systemRoot();
        for (const QString &folder : dialog->sidebarFolders())
            QVERIFY2(folder.startsWith(QLatin1Char('/')) && !folder.startsWith(root + QLatin1Char('/')), qPrintable(folder));
        QVERIFY(dialog->sidebarFolders().contains(QStringLiteral("/")));
        const QString macFolder = platform::macPath(hostFolder);
        dialog->setLookIn(macFolder);
        QCOMPARE(dialog->lookIn(), macFolder);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

ModalScript::Answer rejectIt()
{
    return [](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); };
}

// Presses the box's button with this text (or standard button), after checking the box's text.
ModalScript::Answer pressIn(const QString &boxText, const QString &button, QString *seen = nullptr)
{
    return [=](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, w->metaObject()->className());
        if (seen)
            *seen = box->text() + QLatin1Char('|') + box->informativeText();
        QCOMPARE(box->text(), boxText);
        for (QAbstractButton *b : box->buttons()) {
            if (b->text().remove(QLatin1Char('&')) == button) {
                b->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + button));
    };
}

QJsonObject drive(const QJsonObject &medium = QJsonObject())
{
    QJsonObject optical{{QStringLiteral("drive"), QJsonObject{{QStringLiteral("vendor"), QStringLiteral("MATSHITA")}}},
                        {QStringLiteral("trayOpen"), false}};
    if (!medium.isEmpty())
        optical.insert(QStringLiteral("medium"), medium);
    return optical;
}

QJsonObject disc(bool blank, double bytesPerSecond = 0)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("DVD-R")}, {QStringLiteral("blank"), blank},
                       {QStringLiteral("erasable"), false}, {QStringLiteral("bytesPerSecond"), bytesPerSecond},
                       {QStringLiteral("backingFile"), QStringLiteral("discs/dvd.iso")}};
}

// A finished image without a build: made, filled and detached with the disk-image tool.
QString makeImage(BootMachine &mac)
{
    const QString image = QStringLiteral("/out/NorquilBootWipe.dmg");
    platform::runTool(QStringLiteral("/usr/bin/hdiutil"), {QStringLiteral("create"), QStringLiteral("-volname"),
                                                            QStringLiteral("NorquilBootWipe"), image});
    platform::runTool(QStringLiteral("/usr/bin/hdiutil"), {QStringLiteral("attach"), image});
    QDir().mkpath(mac.root().host(QStringLiteral("/Volumes/NorquilBootWipe/System/Library")));
    QFile f(mac.root().host(QStringLiteral("/Volumes/NorquilBootWipe/mach_kernel")));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(300000, 'k'));
    f.close();
    platform::runTool(QStringLiteral("/usr/bin/hdiutil"), {QStringLiteral("detach"), QStringLiteral("/Volumes/NorquilBootWipe")});
    BootImagePath = image;
    BootVolumeName = QStringLiteral("NorquilBootWipe");
    return image;
}

} // namespace

class TestBootablePage : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        StopRequested = false;
        ProcessAborted = false;
        BootPageBusy = false;
    }

    // The page is usable by keyboard: Tab reaches Close, and Space presses it.
    void closeByKeyboard()
    {
        BootMachine mac(QStringLiteral("10.6"));
        QVERIFY(mac.isValid());
        QCreateBootable page;
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QVERIFY(page.CloseButton->isVisible());
        // From the first button of the page, as a user who starts at Create Image.
        page.StartButton->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(page.StartButton));
        for (int i = 0; i < 8 && QApplication::focusWidget() != page.CloseButton; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() == page.CloseButton, QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "no focus");
        QTest::keyClick(page.CloseButton, Qt::Key_Space);
        QVERIFY(!page.isVisible());
    }

    void startsNothing_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("how");
        QTest::newRow("a system the page does not know") << "10.8.2" << "";
        QTest::newRow("folder choice cancelled") << "10.6.8" << "cancel";
        QTest::newRow("replace answered No") << "10.6.8" << "keep";
    }

    void startsNothing()
    {
        QFETCH(QString, version);
        QFETCH(QString, how);
        TestRoot root(QJsonObject{{QStringLiteral("system"), QJsonObject{{QStringLiteral("productVersion"), version}}}});
        QDir().mkpath(root.host(QStringLiteral("/out")));
        QFile old(root.host(QStringLiteral("/out/NorquilBootWipe.dmg")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old image");
        old.close();
        QCreateBootable page;
        page.show();
        BootPageBusy = true;
        QList<ModalScript::Answer> answers;
        if (how == QLatin1String("cancel"))
            answers << rejectIt();
        if (how == QLatin1String("keep"))
            answers << pickFolder(root.host(QStringLiteral("/out")))
                    << pressIn(QStringLiteral("The file already exists. Do you want to replace?"), QStringLiteral("No"));
        ModalScript script(answers);
        page.StartButton->click();
        QCOMPARE(script.answered, answers.size());
        QVERIFY(page.StartButton->isVisible());
        QVERIFY(!page.StopButton->isVisible());
        QVERIFY(!page.Builder().isRunning());
        QCOMPARE(bool(BootPageBusy), how != QLatin1String("cancel"));
        QCOMPARE(old.size(), qint64(9)); // the old image stays
        for (const QString &call : root.calls())
            QVERIFY2(call.startsWith(QLatin1String("sw_vers")), qPrintable(call));
    }

    // "Create Image" on 10.6 with "/" chosen: the image path starts with two slashes, the page
    // goes through building to built, and after a Stop through stopping to aborted.
    void buildFromThePage_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("built") << false;
        QTest::newRow("stopped") << true;
    }

    void buildFromThePage()
    {
        QFETCH(bool, stop);
        BootMachine mac(QStringLiteral("10.6"));
        QVERIFY(mac.isValid());
        QCreateBootable page;
        page.show();
        QSignalSpy started(&page.Builder(), &ThreadBootableTool::DataCopyStart);
        QSignalSpy ended(&page.Builder(), &QThread::finished);
        ModalScript script({pickFolder(mac.root().path())});
        // A stopped build is stopped when the page shows the copy from /usr, from the text's own
        // signal: the tools may run through that stage before a wait of the test looks again.
        std::unique_ptr<ModalScript> stopAnswer;
        bool clicked = false;
        if (stop) {
            connect(&page.Builder(), &ThreadBootableTool::CopyInfo, &page, [&](const QString &text) {
                if (clicked || !text.contains(QLatin1String("/usr")))
                    return;
                clicked = true;
                stopAnswer = std::make_unique<ModalScript>(QList<ModalScript::Answer>{
                    pressIn(QStringLiteral("Process cannot be resumed from the current stage."), QStringLiteral("Yes"))});
                page.StopButton->click();
            });
        }
        page.StartButton->click();
        QCOMPARE(BootImagePath, QStringLiteral("//NorquilBootWipe.dmg"));
        if (!stop) {
            // The page while it builds (a stopped build may be past this when the test looks).
            QTRY_VERIFY_WITH_TIMEOUT(page.StopButton->isVisible(), 60000);
            QVERIFY(!page.StartButton->isVisible());
            QVERIFY(!page.CloseButton->isVisible());
            QVERIFY(page.progressBar->isVisible());
            QCOMPARE(page.progressBar->maximum(), 0);
            QVERIFY(BootPageBusy);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(clicked || ended.size() == 1, 120000);
            QVERIFY2(clicked, qPrintable(page.ProgressLabel->text()));
            QCOMPARE(stopAnswer->answered, 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended.size() == 1, 300000);
        QTRY_VERIFY(page.CloseButton->isVisible());
        QVERIFY(page.CloseButton->isEnabled());
        QVERIFY(!page.StopButton->isVisible());
        QVERIFY(!page.progressBar->isVisible());
        QVERIFY(!page.StartButton->isVisible());
        QCOMPARE(page.BurnBtn->isVisible(), !stop);
        QCOMPARE(page.ProgressLabel->text(), stop ? QStringLiteral("Process Aborted") : QString());
        QVERIFY(!BootPageBusy);
        QVERIFY(!StopRequested);
        QCOMPARE(mac.leftMounted(), QStringList());
        QVERIFY(QFile::exists(mac.root().host(QStringLiteral("/NorquilBootWipe.dmg"))));
        if (stop)
            QVERIFY(mac.root().calls().size() < 100);
    }

    // Stop's question holds the build at its next step for as long as it is open: no tool is
    // started behind it. Yes then stops the build as a Stop does (nothing left mounted, the page
    // aborted); No lets it run on to its end, and a finished build names its image in the Log
    // Report.
    void stopQuestionHoldsTheBuild_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void stopQuestionHoldsTheBuild()
    {
        QFETCH(bool, yes);
        BootMachine mac(QStringLiteral("10.6"));
        QVERIFY(mac.isValid());
        LogDlg log;
        LogWindow = &log;
        const auto noLog = qScopeGuard([] { LogWindow = nullptr; });
        QCreateBootable page;
        page.show();
        QSignalSpy ended(&page.Builder(), &QThread::finished);
        ModalScript script({pickFolder(mac.root().path())});
        std::unique_ptr<ModalScript> stopAnswer;
        bool clicked = false;
        qsizetype callsWhenAsked = -1;
        qsizetype callsAfterWaiting = -1;
        connect(&page.Builder(), &ThreadBootableTool::CopyInfo, &page, [&](const QString &text) {
            if (clicked || !text.contains(QLatin1String("/usr")))
                return;
            clicked = true;
            stopAnswer = std::make_unique<ModalScript>(QList<ModalScript::Answer>{[&](QWidget *w) {
                // The tool that runs as the question comes up may end; no other one starts.
                QTest::qWait(3000);
                callsWhenAsked = mac.root().calls().size();
                QTest::qWait(3000);
                callsAfterWaiting = mac.root().calls().size();
                pressIn(QStringLiteral("Process cannot be resumed from the current stage."),
                        yes ? QStringLiteral("Yes") : QStringLiteral("No"))(w);
            }});
            page.StopButton->click();
        });
        page.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(clicked || ended.size() == 1, 120000);
        QVERIFY2(clicked, qPrintable(page.ProgressLabel->text()));
        QTRY_VERIFY_WITH_TIMEOUT(ended.size() == 1, 300000);
        QCOMPARE(stopAnswer->answered, 1);
        QVERIFY(callsWhenAsked > 0);
        QCOMPARE(callsAfterWaiting, callsWhenAsked);
        QTRY_VERIFY(page.CloseButton->isVisible());
        QCOMPARE(page.BurnBtn->isVisible(), !yes);
        QCOMPARE(page.ProgressLabel->text(), yes ? QStringLiteral("Process Aborted") : QString());
        QVERIFY(!StopRequested);
        QCOMPARE(mac.leftMounted(), QStringList());
        const QStringList calls = mac.root().calls();
        QCOMPARE(calls.filter(QRegularExpression(QStringLiteral("^bless "))).isEmpty(), yes);
        const QString report = log.textEdit_Log->toPlainText();
        QCOMPARE(report.contains(QStringLiteral("The disc image is ready: //NorquilBootWipe.dmg")), !yes);
    }

    // A file system that fills during the build: the volume's (a copy fails for want of room)
    // or the destination's (the image cannot be written back at the detach). Each ends the build
    // with a message that says why, the page ends as aborted with Close usable and no Burn DVD,
    // and nothing stays mounted. Small tmpfs mounts stand for the full file systems (root only).
    void fullFileSystem_data()
    {
        QTest::addColumn<QString>("full");        // the folder of the machine that is a small file system
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("folder");      // the folder chosen for the image ("": the machine's /)
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("lastCommand"); // the last command before the detach
        QTest::newRow("the volume fills") << "/Volumes" << "2m" << "" << "The destination has no space left."
                                          << "ditto -rsrc /usr/lib /Volumes/NorquilBootWipe/usr/lib";
        QTest::newRow("the destination fills") << "/out" << "1m" << "/out" << "The image could not be written to its folder."
                                               << "chgrp -f -R wheel /Volumes/NorquilBootWipe";
    }

    void fullFileSystem()
    {
        QFETCH(QString, full);
        QFETCH(QString, size);
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QFETCH(QString, lastCommand);
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        BootMachine mac(QStringLiteral("10.6"));
        QVERIFY(mac.isValid());
        // A library bigger than the volume's room: its copy is the one that fails.
        QFile big(mac.root().host(QStringLiteral("/usr/lib/libbig.dylib")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.write(QByteArray(3 * 1024 * 1024, 'b')) == 3 * 1024 * 1024);
        big.close();
        const QString mountPoint = mac.root().host(full);
        QVERIFY(QDir().mkpath(mountPoint));
        QProcess mount;
        mount.start(QStringLiteral("/usr/bin/mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                       QStringLiteral("size=") + size, QStringLiteral("tmpfs"), mountPoint});
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ")
                             + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed()));
        auto unmount = qScopeGuard([&] {
            QProcess umount;
            umount.start(QStringLiteral("/usr/bin/umount"), {mountPoint});
            if (!umount.waitForFinished(30000) || umount.exitCode() != 0)
                QProcess::execute(QStringLiteral("/usr/bin/umount"), {QStringLiteral("-l"), mountPoint});
        });

        QCreateBootable page;
        page.show();
        QSignalSpy ended(&page.Builder(), &QThread::finished);
        ModalScript script({pickFolder(folder.isEmpty() ? mac.root().path() : mac.root().host(folder))});
        page.StartButton->click();
        QCOMPARE(script.answered, 1);
        QTRY_VERIFY_WITH_TIMEOUT(ended.size() == 1, 300000);
        QTRY_VERIFY(page.CloseButton->isVisible());
        QCOMPARE(page.ProgressLabel->text(), QStringLiteral("Process Aborted\n") + reason);
        QVERIFY(page.CloseButton->isEnabled());
        QVERIFY(!page.BurnBtn->isVisible());
        QVERIFY(!page.StopButton->isVisible());
        QVERIFY(!page.progressBar->isVisible());
        QVERIFY(!BootPageBusy);
        QVERIFY(!StopRequested);
        QVERIFY(!ProcessBusy);
        QCOMPARE(mac.leftMounted(), QStringList());

        QStringList calls = mac.root().calls();
        QVERIFY(!calls.isEmpty());
        QVERIFY2(calls.last().startsWith(QLatin1String("hdiutil detach -quiet /Volumes/NorquilBootWipe")), qPrintable(calls.last()));
        calls.removeLast();
        QCOMPARE(calls.last(), lastCommand);
        // The partly built image stays where it was made.
        QVERIFY(QFileInfo(mac.root().host(folder + QStringLiteral("/NorquilBootWipe.dmg"))).isFile());
    }

    void burnOntoBlankDisc()
    {
        BootMachine mac(QStringLiteral("10.6"));
        mac.setMachineValue(QStringLiteral("optical"), drive(disc(true)));
        const QString image = makeImage(mac);
        const QMap<QString, QString> before = BootMachine::listImage(mac.root().host(image));
        QVERIFY(before.contains(QStringLiteral("/mach_kernel")));
        QCreateBootable page;
        page.show();
        page.OnDataCopyFinish();
        QString done;
        ModalScript script({[](QWidget *w) {
                                auto *m = qobject_cast<BurnMessage *>(w);
                                QVERIFY(m);
                                QCOMPARE(m->InfoLabel->text(), QStringLiteral("Disc inserted..."));
                                QVERIFY(m->BurnButton->isEnabled());
                                m->BurnButton->click();
                            },
                            pressIn(QStringLiteral("Erase disc in the DVD drive before burning new content?"), QStringLiteral("Erase")),
                            pressIn(QStringLiteral("DVD Burn Successfully"), QStringLiteral("OK"), &done)});
        page.BurnBtn->click();
        QVERIFY(!page.BurnBtn->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(script.answered == 3, 60000);
        QTRY_VERIFY(!page.isVisible());
        QVERIFY(!QFile::exists(mac.root().host(image)));
        QCOMPARE(BootMachine::listImage(mac.root().host(QStringLiteral("/discs/dvd.iso"))), before);
        QVERIFY(!BootPageBusy);
        QVERIFY(!ProcessAborted);
        QVERIFY(!mac.root().calls().contains(QStringLiteral("drutil tray open")));
    }

    void noDiscThenCancel()
    {
        BootMachine mac(QStringLiteral("10.6"));
        mac.setMachineValue(QStringLiteral("optical"), drive());
        const QString image = makeImage(mac);
        QCreateBootable page;
        page.show();
        page.OnDataCopyFinish();
        QString waiting;
        bool burnEnabledWhileWaiting = true;
        ModalScript script({pressIn(QStringLiteral("No Media Inserted. Please insert a DVD."), QStringLiteral("OK")),
                            [&](QWidget *w) {
                                auto *m = qobject_cast<BurnMessage *>(w);
                                QVERIFY(m);
                                waiting = m->InfoLabel->text();
                                burnEnabledWhileWaiting = m->BurnButton->isEnabled();
                                // A disc goes in; the message notices it and asks again.
                                mac.setMachineValue(QStringLiteral("optical"), drive(disc(true)));
                            },
                            [](QWidget *w) {
                                auto *m = qobject_cast<BurnMessage *>(w);
                                QVERIFY(m);
                                QCOMPARE(m->InfoLabel->text(), QStringLiteral("Disc inserted..."));
                                m->CancelButton->click();
                            }});
        page.BurnBtn->click();
        QCOMPARE(script.answered, 3);
        QCOMPARE(waiting, QStringLiteral("Waiting for a disc to be inserted..."));
        QVERIFY(!burnEnabledWhileWaiting);
        QVERIFY(mac.root().calls().contains(QStringLiteral("drutil tray open")));
        QVERIFY(QFile::exists(mac.root().host(image)));
        QVERIFY(page.BurnBtn->isVisible());
        QVERIFY(!mac.root().calls().join(QLatin1Char('\n')).contains(QLatin1String("drutil burn")));
    }

    // A burn that fails and one that is aborted keep the image and say so; Burn DVD stays.
    void burnDoesNotFinish_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("disc not blank") << false;
        QTest::newRow("aborted") << true;
    }

    void burnDoesNotFinish()
    {
        QFETCH(bool, abort);
        BootMachine mac(QStringLiteral("10.6"));
        mac.setMachineValue(QStringLiteral("optical"), drive(disc(abort, abort ? 10000 : 0)));
        const QString image = makeImage(mac);
        QCreateBootable page;
        page.show();
        page.OnDataCopyFinish();
        QString report;
        QList<ModalScript::Answer> answers{
            [](QWidget *w) { qobject_cast<BurnMessage *>(w)->BurnButton->click(); },
            pressIn(QStringLiteral("Erase disc in the DVD drive before burning new content?"), QStringLiteral("Erase"))};
        ModalScript script(answers);
        page.BurnBtn->click();
        QCOMPARE(script.answered, 2);
        QVERIFY(page.LastBurnDialog());
        QVERIFY(BootPageBusy);
        if (abort) {
            QTRY_VERIFY_WITH_TIMEOUT(!page.LastBurnDialog()->BurnThread().Tools().runningIds(QStringLiteral("drutil")).isEmpty(), 30000);
            QVERIFY(ProcessBusy);
            ModalScript yes({pressIn(QStringLiteral("Process cannot be resumed from the current stage."), QStringLiteral("Yes")),
                             pressIn(QStringLiteral("The DVD burn was aborted."), QStringLiteral("OK"), &report)});
            page.LastBurnDialog()->AbortButton->click();
            QTRY_VERIFY_WITH_TIMEOUT(yes.answered == 2, 30000);
            QVERIFY(!page.LastBurnDialog()->isVisible());
        } else {
            ModalScript failed({pressIn(QStringLiteral("The DVD burn failed."), QStringLiteral("OK"), &report)});
            QTRY_VERIFY_WITH_TIMEOUT(failed.answered == 1, 30000);
        }
        QVERIFY(report.contains(QStringLiteral("The disc image is kept at /out/NorquilBootWipe.dmg.")));
        QVERIFY(page.LastBurnDialog()->BurnThread().wait(30000));
        QVERIFY(QFile::exists(mac.root().host(image)));
        QTRY_VERIFY(page.BurnBtn->isVisible());
        QVERIFY(page.isVisible());
        QVERIFY(!BootPageBusy);
        QVERIFY(!ProcessAborted);
        QVERIFY(!ProcessBusy);
    }
};

QTEST_MAIN(TestBootablePage)
#include "tst_bootablepage.moc"
