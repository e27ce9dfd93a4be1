#pragma once

#include "ui_AdvanceSettingsWidget.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

class QSettings;
class QTreeWidgetItem;
struct DriveItem;
struct ScheduledVolume;

// Set Scheduler state: some trace row is checked; a volume is checked; the user has clicked
// "Every" or "On"; the report line being built is a free-space one.
extern bool TraceRowChecked;
extern bool VolumeRowChecked;
extern bool FrequencyChosen;
extern bool ScheduleLogIsFreeSpace;

// The preferences dialog: general settings, the overwrite method, scheduling and cancelling of
// scheduled wipes. The main window makes it once, without parent, and keeps it; built hidden.
class QWipeSettings : public QDialog, public Ui_AdvanceSettingsWidget
{
    Q_OBJECT

public:
    explicit QWipeSettings(QWidget *parent = nullptr);

    void InitScheduleState();
    void InitSchedulerPage();
    void InitSchedulerWidgets();
    void ConnectWidgets();
    void FillFrequencyCombo();
    void FillVolumeList();
    bool IsEjectableVolume(const DriveItem &record);
    void UncheckAllVolumes();
    void EmitScheduleLog(const QString &name, const QString &parentName);
    void EmitCancelLog(const QString &text);
    // Fills the General tab from the preference file; run before every showing.
    void LoadPreferences();
    // The dialog's own boot-disc test, made afresh at each use.
    static bool IsBootDisc();

    // The clock the dialog reads ("today" of LastUpdateCheck, the once schedule's check, the
    // cancel report); an invalid value means the system clock. For tests.
    static void SetNow(const QDateTime &now);
    static QDateTime Now();

signals:
    void CreateSchedularLog(const QString &line1, const QString &line2, const QString &line3);
    void AlgoSel(unsigned int code);

public slots:
    void OnOkAlgo();
    void OnFreeSpaceSelected();
    void OnLogsAndBrowserList();
    void SetSchedularSettings();
    void OnCancel();
    void CheckRadio2();
    void CheckRadio3();
    void CheckRadio4();
    void CheckComboItems(const QString &text);
    void CheckDrive(QTreeWidgetItem *row, int column);
    void OnCancelSchedule();
    void OnButtonHandling(int state);
    void CheckUpdate();
    void OnBrowse();
    void OnCheckUpdateChange(int state);
    void OnOpenHelp();

protected:
    // Each showing shows the schedules as the stores hold them now.
    void showEvent(QShowEvent *event) override;

private:
    // The traces tree of the Set Scheduler tab, from the trace catalogue.
    void BuildTraceTree();
    void ShowStoredSchedules();
    // The schedule labels and the cancel check boxes from what the two stores hold: after
    // every scheduling and cancel, and at every showing.
    void RefreshSchedules();
    void SetCancelState(const QString &taskName, QCheckBox *box, QLabel *date, QLabel *time);
    // Set Schedule is enabled when a frequency is chosen and the selected kind has its row.
    void UpdateSetScheduleButton();
    // A reason why the schedule cannot be made as asked, or empty; the chosen volume of a
    // free-space schedule as it stands now in *chosen.
    QString CheckScheduleRequest(ScheduledVolume *chosen);
    // The checked rows below `parent`, depth first.
    void CheckedTraceRows(QTreeWidgetItem *parent, QList<QTreeWidgetItem *> *rows) const;
    // While CheckDrive unchecks rows itself.
    bool checkingRows = false;
};
