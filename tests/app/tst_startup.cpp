// Start-up: the agreement marker and its folders, the agreement dialog's answers, boot-disc mode
// and where the shared resources are found.

#include "ModalAnswer.h"
#include "TestRoot.h"

#include "mainwindow/AboutDlg.h"
#include "mainwindow/AgreementMarker.h"
#include "mainwindow/QLicenseAgreement.h"
#include "app/Resources.h"
#include "mainwindow/StartUp.h"
#include "app/StartupPaths.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// Runs the program's start-up code against folders and dialogs that each test sets up for itself.
// Tests that touch the marker or the boot-disc files create a TestRoot first and turn program
// paths into disk paths with its host(), so they can lay out links, modes and plain files before
// calling the program. Blocking dialogs are answered from inside their own event loop, by a
// ModalAnswer or a polling timer set up before the call. ResourcesDir, LinkPlistPath and
// BootDiscMode are program globals that outlive a test, so a test that depends on one sets it or
// has the program compute it.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    // Both constants are paths as the program knows them and go through root.host() before the
    // disk is touched. Several tests also spell out the top folder or the marker's file name as
    // literals, so a change of path must reach those too.
    static const QString markerDir;
    static const QString marker;

    // Makes no folders, so the parent must already exist. The file is closed when f goes out of
    // scope, which puts the bytes on disk before the program reads them.
    static void writeHost(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A file that cannot be opened gives a text no test expects as content, so a missing file is
    // not mistaken for an empty one.
    static QByteArray readHost(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void initTestCase()
    {
        InitResources();
    }

    // The setup column names the disk layout that markerTable builds. Rows that test a link, a
    // mode or an owner keep the accepted content "Agree", so their refusal can only come from the
    // layout.
    void markerTable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Agree CR LF") << QByteArray("Agree\r\n") << "" << true;
        QTest::newRow("Agree LF") << QByteArray("Agree\n") << "" << true;
        QTest::newRow("Agree, no line end") << QByteArray("Agree") << "" << true;
        // The first line alone decides; what follows it does not matter. The line end is optional,
        // but blanks before it and a different case are refused by the rows below.
        QTest::newRow("Agree, more lines") << QByteArray("Agree\r\nsomething else\n") << "" << true;
        QTest::newRow("trailing blanks") << QByteArray("Agree  \r\n") << "" << false;
        QTest::newRow("lower case") << QByteArray("agree\r\n") << "" << false;
        QTest::newRow("empty file") << QByteArray() << "" << false;
        QTest::newRow("no marker") << QByteArray() << "missing" << false;
        QTest::newRow("marker is a link to Agree") << QByteArray("Agree\r\n") << "link" << false;
        QTest::newRow("folder is a link") << QByteArray("Agree\r\n") << "folder link" << false;
        QTest::newRow("folder writable by others") << QByteArray("Agree\r\n") << "world-writable" << false;
        QTest::newRow("folder writable by its group") << QByteArray("Agree\r\n") << "group-writable" << false;
        QTest::newRow("foreign-owned folder") << QByteArray("Agree\r\n") << "foreign" << false;
        QTest::newRow("marker is a folder") << QByteArray() << "marker folder" << false;
    }

    void markerTable()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, setup);
        QFETCH(bool, accepted);
        TestRoot root;
        const QString dir = root.host(markerDir);
        const QString file = root.host(marker);
        if (setup == QLatin1String("folder link")) {
            // The marker's folder is a link to a folder that holds an accepting marker.
            const QString elsewhere = root.host(QStringLiteral("/elsewhere"));
            // The link can be made only if its parent exists and its own name is still free, so
            // just the top folder is created here, not dir itself.
            QVERIFY(QDir().mkpath(elsewhere));
            writeHost(elsewhere + QStringLiteral("/.AgreementFile"), content);
            QVERIFY(QDir().mkpath(root.host(QStringLiteral("/var/tmp/.NorquilTemp"))));
            QVERIFY(QFile::link(elsewhere, dir));
        } else {
            // The modes are then set outright because mkpath obeys the umask: with 002 the folders
            // would come out as 0775, writable by their group, and the accepting rows would fail.
            QVERIFY(QDir().mkpath(dir));
            ::chmod(QFile::encodeName(dir).constData(), 0755);
            ::chmod(QFile::encodeName(root.host(QStringLiteral("/var/tmp/.NorquilTemp"))).constData(), 0755);
            if (setup == QLatin1String("link")) {
                const QString target = root.host(QStringLiteral("/planted"));
                writeHost(target, content);
                QVERIFY(QFile::link(target, file));
            } else if (setup == QLatin1String("marker folder")) {
                // Puts a folder under the marker's own file name, so the path exists but cannot be
                // read as a file.
                QVERIFY(QDir().mkpath(file));
            } else if (setup != QLatin1String("missing")) {
                writeHost(file, content);
            }
            // Between them the two mode rows cover both levels and both write bits: 0757 & 022
            // leaves 002 on the inner folder, 0775 & 022 leaves 020 on the top one.
            if (setup == QLatin1String("world-writable"))
                QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0757), 0);
            if (setup == QLatin1String("group-writable"))
                QCOMPARE(::chmod(QFile::encodeName(root.host(QStringLiteral("/var/tmp/.NorquilTemp"))).constData(), 0775), 0);
            // The owner is changed last, after the marker is in place. Without root the skip drops
            // just this row, and the rest of the table still runs.
            if (setup == QLatin1String("foreign")) {
                if (::geteuid() != 0)
                    QSKIP("giving a folder to another owner needs root");
                QCOMPARE(::chown(QFile::encodeName(dir).constData(), 4321, 4321), 0);
            }
        }
        QCOMPARE(ReadAgreementMarker(), accepted);
    }

    void writingTheMarker()
    {
        TestRoot root;
        // No folder is prepared here, so this call has to create the whole chain below /var/tmp as
        // well as the file.
        QVERIFY(WriteAgreementMarker());
        QCOMPARE(readHost(root.host(marker)), QByteArray("Agree\r\n"));
        struct stat st;
        // lstat looks at the entry itself, so a link to a folder would not pass as a folder in the
        // next check.
        QCOMPARE(::lstat(QFile::encodeName(root.host(markerDir)).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // Neither group nor others may write: 0755 & 022 gives 0, while 0775 & 022 would give 020.
        // ReadAgreementMarker refuses looser folders, so a marker written into one would not count
        // at the next start.
        QCOMPARE(int(st.st_mode & 022), 0);
        QVERIFY(ReadAgreementMarker());

        // A second acceptance writes the marker afresh, never appends.
        QVERIFY(WriteAgreementMarker());
        QCOMPARE(readHost(root.host(marker)), QByteArray("Agree\r\n"));
    }

    // Opening the marker's path for writing in the ordinary way would go through the link and
    // overwrite the victim. The test wants the link replaced by a plain file, the victim unchanged
    // and the call still successful.
    void writingNeverFollowsAPlantedLink()
    {
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(markerDir)));
        const QString victim = root.host(QStringLiteral("/victim.txt"));
        writeHost(victim, "precious");
        QVERIFY(QFile::link(victim, root.host(marker)));
        QVERIFY(WriteAgreementMarker());
        QCOMPARE(readHost(victim), QByteArray("precious"));
        QFileInfo written(root.host(marker));
        QVERIFY(!written.isSymLink());
        QCOMPARE(readHost(root.host(marker)), QByteArray("Agree\r\n"));
    }

    // Here the link stands at the top folder, one level above the one in markerTable's "folder is
    // a link" row, and it is the writer that must refuse it.
    void writingRefusesUntrustedFolders()
    {
        TestRoot root;
        // The top folder is a link planted by somebody else: nothing is written through it.
        const QString elsewhere = root.host(QStringLiteral("/elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, root.host(QStringLiteral("/var/tmp/.NorquilTemp"))));
        QVERIFY(!WriteAgreementMarker());
        // QDir::Hidden is essential: the names the program would create start with a dot, and
        // without the flag the list would be empty even if they had been written.
        QVERIFY(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        QVERIFY(!ReadAgreementMarker());
    }

    void writingWhenTheFolderCannotBeMade()
    {
        TestRoot root;
        // A plain file where the folder belongs: the marker cannot be written, nothing is reported.
        writeHost(root.host(QStringLiteral("/var/tmp/.NorquilTemp")), "x");
        // No folder can be made below a plain file, so the writer returns false, and the reader
        // then treats the agreement as not given.
        QVERIFY(!WriteAgreementMarker());
        QVERIFY(!ReadAgreementMarker());
    }

    void agreementDialog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("goOn");
        QTest::newRow("I Agree") << "agree" << true;
        QTest::newRow("Disagree") << "disagree" << false;
        QTest::newRow("closed") << "close" << false;
        QTest::newRow("Escape") << "escape" << false;
    }

    // The order matters: Eula.txt must be there before the dialog is built, and the ModalAnswer
    // must exist before EnsureAgreementAccepted, which returns only once the dialog is answered.
    void agreementDialog()
    {
        QFETCH(QString, answer);
        QFETCH(bool, goOn);
        TestRoot root;
        QTemporaryDir resources;
        ResourcesDir = resources.path();
        // The tags show that the text is taken literally. Read as HTML it would come back from
        // toPlainText as "Terms not bold".
        writeHost(resources.path() + QStringLiteral("/Eula.txt"), "Terms <b>not bold</b>\n");

        QString shownText;
        ModalAnswer modal([&](QWidget *w) {
            auto *dialog = qobject_cast<QLicenseAgreement *>(w);
            QVERIFY(dialog);
            // Copied while the dialog is open, since the checks on it run after the call has
            // returned and cannot count on the dialog still existing.
            shownText = dialog->AgreementTextEdit->toPlainText();
            if (answer == QLatin1String("agree"))
                QTest::mouseClick(dialog->AgreeButton, Qt::LeftButton);
            else if (answer == QLatin1String("disagree"))
                QTest::mouseClick(dialog->DisagreeButton, Qt::LeftButton);
            else if (answer == QLatin1String("escape"))
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
        });
        QCOMPARE(EnsureAgreementAccepted(), goOn);
        QVERIFY(modal.answered());
        QCOMPARE(modal.title(), QStringLiteral("License Agreement"));
        QCOMPARE(shownText, QStringLiteral("Terms <b>not bold</b>\n"));
        // Refusing must leave no marker behind, not even one with other content.
        QCOMPARE(QFile::exists(root.host(marker)), goOn);
        QCOMPARE(ReadAgreementMarker(), goOn);

        // Once agreed, the next start asks nothing.
        if (goOn)
            QVERIFY(EnsureAgreementAccepted());
    }

    // Every button of the dialogs the program opens first lies inside its dialog, clear of the
    // edges, and apart from the others.
    void buttonsInsideTheirDialog_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("agreement") << "agreement";
        QTest::newRow("about") << "about";
    }

    void buttonsInsideTheirDialog()
    {
        QFETCH(QString, dialog);
        TestRoot root;
        // Nothing creates this folder, so the dialogs are laid out without their shared files.
        // They are never shown either: the sizes and places checked are those their constructors
        // set.
        ResourcesDir = root.host(QStringLiteral("/nowhere"));
        LinkPlistPath = ResourcesDir + QStringLiteral("/NorquilWipeLink.plist");
        std::unique_ptr<QDialog> window;
        if (dialog == QLatin1String("agreement"))
            window = std::make_unique<QLicenseAgreement>();
        else
            window = std::make_unique<AboutDlg>();
        // Keeps a 4 pixel margin. For a 621 pixel wide dialog the allowed columns are 4 to 616, so
        // a button at x 506 with width 105 ends at 610 and fits, while width 113 would end at 618
        // and fail.
        const QRect inside = QRect(QPoint(0, 0), window->size()).adjusted(4, 4, -4, -4);
        const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
        QVERIFY(!buttons.isEmpty());
        for (QPushButton *button : buttons) {
            // A button's own position is relative to its parent widget, so it is mapped to the
            // dialog, which keeps the comparison right for buttons inside a nested widget.
            const QRect place(button->mapTo(window.get(), QPoint(0, 0)), button->size());
            QVERIFY2(inside.contains(place), qPrintable(button->objectName()));
            // Growing one rectangle by 4 pixels demands a gap between neighbours. A button is not
            // compared with itself, as it would always intersect.
            for (QPushButton *other : buttons)
                QVERIFY2(other == button || !place.adjusted(-4, -4, 4, 4).intersects(
                             QRect(other->mapTo(window.get(), QPoint(0, 0)), other->size())),
                         qPrintable(button->objectName() + QLatin1Char(' ') + other->objectName()));
        }
    }

    void agreementDialogForm()
    {
        TestRoot root;
        ResourcesDir = root.host(QStringLiteral("/nowhere"));
        QLicenseAgreement dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("ULADialog"));
        QCOMPARE(dialog.size(), QSize(621, 421));
        // Equal minimum and maximum sizes mean the user cannot resize the dialog, which the fixed
        // geometries below depend on.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.DisagreeButton->text(), QStringLiteral("Disagree"));
        QCOMPARE(dialog.AgreeButton->text(), QStringLiteral("I Agree"));
        QVERIFY(dialog.AgreeButton->isCheckable() && dialog.DisagreeButton->isCheckable());
        // Narrower than 113 so that "I Agree" keeps clear of the dialog's right edge.
        QCOMPARE(dialog.DisagreeButton->geometry(), QRect(390, 377, 105, 32));
        QCOMPARE(dialog.AgreeButton->geometry(), QRect(506, 377, 105, 32));
        QCOMPARE(dialog.AgreementTextEdit->geometry(), QRect(145, 18, 469, 345));
        QVERIFY(dialog.AgreementTextEdit->isReadOnly());
        // Goes further than read-only, which would still let the text be selected and copied.
        QCOMPARE(dialog.AgreementTextEdit->textInteractionFlags(), Qt::NoTextInteraction);
        // Without Eula.txt the text stays empty.
        QVERIFY(dialog.AgreementTextEdit->toPlainText().isEmpty());
        // The picture is there although ResourcesDir leads nowhere, so it must not depend on that
        // folder.
        QVERIFY(!dialog.label->pixmap().isNull());
    }

    void agreedButTheMarkerCannotBeWritten()
    {
        TestRoot root;
        ResourcesDir = root.host(QStringLiteral("/nowhere"));
        // A plain file where the marker's folder belongs.
        writeHost(root.host(QStringLiteral("/var/tmp/.NorquilTemp")), "x");
        // Counts dialogs over both calls. Two proves that the failed write did not pass for a
        // stored agreement.
        int shown = 0;
        const auto agree = [&](QWidget *w) {
            ++shown;
            QTest::mouseClick(qobject_cast<QLicenseAgreement *>(w)->AgreeButton, Qt::LeftButton);
        };
        {
            ModalAnswer modal(agree);
            // The program goes on to the wait dialog all the same.
            QVERIFY(EnsureAgreementAccepted());
        }
        {
            // The next start asks again.
            ModalAnswer modal(agree);
            QVERIFY(EnsureAgreementAccepted());
        }
        QCOMPARE(shown, 2);
    }

    // mainWindow also stands for the marker expected at the end: it is true in the rows where the
    // agreement was given, before or during the run.
    void wholeStartUp_data()
    {
        QTest::addColumn<bool>("agreedBefore");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("mainWindow");
        QTest::newRow("agreed before") << true << "" << true;
        QTest::newRow("agreeing now") << false << "agree" << true;
        QTest::newRow("disagreeing") << false << "disagree" << false;
    }

    void wholeStartUp()
    {
        QFETCH(bool, agreedBefore);
        QFETCH(QString, answer);
        QFETCH(bool, mainWindow);
        TestRoot root;
        if (agreedBefore)
            QVERIFY(WriteAgreementMarker());

        // The agreement (when asked), then the wait dialog, then the main window; closing the
        // main window with Yes ends the event loop.
        QStringList seen;
        // RunNorquilWipe blocks until the program ends, so the answers come from a timer that
        // keeps firing inside its event loop and those of its dialogs.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            // Modal windows are looked at first because the main window stays visible behind its
            // closing question. The wait dialog matches neither cast and is left to finish by
            // itself.
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *agreement = qobject_cast<QLicenseAgreement *>(modal)) {
                seen << QStringLiteral("agreement");
                QTest::mouseClick(answer == QLatin1String("agree") ? agreement->AgreeButton
                                                                    : agreement->DisagreeButton,
                                  Qt::LeftButton);
                return;
            }
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seen << box->text();
                box->button(QMessageBox::Yes)->click();
                return;
            }
            for (QWidget *w : QApplication::topLevelWidgets()) {
                // The test on seen makes the close request happen once; the window is still
                // visible on later ticks while the question is open.
                if (w->objectName() == QLatin1String("WipeDlg") && w->isVisible() && !seen.contains(QStringLiteral("main"))) {
                    seen << QStringLiteral("main");
                    // Queued so that the close runs after this slot has returned. Closing opens
                    // the question box with its own event loop, and a timer does not fire again
                    // while its slot is still running, so the box would never be answered.
                    QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
                }
            }
        });
        poll.start(20);
        QCOMPARE(RunNorquilWipe(*qApp), 0);
        poll.stop();

        // "agreeing now" expects agreement, main and the closing question in that order;
        // "disagreeing" expects the agreement alone, and the run still returns 0.
        QStringList expected;
        if (!agreedBefore)
            expected << QStringLiteral("agreement");
        if (mainWindow)
            expected << QStringLiteral("main") << QStringLiteral("Do you want to close  \nNorquil Wipe? ");
        QCOMPARE(seen, expected);
        QCOMPARE(ReadAgreementMarker(), mainWindow);
        // The shared files come from the source's bundle folder in the build tree.
        QCOMPARE(ResourcesDir, QStringLiteral(NORQUIL_SOURCE_DIR "/bundle"));
        // Deleting a main window deletes its own windows too, so pick the main windows first.
        QList<QPointer<QWidget>> mainWindows;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("WipeDlg"))
                mainWindows << w;
        }
        // Removes this row's windows so that the next row's search by name finds just its own. A
        // window already gone has turned its QPointer null, and deleting null does nothing.
        qDeleteAll(mainWindows);
    }

    // Either file is enough, and the name must match in full: a shorter or longer one does not
    // count. The files are created empty, so their existence decides.
    void bootDiscMode_data()
    {
        QTest::addColumn<QStringList>("markers");
        QTest::addColumn<bool>("bootDisc");
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("rc.launchapp") << QStringList{"/etc/rc.launchapp"} << true;
        QTest::newRow("rc.install only") << QStringList{"/etc/rc.install"} << true;
        QTest::newRow("both") << QStringList{"/etc/rc.launchapp", "/etc/rc.install"} << true;
        QTest::newRow("similar names") << QStringList{"/etc/rc.launch", "/etc/rc.installer"} << false;
    }

    void bootDiscMode()
    {
        QFETCH(QStringList, markers);
        QFETCH(bool, bootDisc);
        TestRoot root;
        for (const QString &m : markers)
            writeHost(root.host(m), "");
        // Cleared first so that a true result can only come from this detection, and cleared again
        // at the end so that later tests do not run in boot-disc mode.
        BootDiscMode = false;
        DetectBootDiscMode();
        QCOMPARE(BootDiscMode, bootDisc);
        BootDiscMode = false;
    }

    void resourcePaths()
    {
        // Installed: four levels up from the executable's folder, then Resources.
        QTemporaryDir tree;
        const QString outer = tree.path() + QStringLiteral("/NorquilWipe.app/Contents/Resources");
        const QString macos = outer + QStringLiteral("/NorquilWipe.app/Contents/MacOS");
        QVERIFY(QDir().mkpath(macos));
        // Going up from MacOS passes the inner Contents, the inner NorquilWipe.app and Resources,
        // and arrives at the outer Contents; adding Resources gives outer.
        ComputeResourcePaths(macos);
        QCOMPARE(ResourcesDir, outer);
        QCOMPARE(LinkPlistPath, outer + QStringLiteral("/NorquilWipeLink.plist"));
        QCOMPARE(PreferencesPlistPath, outer + QStringLiteral("/Preferences.plist"));

        // Without a Resources folder there, the path stays four levels up.
        QTemporaryDir bare;
        const QString moved = bare.path() + QStringLiteral("/X.app/Contents/Stuff/NorquilWipe.app/Contents/MacOS");
        QVERIFY(QDir().mkpath(moved));
        // The same climb passes Contents, NorquilWipe.app and Stuff and ends at X.app/Contents,
        // which has no Resources folder to add.
        ComputeResourcePaths(moved);
        QCOMPARE(ResourcesDir, bare.path() + QStringLiteral("/X.app/Contents"));

        // From the build tree: the source's bundle folder.
        ComputeResourcePaths(QStringLiteral(NORQUIL_SOURCE_DIR "/build"));
        QCOMPARE(ResourcesDir, QStringLiteral(NORQUIL_SOURCE_DIR "/bundle"));
        // Ties the computed path to a real file, the one the agreement dialog takes its text from.
        QVERIFY(QFile::exists(ResourcesDir + QStringLiteral("/Eula.txt")));
    }
};

const QString TestStartup::markerDir = QStringLiteral("/var/tmp/.NorquilTemp/.NorquilWipe");
const QString TestStartup::marker = QStringLiteral("/var/tmp/.NorquilTemp/.NorquilWipe/.AgreementFile");

// Creates the QApplication that the widgets need and that wholeStartUp hands to RunNorquilWipe.
// The moc include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
