// The preferences dialog offscreen: the OK button against Preferences.plist as plistlib reads it,
// preference files that must not be written, the boot disc, help pages, and the two scheduling
// tabs: enabled states per task kind, scheduling and cancelling with their stores, launch-agent
// files, launchctl calls, report lines and labels.
#include "settings/QWipeSettings.h"

#include "app/MacFileDialog.h"
#include "app/StartupPaths.h"
#include "disk/DiskRecords.h"
#include "disk/GetVolume.h"
#include "disk/WholeDisks.h"
#include "engine/WipeFlags.h"
#include "platform/LaunchServices.h"
#include "platform/Machine.h"
#include "platform/PlistSettings.h"
#include "settings/LaunchAgentFiles.h"
#include "settings/ScheduleStore.h"

#include "PlistOracle.h"
#include "TestRoot.h"
#include "UserKeys.h"
#include "app/ModalAnswer.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTabBar>
#include <QTextDocument>
#include <QtTest>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path as the Mac program names it. It can be opened only after root.host(), which is how
// usePreferences() hands it to PreferencesPlistPath.
const QString PreferencesMac = QStringLiteral("/Applications/NorquilWipe.app/Contents/Resources/Preferences.plist");

QJsonObject partition(const char *bsd, int index, const char *volume)
{
    return QJsonObject{{QStringLiteral("bsdName"), QLatin1String(bsd)}, {QStringLiteral("index"), index},
                       {QStringLiteral("start"), 40}, {QStringLiteral("length"), 204800},
                       {QStringLiteral("type"), QStringLiteral("48465300-0000-11AA-AA11-00306543ECAC")},
                       {QStringLiteral("name"), QLatin1String(volume)}, {QStringLiteral("fileSystem"), QStringLiteral("Journaled HFS+")},
                       {QStringLiteral("volumeName"), QLatin1String(volume)}};
}

// Two disks: an internal one with "Macintosh HD" and a swap partition, an ejectable stick with a
// long-named volume. A vanished stick leaves the machine but stays in the dialog's list.
QJsonObject machine(bool withStick = true)
{
    // Only the media list of the default machine is replaced; its other entries stay as TestRoot
    // supplies them.
    QJsonObject m = TestRoot::defaultMachine();
    QJsonArray media{QJsonObject{{QStringLiteral("bsdName"), QStringLiteral("disk0")}, {QStringLiteral("kind"), QStringLiteral("block")},
                                 {QStringLiteral("size"), 500000000}, {QStringLiteral("blockSize"), 512},
                                 {QStringLiteral("scheme"), QStringLiteral("GPT")}, {QStringLiteral("ejectable"), false},
                                 {QStringLiteral("partitions"), QJsonArray{partition("disk0s2", 2, "Macintosh HD"),
                                                                           partition("disk0s3", 3, "SWP")}}}};
    // Without the stick the machine is otherwise the same, so a test can write it after the dialog
    // is built and change nothing but the presence of disk1.
    if (withStick)
        media.append(QJsonObject{{QStringLiteral("bsdName"), QStringLiteral("disk1")}, {QStringLiteral("kind"), QStringLiteral("block")},
                                 {QStringLiteral("size"), 8000000}, {QStringLiteral("blockSize"), 512}, {QStringLiteral("removable"), true},
                                 {QStringLiteral("scheme"), QStringLiteral("GPT")}, {QStringLiteral("ejectable"), true},
                                 {QStringLiteral("partitions"), QJsonArray{partition("disk1s1", 1, "Holiday Photos And Films")}}});
    m.insert(QStringLiteral("media"), media);
    return m;
}

// Adds one record to the process-wide drive list and returns it, so that a caller can set further
// fields such as sectorCount or fsKind. A parent of 0 marks a whole disk; a partition carries the
// item number of its disk. The record is left to the list and must not be deleted by the caller.
DriveItem *addRecord(uint32_t number, uint32_t parent, const char16_t *name, const char *bsd, const char *device,
                     const char *size = "", const char *fs = "")
{
    // The braces zero the whole record, and the copies below rely on it. The name is copied
    // without its terminator, and strncpy is held one byte short of each field, so the closing
    // zeros are the ones already there.
    auto *record = new DriveItem{};
    std::char_traits<char16_t>::copy(record->displayName, name, std::char_traits<char16_t>::length(name));
    std::strncpy(record->bsdName, bsd, sizeof record->bsdName - 1);
    std::strncpy(record->devicePath, device, sizeof record->devicePath - 1);
    std::strncpy(record->sizeText, size, sizeof record->sizeText - 1);
    std::strncpy(record->fsName, fs, sizeof record->fsName - 1);
    record->itemNumber = number;
    record->parentNumber = parent;
    AppendDriveItem(record);
    return record;
}

// The disk list as the scan leaves it: whole disks first, then partitions and free areas.
void fillDriveList()
{
    // The list outlives a test, so it is emptied first; otherwise item numbers would appear twice.
    FreeDriveItemList();
    addRecord(1, 0, u"APPLE HDD", "disk0", "/dev/rdisk0");
    addRecord(2, 0, u"USB Stick", "disk1", "/dev/rdisk1");
    // The texts and the count agree: 204800 sectors of 512 bytes are 104857600 bytes, which is
    // 100.0 times 1048576. The count ends up in the store as DriveInfo.SectorCount.
    addRecord(3, 1, u"Macintosh HD", "disk0s2", "/dev/rdisk0", "100.0 MB", "HFS+")->sectorCount = 204800;
    addRecord(4, 1, u"SWP", "disk0s3", "/dev/rdisk0", "1.0 MB", "HFS+");
    // The control character and the double space are there for the clean-up of names in the list.
    // The space after \x01 is needed: a hex escape takes in every hex digit that follows, and the
    // A of "And" is one.
    addRecord(5, 2, u"Holiday Photos\x01 And  Films", "disk1s1", "/dev/rdisk1", "7.5 MB", "HFS+");
}

QJsonObject readPlist(const QString &path)
{
    // A file that cannot be read gives a warning and whatever object the oracle returned, so the
    // comparison in the test fails and the log says why.
    QString error;
    const QJsonObject object = PlistOracle::read(path, &error);
    if (!error.isEmpty())
        qWarning("plistlib: %s", qPrintable(error));
    return object;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write counts as a failure. The file is closed when the QFile goes out of scope, so
    // the bytes are in place once this returns.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file and an empty one both give an empty array. Tests that need to know the
    // difference ask QFile::exists().
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the next message box with OK and keeps its texts.
struct BoxAnswer
{
    QString text;
    QString informative;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Declared last, because members are initialised in order and the handler writes to the ones
    // above. The handler holds this, so the object has to stay where it is. It must be made before
    // the click that opens the box: a modal box keeps click() from returning until it is answered.
    ModalAnswer answer{[this](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        // A window of another kind is not answered here. The texts then stay empty and the
        // comparisons that follow fail.
        if (!box)
            return;
        // The texts are copied before OK is clicked, since the click ends the box.
        text = box->text();
        informative = box->informativeText();
        title = box->windowTitle();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    }};
};

void clickRow(QTreeWidgetItem *row, bool check)
{
    // QVERIFY returns from this helper only. A missing row is recorded as a failure, but the
    // calling test goes on.
    QVERIFY(row);
    row->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
    // Setting the check state in code does not send itemClicked, which a real click sends after
    // the box has changed. The order here is the same, so a slot on that signal sees the new
    // state.
    emit row->treeWidget()->itemClicked(row, 0);
}

QTreeWidgetItem *volumeRow(QWipeSettings &dialog, const QString &number)
{
    // Rows are found by the item number in the hidden column 1, because a shown name can be broken
    // into lines or occur twice. The match is exact, so "3" does not find "13".
    const auto rows = dialog.treeWidget_Drive->findItems(number, Qt::MatchExactly, 1);
    return rows.isEmpty() ? nullptr : rows.first();
}

// A small traces tree as the catalogue builds it: category and application rows without check
// boxes, item rows with them, codes in column 1.
void fillTraceTree(QTreeWidget *tree)
{
    // A tree item has a check box only once a check state is set, even if that state is Unchecked.
    // Rows made with item false therefore have none.
    auto row = [](QTreeWidgetItem *parent, const QString &text, const QString &code, bool item) {
        auto *r = new QTreeWidgetItem(parent, {text, code});
        if (item)
            r->setCheckState(0, Qt::Unchecked);
        return r;
    };
    // These rows stand in for the catalogue's, which the dialog built from the machine.
    tree->clear();
    // Category rows carry the code 0 and the application row has 206. These codes matter:
    // scheduling stores the codes of a checked item's ancestors along with its own.
    auto *logs = new QTreeWidgetItem(tree, {QStringLiteral("System Log(s)"), QStringLiteral("0")});
    row(logs, QStringLiteral("CUPS Access Log"), QStringLiteral("63"), true);
    row(logs, QStringLiteral("CUPS Error Log"), QStringLiteral("64"), true);
    auto *browsers = new QTreeWidgetItem(tree, {QStringLiteral("Web Browser(s)"), QStringLiteral("0")});
    auto *safari = row(browsers, QStringLiteral("Safari"), QStringLiteral("206"), false);
    row(safari, QStringLiteral("Cookies"), QStringLiteral("32"), true);
    row(safari, QStringLiteral("History"), QStringLiteral("35"), true);
}

QTreeWidgetItem *traceRow(QWipeSettings &dialog, const char *code)
{
    // Trace items sit one or two levels down, so the search has to be recursive. With a code that
    // occurs twice, such as the categories' 0, the first match is returned.
    const auto rows = dialog.treeWidget->findItems(QLatin1String(code), Qt::MatchExactly | Qt::MatchRecursive, 1);
    return rows.isEmpty() ? nullptr : rows.first();
}

} // namespace

// Each test makes a TestRoot, points the program's path variables into it with usePreferences(),
// prepares drive records or stores where needed, and then builds the dialog, whose constructor
// already reads them. The tests then work the dialog's own widgets and compare the files, the
// recorded system calls, the emitted signals and the labels. A BoxAnswer has to be in place before
// a click that opens a message. The drive list, the chosen algorithm, the clock and the paths are
// process-wide, which is why they are set afresh and not inherited from the test before.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void okButtonWritesEveryKey_data();
    void okButtonWritesEveryKey();
    void unwritablePreferenceFilesAreLeftAlone_data();
    void unwritablePreferenceFilesAreLeftAlone();
    void macBinaryPreferencesLoadAndSave();
    void bootDiscTurnsOffSleepShutdownAndUpdates();
    void helpFollowsTheTab();
    void tabsVolumeListAndEnabledStates();
    void scheduleFreeSpaceWeekly();
    void scheduleTracesAtStartUpKeepsStatus();
    void onceScheduleMustLieAhead();
    void vanishedVolumeIsNotScheduled_data();
    void vanishedVolumeIsNotScheduled();
    void onlyWipeableVolumesAreOffered();
    void offeredVolumesOfARealDisk();
    void unwritableStoreLoadsNoJob_data();
    void unwritableStoreLoadsNoJob();
    void cancelBothTasks();
    void showingAgainShowsTheStores();
    void damagedStoresShowNoSchedule();
    void soundFileIsChosenOnTheMac();
    void setSchedulerListsByKeyboardAsByMouse_data();
    void setSchedulerListsByKeyboardAsByMouse();
    void returnPressesOk_data();
    void returnPressesOk();

private:
    // Has to run after the TestRoot is made and before the dialog is built, since it sets the
    // process-wide paths that the dialog uses. ResourcesDir and PreferencesPlistPath become paths
    // on the host, while AgentProgramPath stays a Mac path and needs root.host() before it is
    // touched.
    void usePreferences(const TestRoot &root)
    {
        ResourcesDir = root.host(QStringLiteral("/Applications/NorquilWipe.app/Contents/Resources"));
        QDir().mkpath(ResourcesDir);
        PreferencesPlistPath = root.host(PreferencesMac);
        // The agent by its Mac path, as the installed program names it.
        AgentProgramPath = QStringLiteral("/Applications/NorquilWipe.app/Contents/MacOS/NorquilWipeAgent.app/Contents/MacOS/NorquilWipeAgent");
        // Opening a file for writing does not create its folders, so they are made first. The stub
        // gives the agent's path a file that exists.
        QDir().mkpath(QFileInfo(root.host(AgentProgramPath)).path());
        writeFile(root.host(AgentProgramPath), "#!/bin/sh\n");
    }
};

// Qt Test calls this before every test and again before every data row, so a row cannot inherit
// the list, the algorithm or the clock from the one before.
void TestSettingsDialog::init()
{
    FreeDriveItemList();
    SelectedAlgorithm = 0;
    // Thursday, 17 December 2026, 10:00. Tests count on this moment: 09:59 on that day has passed,
    // and the cancel report prints exactly this time.
    QWipeSettings::SetNow(QDateTime(QDate(2026, 12, 17), QTime(10, 0)));
}

void TestSettingsDialog::okButtonWritesEveryKey_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("playSound");
    QTest::addColumn<QString>("soundPath");
    QTest::addColumn<bool>("sleep");
    QTest::addColumn<bool>("turnOff");
    QTest::addColumn<int>("interval"); // -1: automatic checks off
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("showService");
    QTest::addColumn<QJsonObject>("expected");
    // The same three keys that the test body writes with plistlib. SetServices belongs to no
    // control set in the test, so it has to come through the save unchanged in every row.
    const QJsonObject before{{QStringLiteral("SoundFilePath"), QStringLiteral("/old.aiff")},
                             {QStringLiteral("LastUpdateCheck"), QStringLiteral("5")},
                             {QStringLiteral("SetServices"), true}};
    // Lays a row's values over the earlier file: a key that is named replaces the old value, and
    // one that is not named is expected to stay.
    auto expect = [&](std::initializer_list<std::pair<const char *, QJsonValue>> values) {
        QJsonObject object = before;
        for (const auto &value : values)
            object.insert(QLatin1String(value.first), value.second);
        return object;
    };
    // Button 12 stores "12", while buttons 1, 4 and 9 in the other rows store one less than their
    // number. The weekly check stores the weekday counted from Monday as 1, so Wednesday gives
    // "3". With the sound off, the path typed is ignored and /old.aiff stays.
    QTest::newRow("AFSSI, weekly on a Wednesday, sound off keeps the path")
        << 12 << false << "/new.mp3" << true << true << 1 << QDate(2026, 12, 16) << false
        << expect({{"AlgoSelected", "12"}, {"PlaySound", false}, {"ComputerSleep", true}, {"ComputerTurnOff", true},
                   {"CheckForUpdate", true}, {"UpdateInterval", "Weekly"}, {"LastUpdateCheck", "3"},
                   {"ShowServiceDialog", false}});
    // With the sound on, even an empty path replaces the old one. The monthly check stores the day
    // of the month, here "31".
    QTest::newRow("Zeroes, monthly on the 31st, sound on with an empty path")
        << 1 << true << "" << false << false << 2 << QDate(2026, 12, 31) << true
        << expect({{"AlgoSelected", "0"}, {"PlaySound", true}, {"SoundFilePath", ""}, {"ComputerSleep", false},
                   {"ComputerTurnOff", false}, {"CheckForUpdate", true}, {"UpdateInterval", "Monthly"},
                   {"LastUpdateCheck", "31"}, {"ShowServiceDialog", true}});
    QTest::newRow("Gutmann, daily")
        << 9 << true << "/Sounds/done.aiff" << false << true << 0 << QDate(2026, 12, 17) << true
        << expect({{"AlgoSelected", "8"}, {"PlaySound", true}, {"SoundFilePath", "/Sounds/done.aiff"},
                   {"ComputerSleep", false}, {"ComputerTurnOff", true}, {"CheckForUpdate", true},
                   {"UpdateInterval", "Daily"}, {"LastUpdateCheck", "Daily"}, {"ShowServiceDialog", true}});
    // Switching the checks off empties UpdateInterval but leaves LastUpdateCheck at the "5" of the
    // earlier file, which is why this row does not name it.
    QTest::newRow("checks off keep the last check day")
        << 4 << false << "" << false << false << -1 << QDate(2026, 12, 17) << false
        << expect({{"AlgoSelected", "3"}, {"PlaySound", false}, {"ComputerSleep", false}, {"ComputerTurnOff", false},
                   {"CheckForUpdate", false}, {"UpdateInterval", ""}, {"ShowServiceDialog", false}});
}

void TestSettingsDialog::okButtonWritesEveryKey()
{
    QFETCH(int, button);
    QFETCH(bool, playSound);
    QFETCH(QString, soundPath);
    QFETCH(bool, sleep);
    QFETCH(bool, turnOff);
    QFETCH(int, interval);
    QFETCH(QDate, today);
    QFETCH(bool, showService);
    QFETCH(QJsonObject, expected);
    TestRoot root;
    usePreferences(root);
    // An earlier file as a Mac left it, written by plistlib.
    QString error;
    PlistOracle::runPython("import plistlib,sys\n"
                           "plistlib.dump({'SoundFilePath':'/old.aiff','LastUpdateCheck':'5','SetServices':True},"
                           " open(sys.argv[1],'wb'))\n", {PreferencesPlistPath}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QWipeSettings dialog;
    // Set after the dialog is built and before OK is clicked, because LastUpdateCheck is worked
    // out from this date at the save.
    QWipeSettings::SetNow(QDateTime(today, QTime(12, 0)));
    dialog.LoadPreferences();
    dialog.show();
    dialog.findChild<QRadioButton *>(QStringLiteral("radioButton_%1").arg(button))->setChecked(true);
    dialog.checkBoxPlaySound->setChecked(playSound);
    dialog.lineEditSoundFilePath->setText(soundPath);
    dialog.checkBoxSleep->setChecked(sleep);
    dialog.checkBoxTurnOff->setChecked(turnOff);
    dialog.checkBoxCheckForUpdate->setChecked(interval >= 0);
    // The interval list has to follow the check box at once, before an interval is chosen.
    QCOMPARE(dialog.comboBoxUpdates->isEnabled(), interval >= 0);
    if (interval >= 0)
        dialog.comboBoxUpdates->setCurrentIndex(interval);
    dialog.ShowServiceDialog->setChecked(showService);
    QSignalSpy algo(&dialog, &QWipeSettings::AlgoSel);
    dialog.btn_OkAlgo->click();

    QVERIFY(!dialog.isVisible());
    // Whole objects are compared, so a key too many fails as surely as one that is missing or has
    // the wrong type.
    QCOMPARE(readPlist(PreferencesPlistPath), expected);
    // The stored text, the signal's argument and the process-wide SelectedAlgorithm have to carry
    // the same code.
    const unsigned int code = expected.value(QLatin1String("AlgoSelected")).toString().toUInt();
    QCOMPARE(algo.size(), 1);
    QCOMPARE(algo.at(0).at(0).toUInt(), code);
    QCOMPARE(SelectedAlgorithm.load(), code);
}

void TestSettingsDialog::unwritablePreferenceFilesAreLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("binary plist cut short") << "truncated-binary";
    QTest::newRow("XML cut short") << "truncated-xml";
    QTest::newRow("link to another file") << "link";
    QTest::newRow("owned by another user") << "foreign";
}

void TestSettingsDialog::unwritablePreferenceFilesAreLeftAlone()
{
    QFETCH(QString, kind);
    TestRoot root;
    usePreferences(root);
    const QByteArray xml = platform::plistXmlDocument({{QStringLiteral("AlgoSelected"), QStringLiteral("4")},
                                                       {QStringLiteral("PlaySound"), true}});
    // Names the file whose bytes must survive. For the link row that is the target and not the
    // preference path, so the check at the end looks behind the link.
    QString path = PreferencesPlistPath;
    QByteArray content = xml;
    if (kind == QLatin1String("garbage")) {
        // The size is given because the text begins with a zero byte, where a constructor that
        // counts the length would stop and leave the array empty. The 26 bytes are the 25 spelled
        // out and the literal's closing zero.
        content = QByteArray("\x00\x01\x02 not a property list \xff", 26);
    } else if (kind == QLatin1String("truncated-binary")) {
        QString error;
        // A binary plist ends with a 32-byte trailer that says where its objects are. Keeping only
        // the first 30 bytes loses it, although the start still looks like a binary plist.
        PlistOracle::runPython("import plistlib,sys\n"
                               "open(sys.argv[1],'wb').write(plistlib.dumps({'AlgoSelected':'4'},fmt=plistlib.FMT_BINARY)[:30])\n",
                               {path}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        content = readFile(path);
        QCOMPARE(content.size(), 30);
    } else if (kind == QLatin1String("truncated-xml")) {
        // Taking 30 bytes off the end removes the closing tags and leaves a proper beginning.
        content = xml.left(xml.size() - 30);
    } else if (kind == QLatin1String("link")) {
        path = root.host(QStringLiteral("/tmp/elsewhere.plist"));
        // The link is made while its target does not exist yet; the write below creates it. The
        // content is sound XML, so the link itself is the only cause for refusal.
        QVERIFY(QFile::link(path, PreferencesPlistPath));
    }
    // Python has already put the shortened binary file in place, and content was read from it.
    if (kind != QLatin1String("truncated-binary"))
        QVERIFY(writeFile(path, content));
    if (kind == QLatin1String("foreign")) {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QCOMPARE(::chown(path.toLocal8Bit().constData(), 65534, 65534), 0);
    }

    QWipeSettings dialog;
    dialog.LoadPreferences();
    // The file says "4" and this button stands for 1, so there is a real change to save and a
    // write that slipped through would alter the bytes.
    dialog.radioButton_2->setChecked(true);
    dialog.checkBoxSleep->setChecked(true);
    QSignalSpy algo(&dialog, &QWipeSettings::AlgoSel);
    BoxAnswer box;
    dialog.btn_OkAlgo->click();
    QVERIFY(box.answer.answered());
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, QStringLiteral("The preferences were not saved."));
    QCOMPARE(readFile(path), content);
    if (kind == QLatin1String("link"))
        QVERIFY(QFileInfo(PreferencesPlistPath).isSymLink());
    // The method chosen still applies to this run.
    QCOMPARE(algo.size(), 1);
    // Button 2 stands for code 1. A failed save does not hold back the signal, so the choice still
    // takes effect without being remembered.
    QCOMPARE(algo.at(0).at(0).toUInt(), 1u);
}

void TestSettingsDialog::macBinaryPreferencesLoadAndSave()
{
    TestRoot root;
    usePreferences(root);
    QString error;
    PlistOracle::runPython("import plistlib,sys\n"
                           "plistlib.dump({'PlaySound':True,'SoundFilePath':'/Sounds/bell.aiff','ComputerSleep':True,"
                           "'CheckForUpdate':True,'UpdateInterval':'Monthly','ShowServiceDialog':True,'AlgoSelected':'7'},"
                           " open(sys.argv[1],'wb'), fmt=plistlib.FMT_BINARY)\n", {PreferencesPlistPath}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QWipeSettings dialog;
    // Before the preferences are loaded the automatic checks are off, and the interval list is
    // disabled with them.
    QVERIFY(!dialog.comboBoxUpdates->isEnabled());
    dialog.LoadPreferences();
    QVERIFY(dialog.checkBoxPlaySound->isChecked());
    QCOMPARE(dialog.lineEditSoundFilePath->text(), QStringLiteral("/Sounds/bell.aiff"));
    QVERIFY(dialog.checkBoxSleep->isChecked());
    // The file has no ComputerTurnOff key; a missing switch is read as off.
    QVERIFY(!dialog.checkBoxTurnOff->isChecked());
    QVERIFY(dialog.checkBoxCheckForUpdate->isChecked());
    QVERIFY(dialog.comboBoxUpdates->isEnabled());
    QCOMPARE(dialog.comboBoxUpdates->currentText(), QStringLiteral("Monthly"));
    QVERIFY(dialog.ShowServiceDialog->isChecked());
    dialog.checkBoxCheckForUpdate->setChecked(false);
    QVERIFY(!dialog.comboBoxUpdates->isEnabled());
    dialog.btn_OkAlgo->click();
    const QJsonObject saved = readPlist(PreferencesPlistPath);
    QCOMPARE(saved.value(QLatin1String("SoundFilePath")).toString(), QStringLiteral("/Sounds/bell.aiff"));
    QCOMPARE(saved.value(QLatin1String("UpdateInterval")).toString(), QString());
    // The default of true makes the check strict: a missing key or a value that is no boolean
    // would come back as true and fail.
    QCOMPARE(saved.value(QLatin1String("CheckForUpdate")).toBool(true), false);
    // A binary plist starts with "bplist", so this shows that a file loaded as binary is saved as
    // XML.
    QVERIFY(readFile(PreferencesPlistPath).startsWith("<?xml"));
}

void TestSettingsDialog::bootDiscTurnsOffSleepShutdownAndUpdates()
{
    TestRoot root;
    usePreferences(root);
    QVERIFY(writeFile(PreferencesPlistPath, platform::plistXmlDocument({{QStringLiteral("ComputerSleep"), true},
                                                                       {QStringLiteral("ComputerTurnOff"), true},
                                                                       {QStringLiteral("CheckForUpdate"), true},
                                                                       {QStringLiteral("UpdateInterval"), QStringLiteral("Daily")}})));
    // The presence of this file is what makes the dialog treat the machine as a boot disc. It has
    // to exist before the dialog is built, because the constructor looks for it.
    QVERIFY(writeFile(root.host(QStringLiteral("/etc/rc.install")), "#!/bin/sh\n"));
    QWipeSettings dialog;
    // Read before anything is loaded or clicked: building the dialog is enough to store the three
    // switches as false. UpdateInterval is left at "Daily".
    const QJsonObject stored = readPlist(PreferencesPlistPath);
    QCOMPARE(stored.value(QLatin1String("ComputerSleep")), QJsonValue(false));
    QCOMPARE(stored.value(QLatin1String("ComputerTurnOff")), QJsonValue(false));
    QCOMPARE(stored.value(QLatin1String("CheckForUpdate")), QJsonValue(false));
    QCOMPARE(stored.value(QLatin1String("UpdateInterval")), QJsonValue(QStringLiteral("Daily")));
    for (QWidget *control : std::initializer_list<QWidget *>{dialog.checkBoxCheckForUpdate, dialog.comboBoxUpdates,
                                                              dialog.CheckUpdateButton, dialog.checkBoxSleep, dialog.checkBoxTurnOff})
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(dialog.checkBoxPlaySound->isEnabled());
    QVERIFY(dialog.BrowseButton->isEnabled());
    // The file still holds an interval, so loading it must not bring the list back to life.
    dialog.LoadPreferences();
    QVERIFY(!dialog.comboBoxUpdates->isEnabled());
    // The button is enabled by force to reach its slot, which has to decline by itself and not
    // lean on the button being disabled.
    dialog.CheckUpdateButton->setEnabled(true);
    dialog.CheckUpdateButton->click();
    QVERIFY(dialog.findChildren<QDialog *>().isEmpty()); // no update check was started
}

void TestSettingsDialog::helpFollowsTheTab()
{
    TestRoot root;
    usePreferences(root);
    QWipeSettings dialog;
    QCOMPARE(dialog.tabWidget->currentIndex(), 0);
    for (int tab = 0; tab < 4; ++tab) {
        dialog.tabWidget->setCurrentIndex(tab);
        dialog.HelpButton->click();
    }
    // The pages by their Mac paths.
    const QString base = QStringLiteral("file:///Applications/NorquilWipe.app/Contents/Resources/help/");
    // The log holds one address per line in the order opened. Empty parts are skipped because a
    // final newline would otherwise add one.
    QCOMPARE(QString::fromUtf8(readFile(platform::openedUrlsLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList({base + QStringLiteral("General.htm"), base + QStringLiteral("Wipe_Algorithms.htm"),
                          base + QStringLiteral("Scheduling_Tasks.htm"), base + QStringLiteral("Cancel_Scheduling.htm")}));
    // The addresses are only text, so the help folder in the source tree is checked for a page
    // under each name.
    for (const char *page : {"General.htm", "Wipe_Algorithms.htm", "Scheduling_Tasks.htm", "Cancel_Scheduling.htm"})
        QVERIFY(QFile::exists(QStringLiteral(NORQUIL_SOURCE_DIR "/bundle/help/") + QLatin1String(page)));
}

void TestSettingsDialog::tabsVolumeListAndEnabledStates()
{
    TestRoot root(machine());
    usePreferences(root);
    fillDriveList();
    // A name made of markup is added for the tooltip check. Its number 10 also shows that a row's
    // second column carries the record's number and not its position, which is third.
    addRecord(10, 1, u"<b>Bold</b> HD", "disk0s4", "/dev/rdisk0", "1.0 MB", "HFS+");
    // Set before the dialog is built, since the constructor picks the radio button from it. Code
    // 12 belongs to button 12.
    SelectedAlgorithm = 12;
    QWipeSettings dialog;
    fillTraceTree(dialog.treeWidget);
    dialog.show();

    QStringList tabs;
    for (int i = 0; i < dialog.tabWidget->count(); ++i)
        tabs << dialog.tabWidget->tabText(i);
    QCOMPARE(tabs, QStringList({"General", "Wipe Algorithm", "Set Scheduler", "Cancel Scheduling"}));
    QVERIFY(dialog.radioButton_12->isChecked());

    // Partitions only, no swap; a long name one word per line, control characters dropped.
    QStringList names;
    for (int i = 0; i < dialog.treeWidget_Drive->topLevelItemCount(); ++i)
        names << dialog.treeWidget_Drive->topLevelItem(i)->text(0) + QLatin1Char('|')
                     + dialog.treeWidget_Drive->topLevelItem(i)->text(1);
    // Item 4, the swap partition, is missing. The 24-letter name is split at its spaces, with a
    // newline after each word including the last, while the shorter ones stay on one line.
    QCOMPARE(names, QStringList({"Macintosh HD|3", "Holiday\nPhotos\nAnd\nFilms\n|5", "<b>Bold</b> HD|10"}));
    QVERIFY(dialog.treeWidget_Drive->isColumnHidden(1));
    // A name's tooltip shows its characters, markup included, never as rich text.
    QTextDocument tip;
    // The tooltip is parsed as rich text, as a tooltip may be. Only if its angle brackets were
    // escaped does the plain text come out as the name with its tags; otherwise they would be
    // taken as bold type.
    tip.setHtml(dialog.treeWidget_Drive->topLevelItem(2)->toolTip(0));
    QCOMPARE(tip.toPlainText(), QStringLiteral("<b>Bold</b> HD"));
    const QStringList diskutil = root.calls().filter(QStringLiteral("diskutil info"));
    // One lookup for each row offered, in list order, and always of the whole disk: disk0 for item
    // 3, disk1 for item 5 and disk0 again for item 10. The swap partition causes none.
    QCOMPARE(diskutil, QStringList({"diskutil info /dev/disk0", "diskutil info /dev/disk1", "diskutil info /dev/disk0"}));
    QVERIFY(!QFile::exists(root.host(QStringLiteral("/var/tmp/ZovirOvad"))));

    // Free space is the kind at first; nothing is enabled until a row and a frequency are chosen.
    QVERIFY(dialog.FreeSpaceRadioButton->isChecked());
    QVERIFY(!dialog.treeWidget_Drive->isHidden());
    QVERIFY(dialog.treeWidget->isHidden());
    QVERIFY(!dialog.btn_OkSchedular->isEnabled());
    QVERIFY(!dialog.comboBox->isEnabled());
    QVERIFY(!dialog.dateEdit->isEnabled());
    QVERIFY(!dialog.timeEdit->isEnabled());
    QCOMPARE(dialog.comboBox->itemText(0), QStringLiteral("Reboot"));
    QCOMPARE(dialog.comboBox->count(), 9);

    QTreeWidgetItem *mac = volumeRow(dialog, QStringLiteral("3"));
    QTreeWidgetItem *stick = volumeRow(dialog, QStringLiteral("5"));
    clickRow(mac, true);
    QVERIFY(!dialog.btn_OkSchedular->isEnabled()); // no frequency yet
    dialog.radioButton2->click();
    QVERIFY(dialog.btn_OkSchedular->isEnabled());
    QVERIFY(dialog.comboBox->isEnabled());
    QVERIFY(!dialog.timeEdit->isEnabled()); // "Reboot" takes no time
    dialog.comboBox->setCurrentText(QStringLiteral("Everyday"));
    QVERIFY(dialog.timeEdit->isEnabled());
    // The free-space task takes one volume, so checking the second row has to clear the first.
    clickRow(stick, true);
    QCOMPARE(mac->checkState(0), Qt::Unchecked);
    QCOMPARE(stick->checkState(0), Qt::Checked);

    // Set Schedule follows the chosen kind: a volume does not schedule the traces task.
    dialog.LogsAndBrowserRadioButton->click();
    QVERIFY(!dialog.treeWidget->isHidden());
    QVERIFY(dialog.treeWidget_Drive->isHidden());
    QVERIFY(!dialog.btn_OkSchedular->isEnabled());
    clickRow(traceRow(dialog, "32"), true);
    QVERIFY(dialog.btn_OkSchedular->isEnabled());
    QCOMPARE(stick->checkState(0), Qt::Unchecked); // a trace click unchecks the volumes
    dialog.FreeSpaceRadioButton->click();
    // Going back does not revive the old choice: the trace click cleared the volumes, so this kind
    // has nothing checked although a frequency is still chosen.
    QVERIFY(!dialog.btn_OkSchedular->isEnabled());
    dialog.radioButton3->click();
    // The third frequency is for a single run and needs a full date as well as a time, while the
    // list of repeating days no longer applies.
    QVERIFY(dialog.dateEdit->isEnabled());
    QVERIFY(dialog.timeEdit->isEnabled());
    QVERIFY(!dialog.comboBox->isEnabled());
    clickRow(mac, true);
    QVERIFY(dialog.btn_OkSchedular->isEnabled());
    clickRow(mac, false);
    QVERIFY(!dialog.btn_OkSchedular->isEnabled());

    // Nothing scheduled yet: nothing to cancel.
    QVERIFY(!dialog.FreeSpaceCancelCheckBox->isEnabled());
    QVERIFY(!dialog.LogsAndBrowserCancelCheckBox->isEnabled());
    QVERIFY(!dialog.OkButtonForCancelSchedule->isEnabled());
}

void TestSettingsDialog::scheduleFreeSpaceWeekly()
{
    TestRoot root(machine());
    usePreferences(root);
    fillDriveList();
    QWipeSettings dialog;
    // The spy has to be connected before the click, as it records only what is emitted from then
    // on.
    QSignalSpy report(&dialog, &QWipeSettings::CreateSchedularLog);
    clickRow(volumeRow(dialog, QStringLiteral("3")), true);
    dialog.radioButton2->click();
    dialog.comboBox->setCurrentText(QStringLiteral("Monday"));
    dialog.timeEdit->setTime(QTime(9, 5));
    // Building the dialog already made diskutil calls. They are dropped here so that the list
    // compared below holds the calls of this click alone.
    root.clearCalls();
    BoxAnswer box;
    dialog.btn_OkSchedular->click();
    QVERIFY(box.answer.answered());
    QCOMPARE(box.text, QStringLiteral("Task scheduled successfully!"));
    QCOMPARE(box.icon, QMessageBox::Information);

    const QString store = scheduleStoreFile(QLatin1String(FreeSpaceTaskName));
    // Beside the row's texts, what tells the volume from another that shows the same.
    QCOMPARE(readPlist(store), (QJsonObject{{"DriveInfo.Id", "3"}, {"DriveInfo.DriveSize", "100.0 MB"},
                                           {"DriveInfo.DriveName", "Macintosh HD"}, {"DriveInfo.FileSystem", "HFS+"},
                                           {"DriveInfo.SectorCount", "204800"}, {"ScheduleInfo.Date", "Every Monday"},
                                           {"ScheduleInfo.Time", "09:05 am"}}));
    const QString file = LaunchAgentFile(QLatin1String(FreeSpaceTaskName));
    const QJsonObject agent = readPlist(root.host(file));
    // launchd counts weekdays with Sunday as 0 or 7, so Monday is 1. Hour and minute are plain
    // numbers, while the store keeps the same moment as the text "09:05 am".
    QCOMPARE(agent.value(QLatin1String("StartCalendarInterval")).toObject(),
             (QJsonObject{{"Hour", 9}, {"Minute", 5}, {"Weekday", 1}}));
    QCOMPARE(agent.value(QLatin1String("ProgramArguments")).toArray(),
             (QJsonArray{AgentProgramPath, QLatin1String(FreeSpaceTaskName)}));
    // The volume is looked up once more before anything is written.
    QCOMPARE(root.calls(), QStringList({"diskutil info disk0s2", "launchctl unload " + file, "launchctl load " + file,
                                        "AuthorizationExecuteWithPrivileges /usr/sbin/chown root " + AgentProgramPath,
                                        "AuthorizationExecuteWithPrivileges /bin/chmod 4755 " + AgentProgramPath}));
    QCOMPARE(platform::Machine::launchdJobs().size(), 1);
    QCOMPARE(report.size(), 1);
    QCOMPARE(report.at(0), (QVariantList{"Drive Scheduled for Wiping FreeSpace :", "Macintosh HD",
                                         "Scheduled on : Every Monday, 09:05 am"}));
    QCOMPARE(dialog.label_InfoDate->text(), QStringLiteral("Every Monday"));
    QCOMPARE(dialog.label_InfoTime->text(), QStringLiteral("09:05 am"));
    QCOMPARE(dialog.label_InfoDateBrowser->text(), QString());
    // A schedule that has been made cannot be made again by a second click; something has to be
    // chosen anew first.
    QVERIFY(!dialog.btn_OkSchedular->isEnabled());
    QVERIFY(dialog.FreeSpaceCancelCheckBox->isEnabled() && dialog.FreeSpaceCancelCheckBox->isChecked());
    QVERIFY(!dialog.LogsAndBrowserCancelCheckBox->isEnabled() && !dialog.LogsAndBrowserCancelCheckBox->isChecked());
    // The two tasks are kept apart: scheduling one must not even create the store of the other.
    QVERIFY(!QFile::exists(scheduleStoreFile(QLatin1String(TracesTaskName))));
}

void TestSettingsDialog::scheduleTracesAtStartUpKeepsStatus()
{
    TestRoot root(machine());
    usePreferences(root);
    {
        // An earlier traces store with one setting that must outlive the new schedule, Status, and
        // one trace item that must not, 99.
        auto store = openScheduleStore(QLatin1String(TracesTaskName));
        store->setValue(QStringLiteral("Status"), true);
        store->setValue(QStringLiteral("BrowserInfo/99"), QStringLiteral("99"));
        QVERIFY(saveScheduleStore(*store));
    }
    QWipeSettings dialog;
    fillTraceTree(dialog.treeWidget);
    QSignalSpy report(&dialog, &QWipeSettings::CreateSchedularLog);
    dialog.LogsAndBrowserRadioButton->click();
    // Clicked in an order that is not the tree's, so that the report lines, which come as 63, 32
    // and 35, are shown to follow the tree.
    for (const char *code : {"63", "35", "32"})
        clickRow(traceRow(dialog, code), true);
    dialog.radioButton2->click();
    QCOMPARE(dialog.comboBox->currentText(), QStringLiteral("Reboot"));
    root.clearCalls();
    BoxAnswer box;
    dialog.btn_OkSchedular->click();
    QVERIFY(box.answer.answered());

    const QJsonObject store = readPlist(scheduleStoreFile(QLatin1String(TracesTaskName)));
    // The checked items bring the codes above them: 63 adds its category's 0, while 32 and 35 add
    // Safari's 206 and the category's 0 again, which is stored once. The old 99 is gone and Status
    // is kept. A start-up schedule has a time key with no text.
    QCOMPARE(store, (QJsonObject{{"Status", true}, {"BrowserInfo.0", "0"}, {"BrowserInfo.63", "63"},
                                 {"BrowserInfo.206", "206"}, {"BrowserInfo.32", "32"}, {"BrowserInfo.35", "35"},
                                 {"ScheduleInfo.Date", "Every Reboot"}, {"ScheduleInfo.Time", ""}}));
    const QJsonObject agent = readPlist(root.host(LaunchAgentFile(QLatin1String(TracesTaskName))));
    QCOMPARE(agent.value(QLatin1String("RunAtLoad")), QJsonValue(true));
    QVERIFY(!agent.contains(QLatin1String("StartCalendarInterval")));
    // Loading a job that has RunAtLoad set would start it at once, so the file is only put in
    // place and takes effect when it is next loaded.
    QVERIFY(root.calls().filter(QStringLiteral("launchctl")).isEmpty());
    QCOMPARE(report.size(), 3);
    // A line names the item's direct parent, so Cookies is listed under Safari and not under its
    // category. The comma at the end stays because the time after it is empty.
    QCOMPARE(report.at(0), (QVariantList{"Tasks Scheduled for Wiping :System Log(s)", "CUPS Access Log", "Scheduled on : Every Reboot, "}));
    QCOMPARE(report.at(1).at(0).toString(), QStringLiteral("Tasks Scheduled for Wiping :Safari"));
    QCOMPARE(report.at(1).at(1).toString(), QStringLiteral("Cookies"));
    QCOMPARE(report.at(2).at(1).toString(), QStringLiteral("History"));
    QCOMPARE(dialog.label_InfoDateBrowser->text(), QStringLiteral("Every Reboot"));
    QVERIFY(dialog.LogsAndBrowserCancelCheckBox->isChecked());
}

void TestSettingsDialog::onceScheduleMustLieAhead()
{
    TestRoot root(machine());
    usePreferences(root);
    fillDriveList();
    QWipeSettings dialog;
    clickRow(volumeRow(dialog, QStringLiteral("3")), true);
    dialog.radioButton3->click();
    dialog.dateEdit->setDate(QDate(2026, 12, 17));
    // One minute before the clock that init() sets, so the day is today but the time has passed.
    dialog.timeEdit->setTime(QTime(9, 59));
    root.clearCalls();
    {
        BoxAnswer box;
        dialog.btn_OkSchedular->click();
        QVERIFY(box.answer.answered());
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.text, QStringLiteral("The task was not scheduled."));
    }
    // The refusal comes before anything is touched: there is no store, no agent file and no
    // launchctl call.
    QVERIFY(!QFile::exists(scheduleStoreFile(QLatin1String(FreeSpaceTaskName))));
    QVERIFY(!QFile::exists(root.host(LaunchAgentFile(QLatin1String(FreeSpaceTaskName)))));
    QVERIFY(root.calls().filter(QStringLiteral("launchctl")).isEmpty());

    // The same dialog goes on with the volume still checked, which shows that a refusal leaves the
    // choice and the button usable.
    dialog.dateEdit->setDate(QDate(2026, 12, 24));
    dialog.timeEdit->setTime(QTime(14, 30));
    BoxAnswer box;
    dialog.btn_OkSchedular->click();
    QVERIFY(box.answer.answered());
    QCOMPARE(box.text, QStringLiteral("Task scheduled successfully!"));
    // The day of the month and the month, no weekday: launchd would also start the job on every
    // Thursday of December otherwise.
    const QJsonObject agent = readPlist(root.host(LaunchAgentFile(QLatin1String(FreeSpaceTaskName))));
    QCOMPARE(agent.value(QLatin1String("StartCalendarInterval")).toObject(),
             (QJsonObject{{"Day", 24}, {"Month", 12}, {"Hour", 14}, {"Minute", 30}}));
    QCOMPARE(readPlist(scheduleStoreFile(QLatin1String(FreeSpaceTaskName))).value(QLatin1String("ScheduleInfo.Date")),
             QJsonValue(QStringLiteral("Thursday, December 24, 2026")));
    QCOMPARE(dialog.label_InfoDate->text(), QStringLiteral("Thursday, December 24, 2026"));
    // The hour is counted to 24 and the suffix is added all the same; the texts expected here and
    // in the store have this form.
    QCOMPARE(dialog.label_InfoTime->text(), QStringLiteral("14:30 pm"));
}

// The list was made when the dialog was built: what a volume row names is looked up again
// before anything is written. A volume that is gone, whose number a later scan gave to another
// volume, or whose BSD name is now unknown (it cannot be unmounted) is not scheduled.
void TestSettingsDialog::vanishedVolumeIsNotScheduled_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("reason");
    // The message gives the cleaned name on one line, without the control character, the double
    // space or the line breaks that the row shows.
    QTest::newRow("the stick was pulled") << "pulled" << "5" << "The volume Holiday Photos And Films is no longer available.";
    QTest::newRow("its number names another volume") << "renumbered" << "3" << "The volume Macintosh HD is no longer available.";
    QTest::newRow("its BSD name is unknown") << "nobsd" << "3"
        << "The volume Macintosh HD cannot be scheduled: its BSD name is unknown, so it cannot be unmounted for the wipe.";
}

void TestSettingsDialog::vanishedVolumeIsNotScheduled()
{
    QFETCH(QString, change);
    QFETCH(QString, number);
    QFETCH(QString, reason);
    TestRoot root(machine());
    usePreferences(root);
    fillDriveList();
    QWipeSettings dialog;
    // The machine is changed only now, after the dialog has made its list, so the row for the
    // stick is still there to be checked.
    if (change == QLatin1String("pulled"))
        root.writeMachine(machine(false));
    for (DriveItem *record = DriveItemList.head; record; record = record->next) {
        if (record->itemNumber != 3)
            continue;
        // Nine units are the eight of the new name and its closing zero. Without the zero the
        // longer old name would show through and give "Other HDh HD".
        if (change == QLatin1String("renumbered"))
            std::char_traits<char16_t>::copy(record->displayName, u"Other HD", 9);
        // The row was made while the name was known. Emptying it in the record shows that the
        // record is asked again when scheduling.
        if (change == QLatin1String("nobsd"))
            record->bsdName[0] = 0;
    }
    clickRow(volumeRow(dialog, number), true);
    dialog.radioButton2->click();
    dialog.comboBox->setCurrentText(QStringLiteral("Everyday"));
    BoxAnswer box;
    dialog.btn_OkSchedular->click();
    QVERIFY(box.answer.answered());
    QCOMPARE(box.text, QStringLiteral("The task was not scheduled."));
    // All three rows have the same headline, so this text is what shows that each was refused for
    // its own cause.
    QCOMPARE(box.informative, reason);
    QVERIFY(!QFile::exists(scheduleStoreFile(QLatin1String(FreeSpaceTaskName))));
    QVERIFY(!QFile::exists(root.host(LaunchAgentFile(QLatin1String(FreeSpaceTaskName)))));
}

// The free-space wipe wipes HFS and HFS+ volumes whose BSD name is known, and the list offers
// nothing else, as the wiping page does: a schedule of another volume would fail at every run.
void TestSettingsDialog::onlyWipeableVolumesAreOffered()
{
    TestRoot root(machine());
    usePreferences(root);
    fillDriveList();
    // The records added here differ from the listed ones in one respect or another: the kind of
    // file system for 6 and 7, being a free area for 8, and a missing BSD name for 9, which is
    // HFS+ and still left out. Record 10 is plain HFS and belongs in the list.
    addRecord(6, 2, u"NORQUIL F32", "disk1s2", "/dev/rdisk1", "36.0 MB", "FAT32")->fsKind = 2;
    addRecord(7, 2, u"Norquil XF", "disk1s3", "/dev/rdisk1", "8.0 MB", "ExFAT")->fsKind = 3;
    addRecord(8, 2, u"FreeSpace0", "", "/dev/rdisk1", "1.0 MB", "")->isFreeSpace = 1;
    addRecord(9, 2, u"LOGICAL", "", "/dev/rdisk1", "8.0 MB", "HFS+");
    addRecord(10, 2, u"Norquil HFS", "disk1s4", "/dev/rdisk1", "3.96 MB", "HFS")->fsKind = 1;
    QWipeSettings dialog;
    QStringList offered;
    for (int i = 0; i < dialog.treeWidget_Drive->topLevelItemCount(); ++i)
        offered << dialog.treeWidget_Drive->topLevelItem(i)->text(1) + QLatin1Char(' ')
                       + dialog.treeWidget_Drive->topLevelItem(i)->text(3);
    QCOMPARE(offered, QStringList({"3 HFS+", "5 HFS+", "10 HFS"}));
}

// The same through the disk scan of a GUID disk that the real tools made: of its HFS+, FAT32
// and ExFAT volumes, only the HFS+ one is offered.
void TestSettingsDialog::offeredVolumesOfARealDisk()
{
    TestRoot root;
    // The fixture program fills the root with the machine. It has to finish with 0 before the
    // scan, or there would be no disk to find.
    QCOMPARE(QProcess::execute(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-machine"), {root.path(), QStringLiteral("gpt")}), 0);
    usePreferences(root);
    FreeDriveItemList();
    // Whole disks are listed before their volumes are looked up, which gives the order that
    // fillDriveList() imitates.
    EnumerateWholeDisks();
    GetVol volumes;
    volumes.GetVolumes();
    QStringList scanned;
    for (const DriveItem *item = DriveItemList.head; item; item = item->next) {
        // Leaves out whole disks, whose parent is 0, and free areas, so that only real volumes are
        // counted.
        if (item->parentNumber != 0 && !item->isFreeSpace)
            scanned << QString::fromLatin1(item->fsName);
    }
    scanned.sort();
    // This makes the last check worth something: the scan did find all three volumes, so the
    // missing two were held back by the dialog's list.
    QCOMPARE(scanned, QStringList({"ExFAT", "FAT32", "HFS+"}));

    QWipeSettings dialog;
    QStringList offered;
    for (int i = 0; i < dialog.treeWidget_Drive->topLevelItemCount(); ++i)
        offered << dialog.treeWidget_Drive->topLevelItem(i)->text(0) + QLatin1Char(' ')
                       + dialog.treeWidget_Drive->topLevelItem(i)->text(3);
    QCOMPARE(offered, QStringList({"hfsplus_test HFS+"}));
}

// The store is written first: where it cannot be written (a file that cannot be parsed is never
// overwritten), the task's launch-agent file and its loaded job stay as they were.
void TestSettingsDialog::unwritableStoreLoadsNoJob_data()
{
    QTest::addColumn<bool>("freeSpace");
    QTest::newRow("free space") << true;
    QTest::newRow("traces") << false;
}

void TestSettingsDialog::unwritableStoreLoadsNoJob()
{
    QFETCH(bool, freeSpace);
    TestRoot root(machine());
    usePreferences(root);
    fillDriveList();
    const QString task = QLatin1String(freeSpace ? FreeSpaceTaskName : TracesTaskName);
    QWipeSettings dialog;
    fillTraceTree(dialog.treeWidget);
    if (freeSpace) {
        clickRow(volumeRow(dialog, QStringLiteral("3")), true);
    } else {
        dialog.LogsAndBrowserRadioButton->click();
        clickRow(traceRow(dialog, "63"), true);
    }
    dialog.radioButton2->click();
    dialog.comboBox->setCurrentText(QStringLiteral("Everyday"));
    dialog.timeEdit->setTime(QTime(8, 0));
    {
        // A first schedule that succeeds supplies the agent file and the loaded job against which
        // the failed attempt is compared.
        BoxAnswer box;
        dialog.btn_OkSchedular->click();
        QCOMPARE(box.text, QStringLiteral("Task scheduled successfully!"));
    }
    const QString file = root.host(LaunchAgentFile(task));
    const QByteArray job = readFile(file);
    const QJsonArray jobs = platform::Machine::launchdJobs();
    QCOMPARE(jobs.size(), 1);

    const QByteArray garbage("<?xml version=\"1.0\"?><plist><dict><key>ScheduleInfo.Date</key>");
    QVERIFY(writeFile(scheduleStoreFile(task), garbage));
    // Another day than before, so an agent file that was rewritten after all would differ from the
    // bytes kept in job.
    dialog.comboBox->setCurrentText(QStringLiteral("Friday"));
    dialog.radioButton2->click();
    root.clearCalls();
    BoxAnswer box;
    dialog.btn_OkSchedular->click();
    QVERIFY(box.answer.answered());
    // Not the text of a plain refusal: the choice was accepted and the failure came while writing.
    QCOMPARE(box.text, QStringLiteral("The task was not scheduled completely."));
    QCOMPARE(box.informative, QStringLiteral("The schedule store could not be written."));
    QCOMPARE(readFile(scheduleStoreFile(task)), garbage);
    QCOMPARE(readFile(file), job);
    QCOMPARE(platform::Machine::launchdJobs(), jobs);
    QVERIFY(root.calls().filter(QStringLiteral("launchctl")).isEmpty());
    // The agent's owner and mode are set only after a store has been written, so no request for
    // privileges may appear here.
    QVERIFY(root.calls().filter(QStringLiteral("Authorization")).isEmpty());
}

void TestSettingsDialog::cancelBothTasks()
{
    TestRoot root(machine());
    usePreferences(root);
    // Both stores get the same keys, including the ones that belong to the other task, so the
    // comparison after the cancel shows which keys each task gives up.
    for (const char *task : {FreeSpaceTaskName, TracesTaskName}) {
        auto store = openScheduleStore(QLatin1String(task));
        store->setValue(QStringLiteral("ScheduleInfo/Date"), QStringLiteral("Everyday"));
        store->setValue(QStringLiteral("ScheduleInfo/Time"), QStringLiteral("09:00 am"));
        store->setValue(QStringLiteral("DriveInfo/Id"), QStringLiteral("3"));
        store->setValue(QStringLiteral("BrowserInfo/32"), QStringLiteral("32"));
        store->setValue(QStringLiteral("Status"), true);
        QVERIFY(saveScheduleStore(*store));
    }
    QWipeSettings dialog;
    QVERIFY(dialog.FreeSpaceCancelCheckBox->isChecked() && dialog.FreeSpaceCancelCheckBox->isEnabled());
    QVERIFY(dialog.LogsAndBrowserCancelCheckBox->isChecked() && dialog.LogsAndBrowserCancelCheckBox->isEnabled());
    QVERIFY(dialog.OkButtonForCancelSchedule->isEnabled());
    QCOMPARE(dialog.label_InfoDate->text(), QStringLiteral("Everyday"));
    QSignalSpy report(&dialog, &QWipeSettings::CreateSchedularLog);
    root.clearCalls();
    BoxAnswer box;
    dialog.OkButtonForCancelSchedule->click();
    QVERIFY(box.answer.answered());
    QCOMPARE(box.title, QStringLiteral("norquil"));
    QCOMPARE(box.text, QStringLiteral("Scheduled task cancelled successfully."));

    const QString freeFile = LaunchAgentFile(QLatin1String(FreeSpaceTaskName));
    const QString tracesFile = LaunchAgentFile(QLatin1String(TracesTaskName));
    // Each task is unloaded and then loaded again, because cancelling puts a stub in place of the
    // agent file and the stub is what launchd is given.
    QCOMPARE(root.calls(), QStringList({"launchctl unload " + freeFile, "launchctl load " + freeFile,
                                        "launchctl unload " + tracesFile, "launchctl load " + tracesFile}));
    // Cancelling removes the time and the task's own choice. The free-space store loses DriveInfo
    // and keeps BrowserInfo and Status; the traces store below loses BrowserInfo and Status and
    // keeps DriveInfo.
    QCOMPARE(readPlist(scheduleStoreFile(QLatin1String(FreeSpaceTaskName))),
             (QJsonObject{{"ScheduleInfo.Date", "No schedule for wiping."}, {"BrowserInfo.32", "32"}, {"Status", true}}));
    QCOMPARE(readPlist(scheduleStoreFile(QLatin1String(TracesTaskName))),
             (QJsonObject{{"ScheduleInfo.Date", "No schedule for wiping."}, {"DriveInfo.Id", "3"}}));
    for (const QString &file : {freeFile, tracesFile}) {
        const QJsonObject stub = readPlist(root.host(file));
        QCOMPARE(stub.value(QString()), QJsonValue(true));
        QCOMPARE(stub.value(QLatin1String("ProgramArguments")).toArray(), QJsonArray{QString()});
    }
    QCOMPARE(report.size(), 2);
    QCOMPARE(report.at(0), (QVariantList{"Cancel Previous Scheduling", "", "Canceled on : Thu, December 17, 2026, 10:00:00"}));
    // One line is reported per task. The two are equal because they name no task and the clock
    // stands still.
    QCOMPARE(report.at(1), report.at(0));
    QVERIFY(!dialog.FreeSpaceCancelCheckBox->isEnabled() && !dialog.FreeSpaceCancelCheckBox->isChecked());
    QVERIFY(!dialog.LogsAndBrowserCancelCheckBox->isEnabled() && !dialog.LogsAndBrowserCancelCheckBox->isChecked());
    QVERIFY(!dialog.OkButtonForCancelSchedule->isEnabled());
    // The Set Scheduler tab shows what the stores hold now.
    for (QLabel *date : {dialog.label_InfoDate, dialog.label_InfoDateBrowser})
        QCOMPARE(date->text(), QStringLiteral("No schedule for wiping."));
    for (QLabel *time : {dialog.label_InfoTime, dialog.label_InfoTimeBrowser})
        QCOMPARE(time->text(), QString());

    // A second dialog reads the stores from the start. The date is then a text and not missing,
    // yet it must not count as a schedule that can be cancelled.
    QWipeSettings next;
    QCOMPARE(next.label_InfoDate->text(), QStringLiteral("No schedule for wiping."));
    QVERIFY(!next.FreeSpaceCancelCheckBox->isEnabled());
    QVERIFY(!next.LogsAndBrowserCancelCheckBox->isEnabled());
}

// The main window keeps one dialog and shows it again at each Preferences: each showing shows
// the stores as they are then, whatever changed them while the dialog was hidden.
void TestSettingsDialog::showingAgainShowsTheStores()
{
    TestRoot root(machine());
    usePreferences(root);
    auto schedule = [](const char *task, const QString &date, const QString &time) {
        auto store = openScheduleStore(QLatin1String(task));
        // Removing the group takes out its date and its time together. Without this, a call with
        // an empty time would leave the time of the schedule before.
        store->remove(QStringLiteral("ScheduleInfo"));
        store->setValue(QStringLiteral("ScheduleInfo/Date"), date);
        if (!time.isEmpty())
            store->setValue(QStringLiteral("ScheduleInfo/Time"), time);
        return saveScheduleStore(*store);
    };
    QVERIFY(schedule(FreeSpaceTaskName, QStringLiteral("Everyday"), QStringLiteral("22:11 pm")));
    QWipeSettings dialog;
    dialog.show();
    QCOMPARE(dialog.label_InfoDate->text(), QStringLiteral("Everyday"));
    QCOMPARE(dialog.label_InfoTime->text(), QStringLiteral("22:11 pm"));
    QVERIFY(dialog.FreeSpaceCancelCheckBox->isEnabled());
    QVERIFY(!dialog.LogsAndBrowserCancelCheckBox->isEnabled());
    dialog.hide();

    QVERIFY(schedule(FreeSpaceTaskName, QStringLiteral("No schedule for wiping."), QString()));
    QVERIFY(schedule(TracesTaskName, QStringLiteral("Every Monday"), QStringLiteral("09:05 am")));
    // No new dialog is built, so the labels and check boxes can be right only if showing the
    // window reads both stores again.
    dialog.show();
    QCOMPARE(dialog.label_InfoDate->text(), QStringLiteral("No schedule for wiping."));
    QCOMPARE(dialog.label_InfoTime->text(), QString());
    QCOMPARE(dialog.label_InfoDateBrowser->text(), QStringLiteral("Every Monday"));
    QCOMPARE(dialog.label_InfoTimeBrowser->text(), QStringLiteral("09:05 am"));
    QVERIFY(!dialog.FreeSpaceCancelCheckBox->isEnabled());
    QVERIFY(dialog.LogsAndBrowserCancelCheckBox->isEnabled() && dialog.LogsAndBrowserCancelCheckBox->isChecked());
    QVERIFY(dialog.OkButtonForCancelSchedule->isEnabled());
}

void TestSettingsDialog::damagedStoresShowNoSchedule()
{
    TestRoot root(machine());
    usePreferences(root);
    // Wrong types where texts belong, and a traces store that is a link.
    QString error;
    PlistOracle::runPython("import plistlib,sys\n"
                           "plistlib.dump({'ScheduleInfo.Date':7,'ScheduleInfo.Time':{'a':1},'DriveInfo.Id':[1]},"
                           " open(sys.argv[1],'wb'))\n", {scheduleStoreFile(QLatin1String(FreeSpaceTaskName))}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString elsewhere = root.host(QStringLiteral("/tmp/other.plist"));
    QVERIFY(writeFile(elsewhere, platform::plistXmlDocument({{QStringLiteral("ScheduleInfo.Date"), QStringLiteral("Everyday")}})));
    QVERIFY(QFile::link(elsewhere, scheduleStoreFile(QLatin1String(TracesTaskName))));
    QWipeSettings dialog;
    // A number or a dictionary where a text belongs is treated as no text: the label stays empty
    // and does not show 7.
    QCOMPARE(dialog.label_InfoDate->text(), QString());
    QCOMPARE(dialog.label_InfoTime->text(), QString());
    QCOMPARE(dialog.label_InfoDateBrowser->text(), QString());
    QVERIFY(!dialog.FreeSpaceCancelCheckBox->isEnabled());
    QVERIFY(!dialog.LogsAndBrowserCancelCheckBox->isEnabled());

    // Scheduling the traces task through the link is refused; the file behind it stays.
    const QByteArray before = readFile(elsewhere);
    fillTraceTree(dialog.treeWidget);
    dialog.LogsAndBrowserRadioButton->click();
    clickRow(traceRow(dialog, "63"), true);
    dialog.radioButton2->click();
    dialog.comboBox->setCurrentText(QStringLiteral("Everyday"));
    BoxAnswer box;
    dialog.btn_OkSchedular->click();
    QVERIFY(box.answer.answered());
    QCOMPARE(box.text, QStringLiteral("The task was not scheduled."));
    QCOMPARE(readFile(elsewhere), before);
    QVERIFY(QFileInfo(scheduleStoreFile(QLatin1String(TracesTaskName))).isSymLink());
}

// Browse picks the sound in a dialog of the Mac that opens at the file named now; the line then
// holds the chosen file's Mac path, which is what the completion sound plays.
void TestSettingsDialog::soundFileIsChosenOnTheMac()
{
    TestRoot root;
    usePreferences(root);
    QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Library/Sounds"))));
    for (const char *name : {"Glass.aiff", "Bell.aiff"}) {
        QFile sound(root.host(QStringLiteral("/Library/Sounds/") + QLatin1String(name)));
        // Opening for writing is enough to create an empty file, and the QFile closes it at the
        // end of each pass.
        QVERIFY(sound.open(QIODevice::WriteOnly));
    }
    QWipeSettings dialog;
    dialog.LoadPreferences();
    dialog.show();
    dialog.lineEditSoundFilePath->setText(QStringLiteral("/Library/Sounds/Glass.aiff"));
    QString openedAt;
    ModalAnswer pick([&](QWidget *w) {
        auto *chooser = qobject_cast<MacFileDialog *>(w);
        QVERIFY2(chooser, w->metaObject()->className());
        // Read before it is changed, so openedAt is where the chooser started: the folder of the
        // sound file named in the line.
        openedAt = chooser->lookIn();
        chooser->setLookIn(QStringLiteral("/Library/Sounds/Bell.aiff"));
        // The accept is queued so that it runs after this handler has returned, inside the
        // chooser's own event loop.
        QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
    });
    dialog.BrowseButton->click();
    QVERIFY(pick.answered());
    QCOMPARE(pick.title(), QStringLiteral("Select sound file"));
    QCOMPARE(openedAt, QStringLiteral("/Library/Sounds"));
    QCOMPARE(dialog.lineEditSoundFilePath->text(), QStringLiteral("/Library/Sounds/Bell.aiff"));
    dialog.hide();
}

// The Set Scheduler tab's two lists used as a user uses them: by keyboard (Tab to the list, the
// arrow keys, Space) and, as the control, by clicks on the check boxes. Set Schedule follows
// every check: a volume or trace item checked schedules it, and the last one unchecked leaves
// nothing to schedule, so the schedule made before stays as it was.
void TestSettingsDialog::setSchedulerListsByKeyboardAsByMouse_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<bool>("freeSpace");
    for (const bool keyboard : {true, false}) {
        const char *how = keyboard ? "keyboard" : "mouse";
        // addRow builds the row's name from a format. With the two loops of choices this gives
        // four rows, the mouse ones being the control for the keyboard.
        QTest::addRow("%s: volume list", how) << keyboard << true;
        QTest::addRow("%s: trace list", how) << keyboard << false;
    }
}

void TestSettingsDialog::setSchedulerListsByKeyboardAsByMouse()
{
    QFETCH(bool, byKeyboard);
    QFETCH(bool, freeSpace);
    TestRoot root(machine());
    usePreferences(root);
    fillDriveList();
    QWipeSettings dialog;
    fillTraceTree(dialog.treeWidget);
    // Key presses go to the widget with the focus, and a window has to be active for its widgets
    // to have it.
    QVERIFY(userkeys::activate(&dialog));
    auto *tabs = dialog.tabWidget->findChild<QTabBar *>();
    QVERIFY(tabs);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QCOMPARE(dialog.tabWidget->currentIndex(), 2);
    if (!freeSpace)
        QTest::mouseClick(dialog.LogsAndBrowserRadioButton, Qt::LeftButton);
    QTest::mouseClick(dialog.radioButton2, Qt::LeftButton);
    dialog.comboBox->setCurrentText(QStringLiteral("Everyday"));
    dialog.timeEdit->setTime(QTime(8, 0));
    QVERIFY(!dialog.btn_OkSchedular->isEnabled());

    QTreeWidget *list = freeSpace ? dialog.treeWidget_Drive : dialog.treeWidget;
    QTreeWidgetItem *first = freeSpace ? volumeRow(dialog, QStringLiteral("3")) : traceRow(dialog, "63");
    QTreeWidgetItem *second = freeSpace ? volumeRow(dialog, QStringLiteral("5")) : traceRow(dialog, "64");
    if (byKeyboard) {
        QVERIFY(userkeys::tabTo(list));
        // The items of a closed category cannot be reached with the arrow keys, so it is opened
        // first.
        if (!freeSpace)
            userkeys::press(Qt::Key_Right); // opens "System Log(s)"
    } else if (first->parent()) {
        first->parent()->setExpanded(true); // as a click on its arrow does
    }
    // Checks or unchecks one row the way the data row asks for. A QVERIFY that fails in here
    // leaves only the lambda, and the test goes on to the comparisons after it.
    auto toggle = [&](QTreeWidgetItem *row) {
        if (byKeyboard) {
            QVERIFY(userkeys::tabTo(list)); // Set Schedule, once clicked, has the focus
            QVERIFY(userkeys::arrowTo(list, row));
            userkeys::press(Qt::Key_Space);
        } else {
            userkeys::clickCheckBox(list, row, 0);
        }
    };

    toggle(first);
    QCOMPARE(first->checkState(0), Qt::Checked);
    QVERIFY(dialog.btn_OkSchedular->isEnabled());
    toggle(second);
    QCOMPARE(second->checkState(0), Qt::Checked);
    // A volume checked is the only checked volume; trace items add up.
    QCOMPARE(first->checkState(0), freeSpace ? Qt::Unchecked : Qt::Checked);
    QVERIFY(dialog.btn_OkSchedular->isEnabled());
    {
        BoxAnswer box;
        QTest::mouseClick(dialog.btn_OkSchedular, Qt::LeftButton);
        QVERIFY(box.answer.answered());
        QCOMPARE(box.text, QStringLiteral("Task scheduled successfully!"));
    }
    QVERIFY(userkeys::activate(&dialog)); // back from the message, whose closing left no window active
    const QString store = scheduleStoreFile(QLatin1String(freeSpace ? FreeSpaceTaskName : TracesTaskName));
    const QJsonObject scheduled = readPlist(store);
    if (freeSpace)
        QCOMPARE(scheduled.value(QLatin1String("DriveInfo.Id")), QJsonValue(QStringLiteral("5")));
    else
        QCOMPARE(scheduled.value(QLatin1String("BrowserInfo.64")), QJsonValue(QStringLiteral("64")));
    QCOMPARE(scheduled.value(QLatin1String("ScheduleInfo.Date")), QJsonValue(QStringLiteral("Everyday")));

    // Everything unchecked again the same way: nothing left to schedule.
    if (!freeSpace)
        toggle(first);
    // For volumes only the second row is toggled: checking it has already cleared the first, and
    // toggling that one again would check it. Both trace items are still checked, so both are
    // toggled.
    toggle(second);
    QCOMPARE(first->checkState(0), Qt::Unchecked);
    QCOMPARE(second->checkState(0), Qt::Unchecked);
    QVERIFY(!dialog.btn_OkSchedular->isEnabled());
    // A new frequency does not bring it back.
    QTest::mouseClick(dialog.radioButton3, Qt::LeftButton);
    QVERIFY(!dialog.btn_OkSchedular->isEnabled());
    // A disabled button ignores the click, so no message opens and no answer is needed. The store
    // compared next is still the one made before.
    QTest::mouseClick(dialog.btn_OkSchedular, Qt::LeftButton);
    QCOMPARE(readPlist(store), scheduled);
}

// Return presses OK, the dialog's default button, wherever the focus is; Browse is pressed by a
// click or Space only. The control clicks OK.
void TestSettingsDialog::returnPressesOk_data()
{
    QTest::addColumn<QString>("focus"); // empty: OK clicked
    QTest::newRow("Return in the sound file's line") << "lineEditSoundFilePath";
    QTest::newRow("Return on Browse") << "BrowseButton";
    QTest::newRow("Return on the sleep check box") << "checkBoxSleep";
    QTest::newRow("mouse: OK clicked") << "";
}

void TestSettingsDialog::returnPressesOk()
{
    QFETCH(QString, focus);
    TestRoot root;
    usePreferences(root);
    QWipeSettings dialog;
    dialog.LoadPreferences();
    QVERIFY(userkeys::activate(&dialog));
    // Button 9 stands for code 8, which is expected in the signal and in the file below.
    dialog.radioButton_9->setChecked(true);
    QSignalSpy algo(&dialog, &QWipeSettings::AlgoSel);
    // Set up to catch a window that must not appear, such as the file chooser if Return pressed
    // Browse. It closes what it finds, so the test cannot hang in a modal window, and answered()
    // tells of it afterwards.
    ModalAnswer anyWindow([](QWidget *w) { w->close(); });
    if (focus.isEmpty()) {
        QTest::mouseClick(dialog.btn_OkAlgo, Qt::LeftButton);
    } else {
        auto *target = dialog.findChild<QWidget *>(focus);
        QVERIFY(target);
        QVERIFY(userkeys::tabTo(target));
        userkeys::press(Qt::Key_Return);
    }
    // Gives events still waiting a chance to run, so that a window opened late is noticed too.
    QCoreApplication::processEvents();
    QVERIFY2(!anyWindow.answered(), qPrintable(anyWindow.title()));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(algo.size(), 1);
    QCOMPARE(algo.at(0).at(0).toUInt(), 8u);
    QCOMPARE(readPlist(PreferencesPlistPath).value(QLatin1String("AlgoSelected")), QJsonValue(QStringLiteral("8")));
}

// Unlike the store tests, these need widgets, and QTEST_MAIN makes the QApplication that they
// require.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
