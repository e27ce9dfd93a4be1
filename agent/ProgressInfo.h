#pragma once

#include "ui_ProgressDialog.h"

#include <QDialog>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace agent {

// The progress window of a scheduled free-space wipe and its status-bar icon. The window is
// hidden while the wipe runs; the icon's menu shows it ("Ma&ximize") or hides it again. Closing
// it asks whether to stop the wipe; no key closes it.
class ProgressInfo : public QDialog, public Ui_ProgressDialog
{
    Q_OBJECT

public:
    explicit ProgressInfo(QWidget *parent = nullptr);

    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayIconMenu = nullptr;
    QAction *minimizeAction = nullptr;
    QAction *maximizeAction = nullptr;

public slots:
    void createTrayIcon();
    void createActions();
    void Hide();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

} // namespace agent
