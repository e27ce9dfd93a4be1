// Drive-wipe runs end to end in their harder cases: an image that cannot be opened, a thread of
// an earlier run still ending while the next run goes, and the completion actions with sound.

#include "EndToEnd.h"

#include "app/Completion.h"

using namespace endtoend;

class TestDriveWipeRuns : public QObject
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

        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Aborted, Completed}), 60000);
        QVERIFY(page.rows[0]->progressLabel->text() != QStringLiteral("100%"));
        QVERIFY(!page.rows[0]->stopButton->isEnabled());
        QVERIFY(!QFile::exists(gone)); // nothing made in its place
        QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("Drive:  Norquil External Media ") + FormatSizeText(8192, 512) + QStringLiteral("\nProcess Aborted \n")), 1, 60000);
        QCOMPARE(logCount(QStringLiteral("Drive:  Norquil External Media ") + FormatSizeText(8192, 512) + QStringLiteral("\nProcess Completed")), 0);
        QString why;
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 2), 8192, 100, char(0), &why), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 60000);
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
        QTRY_VERIFY_WITH_TIMEOUT(earlier.isNull(), 60000);
        QCoreApplication::processEvents(); // whatever the earlier thread queued is delivered
        QCOMPARE(h.rowStates(), QStringList({QStringLiteral("    Process Paused.")}));
        QVERIFY(page.threads[0]->isRunning());
        QVERIFY(!page.BackButton->isEnabled());

        QTest::mouseClick(page.rows[0]->startButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Completed}), 60000);
        QString why;
        QVERIFY2(wipedWith(drivemachine::readImage(h.root, 2), 8192, 100, char(0), &why), qPrintable(why));
    }

    // The completion of the last drive: with sleep chosen the page stays and the sound is made;
    // with shut-down chosen the page closes without a question and without the sound.
    void completionActionsWithSound_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("scriptLine");
        QTest::newRow("sleep") << "ComputerSleep" << "\tsleep";
        QTest::newRow("shut down") << "ComputerTurnOff" << "\tshut down";
    }

    void completionActionsWithSound()
    {
        QFETCH(QString, action);
        QFETCH(QString, scriptLine);
        const bool shutDown = action == QLatin1String("ComputerTurnOff");
        PageHarness h(PageHarness::fourDisks(), {{action, true}, {QStringLiteral("PlaySound"), true}});
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.diskRow(1));
        h.pressContinue();
        h.root.clearCalls();
        CloseWithoutAsking = false;
        QVERIFY(h.confirm(true));
        // A question asked on completion would be seen (and closed) here.
        ModalAnswer noQuestion([](QWidget *modal) { modal->close(); });

        QTRY_COMPARE_WITH_TIMEOUT(h.rowStates(), QStringList({Completed}), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 60000);
        QCOMPARE(h.countCalls(scriptLine), 1);
        QCOMPARE(h.countCalls(CompletionScript), 1);
        QVERIFY(!noQuestion.answered);
        QCOMPARE(CloseWithoutAsking, shutDown);
        QCOMPARE(page.isVisible(), !shutDown);
        QCOMPARE(page.completionSound != nullptr, !shutDown);
        QCOMPARE(page.soundTimer->isActive(), !shutDown);
        CloseWithoutAsking = false;
    }

};

QTEST_MAIN(TestDriveWipeRuns)
#include "tst_drivewiperuns.moc"
