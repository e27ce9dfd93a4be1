/*
 * Runs the settings dialog: preferences and wipe method, and the setting and cancelling of
 * scheduled tasks. The constructor builds the lists and reads the schedule stores, but the
 * preference controls are filled only by LoadPreferences(). The selection flags say which task the
 * scheduler works on, and three further flags decide whether Set Schedule can be pressed. A
 * schedule passes from the checked rows through the checks into the task's store, and from there
 * to the launch-agent file and launchd. Cancelling empties the store's groups and puts a stub in
 * the file's place.
 */
#include "settings/QWipeSettings.h"

#include "app/ConsoleUser.h"
#include "app/DefaultBrowser.h"
#include "app/MacFileDialog.h"
#include "app/PlainToolTip.h"
#include "app/ShownName.h"
#include "app/SpaceTicksRow.h"
#include "app/StartupPaths.h"
#include "disk/DiskRecords.h"
#include "disk/EjectableProbe.h"
#include "engine/ThreadFreeSpace.h"
#include "engine/OverwriteMethods.h"
#include "engine/WipeFlags.h"
#include "platform/PlistSettings.h"
#include "traces/TraceTrees.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "settings/AgentSetuid.h"
#include "settings/LaunchAgentFiles.h"
#include "settings/PreferenceFile.h"
#include "settings/ScheduleStore.h"
#include "settings/ScheduledVolume.h"
#include "update/QCheckUpdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>
#include <QTreeWidgetItemIterator>

#include <cstring>
#include <functional>
#include <unistd.h>

// Whether a trace row is checked, worked out again by CheckDrive() at each change of either list.
bool TraceRowChecked = false;
// Whether a checked volume row still leads to a usable disk record; CheckDrive() works it out
// together with TraceRowChecked.
bool VolumeRowChecked = false;
// Set once the user clicks a frequency button, and cleared when the scheduler page is built.
// Without it Set Schedule stays disabled, whatever rows are checked.
bool FrequencyChosen = false;
// Chooses the wording in EmitScheduleLog(), so it has to be set before that call.
bool ScheduleLogIsFreeSpace = false;

namespace {

// Date and time texts of the latest schedule in this run; a start-up schedule keeps the time.
QString ScheduleDateText;
// SetSchedularSettings() sets both texts before it logs anything. The time is empty for a Reboot
// schedule.
QString ScheduleTimeText;

// While this is invalid, Now() gives the system time; setting an invalid value through SetNow()
// returns to it.
QDateTime ClockOverride;

// The method radio buttons in the order OK tests them: the catalogue's methods in order.
QRadioButton *Ui_AdvanceSettingsWidget::*const MethodButtons[] = {
    &Ui_AdvanceSettingsWidget::radioButton_1,  &Ui_AdvanceSettingsWidget::radioButton_2,
    &Ui_AdvanceSettingsWidget::radioButton_3,  &Ui_AdvanceSettingsWidget::radioButton_4,
    &Ui_AdvanceSettingsWidget::radioButton_5,  &Ui_AdvanceSettingsWidget::radioButton_6,
    &Ui_AdvanceSettingsWidget::radioButton_7,  &Ui_AdvanceSettingsWidget::radioButton_8,
    &Ui_AdvanceSettingsWidget::radioButton_9,  &Ui_AdvanceSettingsWidget::radioButton_10,
    &Ui_AdvanceSettingsWidget::radioButton_11, &Ui_AdvanceSettingsWidget::radioButton_12,
};

// Ten characters are just enough for "Wednesday" and its closing null. The texts are also compared
// in the code and given to scheduleWeekday(), so they are not merely labels.
const char FrequencyItems[][10] = {"Reboot", "Everyday", "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday", "Sunday"};

// A text value of a store; a value of another type (a damaged store) reads as empty.
QString storeText(const QSettings *store, const QString &key)
{
    // A store that could not be opened comes in as null and reads as empty, so its labels are
    // simply blank.
    if (!store)
        return QString();
    const QVariant value = store->value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

DriveItem *findRecord(uint32_t itemNumber)
{
    // Records are looked up by number each time instead of being kept as pointers, so a volume
    // that has left the list gives null.
    for (DriveItem *record = DriveItemList.head; record; record = record->next) {
        if (record->itemNumber == itemNumber)
            return record;
    }
    return nullptr;
}

QString fixedText(const char *field, size_t size)
{
    // strnlen() stops at the end of the field, so a name that fills it without a closing null is
    // read no further.
    return QString::fromLatin1(field, qsizetype(strnlen(field, size)));
}

void ShowWarning(QWidget *parent, const QString &text, const QString &reason)
{
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, parent);
    box.setInformativeText(reason);
    box.exec();
}

void removeLaunchAgentFile(const QString &taskName)
{
    ::unlink(platform::hostPath(LaunchAgentFile(taskName)).toLocal8Bit().constData());
}

} // namespace

void QWipeSettings::SetNow(const QDateTime &now)
{
    ClockOverride = now;
}

QDateTime QWipeSettings::Now()
{
    return ClockOverride.isValid() ? ClockOverride : QDateTime::currentDateTime();
}

bool QWipeSettings::IsBootDisc()
{
    return BootDiscMarked();
}

QWipeSettings::QWipeSettings(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    // LoadPreferences() selects an entry by its position in a list of its own, so both must keep
    // the order daily, weekly, monthly.
    comboBoxUpdates->addItem(tr("Daily"));
    comboBoxUpdates->addItem(tr("Weekly"));
    comboBoxUpdates->addItem(tr("Monthly"));
    if (IsBootDisc()) {
        // From the boot disc the computer neither sleeps, shuts down nor looks for updates.
        WritePreferences(PreferencesPlistPath, [](QSettings &preferences) {
            preferences.setValue(QStringLiteral("ComputerSleep"), false);
            preferences.setValue(QStringLiteral("ComputerTurnOff"), false);
            preferences.setValue(QStringLiteral("CheckForUpdate"), false);
        });
        for (QWidget *control : std::initializer_list<QWidget *>{checkBoxCheckForUpdate, comboBoxUpdates,
                                                                  CheckUpdateButton, checkBoxSleep, checkBoxTurnOff})
            control->setEnabled(false);
        for (QWidget *control : std::initializer_list<QWidget *>{checkBoxPlaySound, lineEditSoundFilePath, BrowseButton})
            control->setEnabled(true);
    }
    InitScheduleState();
}

void QWipeSettings::ConnectWidgets()
{
    // This must run once per dialog: a second call would connect everything again, and each slot
    // would then run twice per signal. The radio buttons use clicked, which setChecked() does not
    // emit.
    connect(btn_OkAlgo, &QPushButton::clicked, this, &QWipeSettings::OnOkAlgo);
    connect(btn_cancel, &QPushButton::clicked, this, &QWipeSettings::OnCancel);
    connect(HelpButton, &QPushButton::clicked, this, &QWipeSettings::OnOpenHelp);
    connect(BrowseButton, &QPushButton::clicked, this, &QWipeSettings::OnBrowse);
    connect(checkBoxCheckForUpdate, &QCheckBox::stateChanged, this, &QWipeSettings::OnCheckUpdateChange);
    connect(CheckUpdateButton, &QPushButton::clicked, this, &QWipeSettings::CheckUpdate);
    connect(FreeSpaceRadioButton, &QRadioButton::clicked, this, &QWipeSettings::OnFreeSpaceSelected);
    connect(LogsAndBrowserRadioButton, &QRadioButton::clicked, this, &QWipeSettings::OnLogsAndBrowserList);
    connect(radioButton2, &QRadioButton::clicked, this, &QWipeSettings::CheckRadio2);
    connect(radioButton3, &QRadioButton::clicked, this, &QWipeSettings::CheckRadio3);
    connect(comboBox, &QComboBox::currentTextChanged, this, &QWipeSettings::CheckComboItems);
    // A row's check box changes by a click, by Space on the focused list or by the dialog itself:
    // every change of either list goes through CheckDrive, which Set Schedule follows.
    connect(treeWidget_Drive, &QTreeWidget::itemChanged, this, &QWipeSettings::CheckDrive);
    connect(treeWidget, &QTreeWidget::itemChanged, this, &QWipeSettings::CheckDrive);
    SpaceTicksRow(treeWidget_Drive, 0);
    SpaceTicksRow(treeWidget, 0);
    connect(btn_OkSchedular, &QPushButton::clicked, this, &QWipeSettings::SetSchedularSettings);
    connect(OkButtonForCancelSchedule, &QPushButton::clicked, this, &QWipeSettings::OnCancelSchedule);
    connect(FreeSpaceCancelCheckBox, &QCheckBox::stateChanged, this, &QWipeSettings::OnButtonHandling);
    connect(LogsAndBrowserCancelCheckBox, &QCheckBox::stateChanged, this, &QWipeSettings::OnButtonHandling);
}

void QWipeSettings::InitScheduleState()
{
    setWindowFlags(windowFlags() | Qt::Sheet);
    // The connections exist before the lists are filled, so the slots for changed rows and changed
    // combo text already run while the page is being built.
    ConnectWidgets();
    QCoreApplication::processEvents();
    // This also fills the schedule labels, which the SetCancelState() calls below read.
    InitSchedulerPage();
    FreeSpaceLabel->show();
    treeWidget_Drive->show();
    treeWidget->hide();
    LogsAndBrowserLabel->hide();
    // Checking the button from code does not run OnFreeSpaceSelected(), so the lists and the
    // selection flags are set by hand around this line.
    FreeSpaceRadioButton->setChecked(true);
    FreeSpaceTaskSelected = true;
    TracesTaskSelected = false;
    for (QCheckBox *box : {FreeSpaceCancelCheckBox, LogsAndBrowserCancelCheckBox}) {
        box->setEnabled(false);
        box->setChecked(false);
    }
    SetCancelState(QLatin1String(TracesTaskName), LogsAndBrowserCancelCheckBox, label_InfoDateBrowser,
                   label_InfoTimeBrowser);
    SetCancelState(QLatin1String(FreeSpaceTaskName), FreeSpaceCancelCheckBox, label_InfoDate, label_InfoTime);
    // Called directly because a check box signals only when its state changes, and both may have
    // stayed unchecked.
    OnButtonHandling(0);
    HelpButton->setStyleSheet(QStringLiteral(
        "QPushButton:enabled {min-height: 22px;min-width: 22px;border-image: url(:/images/img_Help.png);}"
        "QPushButton:pressed { border-image: url(:/images/img_HelpPressed.png);}"));
}

void QWipeSettings::InitSchedulerPage()
{
    InitSchedulerWidgets();
    TraceRowChecked = false;
    VolumeRowChecked = false;
    FrequencyChosen = false;
    ShowStoredSchedules();
    BuildTraceTree();
    // Column 1 is hidden from the user but read by the code: it holds the trace code here and the
    // record's item number in the volume list.
    treeWidget->setColumnHidden(1, true);
    treeWidget_Drive->setColumnHidden(1, true);
}

void QWipeSettings::BuildTraceTree()
{
    // The installed applications first, then the four categories of the catalogue.
    treeWidget->setHeaderLabels({QString()});
    traces::DetectForScheduler(HomePrefix());
    traces::BuildSchedulerSystemLogTree(treeWidget);
    traces::EnableSchedulerSystemLogItems(treeWidget);
    traces::BuildSchedulerBrowserTree(treeWidget);
    traces::BuildSchedulerMessengerTree(treeWidget);
    traces::BuildSchedulerRecentFileHistoryTree(treeWidget);
}

void QWipeSettings::ShowStoredSchedules()
{
    // Both stores are opened afresh, so the labels show what is stored now and not what was last
    // chosen in the dialog.
    const auto freeSpace = openScheduleStore(QLatin1String(FreeSpaceTaskName));
    const auto traces = openScheduleStore(QLatin1String(TracesTaskName));
    label_InfoDate->setText(storeText(freeSpace.get(), QStringLiteral("ScheduleInfo/Date")));
    label_InfoTime->setText(storeText(freeSpace.get(), QStringLiteral("ScheduleInfo/Time")));
    label_InfoDateBrowser->setText(storeText(traces.get(), QStringLiteral("ScheduleInfo/Date")));
    label_InfoTimeBrowser->setText(storeText(traces.get(), QStringLiteral("ScheduleInfo/Time")));
}

void QWipeSettings::SetCancelState(const QString &taskName, QCheckBox *box, QLabel *date, QLabel *time)
{
    const auto store = openScheduleStore(taskName);
    const QString stored = storeText(store.get(), QStringLiteral("ScheduleInfo/Date"));
    // A task counts as scheduled when its date is not the cancelled text and at least one of its
    // two labels has text. A start-up schedule, which has no time, therefore still passes by its
    // date. The labels must have been filled from the store before this is called.
    const bool scheduled = !stored.contains(QLatin1String(CancelledDateText))
        && !(date->text().isEmpty() && time->text().isEmpty());
    box->setChecked(scheduled);
    // A scheduled task has its box checked and changeable; without a schedule the box is cleared
    // and locked, so there is nothing to cancel.
    box->setEnabled(scheduled);
}

void QWipeSettings::InitSchedulerWidgets()
{
    btn_OkSchedular->setEnabled(false);
    treeWidget_Drive->setColumnWidth(0, 180);
    treeWidget_Drive->setColumnWidth(2, 80);
    treeWidget->setColumnWidth(0, 250);
    FillFrequencyCombo();
    FillVolumeList();
    const QDateTime now = Now();
    dateEdit->setDate(now.date());
    timeEdit->setTime(now.time());
    // Button i stands for catalogue entry i, so the catalogue needs at least as many entries as
    // the button table. When no entry has the selected code, this loop checks no button.
    for (size_t i = 0; i < std::size(MethodButtons); ++i) {
        if (OverwriteMethods().at(i).code == SelectedAlgorithm)
            (this->*MethodButtons[i])->setChecked(true);
    }
}

void QWipeSettings::FillFrequencyCombo()
{
    // Once the box is empty, the first item added becomes the current one. That is Reboot, so
    // CheckComboItems() leaves the time field disabled until a frequency button is clicked.
    comboBox->clear();
    for (const char *item : FrequencyItems)
        comboBox->addItem(QLatin1String(item));
}

void QWipeSettings::FillVolumeList()
{
    treeWidget_Drive->clear();
    treeWidget_Drive->setIconSize(QSize(20, 20));
    treeWidget_Drive->clearSelection();
    for (DriveItem *record = DriveItemList.head; record; record = record->next) {
        // Only what the free-space wipe can wipe: a schedule of anything else fails at every run.
        if (!ThreadFreeSpace::IsOffered(*record))
            continue;
        // The rows are a snapshot of the records. CheckScheduleRequest() later compares the name,
        // size and file system shown here with fresh values, so each must stay in its column.
        const ScheduledVolume volume = ScheduledVolume::of(*record);
        auto *row = new QTreeWidgetItem(treeWidget_Drive);
        row->setIcon(0, QIcon(IsEjectableVolume(*record) ? QStringLiteral(":/images/img_Removable.png")
                                                         : QStringLiteral(":/images/img_Volume.png")));
        row->setText(0, volume.name);
        // The number is written in decimal, and CheckDrive() and CheckScheduleRequest() read it
        // back to find the record.
        row->setText(1, QString::number(record->itemNumber));
        row->setText(2, volume.sizeText);
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(3, volume.fileSystem);
        row->setToolTip(0, PlainToolTip(volume.name));
        row->setSizeHint(0, QSize(25, 25));
        // This gives the row its check box. CheckDrive() is already called for the settings above,
        // but treats the row as not checkable until now.
        row->setCheckState(0, Qt::Unchecked);
        row->setFont(0, QFont(QStringLiteral("Lucida Grande"), 12));
    }
}

bool QWipeSettings::IsEjectableVolume(const DriveItem &record)
{
    return IsEjectableItem(record, QStringLiteral("/var/tmp/ZovirOvad"));
}

void QWipeSettings::LoadPreferences()
{
    // A missing key reads as false or as empty text. The wipe method is not read here: its button
    // follows SelectedAlgorithm when the scheduler widgets are set up.
    const auto preferences = platform::openPlistSettings(PreferencesPlistPath);
    checkBoxPlaySound->setChecked(preferences->value(QStringLiteral("PlaySound")).toBool());
    lineEditSoundFilePath->setText(preferences->value(QStringLiteral("SoundFilePath")).toString());
    checkBoxSleep->setChecked(preferences->value(QStringLiteral("ComputerSleep")).toBool());
    checkBoxTurnOff->setChecked(preferences->value(QStringLiteral("ComputerTurnOff")).toBool());
    if (preferences->value(QStringLiteral("CheckForUpdate")).toBool()) {
        checkBoxCheckForUpdate->setChecked(true);
        comboBoxUpdates->setEnabled(true);
        const QString interval = preferences->value(QStringLiteral("UpdateInterval")).toString();
        // The stored interval is matched against fixed English words. An unknown word gives -1 and
        // leaves the combo box as it was.
        const int index = QStringList{QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Monthly")}
                              .indexOf(interval);
        if (index >= 0)
            comboBoxUpdates->setCurrentIndex(index);
    } else {
        checkBoxCheckForUpdate->setChecked(false);
        // Set directly, because clearing a box that is already clear emits no signal and
        // OnCheckUpdateChange() would not run.
        comboBoxUpdates->setEnabled(false);
    }
    ShowServiceDialog->setChecked(preferences->value(QStringLiteral("ShowServiceDialog")).toBool());
}

void QWipeSettings::OnOkAlgo()
{
    // At most one method is taken, the first button found checked; with none checked, the earlier
    // method stays selected.
    for (size_t i = 0; i < std::size(MethodButtons); ++i) {
        if ((this->*MethodButtons[i])->isChecked()) {
            SelectedAlgorithm = OverwriteMethods().at(i).code;
            break;
        }
    }
    hide();
    const unsigned int code = SelectedAlgorithm;
    const QDate today = Now().date();
    QString reason;
    // The function runs inside this call, if at all, so capturing locals by reference is sound.
    // When the file is refused beforehand, none of these values is set.
    const bool saved = WritePreferences(PreferencesPlistPath, [&](QSettings &preferences) {
        preferences.setValue(QStringLiteral("AlgoSelected"), QString::number(code));
        if (checkBoxPlaySound->isChecked()) {
            preferences.setValue(QStringLiteral("PlaySound"), true);
            preferences.setValue(QStringLiteral("SoundFilePath"), lineEditSoundFilePath->text());
        } else {
            // Only the switch is turned off; the stored sound path is left alone and is there
            // again when the sound is switched back on.
            preferences.setValue(QStringLiteral("PlaySound"), false);
        }
        preferences.setValue(QStringLiteral("ComputerSleep"), checkBoxSleep->isChecked());
        preferences.setValue(QStringLiteral("ComputerTurnOff"), checkBoxTurnOff->isChecked());
        if (checkBoxCheckForUpdate->isChecked()) {
            const QString interval = comboBoxUpdates->currentText();
            preferences.setValue(QStringLiteral("UpdateInterval"), interval);
            preferences.setValue(QStringLiteral("CheckForUpdate"), true);
            // The form of LastUpdateCheck depends on the interval. On a Wednesday the 15th, Weekly
            // stores "3" (Monday is 1), Monthly stores "15", and Daily stores the word itself.
            if (interval == QLatin1String("Weekly"))
                preferences.setValue(QStringLiteral("LastUpdateCheck"), QString::number(today.dayOfWeek()));
            else if (interval == QLatin1String("Monthly"))
                preferences.setValue(QStringLiteral("LastUpdateCheck"), QString::number(today.day()));
            else if (interval == QLatin1String("Daily"))
                preferences.setValue(QStringLiteral("LastUpdateCheck"), QStringLiteral("Daily"));
        } else {
            preferences.setValue(QStringLiteral("UpdateInterval"), QString());
            preferences.setValue(QStringLiteral("CheckForUpdate"), false);
        }
        preferences.setValue(QStringLiteral("ShowServiceDialog"), ShowServiceDialog->isChecked());
    }, &reason);
    if (!saved)
        ShowWarning(this, tr("The preferences were not saved."), reason);
    // Sent even when saving failed: the chosen method is already in SelectedAlgorithm and holds
    // for this run.
    emit AlgoSel(code);
}

void QWipeSettings::OnCancel()
{
    // Nothing is put back: the controls keep what the user changed until something loads them
    // again.
    hide();
}

void QWipeSettings::OnCheckUpdateChange(int)
{
    comboBoxUpdates->setEnabled(checkBoxCheckForUpdate->checkState() != Qt::Unchecked);
}

void QWipeSettings::OnBrowse()
{
    // A sound file of the Mac, by its Mac path.
    const QStringList filters{tr("AIFF(*.aiff)"), tr("MP3(*.mp3)"), tr("WAV(*.wav)")};
    const QString file = MacFileDialog::getOpenFileName(this, tr("Select sound file"), lineEditSoundFilePath->text(), filters);
    // An empty result leaves the path in the field unchanged.
    if (!file.isEmpty())
        lineEditSoundFilePath->setText(file);
}

void QWipeSettings::CheckUpdate()
{
    if (IsBootDisc() || ProcessBusy)
        return;
    QCheckUpdate::CheckNow(this);
}

void QWipeSettings::OnOpenHelp()
{
    static const char *const pages[] = {"/help/General.htm", "/help/Wipe_Algorithms.htm",
                                        "/help/Scheduling_Tasks.htm", "/help/Cancel_Scheduling.htm"};
    const int tab = tabWidget->currentIndex();
    // The pages follow the order of the tabs. The index is -1 when there is no current tab, and a
    // tab beyond the fourth would have no page in the array.
    if (tab < 0 || tab > 3)
        return;
    OpenInBrowser(ResourcesUrl(QLatin1String(pages[tab])));
}

// Task kind and frequency.

void QWipeSettings::UpdateSetScheduleButton()
{
    // Only the list of the selected task counts: a checked volume does not enable the button while
    // traces are selected.
    const bool rowChosen = FreeSpaceTaskSelected ? VolumeRowChecked : TraceRowChecked;
    btn_OkSchedular->setEnabled(FrequencyChosen && rowChosen);
}

void QWipeSettings::OnFreeSpaceSelected()
{
    FreeSpaceLabel->show();
    treeWidget_Drive->show();
    treeWidget->hide();
    LogsAndBrowserLabel->hide();
    // The flags change before UpdateSetScheduleButton() reads them. Switching leaves the checks in
    // the hidden list as they are, so they count again when the user switches back.
    FreeSpaceTaskSelected = true;
    TracesTaskSelected = false;
    UpdateSetScheduleButton();
}

void QWipeSettings::OnLogsAndBrowserList()
{
    FreeSpaceLabel->hide();
    treeWidget_Drive->hide();
    treeWidget->show();
    LogsAndBrowserLabel->show();
    // One flag is set and the other cleared together, since SetSchedularSettings() handles each
    // flag in a block of its own.
    TracesTaskSelected = true;
    FreeSpaceTaskSelected = false;
    UpdateSetScheduleButton();
}

void QWipeSettings::CheckRadio2()
{
    btn_OkSchedular->setEnabled(false);
    comboBox->setEnabled(true);
    dateEdit->setEnabled(false);
    FrequencyChosen = true;
    UpdateSetScheduleButton();
    // A repeating schedule needs no date, and one that runs at start-up needs no time either.
    timeEdit->setEnabled(comboBox->currentText() != QLatin1String("Reboot"));
}

void QWipeSettings::CheckRadio3()
{
    btn_OkSchedular->setEnabled(false);
    comboBox->setEnabled(false);
    dateEdit->setEnabled(true);
    // The time may still be disabled from a Reboot choice, and a once schedule needs it.
    timeEdit->setEnabled(true);
    FrequencyChosen = true;
    UpdateSetScheduleButton();
}

void QWipeSettings::CheckRadio4()
{
    btn_OkSchedular->setEnabled(false);
    comboBox->setEnabled(false);
    dateEdit->setEnabled(false);
    timeEdit->setEnabled(false);
    FrequencyChosen = true;
    UpdateSetScheduleButton();
    const QDateTime now = Now();
    dateEdit->setDate(now.date());
    timeEdit->setTime(now.time());
}

void QWipeSettings::CheckComboItems(const QString &text)
{
    // This follows the combo box alone. CheckRadio2() applies the same rule when the user turns to
    // the repeating frequencies without changing the entry.
    timeEdit->setEnabled(text != QLatin1String("Reboot"));
}

void QWipeSettings::UncheckAllVolumes()
{
    // Each row unchecked here emits itemChanged and so calls CheckDrive() again; the caller must
    // have set checkingRows first.
    for (int i = 0; i < treeWidget_Drive->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = treeWidget_Drive->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked)
            row->setCheckState(0, Qt::Unchecked);
    }
}

// Every change of a check box of the volume list or the trace list comes here, by a click, by
// Space or by the dialog itself. A volume checked is the only checked volume; a change in the
// trace list unchecks the volumes. Set Schedule then follows what the lists hold checked.
void QWipeSettings::CheckDrive(QTreeWidgetItem *row, int)
{
    if (checkingRows)
        return; // the unchecking below
    // The nested calls return at once, and the flags below are worked out a single time, after the
    // last row has been unchecked.
    checkingRows = true;
    // A row without a check box, or a volume row still being filled, has no value for this role
    // and must not uncheck anything.
    const bool checkable = row && row->data(0, Qt::CheckStateRole).isValid();
    const bool volumeRow = row && row->treeWidget() == treeWidget_Drive;
    if (checkable && !volumeRow) {
        UncheckAllVolumes();
    } else if (checkable && row->checkState(0) == Qt::Checked) {
        // The row just checked stays and the others give way, so that at most one volume can be
        // scheduled.
        for (int i = 0; i < treeWidget_Drive->topLevelItemCount(); ++i) {
            QTreeWidgetItem *other = treeWidget_Drive->topLevelItem(i);
            if (other != row && other->checkState(0) == Qt::Checked)
                other->setCheckState(0, Qt::Unchecked);
        }
    }
    checkingRows = false;

    // Only a row of the volume list names a volume; a trace row's code is no item number.
    VolumeRowChecked = false;
    // The flag is worked out from the whole list and not from the changed row, since that row may
    // have been unchecked or may belong to the other list.
    for (int i = 0; i < treeWidget_Drive->topLevelItemCount() && !VolumeRowChecked; ++i) {
        const QTreeWidgetItem *volume = treeWidget_Drive->topLevelItem(i);
        if (volume->checkState(0) != Qt::Checked)
            continue;
        bool ok = false;
        const uint32_t number = volume->text(1).toUInt(&ok, 10);
        const DriveItem *record = ok ? findRecord(number) : nullptr;
        // A checked row is not enough: its number must still lead to a record, and a record whose
        // parentNumber is 0 does not count.
        VolumeRowChecked = record && record->parentNumber != 0;
    }
    TraceRowChecked = false;
    // The iterator goes through the levels of the tree, and one match is enough to settle the
    // flag.
    for (QTreeWidgetItemIterator it(treeWidget, QTreeWidgetItemIterator::Checked); *it; ++it) {
        TraceRowChecked = true;
        break;
    }
    btn_OkSchedular->setEnabled(false);
    UpdateSetScheduleButton();
}

// Scheduling.

QString QWipeSettings::CheckScheduleRequest(ScheduledVolume *chosen)
{
    // An empty result means that no objection was found. The store is tried first, because without
    // it neither kind of task can be scheduled. The chosen volume is filled in only for a
    // free-space task that passes.
    QString reason;
    if (!openScheduleStore(SelectedTaskName(), &reason))
        return reason;
    if (radioButton3->isChecked()) {
        // A once schedule names no year: a moment that has passed would run a year later.
        const QDateTime chosenTime(dateEdit->date(), QTime(timeEdit->time().hour(), timeEdit->time().minute()));
        // Seconds are dropped on both sides because the schedule holds only minutes. At 14:30:40
        // the current minute is 14:30, so 14:30 is refused and 14:31 is accepted.
        const QDateTime now = Now();
        const QDateTime thisMinute(now.date(), QTime(now.time().hour(), now.time().minute()));
        if (chosenTime <= thisMinute)
            return tr("The chosen date and time have passed. Choose a moment in the future.");
    }
    if (FreeSpaceTaskSelected) {
        for (int i = 0; i < treeWidget_Drive->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = treeWidget_Drive->topLevelItem(i);
            if (row->checkState(0) != Qt::Checked)
                continue;
            const QString shown = row->text(0).simplified();
            // The list was made when the dialog was built: the volume may have gone since, or a
            // later scan may have given its number to another volume.
            const DriveItem *record = findRecord(row->text(1).toUInt());
            // This is asked before the general test below so that the user gets the real cause;
            // diskutil would otherwise be run with an empty name.
            if (record && strnlen(record->bsdName, sizeof record->bsdName) == 0)
                return tr("The volume %1 cannot be scheduled: its BSD name is unknown, so it cannot be unmounted for the wipe.")
                    .arg(shown);
            // A vanished record gives an empty volume here; the test below looks at the record
            // first and goes no further when it is null.
            const ScheduledVolume volume = record ? ScheduledVolume::of(*record) : ScheduledVolume();
            // The cheap comparisons come first, and diskutil is started only when they all agree.
            // Comparing the three shown texts catches an item number that now belongs to a
            // different volume.
            if (!record || !ThreadFreeSpace::IsOffered(*record) || volume.name != row->text(0)
                || volume.sizeText != row->text(2) || volume.fileSystem != row->text(3)
                || !platform::runTool(QStringLiteral("/usr/sbin/diskutil"),
                                      {QStringLiteral("info"), fixedText(record->bsdName, sizeof record->bsdName)}).ok())
                return tr("The volume %1 is no longer available.").arg(shown);
            *chosen = volume;
        }
    }
    return QString();
}

void QWipeSettings::CheckedTraceRows(QTreeWidgetItem *parent, QList<QTreeWidgetItem *> *rows) const
{
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem *row = parent->child(i);
        // A row goes in ahead of its children. The parent passed in is not tested, so the caller
        // has to add a checked top-level row itself.
        if (row->checkState(0) == Qt::Checked)
            rows->append(row);
        CheckedTraceRows(row, rows);
    }
}

void QWipeSettings::SetSchedularSettings()
{
    const QString task = SelectedTaskName();
    ScheduledVolume volume;
    // Until this check and scheduleChoiceRefusal() have both passed, no store, file or job is
    // touched, so a refusal leaves an earlier schedule in force.
    QString problem = CheckScheduleRequest(&volume);

    // What the lists hold checked, in the order the report lists it: trace rows depth first.
    ScheduleChoice choice;
    QList<QTreeWidgetItem *> chosenRows;
    if (TracesTaskSelected) {
        for (int i = 0; i < treeWidget->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = treeWidget->topLevelItem(i);
            if (top->checkState(0) == Qt::Checked)
                chosenRows.append(top);
            CheckedTraceRows(top, &chosenRows);
        }
        for (const QTreeWidgetItem *row : std::as_const(chosenRows)) {
            // Each chosen row adds its own code and then its parent's. With A and B checked under
            // P, the list is A, P, B, P: repeats are not removed here, and P appears although it
            // may not be checked itself.
            choice.traceCodes.append(row->text(1));
            if (row->parent())
                choice.traceCodes.append(row->parent()->text(1));
        }
    }
    if (FreeSpaceTaskSelected) {
        for (int i = 0; i < treeWidget_Drive->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = treeWidget_Drive->topLevelItem(i);
            if (row->checkState(0) != Qt::Checked)
                continue;
            chosenRows.append(row);
            // There is room for one volume, which fits because CheckDrive() keeps a single volume
            // checked.
            choice.volumeId = row->text(1);
            choice.volume = volume;
        }
    }
    // The choice is judged only when the first check found nothing, so the user sees one reason at
    // a time.
    if (problem.isEmpty())
        problem = scheduleChoiceRefusal(task, choice);
    if (!problem.isEmpty()) {
        ShowWarning(this, tr("The task was not scheduled."), problem);
        return;
    }
    const QDate date = dateEdit->date();
    const int day = date.toString(QStringLiteral("d")).toInt();
    const int month = date.toString(QStringLiteral("M")).toInt();
    const int hour = timeEdit->time().hour();
    const int minute = timeEdit->time().minute();

    // The launch-agent file of the chosen frequency and the texts that the store keeps of it.
    std::function<bool()> writeAgentFile;
    // This stays false for Reboot: launchd starts a RunAtLoad job as soon as its file is loaded,
    // so a reload now would begin the wipe at once.
    bool reload = false;
    // HH gives the 24-hour value even with the am/pm mark, so five past two in the afternoon
    // becomes "14:05 pm".
    const QString timeText = timeEdit->time().toString(QStringLiteral("HH:mm ap"));
    if (radioButton3->isChecked()) {
        // The file is not written yet. The function keeps copies of the values and is called only
        // after the store has been saved.
        writeAgentFile = [=] { return WriteOnceAgentPlist(day, month, hour, minute); };
        ScheduleDateText = onceDateText(date);
        ScheduleTimeText = timeText;
        reload = true;
    }
    if (radioButton2->isChecked()) {
        const QString frequency = comboBox->currentText();
        // A value above 0 marks the entry as a weekday and becomes the Weekday number in the
        // launch-agent file.
        const int everyWeekday = scheduleWeekday(frequency);
        if (frequency == QLatin1String("Everyday")) {
            writeAgentFile = [=] { return WriteDailyAgentPlist(hour, minute); };
            ScheduleDateText = repeatingDateText(frequency);
            ScheduleTimeText = timeText;
            reload = true;
        } else if (everyWeekday > 0) {
            writeAgentFile = [=] { return WriteWeeklyAgentPlist(hour, minute, everyWeekday); };
            ScheduleDateText = repeatingDateText(frequency);
            ScheduleTimeText = timeText;
            reload = true;
        } else if (frequency == QLatin1String("Reboot")) {
            // launchd runs it when it loads the file at the next start-up; no time applies.
            writeAgentFile = [] { return WriteRebootAgentPlist(); };
            ScheduleDateText = repeatingDateText(frequency);
            // Cleared so that the time of an earlier schedule from this run is not stored or
            // logged with this one.
            ScheduleTimeText = QString();
        }
    }

    // The store first: a job whose store could not be written would be refused at every run, so
    // then no launch-agent file is written, loaded or changed.
    const bool saved = writeSchedule(task, ScheduleDateText, ScheduleTimeText, choice, nullptr);
    bool written = true;
    if (saved) {
        // One log entry is sent for each chosen row. A trace row is logged with its parent's name,
        // a volume or a top-level row without one.
        for (const QTreeWidgetItem *row : std::as_const(chosenRows)) {
            ScheduleLogIsFreeSpace = FreeSpaceTaskSelected;
            const QTreeWidgetItem *up = FreeSpaceTaskSelected ? nullptr : row->parent();
            EmitScheduleLog(row->text(0), up ? up->text(0) : QString());
        }
        // WritePropertyListFile() leaves the old file alone when it fails. Removing that file
        // first means a failed write cannot leave the previous schedule standing beside the new
        // store.
        removeLaunchAgentFile(task);
        // The function is empty when no frequency matched, and calling an empty std::function
        // would throw.
        if (writeAgentFile)
            written = writeAgentFile();
        if (reload)
            ReloadLaunchAgent();
        // The consent is asked for last, when the file is already in place. The answer does not
        // affect the message shown below.
        MakeAgentSetuidRoot(agentProgramPath().toLocal8Bit());
    }
    // The button stays disabled until a list or a frequency button changes again, so a second
    // press cannot repeat the same schedule by mistake.
    btn_OkSchedular->setEnabled(false);
    if (saved && written) {
        QMessageBox::information(this, QString(), tr("Task scheduled successfully!"), QMessageBox::Ok);
    } else {
        ShowWarning(this, tr("The task was not scheduled completely."),
                    saved ? tr("The launch-agent file could not be written.")
                          : tr("The schedule store could not be written."));
    }
    // The labels and cancel boxes are read back from the stores after a failure too, so they show
    // what was really kept.
    RefreshSchedules();
}

void QWipeSettings::RefreshSchedules()
{
    // The labels come first, because SetCancelState() looks at their text and not only at the
    // store.
    ShowStoredSchedules();
    SetCancelState(QLatin1String(TracesTaskName), LogsAndBrowserCancelCheckBox, label_InfoDateBrowser,
                   label_InfoTimeBrowser);
    SetCancelState(QLatin1String(FreeSpaceTaskName), FreeSpaceCancelCheckBox, label_InfoDate, label_InfoTime);
    OnButtonHandling(0);
}

void QWipeSettings::showEvent(QShowEvent *event)
{
    // The stores may have changed while the dialog was hidden, so they are read again at each
    // showing. A cancel box that the user had cleared is checked again if its task is still
    // scheduled.
    RefreshSchedules();
    QDialog::showEvent(event);
}

void QWipeSettings::EmitScheduleLog(const QString &name, const QString &parentName)
{
    QString line1;
    QString line2 = ShownName(name);
    if (ScheduleLogIsFreeSpace)
        line1 = tr("Drive Scheduled for Wiping FreeSpace :");
    else
        line1 = tr("Tasks Scheduled for Wiping :") + ShownName(parentName);
    // The date and time come from the shared texts and not from the fields, so those must be set
    // first. For a start-up schedule the line ends after the comma.
    const QString line3 = tr("Scheduled on : ") + ScheduleDateText + QStringLiteral(", ") + ScheduleTimeText;
    emit CreateSchedularLog(line1, line2, line3);
}

// Cancelling.

void QWipeSettings::OnButtonHandling(int)
{
    // The state passed in is ignored and both boxes are read, which is why other methods can call
    // this with 0.
    OkButtonForCancelSchedule->setEnabled(FreeSpaceCancelCheckBox->isChecked()
                                          || LogsAndBrowserCancelCheckBox->isChecked());
}

void QWipeSettings::EmitCancelLog(const QString &text)
{
    const QDateTime now = Now();
    const QString line3 = tr("Canceled on : ") + now.date().toString(QStringLiteral("ddd, MMMM d, yyyy"))
        + QStringLiteral(", ") + now.time().toString(QStringLiteral("HH:mm:ss"));
    // The middle line is empty: a cancellation is logged for the task as a whole and not for
    // single rows.
    emit CreateSchedularLog(text, QString(), line3);
}

void QWipeSettings::OnCancelSchedule()
{
    QStringList problems;
    // Cancels one task, the one that belongs to the kind number, whichever task is selected. A
    // step that fails adds its reason to the list and the rest still run, so a store that cannot
    // be opened does not keep the job from being replaced.
    auto cancel = [&](int kind, const QStringList &groups) {
        const QString task = TaskNameOfKind(kind);
        QString reason;
        const auto store = openScheduleStore(task, &reason);
        if (store) {
            // The groups hold the stored choice and the schedule. They are removed from the store
            // object here, and saveScheduleStore() further down reports whether the change was
            // kept.
            for (const QString &group : groups)
                store->remove(group);
        }
        if (!WriteCancelAgentPlist(kind))
            problems.append(tr("The launch-agent file %1 could not be written.").arg(LaunchAgentFile(task)));
        EmitCancelLog(tr("Cancel Previous Scheduling"));
        // The stub must be in place before the reload, so that launchd drops the old job and takes
        // the empty one under the same label.
        ReloadLaunchAgentOf(task);
        if (store) {
            // This has to follow the removal above: ScheduleInfo is one of the removed groups, and
            // the cancelled text would be lost with it. SetCancelState() recognises the text and
            // keeps the box locked.
            store->setValue(QStringLiteral("ScheduleInfo/Date"), QLatin1String(CancelledDateText));
            if (!saveScheduleStore(*store))
                problems.append(tr("The schedule store %1 could not be written.").arg(platform::macPath(store->fileName())));
        } else {
            problems.append(reason);
        }
    };
    if (FreeSpaceCancelCheckBox->isChecked()) {
        // Kind 1 is the free-space task, whose choice is kept under DriveInfo.
        cancel(1, {QStringLiteral("DriveInfo"), QStringLiteral("ScheduleInfo")});
        FreeSpaceCancelCheckBox->setChecked(false);
        FreeSpaceCancelCheckBox->setEnabled(false);
    }
    if (LogsAndBrowserCancelCheckBox->isChecked()) {
        // Kind 2 is the traces task; besides its choice and schedule it has a Status group that
        // must go as well.
        cancel(2, {QStringLiteral("BrowserInfo"), QStringLiteral("ScheduleInfo"), QStringLiteral("Status")});
        LogsAndBrowserCancelCheckBox->setChecked(false);
        LogsAndBrowserCancelCheckBox->setEnabled(false);
    }
    // Runs after both tasks are done and sets the boxes from the stores, so a task whose
    // cancellation was not stored can show as scheduled again.
    RefreshSchedules();
    // Both tasks share one message; if either had problems, the reasons are shown together, one to
    // a line.
    if (problems.isEmpty())
        QMessageBox::information(this, tr("norquil"), tr("Scheduled task cancelled successfully."), QMessageBox::Ok);
    else
        ShowWarning(this, tr("The scheduled task was not cancelled completely."), problems.join(QLatin1Char('\n')));
}
