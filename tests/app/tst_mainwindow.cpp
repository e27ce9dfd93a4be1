// The main window: menus in both modes, the stored method, the version store, the start-up update
// check, the Finder-service registration with its agent processes, links and help, and closing.

#include "ModalAnswer.h"
#include "update/HttpTestServer.h"
#include "TestRoot.h"

#include "mainwindow/AboutDlg.h"
#include "app/Completion.h"
#include "app/ConsoleUser.h"
#include "app/DefaultBrowser.h"
#include "app/LogDlg.h"
#include "app/MacFileDialog.h"
#include "app/OpenPanel.h"
#include "mainwindow/QWaitClass.h"
#include "mainwindow/QWipeDlg.h"
#include "app/Resources.h"
#include "mainwindow/StartUp.h"
#include "app/StartupPaths.h"
#include "bootable/QCreateBootable.h"
#include "drivewipe/QNorquilDriveWipe.h"
#include "engine/WipeFlags.h"
#include "platform/LaunchServices.h"
#include "platform/PlistSettings.h"
#include "settings/LaunchAgentFiles.h"
#include "settings/QWipeSettings.h"
#include "update/QCheckUpdate.h"
#include "update/QDownloadApp.h"
#include "update/QShowUpdate.h"
#include "update/VersionStore.h"
#include "wiping/QWiping.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QScopeGuard>
#include <QTreeView>
#include <QLineEdit>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMovie>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolBar>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The menu bar is above the page that covers the window: a click on each of its menus reaches
// the bar, and it lies over none of the page's controls or texts.
QString menusReachable(QWipeDlg &window, QWidget *page)
{
    // The result is empty when all is well and otherwise a sentence that names the obstacle. The
    // callers hand it to QVERIFY2, so a failing test prints which widget is in the way.
    QMenuBar *bar = window.menuBar();
    if (!bar || !bar->isVisible())
        return QStringLiteral("no menu bar shown");
    for (QAction *menu : bar->actions()) {
        // actionGeometry() answers in the bar's own coordinates while childAt() expects the
        // window's, so the centre is mapped first. childAt() gives the topmost visible child at
        // that point: a page stacked above the bar would be returned in the bar's place.
        const QRect place = bar->actionGeometry(menu);
        QWidget *hit = window.childAt(bar->mapTo(&window, place.center()));
        // A menu that got no room in the bar has an empty rectangle, and the centre of that says
        // nothing about being reachable. It therefore counts as a failure even when the point
        // happens to hit the bar.
        if (place.isEmpty() || hit != bar)
            return menu->text() + QStringLiteral(" is covered by ") + (hit ? hit->objectName() : QStringLiteral("nothing"));
    }
    const QRect barArea(bar->mapTo(&window, QPoint(0, 0)), bar->size());
    // findChildren() descends through all levels, so controls nested in frames of the page are
    // tested as well. Hidden ones are passed over, as they cannot collide with anything on the
    // screen.
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        const auto *label = qobject_cast<QLabel *>(w);
        // A label without text, such as one that holds a picture, may lie under the bar; a label
        // with text may not. Buttons, radio buttons among them, count with or without a caption.
        const bool control = qobject_cast<QAbstractButton *>(w) || (label && !label->text().isEmpty());
        // Both rectangles are in window coordinates, whatever the nesting depth of the widget, so
        // intersects() compares like with like.
        if (control && QRect(w->mapTo(&window, QPoint(0, 0)), w->size()).intersects(barArea))
            return QStringLiteral("the menu bar lies over ") + w->objectName();
    }
    return QString();
}

// The calls of the main window itself, without the probes that a new wiping page and the
// preferences dialog make of the machine when they are built (the system version, the disk scan,
// the trace probes with `defaults find`).
QStringList windowCalls(const TestRoot &root)
{
    QStringList calls = root.calls();
    // The remaining calls keep their order, which lets a test compare the exact sequence of
    // commands. The blank at the end of "defaults find " matters: other uses of `defaults` stay in
    // the list and would show up as calls of the window.
    calls.removeIf([](const QString &line) {
        return line.startsWith(QLatin1String("sw_vers")) || line.startsWith(QLatin1String("diskutil"))
            || line.startsWith(QLatin1String("defaults find "));
    });
    return calls;
}

QStringList callsBesidesProbes(const TestRoot &root)
{
    QStringList calls = windowCalls(root);
    return calls;
}

// The shared files of a test: the bundle's Resources folder inside the machine root.
void useBundle(const TestRoot &root)
{
    // The paths are globals that the window reads, so the order in a test is TestRoot,
    // useBundle(), changes to the preferences, and then the window. The globals go on naming the
    // old root after a test ends, which is why a test that builds a window calls this again for
    // its own root.
    ResourcesDir = root.host(QStringLiteral("/Bundle/Resources"));
    QDir().mkpath(ResourcesDir);
    // This file is merely named here. The test links() fills it with its own addresses before it
    // builds a window.
    LinkPlistPath = ResourcesDir + QStringLiteral("/NorquilWipeLink.plist");
    PreferencesPlistPath = ResourcesDir + QStringLiteral("/Preferences.plist");
    // Update checks started by the window ask a local port where nothing listens, never the network.
    const auto preferences = platform::openPlistSettings(PreferencesPlistPath);
    // The write also brings the preference file into being. eachRoundEndsTheAgentsItFound() relies
    // on that when it removes the file and puts a folder in its place.
    preferences->setValue(QStringLiteral("UpdateServer"), QStringLiteral("http://127.0.0.1:9"));
}

// Adds to what is already stored, so the UpdateServer entry of useBundle() survives unless the map
// holds that key too. Values that the window reads while it is built have to be set before its
// constructor runs.
void setPreferences(const QVariantMap &values)
{
    const auto settings = platform::openPlistSettings(PreferencesPlistPath);
    for (auto it = values.begin(); it != values.end(); ++it)
        settings->setValue(it.key(), it.value());
    // sync() forces the write now, so that status() can report a failed one. Without it a write
    // error would surface later, as a puzzling result in some check of the window. Note that a
    // failing QCOMPARE leaves this helper, not the test that called it; the test is still marked
    // as failed.
    settings->sync();
    QCOMPARE(settings->status(), QSettings::NoError);
}

// Opens the settings for each question rather than holding an object, so a test can poll for a
// value that the program stores later. A key that was not stored gives an invalid QVariant, whose
// toBool() is false; that is how an unset SetServices reads.
QVariant preference(const QString &key)
{
    return platform::openPlistSettings(PreferencesPlistPath)->value(key);
}

// Separators become "-", so one list comparison covers the texts, their order and the places of
// the dividing lines.
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// A log that cannot be opened counts as "nothing was opened" rather than as an error. The log has
// one address to a line; skipping empty parts keeps the final line break from adding an entry.
QStringList openedUrls()
{
    QFile log(platform::openedUrlsLog());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A process the test itself started, so that a `kill` from the program can only reach it.
struct Sleeper
{
    // Above zero just while there is a child to end and reap; -1 before the fork, after a failed
    // fork and after killed() has reaped the child. Both users test for > 0, because kill() with
    // -1 would signal every process that the user may signal.
    pid_t pid = -1;
    Sleeper()
    {
        pid = ::fork();
        // The child becomes `sleep`; if exec fails it leaves by _exit(), which skips the exit
        // handlers and buffers copied from the test program. A child that sleeps its 30 seconds
        // out ends with a normal exit, and killed() then stays false.
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    ~Sleeper()
    {
        // SIGKILL cannot be caught, so the blocking waitpid() returns soon and leaves no zombie.
        // Once killed() has reaped the child this part is skipped, as the system may have given
        // the number to another process by then.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // True once the process has ended by SIGKILL; false while it still runs. It never blocks: a
    // test that expects the kill waits for it with QTRY_VERIFY.
    bool killed()
    {
        // With WNOHANG, waitpid() returns 0 while the child runs and its id once it has ended. An
        // end can be collected just once, so the outcome goes into endedByKill and later calls
        // answer from there. An end by exit or by another signal leaves the answer false.
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            endedByKill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        }
        return endedByKill;
    }
    // Remembers the outcome after the child has been reaped, when the system can no longer be
    // asked about it.
    bool endedByKill = false;
};

} // namespace

// Tests of the main window against a simulated machine root. Each test that builds a window has
// its own TestRoot, while modes and states such as BootDiscMode and ProcessBusy are globals shared
// with the program. Qt Test runs the slots in the order of their declaration, and that order
// counts at the end: the tests that let the program quit come after those that need nested event
// loops.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // The day set here lasts until startupUpdateCheck() puts in its own. init() does not set it
    // back, so a test that depends on the date has to choose it itself.
    void initTestCase()
    {
        InitResources();
        // Never a real date: each test says which day it is.
        QWipeDlg::Today = [] { return QDate(2026, 12, 16); };
    }

    void init()
    {
        // init() runs before each test function and before each of its data rows. A failed check
        // returns from the test at once and skips the resets at its end; these lines keep such a
        // leftover flag from changing the tests that follow.
        BootDiscMode = false;
        ProcessBusy = false;
        CloseWithoutAsking = false;
        UpdateAvailable = false;
        DefaultBrowserName.clear();
    }

    // FinishSetup() is not called here on purpose of the check: all that is compared has to be in
    // place after the constructor alone.
    void form()
    {
        TestRoot root;
        useBundle(root);
        QWipeDlg window;
        QCOMPARE(window.objectName(), QStringLiteral("WipeDlg"));
        QCOMPARE(window.size(), QSize(900, 610));
        QVERIFY(window.FileWipeRadioButton->isChecked());
        QVERIFY(!window.DriveWipeRadioButton->isChecked());
        QCOMPARE(window.label_3->text(), QStringLiteral("Norquil Wipe"));
        QCOMPARE(window.NextButton->toolTip(), QStringLiteral("Continue"));
        // Both buttons stand in one row near the lower right corner of the 900 x 610 window. Help
        // covers x from 795 up to 827 and Continue from 850 up to 882, which leaves 23 pixels
        // between them and 18 to the window's edge.
        QCOMPARE(window.NextButton->geometry(), QRect(850, 553, 32, 32));
        QCOMPARE(window.HelpButton->geometry(), QRect(795, 553, 32, 32));
        QVERIFY(window.HelpButton->styleSheet().contains(QLatin1String("border-image: url(:/images/img_Help.png)")));
        QVERIFY(window.label_2->text().contains(QLatin1String("Norquil Wipe has two options:")));
        QVERIFY(!window.label->pixmap().isNull());
        QVERIFY(LogWindow);
    }

    void menus_data()
    {
        QTest::addColumn<bool>("bootDisc");
        QTest::addColumn<QStringList>("menus");
        QTest::addColumn<QStringList>("applicationMenu");
        QTest::addColumn<QStringList>("helpMenu");
        QTest::newRow("installed") << false
            << QStringList{"&NorquilWipe", "&Help"}
            << QStringList{"&About Norquil Wipe", "Check for Updates...", "Preferences", "&License Agreement", "-",
                           "Quit NorquilWipe"}
            << QStringList{"&Help Topics", "-", "&Email to Norquil Support", "&View Support Section",
                           "&View Knowledge Base Articles", "&Generate Enquiry"};
        // On a boot disc the application menu lacks the update check and the licence, and there is
        // no Help menu at all. The last column is an empty list just to fill the row: menus()
        // tests for a null helpMenu in this mode and does not read the list.
        QTest::newRow("boot disc") << true << QStringList{"&NorquilWipe"}
            << QStringList{"&About Norquil Wipe", "Preferences", "-", "Quit NorquilWipe"} << QStringList();
    }

    void menus()
    {
        QFETCH(bool, bootDisc);
        QFETCH(QStringList, menus);
        QFETCH(QStringList, applicationMenu);
        QFETCH(QStringList, helpMenu);
        TestRoot root;
        useBundle(root);
        // The mode has to be chosen before the window is built, since the menus differ by it.
        BootDiscMode = bootDisc;
        QWipeDlg window;
        // The second step of building the window. The tests of menus and actions take it before
        // they look; those of the stored method, the version store and the start-up check do
        // without it, because the constructor has done that work already.
        window.FinishSetup();
        QVERIFY(window.menuBar());
        QCOMPARE(window.menuBar()->parent(), &window);
        QStringList titles;
        for (QAction *a : window.menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, menus);
        QCOMPARE(actionTexts(window.applicationMenu), applicationMenu);
        // helpMenu stays null on a boot disc, so code that touches it has to check the pointer or
        // the mode first.
        if (bootDisc)
            QVERIFY(!window.helpMenu);
        else
            QCOMPARE(actionTexts(window.helpMenu), helpMenu);
        // These checks run in both modes. The licence and Help Topics actions therefore have to
        // exist on a boot disc too, although no menu shows them there.
        QCOMPARE(window.aboutAct->menuRole(), QAction::AboutRole);
        QCOMPARE(window.licenseAct->menuRole(), QAction::ApplicationSpecificRole);
        QCOMPARE(window.helpTopicsAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+?")));
        // The default browser is looked up outside boot-disc mode only.
        QCOMPARE(callsBesidesProbes(root).isEmpty(), bootDisc);

        // The log report is in no menu, but its shortcut works on the window.
        QCOMPARE(window.logReportAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
        // A shortcut works only through a widget that holds its action. This action is in no menu,
        // so Ctrl+L would do nothing if the action were not added to the window itself.
        QVERIFY(window.actions().contains(window.logReportAct));
        window.show();
        // Qt matches a shortcut of this kind against the active window, so the key must not be
        // sent before the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(!LogWindow->isVisible());
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(LogWindow->isVisible(), 60000);
        LogWindow->hide();
        BootDiscMode = false;
    }

    // The rows probe the edges of the accepted codes: 12 is taken, 11 below it is a gap and 13
    // above it is refused. Whatever is refused, unreadable or absent falls back to 0. The last row
    // shows that a number stored as a plist integer is read as well as one stored as text.
    void storedMethod_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<uint>("code");
        QTest::newRow("12") << QVariant(QStringLiteral("12")) << 12u;
        QTest::newRow("0") << QVariant(QStringLiteral("0")) << 0u;
        QTest::newRow("8") << QVariant(QStringLiteral("8")) << 8u;
        QTest::newRow("10") << QVariant(QStringLiteral("10")) << 10u;
        QTest::newRow("unused 11") << QVariant(QStringLiteral("11")) << 0u;
        QTest::newRow("13") << QVariant(QStringLiteral("13")) << 0u;
        QTest::newRow("negative") << QVariant(QStringLiteral("-3")) << 0u;
        QTest::newRow("not a number") << QVariant(QStringLiteral("Gutmann")) << 0u;
        QTest::newRow("empty") << QVariant(QString()) << 0u;
        QTest::newRow("missing") << QVariant() << 0u;
        QTest::newRow("plist integer") << QVariant(5) << 5u;
    }

    void storedMethod()
    {
        QFETCH(QVariant, stored);
        QFETCH(uint, code);
        TestRoot root;
        useBundle(root);
        // The row "missing" carries an invalid QVariant, and for it no AlgoSelected entry is
        // written at all. That differs from the row "empty", which stores an empty text.
        if (stored.isValid())
            setPreferences({{QStringLiteral("AlgoSelected"), stored}});
        // 7 is the expected code of none of the rows. A constructor that left the global untouched
        // would thus fail in each row, including those that expect the fallback 0.
        SelectedAlgorithm = 7;
        QWipeDlg window;
        QCOMPARE(uint(SelectedAlgorithm), code);
    }

    void versionStoreSeeded()
    {
        TestRoot root;
        useBundle(root);
        // Even a process that makes files writable by its group leaves the store to its owner.
        const mode_t oldMask = ::umask(002);
        // The mask belongs to the whole process. The guard puts it back even when a failed check
        // leaves the test early.
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        QVERIFY(!VersionStoreExists());
        { QWipeDlg window; }
        QVERIFY(VersionStoreExists());
        // With the mask 002 a file created with mode 0666 would end up as 0664, writable by its
        // group. The bits can be absent here only if the program sets the store's permissions
        // itself instead of leaning on the mask.
        QCOMPARE(QFileInfo(VersionStorePath()).permissions() & (QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(VersionStorePath(),
                 root.host(QStringLiteral("/private/var/root/Library/Preferences/com.apple.NorquilWipe.db.plist")));
        // An independent reader sees exactly the two seeded keys.
        QProcess python;
        // Python's plistlib reads the file without any help from Qt, so an error shared by the
        // program's reader and writer cannot hide. The items are sorted because the order of keys
        // in the file does not matter.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                     "print(sorted(d.items()))"),
                      VersionStorePath()});
        QVERIFY(python.waitForFinished(20000));
        QCOMPARE(python.readAllStandardOutput().trimmed(),
                 QByteArray("[('VInfoType', 'Major'), ('VNo', '2.5.0.0')]"));

        // An existing store is left as it is.
        {
            const auto store = OpenVersionStore();
            QVERIFY(store);
            store->setValue(QStringLiteral("VNo"), QStringLiteral("2.6.0.0"));
        }
        { QWipeDlg window; }
        QCOMPARE(OpenVersionStore()->value(QStringLiteral("VNo")).toString(), QStringLiteral("2.6.0.0"));
    }

    // Each setup is a state in which building the window must not put a store in place: a boot
    // disc, a folder that others can write to, a link at the store's path, or a folder that
    // belongs to someone else.
    void versionStoreRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("boot disc") << "boot";
        QTest::newRow("folder writable by others") << "open folder";
        QTest::newRow("planted link") << "link";
        QTest::newRow("foreign-owned folder") << "foreign";
    }

    void versionStoreRefused()
    {
        QFETCH(QString, setup);
        TestRoot root;
        useBundle(root);
        // chmod() and chown() take the path as bytes in the file system's encoding, hence
        // encodeName().
        const QByteArray folder = QFile::encodeName(root.host(QStringLiteral("/private/var/root/Library/Preferences")));
        const QString victim = root.host(QStringLiteral("/victim.plist"));
        if (setup == QLatin1String("boot")) {
            BootDiscMode = true;
        } else if (setup == QLatin1String("open folder")) {
            QCOMPARE(::chmod(folder.constData(), 0777), 0);
        } else if (setup == QLatin1String("link")) {
            // The link points to a file that does not exist. Writing through it would create that
            // file, which is what the check on `victim` looks for after the window has been built.
            QVERIFY(QFile::link(victim, VersionStorePath()));
        } else if (setup == QLatin1String("foreign")) {
            // Only root may give a folder away, so for other users this row is skipped rather than
            // failed.
            if (::geteuid() != 0)
                QSKIP("giving a folder to another owner needs root");
            QCOMPARE(::chown(folder.constData(), 4321, 4321), 0);
        }
        { QWipeDlg window; }
        BootDiscMode = false;
        QVERIFY(!QFile::exists(victim));
        QFileInfo store(VersionStorePath());
        // QFileInfo::exists() follows links and is false for one that leads nowhere. The check
        // passes when nothing is at the path or when the planted link is still a link; it fails
        // when a real file was created or has taken the link's place.
        QVERIFY(!store.exists() || store.isSymLink());
    }

    // For "Weekly" the number is a weekday as Qt counts them, 1 for Monday up to 7 for Sunday: 16
    // December 2026 is a Wednesday, so 3 is due and the day after is not. For "Monthly" it is the
    // day of the month, and 31 is not moved forward in a month of 30 days. "Daily" ignores the
    // number, and the interval's name is compared with its case.
    void updateCheckDue_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("last");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("due");
        const QDate wednesday(2026, 12, 16);
        QTest::newRow("weekly 3 on a Wednesday") << "Weekly" << 3 << wednesday << true;
        QTest::newRow("weekly 3 on a Thursday") << "Weekly" << 3 << wednesday.addDays(1) << false;
        QTest::newRow("weekly 7 on a Sunday") << "Weekly" << 7 << QDate(2026, 12, 20) << true;
        QTest::newRow("weekly 0 never") << "Weekly" << 0 << wednesday << false;
        QTest::newRow("monthly 31 on the 31st") << "Monthly" << 31 << QDate(2026, 12, 31) << true;
        QTest::newRow("monthly 31 on the 30th") << "Monthly" << 31 << QDate(2026, 12, 30) << false;
        QTest::newRow("monthly 31 in a short month") << "Monthly" << 31 << QDate(2026, 11, 30) << false;
        QTest::newRow("monthly 16 on the 16th") << "Monthly" << 16 << wednesday << true;
        QTest::newRow("daily") << "Daily" << 0 << wednesday << true;
        QTest::newRow("off") << "" << 3 << wednesday << false;
        QTest::newRow("lower case") << "daily" << 0 << wednesday << false;
    }

    void updateCheckDue()
    {
        QFETCH(QString, interval);
        QFETCH(int, last);
        QFETCH(QDate, today);
        QFETCH(bool, due);
        // The rule takes all its input as arguments, so it can be tested without a window,
        // preferences or a clock.
        QCOMPARE(QWipeDlg::UpdateCheckDue(interval, last, today), due);
    }

    // The number is text here, as it is stored in the preferences, and may be empty for an
    // interval that does not use it. The last two rows are due by the calendar and must still
    // start no check, because a wipe runs or the program is on a boot disc.
    void startupUpdateCheck_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("checks");
        QTest::newRow("weekly, due") << "Weekly" << "3" << QDate(2026, 12, 16) << "" << 1;
        QTest::newRow("weekly, another day") << "Weekly" << "3" << QDate(2026, 12, 17) << "" << 0;
        QTest::newRow("monthly, due") << "Monthly" << "31" << QDate(2026, 12, 31) << "" << 1;
        QTest::newRow("daily") << "Daily" << "" << QDate(2026, 12, 17) << "" << 1;
        QTest::newRow("off") << "" << "" << QDate(2026, 12, 17) << "" << 0;
        QTest::newRow("daily, wipe running") << "Daily" << "" << QDate(2026, 12, 17) << "busy" << 0;
        QTest::newRow("daily, boot disc") << "Daily" << "" << QDate(2026, 12, 17) << "boot" << 0;
    }

    void startupUpdateCheck()
    {
        QFETCH(QString, interval);
        QFETCH(QString, last);
        QFETCH(QDate, today);
        QFETCH(QString, condition);
        QFETCH(int, checks);
        TestRoot root;
        useBundle(root);
        // The interval, the day and the two flags are all set before the window exists, since its
        // constructor decides whether to begin a check.
        setPreferences({{QStringLiteral("UpdateInterval"), interval}, {QStringLiteral("LastUpdateCheck"), last}});
        // The day is captured by value: the function stays in the static Today after this test's
        // local variables are gone.
        QWipeDlg::Today = [today] { return today; };
        ProcessBusy = condition == QLatin1String("busy");
        BootDiscMode = condition == QLatin1String("boot");
        QWipeDlg window;
        // A check shows itself as a QCheckUpdate child of the window, so counting the children
        // counts the checks begun. At start-up the child stays hidden, and nothing pops up in
        // front of the user; it is marked modal all the same.
        const auto made = window.findChildren<QCheckUpdate *>();
        QCOMPARE(made.size(), checks);
        for (QCheckUpdate *check : made) {
            QVERIFY(check->isHidden());
            QVERIFY(check->isModal());
        }
        ProcessBusy = false;
        BootDiscMode = false;
    }

    // The lines have the form of `ps -A`: id, terminal, time and command. A result of 0 means "not
    // an agent to end". An agent without arguments or with -psn is the service; one that carries a
    // task name is doing a scheduled wipe and must be left running.
    void serviceAgentLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<uint>("pid");
        const QString agent = QStringLiteral("/Applications/NorquilWipe.app/Contents/Resources/NorquilWipe.app/"
                                             "Contents/MacOS/NorquilWipeAgent.app/Contents/MacOS/NorquilWipeAgent");
        QTest::newRow("service agent") << QStringLiteral("  412 ??         0:00.10 ") + agent << 412u;
        QTest::newRow("service agent, -psn") << QStringLiteral("  413 ??  0:00.10 ") + agent + QStringLiteral(" -psn_0_1234") << 413u;
        QTest::newRow("free-space task") << QStringLiteral("  414 ??  0:00.10 ") + agent + QStringLiteral(" ScheduledFreeSpaceWiping") << 0u;
        QTest::newRow("traces task") << QStringLiteral("  415 ??  0:00.10 ") + agent + QStringLiteral(" ScheduledWebBrowserAndSystemLogsWiping") << 0u;
        // The path holds a blank, so cutting the command at its first blank would yield
        // "/Applications/Norquil" and overlook the agent. The next row shows that the task name
        // after such a path still has to be recognised.
        QTest::newRow("blanks in the path") << QStringLiteral("  416 ??  0:00.10 /Applications/Norquil Wipe.app/Contents/MacOS/NorquilWipeAgent") << 416u;
        QTest::newRow("blanks in the path, task") << QStringLiteral("  417 ??  0:00.10 /Applications/Norquil Wipe.app/Contents/MacOS/NorquilWipeAgent ScheduledFreeSpaceWiping") << 0u;
        // The results of this function end up in `kill -9`. There 0 would mean the caller's whole
        // process group, and 1 is the system's first process, so both are refused.
        QTest::newRow("pid 0") << QStringLiteral("    0 ??  0:00.10 ") + agent << 0u;
        QTest::newRow("pid 1") << QStringLiteral("    1 ??  0:00.10 ") + agent << 0u;
        // The id must be a number as a whole: reading just the leading digits of "4x2" would give
        // 4, the id of some other process. The next two rows cover a sign and a value that does
        // not fit into 32 bits.
        QTest::newRow("unparsable pid") << QStringLiteral("  4x2 ??  0:00.10 ") + agent << 0u;
        QTest::newRow("negative pid") << QStringLiteral("   -1 ??  0:00.10 ") + agent << 0u;
        QTest::newRow("too large pid") << QStringLiteral(" 99999999999 ??  0:00.10 ") + agent << 0u;
        // It is the program that has to match, not the line: here grep runs, and the agent's name
        // is merely its argument. The row after it shows that a longer program name which begins
        // with the agent's does not match either.
        QTest::newRow("name in an argument only") << QStringLiteral("  420 ttys000  0:00.01 grep NorquilWipeAgent") << 0u;
        QTest::newRow("other program") << QStringLiteral("  421 ??  0:00.01 /usr/bin/NorquilWipeAgentHelper") << 0u;
        QTest::newRow("header") << QStringLiteral("  PID TTY           TIME CMD") << 0u;
    }

    void serviceAgentLines()
    {
        QFETCH(QString, line);
        QFETCH(uint, pid);
        QCOMPARE(QWipeDlg::ServiceAgentPid(line), quint32(pid));
    }

    // Follows one registration from start to end. Continue opens the agent, and about a second
    // later a round lists the processes, ends the service agents found and stores SetServices. The
    // scheduled tasks and the browser among the listed processes must survive it.
    void agentRegisteredOnce()
    {
        TestRoot root;
        useBundle(root);
        // The agents that `ps` lists; every id is a process of this test.
        Sleeper service, serviceWithPsn, freeSpaceTask, tracesTask, browser;
        const QString agent = QStringLiteral("/Applications/NorquilWipe.app/Contents/Resources/NorquilWipe.app/"
                                             "Contents/MacOS/NorquilWipeAgent.app/Contents/MacOS/NorquilWipeAgent");
        QJsonObject machine = TestRoot::defaultMachine();
        // The two service agents stand apart, with a browser and a task between them, and the
        // kills are expected in the order of this list. The browser also carries a -psn argument,
        // so that argument alone must not mark a process as an agent.
        machine.insert(QStringLiteral("processes"), QJsonArray{
            QJsonObject{{"pid", service.pid}, {"command", agent}, {"hostProcess", true}},
            QJsonObject{{"pid", browser.pid}, {"command", "/Applications/Safari.app/Contents/MacOS/Safari -psn_0_61455"}, {"hostProcess", true}},
            QJsonObject{{"pid", freeSpaceTask.pid}, {"command", agent + " ScheduledFreeSpaceWiping"}, {"hostProcess", true}},
            QJsonObject{{"pid", serviceWithPsn.pid}, {"command", agent + " -psn_0_4242"}, {"hostProcess", true}},
            QJsonObject{{"pid", tracesTask.pid}, {"command", agent + " ScheduledWebBrowserAndSystemLogsWiping"}, {"hostProcess", true}},
        });
        root.writeMachine(machine);

        // This is the program that Continue hands to `open -a`, so it has to be set before
        // OnNextButton() runs.
        AgentProgramPath = agent;
        QWipeDlg window;
        window.FinishSetup();
        // Building and setting up the window has already made calls, such as the look-up of the
        // default browser. They are dropped so that the list begins with what Continue does.
        root.clearCalls();
        QVERIFY(!preference(QStringLiteral("SetServices")).toBool());

        QElapsedTimer sinceContinue;
        // Started before Continue, so the time measured can be longer than the program's delay but
        // not shorter. A slow machine thus cannot make the check of the lower limit fail.
        sinceContinue.start();
        window.OnNextButton();
        // The agent by its Mac path, the one launchd's job files hold.
        const QString expectedOpen = QStringLiteral("open -a ") + agent;
        // The agent is started first; on a loaded machine the new page's own work may take long
        // enough for the round that ends it to follow before Continue returns.
        QCOMPARE(windowCalls(root).value(0), expectedOpen);
        QVERIFY(WipingPage);
        // Nothing is ended before the second has passed (a coarse timer may fire 5% early).
        QTRY_VERIFY_WITH_TIMEOUT(preference(QStringLiteral("SetServices")).toBool(), 60000);
        QVERIFY2(sinceContinue.elapsed() >= 950, qPrintable(QString::number(sinceContinue.elapsed())));
        // The exact list proves that there was one look at the processes and no kill for the other
        // three. It has to be compared before killed() is asked, because killed() sets pid to -1
        // when it reaps a child. The wait above was for SetServices, so the kills must be on
        // record by the time that is stored.
        QCOMPARE(windowCalls(root), (QStringList{expectedOpen, QStringLiteral("ps -A"),
                                             QStringLiteral("kill -9 %1").arg(service.pid),
                                             QStringLiteral("kill -9 %1").arg(serviceWithPsn.pid)}));
        QTRY_VERIFY_WITH_TIMEOUT(service.killed(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(serviceWithPsn.killed(), 60000);
        // These three are asked after both service agents have ended, when the round has had its
        // chance to hit them. killed() does not block, so a living process simply answers false.
        QVERIFY(!freeSpaceTask.killed());
        QVERIFY(!tracesTask.killed());
        QVERIFY(!browser.killed());
        QVERIFY(!QFile::exists(root.host(QStringLiteral("/var/tmp/TempFile"))));

        // Registered once: the next Continue starts no agent, and so no round that ends agents
        // (a round begins with the agent's start, a call made before Continue returns).
        root.clearCalls();
        window.OnNextButton();
        QCOMPARE(windowCalls(root), QStringList());
        QVERIFY(!freeSpaceTask.killed());
    }

    void eachRoundEndsTheAgentsItFound()
    {
        TestRoot root;
        useBundle(root);
        // SetServices cannot be stored (the preference file is a folder), so every Continue
        // registers again; each round collects and ends the agents that it finds itself.
        QVERIFY(QFile::remove(PreferencesPlistPath));
        QVERIFY(QDir().mkpath(PreferencesPlistPath));
        Sleeper first;
        // Kept as a copy, because killed() sets the sleeper's pid to -1 while agentPids is still
        // to be compared with the number.
        const quint32 firstPid = quint32(first.pid);
        QJsonObject machine = TestRoot::defaultMachine();
        machine.insert(QStringLiteral("processes"),
                       QJsonArray{QJsonObject{{"pid", first.pid}, {"command", "/x/NorquilWipeAgent"}, {"hostProcess", true}}});
        root.writeMachine(machine);
        QWipeDlg window;
        // Called directly, without Continue: this starts a round, which lists the processes and
        // ends the service agents among them after its delay.
        window.QuitScheduler();
        QTRY_VERIFY_WITH_TIMEOUT(first.killed(), 60000);
        QCOMPARE(window.agentPids, QList<quint32>{firstPid});

        Sleeper second, bystander;
        const quint32 secondPid = quint32(second.pid);
        // insert() replaces the value of a key that exists already, so the second list no longer
        // holds the first agent. The new process beside the second agent shows that this round,
        // too, picks by program.
        machine.insert(QStringLiteral("processes"),
                       QJsonArray{QJsonObject{{"pid", second.pid}, {"command", "/x/NorquilWipeAgent"}, {"hostProcess", true}},
                                  QJsonObject{{"pid", bystander.pid}, {"command", "/x/Finder"}, {"hostProcess", true}}});
        root.writeMachine(machine);
        window.QuitScheduler();
        QTRY_VERIFY_WITH_TIMEOUT(second.killed(), 60000);
        QVERIFY(!bystander.killed());
        // The list grows over the rounds and keeps the order in which the agents were found; the
        // bystander's id must not be in it.
        QCOMPARE(window.agentPids, (QList<quint32>{firstPid, secondPid}));
    }

    void fileWipeContinue()
    {
        TestRoot root;
        useBundle(root);
        // With SetServices stored, Continue has no agent to register. That is why the list of
        // calls can be expected to be empty after the click.
        setPreferences({{QStringLiteral("SetServices"), true}});
        QWipeDlg window;
        window.FinishSetup();
        window.show();
        root.clearCalls();
        QTest::mouseClick(window.NextButton, Qt::LeftButton);
        QVERIFY(windowCalls(root).isEmpty());
        // WipingPage is the global that names the newest page. The pointer is kept here because
        // the next Continue makes the global name another one.
        QWiping *first = WipingPage;
        QVERIFY(first);
        QCOMPARE(first->parentWidget(), &window);
        QVERIFY(first->isVisible());
        QVERIFY(first->FreeSpaceRadioButton->isChecked());
        const QString menus = menusReachable(window, first);
        QVERIFY2(menus.isEmpty(), qPrintable(menus));

        // The preferences dialog's signals reach the page.
        emit window.settingsDialog->AlgoSel(8);
        QCOMPARE(first->AlgorithmText, QStringLiteral("Peter Gutmann,(35 passes)"));

        // Each Continue makes a new page; the open panel hands its paths to the newest one.
        window.OnNextButton();
        QVERIFY(WipingPage && WipingPage != first);
        // The file is created under the machine root on the disk, whereas the receiver is given,
        // and the page keeps, the path as the Mac sees it, without that root.
        QDir().mkpath(root.host(QStringLiteral("/Users/alice")));
        QFile chosen(root.host(QStringLiteral("/Users/alice/a.txt")));
        QVERIFY(chosen.open(QIODevice::WriteOnly));
        chosen.close();
        OpenPanelReceiver({QStringLiteral("/Users/alice/a.txt")});
        QCOMPARE(WipingPage->ChosenPaths, QStringList{QStringLiteral("/Users/alice/a.txt")});
        // The first page is read after a second one was made. Continue must not delete earlier
        // pages; they are children of the window and go with it.
        QVERIFY(first->ChosenPaths.isEmpty());
    }

    // Back and Continue make a new page each time: only the newest one takes the preferences
    // dialog's signals, so that a schedule or a cancel is reported once, and the method chosen
    // is the newest page's.
    void onlyTheNewestPageTakesThePreferences()
    {
        TestRoot root;
        useBundle(root);
        setPreferences({{QStringLiteral("SetServices"), true}});
        QWipeDlg window;
        window.FinishSetup();
        window.show();
        QList<QWiping *> pages;
        for (int i = 0; i < 3; ++i) {
            window.OnNextButton();
            // The pages are told apart by address. This works because the earlier ones still
            // exist, so a new page cannot get the address of an old one.
            QVERIFY(WipingPage && !pages.contains(WipingPage));
            pages.append(WipingPage);
            WipingPage->BackButton->click();
        }
        const QString header = QStringLiteral("--------------------Wipe's Settings-------------------------");
        const auto reported = [&] { return LogWindow->textEdit_Log->toPlainText().count(header); };
        // Blocks that are already in the log do not matter: just the increase is compared. If all
        // three pages were still connected, one signal would add three headers instead of one.
        const int before = reported();
        emit window.settingsDialog->CreateSchedularLog(QStringLiteral("Cancel Previous Scheduling"), QString(),
                                                       QStringLiteral("Canceled on : Fri, December 18, 2026, 10:00:00"));
        QCOMPARE(reported() - before, 1);

        // Taken before the signal is sent, so that the two older pages can be shown to have kept
        // their text.
        const QString earlier = pages.first()->AlgorithmText;
        emit window.settingsDialog->AlgoSel(8);
        QCOMPARE(pages.last()->AlgorithmText, QStringLiteral("Peter Gutmann,(35 passes)"));
        QCOMPARE(pages.first()->AlgorithmText, earlier);
        QCOMPARE(pages.at(1)->AlgorithmText, earlier);
        // Guards the comparisons above: if the old text were equal to the new one, an older page
        // that had taken the signal would go unnoticed.
        QVERIFY(earlier != pages.last()->AlgorithmText);
    }

    void driveWipeContinueAndBusyClose()
    {
        TestRoot root;
        useBundle(root);
        setPreferences({{QStringLiteral("SetServices"), true}});
        QWipeDlg window;
        window.FinishSetup();
        window.show();
        window.DriveWipeRadioButton->setChecked(true);
        window.OnNextButton();
        QVERIFY(window.drivePage);
        QCOMPARE(window.drivePage->parentWidget(), &window);
        QVERIFY(window.drivePage->isVisible());
        // Let the page's own disk scan end before the window goes.
        QTRY_VERIFY_WITH_TIMEOUT(window.drivePage->diskScan.isFinished(), 60000);
        const QString menus = menusReachable(window, window.drivePage);
        QVERIFY2(menus.isEmpty(), qPrintable(menus));

        // A bootable disc being built while a wipe runs: the close is refused and the bootable
        // page comes back into view.
        window.drivePage->bootablePage = new QCreateBootable(window.drivePage);
        // The page is put in by hand and not shown. Seeing it visible after the close attempt
        // therefore proves that the refusal brought it up.
        QVERIFY(!window.drivePage->bootablePage->isVisible());
        ProcessBusy = true;
        BootPageBusy = true;
        QString text;
        // The answerer has to exist before close() is called, since close() does not return until
        // the message box has been answered. The text is copied out because the box is no longer
        // there when the test compares it.
        ModalAnswer modal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        // QWidget::close() returns false when the close event was refused.
        QVERIFY(!window.close());
        QVERIFY(modal.answered());
        QCOMPARE(text, QStringLiteral("Application Running !!\nPlease halt the current process to Exit."));
        QVERIFY(window.drivePage->bootablePage->isVisible());
        QVERIFY(window.isVisible());
        ProcessBusy = false;
        // init() does not touch BootPageBusy, so this test has to put it back itself.
        BootPageBusy = false;
    }

    void links_data()
    {
        QTest::addColumn<bool>("bootDisc");
        QTest::newRow("installed") << false;
        QTest::newRow("boot disc") << true;
    }

    void links()
    {
        QFETCH(bool, bootDisc);
        TestRoot root;
        useBundle(root);
        {
            // The four addresses come from the link file, not from the program, so the values
            // written here are what has to turn up in the log of opened addresses.
            const auto links = platform::openPlistSettings(LinkPlistPath);
            links->setValue(QStringLiteral("EmailToSupport"), QStringLiteral("help@example.com"));
            links->setValue(QStringLiteral("ViewSupportLink"), QStringLiteral("https://example.com/support"));
            links->setValue(QStringLiteral("KBLink"), QStringLiteral("https://example.com/kb"));
            links->setValue(QStringLiteral("SubmitEnquiryLink"), QStringLiteral("https://example.com/ask"));
        }
        BootDiscMode = bootDisc;
        QWipeDlg window;
        window.FinishSetup();
        // The methods are called directly because a boot disc has no Help menu to choose them
        // from. There the first four must open nothing, while the help pages and the licence,
        // which lie in the bundle, open in both modes.
        window.MailClientForNorquilSupport();
        window.ViewSupportSection();
        window.ViewKnowledgeBaseArticle();
        window.GenerateTicket();
        window.OpenHelp();
        window.licenseAgreement();
        QTest::mouseClick(window.HelpButton, Qt::LeftButton);
        BootDiscMode = false;

        // The list is compared in order, so it follows the calls above: the four links, then the
        // help start page, the licence, and last the page about the user interface that the Help
        // button opens. The local bootDisc is used, as the global has been reset by now.
        QStringList expected;
        if (!bootDisc)
            expected << "mailto:help@example.com" << "https://example.com/support" << "https://example.com/kb"
                     << "https://example.com/ask";
        // Pages by their Mac paths: the bundle lies in the machine's /Bundle.
        expected << QStringLiteral("file:///Bundle/Resources/help/Welcome.htm")
                 << QStringLiteral("file:///Bundle/Resources/Eula.pdf")
                 << QStringLiteral("file:///Bundle/Resources/help/User_Interface.htm");
        QCOMPARE(openedUrls(), expected);
    }

    void logReportToolBar()
    {
        TestRoot root;
        useBundle(root);
        QWipeDlg window;
        window.FinishSetup();

        // An empty log: Save and Clear are disabled.
        window.OnLogReport();
        QVERIFY(LogWindow->isVisible());
        QVERIFY(window.logToolBar);
        QCOMPARE(window.logToolBar->geometry(), QRect(7, -2, 200, 50));
        QCOMPARE(window.saveLogAct->text(), QStringLiteral("&Save"));
        QCOMPARE(window.saveLogAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(window.clearLogAct->statusTip(), QStringLiteral("Clear the Logs"));
        QVERIFY(!window.saveLogAct->isEnabled());
        QVERIFY(!window.clearLogAct->isEnabled());

        // With text, while idle: enabled; while a wipe runs: disabled.
        AppendReportBlock(QStringLiteral("----Wipe Drive----"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // The log is opened anew after each change of the text or of ProcessBusy, because opening
        // is the moment at which the two actions have to match the state.
        window.OnLogReport();
        QVERIFY(window.saveLogAct->isEnabled());
        QVERIFY(window.clearLogAct->isEnabled());
        ProcessBusy = true;
        window.OnLogReport();
        QVERIFY(!window.saveLogAct->isEnabled());
        ProcessBusy = false;

        // Opened again and again: still one tool bar.
        window.OnLogReport();
        // This was the fourth opening within the test. A tool bar added at each opening would give
        // a count of four.
        QCOMPARE(LogWindow->findChildren<QToolBar *>().size(), 1);

        // Clear empties the log and disables both until the window is opened again.
        window.clearLogAct->trigger();
        QVERIFY(LogWindow->textEdit_Log->toPlainText().isEmpty());
        QVERIFY(!window.saveLogAct->isEnabled());
        QVERIFY(!window.clearLogAct->isEnabled());
        LogWindow->hide();
    }

    // Save opens a dialog of the Mac: at the user's home, with Mac folders in "Look in:" and the
    // sidebar, none of the simulator's own files, and the log saved where the Mac path says.
    void savingTheLog()
    {
        TestRoot root;
        useBundle(root);
        QDir().mkpath(root.host(QStringLiteral("/Users/alice/Documents")));
        QDir().mkpath(root.host(QStringLiteral("/disks")));
        QDir().mkpath(root.host(QStringLiteral("/.macsim")));
        // Both are globals that init() does not reset, so the guard restores them however the test
        // ends. Together they make up the home folder /Users/alice in which the dialog has to
        // start.
        const QString userBefore = ConsoleUserName, baseBefore = HomeBase;
        const auto restoreUser = qScopeGuard([&] { ConsoleUserName = userBefore; HomeBase = baseBefore; });
        ConsoleUserName = QStringLiteral("alice");
        HomeBase = QStringLiteral("/Users/");
        QWipeDlg window;
        window.FinishSetup();
        // Emptied so that the saved file can be expected to begin with the block added next.
        LogWindow->textEdit_Log->clear();
        AppendReportBlock(QStringLiteral("----Wipe Drive----"),
                          {QStringLiteral("disk2"), QStringLiteral("Process Completed."), QStringLiteral("Wed Dec 16")});
        window.OnLogReport();

        // Cancelled: nothing is written.
        QString proposed, lookIn;
        QStringList lookInChoices, sidebar, topEntries;
        {
            // The function runs while trigger() is still held up by the dialog. What it finds is
            // copied into variables outside, because the dialog itself is not available for the
            // comparisons afterwards.
            ModalAnswer cancel([&](QWidget *w) {
                auto *dialog = qobject_cast<MacFileDialog *>(w);
                QVERIFY2(dialog, w->metaObject()->className());
                proposed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
                lookIn = dialog->lookIn();
                auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("lookInCombo"));
                for (int i = 0; i < combo->count(); ++i)
                    lookInChoices << combo->itemText(i);
                sidebar = dialog->sidebarFolders();
                QTreeView *view = dialog->view();
                // The rows may arrive after the dialog has appeared, so the count is retried
                // instead of being read once. The view starts at the Mac's top folder, although
                // "Look in:" names the home folder.
                QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) >= 3);
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                    topEntries << view->model()->index(row, 0, view->rootIndex()).data().toString();
                dialog->reject();
            });
            window.saveLogAct->trigger();
            QVERIFY(cancel.answered());
            QCOMPARE(cancel.title(), QStringLiteral("Save log to file"));
        }
        QCOMPARE(proposed, QStringLiteral("Norquil Wipe Logs"));
        QCOMPARE(lookIn, QStringLiteral("/Users/alice"));
        // The choices climb from the current folder to the top: /Users/alice, its parent /Users,
        // and then /.
        QCOMPARE(lookInChoices, (QStringList{QStringLiteral("/Users/alice"), QStringLiteral("/Users"), QStringLiteral("/")}));
        QCOMPARE(sidebar, (QStringList{QStringLiteral("/"), QStringLiteral("/Applications"), QStringLiteral("/Users/alice"),
                                       QStringLiteral("/Users/alice/Documents"), QStringLiteral("/Volumes")}));
        QVERIFY2(topEntries.contains(QStringLiteral("Users")) && topEntries.contains(QStringLiteral("Applications")),
                 qPrintable(topEntries.join(QLatin1Char(','))));
        // "disks" and ".macsim" were created above in the same root, so their absence means that
        // the dialog filters them, not that they were never there.
        QVERIFY2(!topEntries.contains(QStringLiteral("disks")) && !topEntries.contains(QStringLiteral(".macsim")),
                 qPrintable(topEntries.join(QLatin1Char(','))));
        // This is the path that the start folder and the proposed name would have given, had the
        // dialog been accepted.
        QVERIFY(!QFile::exists(root.host(QStringLiteral("/Users/alice/Norquil Wipe Logs"))));

        ModalAnswer save([&](QWidget *w) {
            auto *dialog = qobject_cast<MacFileDialog *>(w);
            QVERIFY(dialog);
            dialog->setLookIn(QStringLiteral("/Users/alice/Documents"));
            dialog->setFileName(QStringLiteral("saved log"));
            // invokeMethod() finds the slot by its name at run time, so it works whether or not
            // the slot is public.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        window.saveLogAct->trigger();
        QVERIFY(save.answered());
        QFile saved(root.host(QStringLiteral("/Users/alice/Documents/saved log")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // The block is written as its title and its three entries, each on a line of its own. Just
        // the beginning is compared, which leaves open what may follow the block.
        QVERIFY(bytes.startsWith("----Wipe Drive----\ndisk2\nProcess Completed.\nWed Dec 16\n"));
        LogWindow->hide();
    }

    void aboutBoxes()
    {
        TestRoot root;
        useBundle(root);
        QWipeDlg window;
        window.FinishSetup();
        window.aboutAct->trigger();
        AboutDlg *first = window.aboutDialog;
        QVERIFY(first);
        QVERIFY(first->isVisible());
        // Without a parent the dialog is not deleted along with the window, so the test deletes
        // both dialogs itself. aboutDialog names the newest one, hence the separate pointer to the
        // first.
        QVERIFY(!first->parent());
        // Every choice of the entry opens another one.
        window.aboutAct->trigger();
        QVERIFY(window.aboutDialog && window.aboutDialog != first);
        QVERIFY(first->isVisible() && window.aboutDialog->isVisible());
        delete first;
        delete window.aboutDialog;
    }

    void preferencesWhileBusy()
    {
        TestRoot root;
        useBundle(root);
        QWipeDlg window;
        ProcessBusy = true;
        // Nothing here would answer a message box. The refusal during a wipe therefore has to be
        // silent; a modal question would hold the test up at this call.
        window.OnPreferences();
        QVERIFY(!window.settingsDialog->isVisible());
        ProcessBusy = false;
        window.OnPreferences();
        QVERIFY(window.settingsDialog->isVisible());
        window.settingsDialog->hide();
    }

    // "Check for Updates..." asks the server named in the preferences every time: a newer
    // version is offered, the same version answered with "There are no updates available.", a
    // failed request with a message that says so.
    void checkForUpdates_data()
    {
        QTest::addColumn<QByteArray>("served"); // empty: nothing is served (404)
        QTest::addColumn<bool>("earlierFind");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("newer version") << QByteArray("2.6.0.0\n") << false << "offer";
        // An update found earlier leaves UpdateAvailable set. This row makes sure that the flag
        // does not stand in for asking the server again.
        QTest::newRow("newer version after an earlier find") << QByteArray("2.6.0.0\n") << true << "offer";
        QTest::newRow("same version") << QByteArray("2.5.0.0\n") << false << "none";
        QTest::newRow("failed request") << QByteArray() << false << "failed";
    }

    void checkForUpdates()
    {
        QFETCH(QByteArray, served);
        QFETCH(bool, earlierFind);
        QFETCH(QString, outcome);
        TestRoot root;
        useBundle(root);
        HttpTestServer server;
        if (!served.isEmpty())
            server.route("/upgrade/nw/NW.txt", {200, "OK", served, HttpTestServer::Mode::Normal, {}});
        QWipeDlg window;
        window.FinishSetup();
        // A check that the start may have begun (against the closed port) is over first.
        QTRY_VERIFY_WITH_TIMEOUT(window.findChildren<QNetworkReply *>().isEmpty(), 20000);
        // The server is named after the window was built, so the check has to read the preference
        // when it is asked for and not keep a value from the start.
        setPreferences({{QStringLiteral("UpdateServer"), server.address()}});
        {
            const auto store = OpenVersionStore();
            QVERIFY(store);
            store->setValue(QStringLiteral("VNo"), QStringLiteral("2.5.0.0"));
            QVERIFY(SaveVersionStore(*store));
        }
        server.requests.clear();
        UpdateAvailable = earlierFind;

        QString told;
        // A timer keeps firing inside the nested event loop of a modal box, so it can answer a box
        // whenever the network reply brings one up. It may also find none, which is what the
        // offered update needs. The title and the text are joined by "|" so that one comparison
        // covers both.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                told = box->windowTitle() + QLatin1Char('|') + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(20);
        window.checkUpdateAct->trigger();
        // The whole list is compared: exactly one request, for this one path.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests, QList<QByteArray>{"/upgrade/nw/NW.txt"}, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(window.findChildren<QNetworkReply *>().isEmpty(), 20000);
        if (outcome == QLatin1String("offer")) {
            QTRY_VERIFY_WITH_TIMEOUT(!window.findChildren<QShowUpdate *>().isEmpty(), 20000);
            QVERIFY(window.findChildren<QShowUpdate *>().first()->isVisible());
            QVERIFY(UpdateAvailable);
            QCOMPARE(told, QString());
        } else if (outcome == QLatin1String("none")) {
            QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("Norquil Wipe|There are no updates available.\n"), 20000);
            QVERIFY(window.findChildren<QShowUpdate *>().isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("Norquil Wipe|The check for updates failed."), 20000);
            QVERIFY(window.findChildren<QShowUpdate *>().isEmpty());
        }

        // Not while a wipe runs.
        ProcessBusy = true;
        server.requests.clear();
        window.checkUpdateAct->trigger();
        // That nothing happens cannot be waited for, so the test allows a request 200 ms to
        // arrive. The timer above is still running and would click a message box away.
        QTest::qWait(200);
        QCOMPARE(server.requests, QList<QByteArray>());
        ProcessBusy = false;
    }

    // An empty title means that no box may appear at all. The question's title ends with a line
    // break and that of the refusal does not, so the two can be told apart by the title alone.
    void closeQuestions_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<bool>("closes");
        QTest::newRow("idle, Yes") << "" << "yes" << "Norquil Wipe\n" << "Do you want to close  \nNorquil Wipe? " << true;
        QTest::newRow("idle, No") << "" << "no" << "Norquil Wipe\n" << "Do you want to close  \nNorquil Wipe? " << false;
        QTest::newRow("wipe running") << "busy" << "ok" << "Norquil Wipe"
                                      << "Application Running !!\nPlease halt the current process to Exit." << false;
        QTest::newRow("completion shut-down") << "shutdown" << "" << "" << "" << true;
    }

    void closeQuestions()
    {
        QFETCH(QString, condition);
        QFETCH(QString, answer);
        QFETCH(QString, expectedTitle);
        QFETCH(QString, expectedText);
        QFETCH(bool, closes);
        TestRoot root;
        useBundle(root);
        QWipeDlg window;
        window.FinishSetup();
        window.show();
        ProcessBusy = condition == QLatin1String("busy");
        CloseWithoutAsking = condition == QLatin1String("shutdown");

        QString text;
        ModalAnswer modal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            text = box->text();
            const auto button = answer == QLatin1String("yes") ? QMessageBox::Yes
                : answer == QLatin1String("no")                ? QMessageBox::No
                                                               : QMessageBox::Ok;
            // button() returns null when the box does not have that button, so this line also
            // checks which answers the box offers.
            QVERIFY(box->button(button));
            box->button(button)->click();
        });
        QCOMPARE(window.close(), closes);
        QCOMPARE(window.isVisible(), !closes);
        if (expectedTitle.isEmpty()) {
            QVERIFY(!modal.answered());
        } else {
            QVERIFY(modal.answered());
            QCOMPARE(modal.title(), expectedTitle);
            QCOMPARE(text, expectedText);
        }
        ProcessBusy = false;
        CloseWithoutAsking = false;
    }

    // The start page by keyboard: Continue has the focus at first and Space presses it, Return
    // presses it from wherever the focus is on the page, and Tab comes round to it from the two
    // choices and Help. With a page in front, neither Return nor Tab reaches it.
    void startPageByKeyboard_data()
    {
        // The last column counts the presses of Continue. The two rows with a page in front expect
        // 0 for keys that give 1 without it.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("pageInFront");
        QTest::addColumn<int>("presses");
        QTest::newRow("Space") << "space" << false << 1;
        QTest::newRow("Return") << "return" << false << 1;
        QTest::newRow("Enter on the keypad") << "enter" << false << 1;
        QTest::newRow("Return from the File Wipe choice") << "choice-return" << false << 1;
        QTest::newRow("arrow to Drive Wipe, then Return") << "arrow-return" << false << 1;
        QTest::newRow("Tab round to Continue, then Space") << "tab-space" << false << 1;
        QTest::newRow("Return with a page in front") << "return" << true << 0;
        QTest::newRow("Tab with a page in front") << "tab-space" << true << 0;
    }

    void startPageByKeyboard()
    {
        QFETCH(QString, keys);
        QFETCH(bool, pageInFront);
        QFETCH(int, presses);
        TestRoot root;
        useBundle(root);
        QWipeDlg window;
        window.FinishSetup();
        // Only the presses are counted here: what Continue does is tested above.
        QObject::disconnect(window.NextButton, &QPushButton::clicked, &window, &QWipeDlg::OnNextButton);
        // The disconnect above removes one receiver of the signal, not the signal: the spy still
        // counts each click.
        QSignalSpy pressed(window.NextButton, &QPushButton::clicked);
        QWidget *page = nullptr;
        if (pageInFront) {
            // A page covers the start page as the wiping pages do; it has a control of its own.
            page = new QWidget(&window);
            page->setGeometry(window.rect());
            auto *own = new QPushButton(QStringLiteral("Back"), page);
            // StrongFocus lets the button take the focus by Tab as well as by a click, independent
            // of the platform's default for push buttons.
            own->setFocusPolicy(Qt::StrongFocus);
            page->show();
            // The window is not shown yet. Qt remembers the wish and gives this button the focus
            // once the window becomes active.
            own->setFocus();
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget() == window.NextButton, !pageInFront);

        // The focus widget is looked up for each key, so a run of keys follows the focus as it
        // moves, as a real keyboard would.
        const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
        if (keys == QLatin1String("space")) {
            key(Qt::Key_Space);
        } else if (keys == QLatin1String("return")) {
            key(Qt::Key_Return);
        } else if (keys == QLatin1String("enter")) {
            key(Qt::Key_Enter);
        } else if (keys == QLatin1String("choice-return") || keys == QLatin1String("arrow-return")) {
            window.FileWipeRadioButton->setFocus();
            QTRY_VERIFY(window.FileWipeRadioButton->hasFocus());
            if (keys == QLatin1String("arrow-return")) {
                // In a group of radio buttons an arrow key moves the focus and the choice
                // together, hence the two checks after it.
                key(Qt::Key_Right);
                QVERIFY(window.DriveWipeRadioButton->hasFocus());
                QVERIFY(window.DriveWipeRadioButton->isChecked());
            }
            key(Qt::Key_Return);
        } else {
            QStringList visited;
            // The focus starts on Continue in the plain case, so the first Tab has to be sent
            // regardless; after it the loop stops on coming back there. With a page in front the
            // focus should not get there, and all six Tabs are sent to show that.
            for (int i = 0; i < 6 && (i == 0 || QApplication::focusWidget() != window.NextButton); ++i) {
                key(Qt::Key_Tab);
                visited << QApplication::focusWidget()->objectName();
            }
            // Tab enters the two choices at the checked one; the arrow keys move between them.
            if (!pageInFront) {
                QVERIFY2(visited.contains(QLatin1String("FileWipeRadioButton")) && visited.contains(QLatin1String("HelpButton")),
                         qPrintable(visited.join(QLatin1Char(','))));
            }
            QCOMPARE(QApplication::focusWidget() == window.NextButton, !pageInFront);
            // With a page in front this presses whatever has the focus there, and the count for
            // Continue must stay 0.
            key(Qt::Key_Space);
        }
        QTest::qWait(300); // a pressed button is released after a tenth of a second
        QCOMPARE(pressed.size(), presses);
    }

    // Quit is the application menu's last entry with the Mac's Quit shortcut (Cmd+Q there, Ctrl+Q
    // here); the shortcut asks as a close does: No keeps the program, Yes closes it.
    void quitShortcut()
    {
        TestRoot root;
        useBundle(root);
        QWipeDlg window;
        window.FinishSetup();
        QCOMPARE(window.applicationMenu->actions().constLast(), window.quitAct);
        QCOMPARE(window.quitAct->menuRole(), QAction::QuitRole);
        QCOMPARE(window.quitAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        window.show();
        // The order matters: No has to come first, as the window is closed after Yes and could not
        // take the shortcut again.
        for (const bool yes : {false, true}) {
            // Active again after the question of the round before.
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            ModalAnswer modal([&](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                QVERIFY(box);
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(modal.answered(), 60000);
            QCOMPARE(modal.title(), QStringLiteral("Norquil Wipe\n"));
            QTRY_COMPARE(window.isVisible(), !yes);
        }
    }

    // A Yes ends the event loop even while another window (here the log window) stays open; a
    // No or a running wipe keeps it going.
    void closingEndsTheProgram_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("ends");
        QTest::newRow("Yes") << "yes" << true;
        QTest::newRow("No") << "no" << false;
        QTest::newRow("wipe running") << "busy" << false;
        QTest::newRow("completion shut-down") << "shutdown" << true;
    }

    void closingEndsTheProgram()
    {
        QFETCH(QString, condition);
        QFETCH(bool, ends);
        TestRoot root;
        useBundle(root);
        QWipeDlg window;
        window.FinishSetup();
        window.show();
        // Qt ends the event loop by itself only when the last visible window closes. With the log
        // window open, the main window has to end the program explicitly.
        LogWindow->show();
        ProcessBusy = condition == QLatin1String("busy");
        CloseWithoutAsking = condition == QLatin1String("shutdown");

        ModalAnswer modal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            const auto button = condition == QLatin1String("yes") ? QMessageBox::Yes
                : condition == QLatin1String("no")                ? QMessageBox::No
                                                                  : QMessageBox::Ok;
            box->button(button)->click();
        });
        // The loop ends with 0 only when closing the window quits it; otherwise the guard
        // ends it with 1 once the answer has been given.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        // The close is put off until the loop runs, because a quit before exec() would have no
        // effect. close() returns after the question has been answered, so the guard's 1.5 seconds
        // do not run while the box is open.
        QTimer::singleShot(0, &window, [&] {
            window.close();
            guard.start(1500);
        });
        // If the program quits by itself, exec() returns 0 before the guard fires; otherwise the
        // guard ends it with 1. The exit code thus tells the two cases apart.
        QCOMPARE(QCoreApplication::exec(), ends ? 0 : 1);
        QCOMPARE(window.isVisible(), !ends);
        LogWindow->hide();
        ProcessBusy = false;
        CloseWithoutAsking = false;
    }

    // OK after a successful update ends the program; nobody is asked whether it may close. (Runs
    // after the tests of the close question: once the program has quit, nested loops no longer run.)
    void okAfterAnUpdateEndsTheProgram()
    {
        TestRoot root;
        useBundle(root);
        QWipeDlg window;
        window.FinishSetup();
        window.show();
        // A child of the window, so it is deleted together with it and needs no delete here.
        auto *download = new QDownloadApp(&window);
        QString asked;
        ModalAnswer modal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            asked = box->text();
            // Should a question appear after all, it is answered with No where that exists. That
            // would keep the program running, so the test would fail by the guard's exit code as
            // well as by the text in `asked`.
            box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click() : box->button(QMessageBox::Ok)->click();
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        QTimer::singleShot(0, download, [&] {
            download->OkButton->click();
            guard.start(3000);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(asked, QString());
        QVERIFY(!window.isVisible());
        CloseWithoutAsking = false;
    }

    // The wait dialog builds the main window after it has been shown, brings it up and steps back:
    // it hides itself and stops its animation.
    void waitDialogHandsOver()
    {
        TestRoot root;
        useBundle(root);
        QWaitClass wait;
        QCOMPARE(wait.objectName(), QStringLiteral("WaitDlg"));
        QCOMPARE(wait.size(), QSize(449, 151));
        QCOMPARE(wait.label->text(), QStringLiteral("\nInitializing Norquil Wipe\n\nPlease wait... "));
        QVERIFY(wait.ProgressLabel->movie());
        QVERIFY(wait.ProgressLabel->movie()->isValid());
        // More than one frame means that the picture really is an animation; a still image would
        // pass the check before this one.
        QVERIFY(wait.ProgressLabel->movie()->frameCount() > 1);
        wait.show();
        // The main window is not there yet when show() returns, so the pointer is polled while the
        // event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(wait.MainWindow() != nullptr, 60000);
        QVERIFY(wait.MainWindow()->isVisible());
        QVERIFY(wait.MainWindow()->menuBar());
        QVERIFY(!wait.isVisible());
        QCOMPARE(wait.ProgressLabel->movie()->state(), QMovie::NotRunning);
        // The test takes the main window down itself, so that it is gone before the machine root,
        // in which its files lie, is destroyed at the end of the function.
        delete wait.MainWindow();
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the test slots. The class with
// Q_OBJECT stands in a source file and not in a header, so the output of moc has to be included
// below it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
