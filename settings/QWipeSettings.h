#pragma once

#include "ui_AdvanceSettingsWidget.h"

#include <QDialog>
#include <QString>

class QTreeWidgetItem;

// Set Scheduler state: a trace item is checked, a volume is chosen, a schedule kind is chosen.
extern bool ScheduleTraceChecked;
extern bool ScheduleVolumeChosen;
extern bool ScheduleKindChosen;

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
    // Fills the General tab from the preference file; run before every showing.
    void LoadPreferences();

signals:
    void AlgoSel(unsigned int code);
    void CreateSchedularLog(const QString &what, const QString &result, const QString &when);

public slots:
    void CheckDrive(QTreeWidgetItem *item, int column);
    void SetSchedularSettings();
    void OnFreeSpaceSelected();
    void OnLogsAndBrowserList();
};
