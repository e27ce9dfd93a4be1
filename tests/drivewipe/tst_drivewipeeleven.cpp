// Drive wipes end to end at scale: eleven drives in one run, and a second page whose disk scan
// waits until a running drive has ended.

#include "EndToEnd.h"

using namespace endtoend;

class TestDriveWipeEleven : public QObject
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
        QTRY_VERIFY_WITH_TIMEOUT(second.treeWidgetDrive->isVisible(), 60000);
        QVERIFY(!DriveWipeThreadRunning());
        QCOMPARE(second.treeWidgetDrive->topLevelItemCount(), 5);
    }

    void elevenDrives()
    {
        QList<DiskSpec> disks{PageHarness::fourDisks().at(0)};
        for (int i = 1; i <= 11; ++i) {
            DiskSpec d = DiskSpec::make(QStringLiteral("Stick %1 Media").arg(i), 2048, 7);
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
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWipeThreadRunning(), 60000);
        QString why;
        for (int i = 1; i <= 11; ++i)
            QVERIFY2(wipedWith(drivemachine::readImage(h.root, i), 2048, 7, char(0), &why), qPrintable(QString::number(i) + QLatin1Char(' ') + why));
        QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("Process Completed ")), 11, 60000);
        QCOMPARE(h.countCalls(CompletionScript), 1);
        for (int i = 1; i <= 11; ++i)
            QVERIFY(toolCallsInOrder(h.root.calls(), QStringLiteral("disk%1").arg(i)));
    }
};

QTEST_MAIN(TestDriveWipeEleven)
#include "tst_drivewipeeleven.moc"
