// The agent's start-up values and the free-space progress window: the preference file found
// from the executable, the program name, and a window that no key closes and whose close button
// asks whether to stop.

#include "agent/AgentGlobals.h"
#include "agent/AgentStartup.h"
#include "agent/FreeSpace.h"
#include "agent/ProgressInfo.h"

#include <QSystemTrayIcon>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

class TestAgentShell : public QObject
{
    Q_OBJECT

private slots:
    void preferencesPath_data()
    {
        QTest::addColumn<QString>("below");   // the executable's folder, below the temporary root
        QTest::addColumn<QString>("expected");
        QTest::newRow("installed bundle")
            << "/NorquilWipe.app/Contents/Resources/NorquilWipe.app/Contents/MacOS/NorquilWipeAgent.app/Contents/MacOS"
            << "/NorquilWipe.app/Contents/Resources/Preferences.plist";
        // Not in a bundle (a build folder), or a bundle without its Resources: no path at all.
        QTest::newRow("build folder") << "/build" << "";
        QTest::newRow("seven levels, no bundle")
            << "/1/2/3/4/5/6/7/NorquilWipeAgent.app/Contents/MacOS" << "";
    }

    void preferencesPath()
    {
        QFETCH(QString, below);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + below));
        QDir().mkpath(dir.path() + "/NorquilWipe.app/Contents/Resources");
        QDir().mkpath(dir.path() + "/1/2/3/Resources");
        const QString path = agent::ComputePreferencesPath(dir.path() + below);
        QCOMPARE(path, expected.isEmpty() ? QString() : dir.path() + expected);
    }

    void programNameGetsTheSuffix()
    {
        char name[] = "/x/NorquilWipeAgent";
        char task[] = "ScheduledFreeSpaceWiping";
        char *argv[] = {name, task, nullptr};
        agent::MarkProgramName(2, argv);
        QCOMPARE(QByteArray(argv[0]), QByteArray("/x/NorquilWipeAgent -multiple"));
        QCOMPARE(QByteArray(argv[1]), QByteArray("ScheduledFreeSpaceWiping"));
    }

    void progressWindow()
    {
        agent::StopRequested = false;
        agent::ProgressInfo window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Norquil Wipe"));
        QCOMPARE(window.minimumSize(), QSize(487, 203));
        QCOMPARE(window.maximumSize(), QSize(487, 203));
        QCOMPARE(window.minimizeAction->text(), QStringLiteral("Mi&nimize"));
        QCOMPARE(window.maximizeAction->text(), QStringLiteral("Ma&ximize"));
        QVERIFY(window.isVisible());
        // The status-bar icon, the only sign of a scheduled wipe, has its picture.
        QVERIFY(window.trayIcon);
        QVERIFY(!window.trayIcon->icon().availableSizes().isEmpty());
        QVERIFY(!window.trayIcon->icon().pixmap(48, 48).isNull());
        // The logo is whole in its label: its picture fits the label, which cuts nothing off.
        const QPixmap logo = window.label->pixmap();
        QVERIFY(!logo.isNull());
        QVERIFY2(logo.width() <= window.label->width() && logo.height() <= window.label->height(),
                 qPrintable(QStringLiteral("logo %1 x %2 in a label of %3 x %4").arg(logo.width()).arg(logo.height())
                                .arg(window.label->width()).arg(window.label->height())));
        QVERIFY(logo.width() >= window.label->width() * 3 / 4); // and fills it, not a speck

        // Escape does nothing.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.isVisible());

        // The close question: No keeps the wipe going, Yes asks it to stop; the window stays.
        for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            QString text;
            QTimer::singleShot(0, [&] {
                QMessageBox *box = nullptr;
                QTRY_VERIFY(box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
                text = box->text();
                box->button(answer)->click();
            });
            QVERIFY(!window.close());
            QCOMPARE(text, QStringLiteral("Do you want to close Norquil Wipe? "));
            QVERIFY(window.isVisible());
            QCOMPARE(bool(agent::StopRequested), answer == QMessageBox::Yes);
        }
        // Once a stop was asked, the window closes without a question.
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());

        window.maximizeAction->trigger();
        QVERIFY(window.isVisible());
        QCOMPARE(window.size(), QSize(487, 203));
        window.minimizeAction->trigger();
        QVERIFY(!window.isVisible());
        agent::StopRequested = false;
    }

    // Progress every 1024 blocks: the volume's label, the blocks to wipe and the blocks wiped.
    void progressValues()
    {
        agent::FreeSpace freeSpace;
        agent::AgentDriveItem record{};
        std::strcpy(record.volumeLabel, "Backup ");
        freeSpace.chosen = &record;
        freeSpace.progress = new agent::ProgressInfo;
        freeSpace.SetMaxProgress(2500);
        freeSpace.SetProgressValue("2048", "2500", QString(), 2048);
        QCOMPARE(freeSpace.progress->label_DriveName->text(), QStringLiteral("Backup "));
        QCOMPARE(freeSpace.progress->label_TotalSize->text(), QStringLiteral("2500"));
        QCOMPARE(freeSpace.progress->label_Size->text(), QStringLiteral("2048"));
        QCOMPARE(freeSpace.progress->progressBar->maximum(), 2500);
        QCOMPARE(freeSpace.progress->progressBar->value(), 2048);
        delete freeSpace.progress;
    }
};

QTEST_MAIN(TestAgentShell)
#include "tst_agentshell.moc"
