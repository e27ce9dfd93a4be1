// Drive wipes end to end on a machine of image-backed disks: the user's clicks through the
// page, the threads writing the images in parallel, the rows, the log window, the disk tools'
// calls and the completion action; with a stop and with a pause and resume.

#include "EndToEnd.h"

using namespace endtoend;

class TestDriveWipeEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (drivemachine::sgdisk().isEmpty())
            QSKIP("sgdisk is not installed");
    }

    void cleanup()
    {
        // Nothing of a test may still run into the next one.
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 60000);
    }

    void wipeTwoDrivesInParallel()
    {
        PageHarness h(PageHarness::fourDisks(), sleepWhenDone());
        QVERIFY2(h.built, qPrintable(h.error));
        const QByteArray startupBefore = drivemachine::readImage(h.root, 0);
        const QByteArray diskImageBefore = drivemachine::readImage(h.root, 3);
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;

        // The startup disk only offers the bootable disc; it is never picked.
        QCOMPARE(h.clickAnswering(h.diskRow(0), "CancelBtn"), QStringLiteral("QCreateBootableAccept"));
        QVERIFY(!h.diskRow(0)->isSelected());
        // The solid-state disk is picked after its warning.
        QCOMPARE(h.clickAnswering(h.diskRow(2), "ContinueButton"), QStringLiteral("QSSDMessage"));
        h.click(h.diskRow(1));
        QCOMPARE(page.treeWidgetDrive->selectedItems().size(), 2);

        h.pressContinue();
        QTest::mouseClick(page.radioButton_4, Qt::LeftButton);
        QCOMPARE(SelectedAlgorithm.load(), 3u);
        h.root.clearCalls();
        QVERIFY(h.confirm(true));

        // One row and one thread per drive, in the tree's order, all running at once.
        QCOMPARE(page.rows.size(), 2);
        QCOMPARE(page.threads.size(), 2);
        QCOMPARE(SelectedDriveCount, 2u);
        QVERIFY(page.threads[0]->isRunning() && page.threads[1]->isRunning());
        QVERIFY(!page.BackButton->isEnabled());
        QVERIFY(page.NextButton->isHidden());
        const QString size = FormatSizeText(8192, 512);
        QCOMPARE(page.rows[0]->id, 0);
        QCOMPARE(page.rows[1]->id, 1);
        QCOMPARE(page.rows[0]->myLabel->text(), QStringLiteral("  \n   Drive Selected : Norquil External Media   ") + size);
        QCOMPARE(page.rows[1]->myLabel->text(), QStringLiteral("  \n   Drive Selected : Norquil Fast SSD Media   ") + size);
        for (MyFrame *row : std::as_const(page.rows)) {
            QCOMPARE(row->myLabelInfo->text(), QStringLiteral("    Process started."));
            QVERIFY(row->startButton->isHidden());
            QVERIFY(!row->pauseButton->isHidden());
            QVERIFY(row->stopButton->isEnabled());
        }

        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Completed, Completed}), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 60000);
        for (MyFrame *row : std::as_const(page.rows)) {
            QCOMPARE(row->progressLabel->text(), QStringLiteral("100%"));
            QCOMPARE(row->myProgressBar->value(), 100);
            QVERIFY(!row->stopButton->isEnabled());
            QVERIFY(row->startButton->isHidden());
            QVERIFY(row->pauseButton->isHidden());
        }
        QVERIFY(page.BackButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessBusy, 60000);

        // DoD's last pass (F6) over every whole sector; the bytes past them untouched; the
        // startup disk and the disk image not written at all.
        QString why;
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 1), 8192, 300, char(0xF6), &why), qPrintable(why));
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 2), 8192, 100, char(0xF6), &why), qPrintable(why));
        QVERIFY(drivemachine::readImage(h.root, 0) == startupBefore);
        QVERIFY(drivemachine::readImage(h.root, 3) == diskImageBefore);

        // Both drives' report blocks: started and completed.
        QCOMPARE(logCount(Header), 4);
        QCOMPARE(logCount(QStringLiteral("Drive:  Norquil External Media ") + size + QStringLiteral("\nWipe Algo Used: DoD 5200.22-M(3 passes)\nProcess Started\n")), 1);
        QCOMPARE(logCount(QStringLiteral("Drive:  Norquil Fast SSD Media ") + size + QStringLiteral("\nWipe Algo Used: DoD 5200.22-M(3 passes)\nProcess Started\n")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("Drive:  Norquil External Media ") + size + QStringLiteral("\nProcess Completed \nCompleted on : ")), 1, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("Drive:  Norquil Fast SSD Media ") + size + QStringLiteral("\nProcess Completed \nCompleted on : ")), 1, 60000);
        QCOMPARE(logCount(QStringLiteral("Process Aborted")), 0);

        const QStringList calls = h.root.calls();
        QVERIFY2(toolCallsInOrder(calls, QStringLiteral("disk1")), qPrintable(calls.join(QLatin1Char('\n'))));
        QVERIFY2(toolCallsInOrder(calls, QStringLiteral("disk2")), qPrintable(calls.join(QLatin1Char('\n'))));
        QVERIFY(!calls.join(QLatin1Char('\n')).contains(QLatin1String(" disk0")));
        QVERIFY(!calls.join(QLatin1Char('\n')).contains(QLatin1String(" disk3")));
        // The completion action ran once, for the run.
        QCOMPARE(h.countCalls(CompletionScript), 1);
        QCOMPARE(h.countCalls(QStringLiteral("\tsleep")), 1);
    }

    // A drive stopped at once ends aborted; the other completes last and runs the completion.
    void stopOneDrive()
    {
        PageHarness h(PageHarness::fourDisks(), sleepWhenDone());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.diskRow(1));
        QCOMPARE(h.clickAnswering(h.diskRow(2), "ContinueButton"), QStringLiteral("QSSDMessage"));
        h.pressContinue();
        QTest::mouseClick(page.radioButton_4, Qt::LeftButton);
        QVERIFY(h.confirm(true));

        QTest::mouseClick(page.rows[0]->stopButton, Qt::LeftButton);
        QCOMPARE(page.rows[0]->myLabelInfo->text(), Aborted);
        QVERIFY(!page.rows[0]->stopButton->isEnabled());
        QVERIFY(page.rows[0]->pauseButton->isHidden());
        QVERIFY(page.rows[0]->startButton->isHidden());
        QVERIFY(ProcessAborted);
        QVERIFY(!page.BackButton->isEnabled()); // the other drive is still busy

        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Aborted, Completed}), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 60000);
        QVERIFY(page.rows[0]->progressLabel->text() != QStringLiteral("100%"));
        QVERIFY(page.BackButton->isEnabled());
        QCOMPARE(h.countCalls(CompletionScript), 1);

        QString why;
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 2), 8192, 100, char(0xF6), &why), qPrintable(why));
        // The stopped drive's last chunk was never written.
        const QByteArray stopped = drivemachine::readImage(h.root, 1);
        QVERIFY(stopped.mid(8191 * 512, 512) != QByteArray(512, char(0xF6)));
        QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("Drive:  Norquil External Media ") + FormatSizeText(8192, 512) + QStringLiteral("\nProcess Aborted \nAborted on : ")), 1, 60000);
        QVERIFY(toolCallsInOrder(h.root.calls(), QStringLiteral("disk1")));
    }

    // Pausing holds a drive busy, so the other one's completion runs nothing; when the paused
    // drive is then stopped, the last drive to end was stopped and no completion runs at all.
    void lastDriveStoppedRunsNoCompletion()
    {
        PageHarness h(PageHarness::fourDisks(), sleepWhenDone());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.diskRow(1));
        QCOMPARE(h.clickAnswering(h.diskRow(2), "ContinueButton"), QStringLiteral("QSSDMessage"));
        h.pressContinue();
        QVERIFY(h.confirm(true));

        QTest::mouseClick(page.rows[0]->pauseButton, Qt::LeftButton);
        QCOMPARE(page.rows[0]->myLabelInfo->text(), QStringLiteral("    Process Paused."));
        QVERIFY(page.threads[0]->pauseFlag);

        QTRY_COMPARE_WITH_TIMEOUT(page.rows[1]->myLabelInfo->text(), Completed, 60000);
        QVERIFY(page.threads[0]->isRunning());
        QCOMPARE(h.countCalls(CompletionScript), 0);
        QVERIFY(!page.BackButton->isEnabled());
        QVERIFY(ProcessBusy);

        // Paused, then stopped: aborted, and no button left to press.
        QTest::mouseClick(page.rows[0]->stopButton, Qt::LeftButton);
        QCOMPARE(page.rows[0]->myLabelInfo->text(), Aborted);
        QVERIFY(page.rows[0]->startButton->isHidden());
        QVERIFY(page.rows[0]->pauseButton->isHidden());
        QVERIFY(!page.rows[0]->stopButton->isEnabled());
        QVERIFY(!page.threads[0]->pauseFlag);
        QVERIFY(page.BackButton->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessBusy, 60000);
        QCOMPARE(h.rowStates(), QStringList({Aborted, Completed}));
        QCOMPARE(h.countCalls(CompletionScript), 0);
        QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("Process Aborted ")), 1, 60000);
    }

    void pauseAndResume()
    {
        PageHarness h(PageHarness::fourDisks(), sleepWhenDone());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.diskRow(1));
        h.pressContinue();
        QVERIFY(h.confirm(true)); // Zeroes
        const QByteArray lastSector = drivemachine::readImage(h.root, 1).mid(8191 * 512, 512);

        QTest::mouseClick(page.rows[0]->pauseButton, Qt::LeftButton);
        QCOMPARE(page.rows[0]->myLabelInfo->text(), QStringLiteral("    Process Paused."));
        QVERIFY(page.rows[0]->pauseButton->isHidden());
        QVERIFY(!page.rows[0]->startButton->isHidden());

        // Held: the thread sleeps and the drive's last chunk stays unwritten.
        QTest::qWait(2500);
        QVERIFY(page.threads[0]->isRunning());
        QCOMPARE(drivemachine::readImage(h.root, 1).mid(8191 * 512, 512), lastSector);
        QVERIFY(page.rows[0]->myLabelInfo->text().startsWith(QLatin1String("    Process Paused")));

        QTest::mouseClick(page.rows[0]->startButton, Qt::LeftButton);
        QCOMPARE(page.rows[0]->myLabelInfo->text(), QStringLiteral("    Process started."));
        QVERIFY(!page.rows[0]->pauseButton->isHidden());
        QVERIFY(page.rows[0]->startButton->isHidden());
        QVERIFY(!page.threads[0]->pauseFlag);

        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Completed}), 60000);
        QString why;
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 1), 8192, 300, char(0), &why), qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(h.countCalls(CompletionScript), 1, 60000);
    }

};

QTEST_MAIN(TestDriveWipeEndToEnd)
#include "tst_drivewipeend2end.moc"
