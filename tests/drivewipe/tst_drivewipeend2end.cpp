// Drive wipes end to end on a machine of image-backed disks: the user's clicks through the
// page, the threads writing the images in parallel, the rows, the log window, the disk tools'
// calls and the completion action; with a stop, a pause and resume, an image that cannot be
// opened, and eleven drives.

#include "PageHarness.h"

#include "disk/SectorIO.h"
#include "engine/QThreadDriveWipe.h"

#include <QPointer>
#include <QTextEdit>

namespace {

const QString Completed = QStringLiteral("    Process Completed.");
const QString Aborted = QStringLiteral("    Process Aborted.");
const QString Header = QStringLiteral("---------------Wipe Drive-----------------");
const QString CompletionScript = QStringLiteral("sh /var/tmp/slpScpt");

QVariantMap sleepWhenDone()
{
    return {{QStringLiteral("ComputerSleep"), true}};
}

// Whether every whole sector of the image holds `value` and the bytes past them are the tail
// the image was made with.
bool wipedWith(const QByteArray &image, qint64 sectors, int tail, char value, QString *why)
{
    const qint64 whole = sectors * 512;
    if (image.size() != whole + tail) {
        *why = QStringLiteral("size %1").arg(image.size());
        return false;
    }
    const qint64 bad = drivemachine::firstByteNot(image, whole, value);
    if (bad >= 0) {
        *why = QStringLiteral("byte %1 is %2").arg(bad).arg(uchar(image[bad]), 2, 16);
        return false;
    }
    if (image.mid(whole) != QByteArray(tail, drivemachine::TailFill)) {
        *why = QStringLiteral("the tail was written");
        return false;
    }
    return true;
}

int logCount(const QString &text)
{
    return int(LogWindow->textEdit_Log->toPlainText().count(text));
}

// The calls a drive's thread makes, in order, with nothing of them missing.
bool toolCallsInOrder(const QStringList &calls, const QString &bsd)
{
    const qsizetype erase = calls.indexOf(QStringLiteral("diskutil eraseDisk HFS diskTest ") + bsd);
    const qsizetype unmount = calls.indexOf(QStringLiteral("diskutil unmountdisk ") + bsd);
    const qsizetype destroy = calls.indexOf(QStringLiteral("gpt destroy -r ") + bsd);
    return erase >= 0 && erase < unmount && unmount < destroy;
}

} // namespace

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
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 20000);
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

        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Completed, Completed}), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 10000);
        for (MyFrame *row : std::as_const(page.rows)) {
            QCOMPARE(row->progressLabel->text(), QStringLiteral("100%"));
            QCOMPARE(row->myProgressBar->value(), 100);
            QVERIFY(!row->stopButton->isEnabled());
            QVERIFY(row->startButton->isHidden());
            QVERIFY(row->pauseButton->isHidden());
        }
        QVERIFY(page.BackButton->isEnabled());
        QVERIFY(!ProcessBusy);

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
        QCOMPARE(logCount(QStringLiteral("Drive:  Norquil External Media ") + size + QStringLiteral("\nProcess Completed \nCompleted on : ")), 1);
        QCOMPARE(logCount(QStringLiteral("Drive:  Norquil Fast SSD Media ") + size + QStringLiteral("\nProcess Completed \nCompleted on : ")), 1);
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

        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Aborted, Completed}), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 10000);
        QVERIFY(page.rows[0]->progressLabel->text() != QStringLiteral("100%"));
        QVERIFY(page.BackButton->isEnabled());
        QCOMPARE(h.countCalls(CompletionScript), 1);

        QString why;
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 2), 8192, 100, char(0xF6), &why), qPrintable(why));
        // The stopped drive's last chunk was never written.
        const QByteArray stopped = drivemachine::readImage(h.root, 1);
        QVERIFY(stopped.mid(8191 * 512, 512) != QByteArray(512, char(0xF6)));
        QCOMPARE(logCount(QStringLiteral("Drive:  Norquil External Media ") + FormatSizeText(8192, 512) + QStringLiteral("\nProcess Aborted \nAborted on : ")), 1);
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

        QTRY_COMPARE_WITH_TIMEOUT(page.rows[1]->myLabelInfo->text(), Completed, 30000);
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

        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessBusy, 5000);
        QCOMPARE(h.rowStates(), QStringList({Aborted, Completed}));
        QCOMPARE(h.countCalls(CompletionScript), 0);
        QCOMPARE(logCount(QStringLiteral("Process Aborted ")), 1);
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

        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Completed}), 30000);
        QString why;
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 1), 8192, 300, char(0), &why), qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(h.countCalls(CompletionScript), 1, 5000);
    }

    // A drive whose image is gone by the time of the wipe ends aborted, never completed; the
    // other drive of the run is wiped as usual.
    void imageThatCannotBeOpened()
    {
        PageHarness h(PageHarness::fourDisks(), sleepWhenDone());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.diskRow(1));
        QCOMPARE(h.clickAnswering(h.diskRow(2), "ContinueButton"), QStringLiteral("QSSDMessage"));
        const QString gone = drivemachine::imagePath(h.root, 1);
        QVERIFY(QFile::remove(gone));
        h.pressContinue();
        QVERIFY(h.confirm(true));

        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Aborted, Completed}), 30000);
        QVERIFY(page.rows[0]->progressLabel->text() != QStringLiteral("100%"));
        QVERIFY(!page.rows[0]->stopButton->isEnabled());
        QVERIFY(!QFile::exists(gone)); // nothing made in its place
        QCOMPARE(logCount(QStringLiteral("Drive:  Norquil External Media ") + FormatSizeText(8192, 512) + QStringLiteral("\nProcess Aborted \n")), 1);
        QCOMPARE(logCount(QStringLiteral("Drive:  Norquil External Media ") + FormatSizeText(8192, 512) + QStringLiteral("\nProcess Completed")), 0);
        QString why;
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 2), 8192, 100, char(0), &why), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 10000);
        QVERIFY(page.BackButton->isEnabled());
    }

    // A stopped drive of the previous run that is still ending must not touch the new run: its
    // completion carries drive index 0, which names another drive now.
    void signalsOfAnEarlierRunAreIgnored()
    {
        PageHarness h(PageHarness::fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.diskRow(1));
        h.pressContinue();
        QVERIFY(h.confirm(true));
        // Paused, then stopped: the thread notices only after its two-second sleep.
        QTest::mouseClick(page.rows[0]->pauseButton, Qt::LeftButton);
        QTest::mouseClick(page.rows[0]->stopButton, Qt::LeftButton);
        QPointer<QThreadDriveWipe> earlier = page.threads[0];
        QVERIFY(page.BackButton->isEnabled());

        QTest::mouseClick(page.BackButton, Qt::LeftButton);
        QCOMPARE(h.clickAnswering(h.diskRow(2), "ContinueButton"), QStringLiteral("QSSDMessage"));
        h.pressContinue();
        QVERIFY(h.confirm(true));
        QVERIFY2(!earlier.isNull() && earlier->isRunning(), "the earlier thread ended too soon for this test");
        QCOMPARE(page.rows.size(), 1);
        QVERIFY(page.threads[0] != earlier);
        // The new drive is held paused, so only the earlier thread can end meanwhile.
        QTest::mouseClick(page.rows[0]->pauseButton, Qt::LeftButton);

        // The earlier thread ends and is freed; the new run's row stays as it was.
        QTRY_VERIFY_WITH_TIMEOUT(earlier.isNull(), 10000);
        QTest::qWait(100);
        QCOMPARE(h.rowStates(), QStringList({QStringLiteral("    Process Paused.")}));
        QVERIFY(page.threads[0]->isRunning());
        QVERIFY(!page.BackButton->isEnabled());

        QTest::mouseClick(page.rows[0]->startButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Completed}), 30000);
        QString why;
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 2), 8192, 100, char(0), &why), qPrintable(why));
    }

    // No disk scan runs while a drive thread of any page still runs: a new page waits with its
    // message until the drive has ended.
    void noScanWhileADriveRuns()
    {
        PageHarness h(PageHarness::fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.diskRow(1));
        h.pressContinue();
        QVERIFY(h.confirm(true));
        QTest::mouseClick(page.rows[0]->pauseButton, Qt::LeftButton);
        h.root.clearCalls();

        QNorquilDriveWipe second;
        second.Init();
        second.show();
        QTest::qWait(1000);
        QVERIFY(second.MessageLabel->isVisible());
        QVERIFY(second.treeWidgetDrive->isHidden());
        QVERIFY(!h.root.calls().join(QLatin1Char('\n')).contains(QLatin1String("gpt -r show")));

        QTest::mouseClick(page.rows[0]->stopButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(second.treeWidgetDrive->isVisible(), 20000);
        QVERIFY(!DriveWipeThreadRunning());
        QCOMPARE(second.treeWidgetDrive->topLevelItemCount(), 5);
    }

    void elevenDrives()
    {
        QList<DiskSpec> disks{PageHarness::fourDisks().at(0)};
        for (int i = 1; i <= 11; ++i) {
            DiskSpec d{QStringLiteral("Stick %1 Media").arg(i), 2048, 7};
            d.ejectable = true;
            disks.append(d);
        }
        PageHarness h(disks, sleepWhenDone());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(14));
        QNorquilDriveWipe &page = *h.page;
        for (int i = 1; i <= 11; ++i)
            h.click(h.diskRow(i));
        QCOMPARE(page.treeWidgetDrive->selectedItems().size(), 11);
        h.pressContinue();
        QCOMPARE(SelectedAlgorithm.load(), 0u); // Zeroes, as every method choice starts
        QVERIFY(h.confirm(true));

        QCOMPARE(page.rows.size(), 11);
        QCOMPARE(page.threads.size(), 11);
        QCOMPARE(page.listWidget->count(), 11);
        for (int i = 0; i < 11; ++i) {
            QCOMPARE(page.rows[i]->id, i);
            QCOMPARE(page.rows[i]->myLabel->text(),
                     QStringLiteral("  \n   Drive Selected : Stick %1 Media   ").arg(i + 1) + FormatSizeText(2048, 512));
        }
        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList(11, Completed), 45000);
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 10000);
        QString why;
        for (int i = 1; i <= 11; ++i)
            QVERIFY2(wipedWith(drivemachine::readImage(h.root, i), 2048, 7, char(0), &why), qPrintable(QString::number(i) + QLatin1Char(' ') + why));
        QCOMPARE(logCount(QStringLiteral("Process Completed ")), 11);
        QCOMPARE(h.countCalls(CompletionScript), 1);
        for (int i = 1; i <= 11; ++i)
            QVERIFY(toolCallsInOrder(h.root.calls(), QStringLiteral("disk%1").arg(i)));
    }
};

QTEST_MAIN(TestDriveWipeEndToEnd)
#include "tst_drivewipeend2end.moc"
