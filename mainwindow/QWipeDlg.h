#pragma once

#include "ui_WipeDlg.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class AboutDlg;
class QAction;
class QCloseEvent;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QNorquilDriveWipe;
class QToolBar;
class QWipeSettings;
class QWiping;

// The wiping page created last; the open panel hands the chosen paths to it. Null until then.
extern QWiping *WipingPage;

// The main window: the start page with "File Wipe" and "Drive Wipe", the application's actions
// and menus, the shared log window and the preferences dialog. It is created once, without
// parent, when the first disk scan is done, and lives until the program ends.
class QWipeDlg : public QWidget, public Ui_WipeDlg
{
    Q_OBJECT

public:
    explicit QWipeDlg(QWidget *parent = nullptr);

    // Actions, menu bar and, outside boot-disc mode, the default-browser detection.
    void FinishSetup();
    void InitActions();
    void InitMenus();

    // Seeds the version store with the application's own version.
    void WriteVersionStore();
    // The start-up update check by the interval chosen in the preferences.
    void CheckUpdateSchedule();
    // Starts the agent once so that it registers its Finder service, and ends it a second later.
    void RegisterServicesOnce();
    // Collects the process ids of the agents that run without a task name, from `ps -A`.
    void CollectAgentPids();

    // The process id of a `ps -A` line that shows the agent running without a task name; 0 for
    // any other line, and for an id that is 0, 1 or does not parse.
    static quint32 ServiceAgentPid(const QString &psLine);

    // Whether the start-up update check is due for this interval, stored day and date.
    static bool UpdateCheckDue(const QString &interval, int lastUpdateCheck, const QDate &today);
    // The date the update check compares with; tests replace it.
    static std::function<QDate()> Today;

    QMenuBar *menuBar() const { return applicationMenuBar; }

protected:
    void closeEvent(QCloseEvent *event) override;
    // Every page is a child of this window that covers it whole: the menu bar is kept above
    // each one as it is shown, so that its menus stay reachable on every page.
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Return and Enter press Continue while the start page is in front.
    void keyPressEvent(QKeyEvent *event) override;

public slots:
    void OnNextButton();
    void GetFileInfo();
    void GetDriveInfo();
    void OnLogReport();
    void OpenHelp();
    void aboutNorquilWipe();
    void licenseAgreement();
    void OnPreferences();
    void SaveLogs();
    void ClearLogs();
    void ViewSupportSection();
    void ViewKnowledgeBaseArticle();
    void MailClientForNorquilSupport();
    void GenerateTicket();
    void QuitScheduler();
    void OnOpenHelp();
    void OnCheckUpdate();

private:
    QString LinkValue(const QString &key) const;
    // Whether no page covers the start page.
    bool StartPageInFront() const;
    // The start page's controls take the focus only while it is in front.
    void UpdateStartPageFocus();

public:
    QNorquilDriveWipe *drivePage = nullptr;
    QWipeSettings *settingsDialog = nullptr;
    QList<quint32> agentPids;

    QAction *logReportAct = nullptr;
    QAction *helpTopicsAct = nullptr;
    QAction *emailSupportAct = nullptr;
    QAction *viewSupportAct = nullptr;
    QAction *knowledgeBaseAct = nullptr;
    QAction *enquiryAct = nullptr;
    QAction *aboutAct = nullptr;
    QAction *licenseAct = nullptr;
    QAction *preferencesAct = nullptr;
    QAction *checkUpdateAct = nullptr;
    QAction *quitAct = nullptr;

    QMenu *applicationMenu = nullptr;
    QMenu *helpMenu = nullptr;

    QAction *saveLogAct = nullptr;
    QAction *clearLogAct = nullptr;
    AboutDlg *aboutDialog = nullptr;
    QToolBar *logToolBar = nullptr;

private:
    QMenuBar *applicationMenuBar = nullptr;
    // The start page's own controls, made by the form.
    QList<QWidget *> startPageWidgets;
    // The ids that the current registration collected; older ones are never killed again.
    qsizetype firstNewPid = 0;
};
