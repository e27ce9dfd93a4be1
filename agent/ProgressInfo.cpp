#include "agent/ProgressInfo.h"

#include "agent/AgentGlobals.h"
#include "app/Resources.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace agent {

ProgressInfo::ProgressInfo(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    // The form's logo label is smaller than the logo's picture, which the label would cut.
    ShowWholeLogo(label);
    createActions();
    createTrayIcon();
    setWindowTitle(QStringLiteral("Norquil Wipe"));
}

void ProgressInfo::createActions()
{
    minimizeAction = new QAction(tr("Mi&nimize"), this);
    connect(minimizeAction, &QAction::triggered, this, &ProgressInfo::Hide);
    maximizeAction = new QAction(tr("Ma&ximize"), this);
    connect(maximizeAction, &QAction::triggered, this, &QWidget::showMaximized);
}

void ProgressInfo::createTrayIcon()
{
    trayIconMenu = new QMenu(this);
    trayIconMenu->addAction(minimizeAction);
    trayIconMenu->addAction(maximizeAction);
    InitResources();
    const QIcon icon(QStringLiteral(":/images/img-logo 48.png"));
    trayIcon = new QSystemTrayIcon(icon, this);
    trayIcon->setContextMenu(trayIconMenu);
    setWindowIcon(icon);
    // Where the platform has no status bar the icon simply stays unseen.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon->setVisible(true);
    show();
}

void ProgressInfo::Hide()
{
    hide();
}

void ProgressInfo::keyPressEvent(QKeyEvent *event)
{
    // Escape is refused, every other key swallowed: no key closes the window.
    event->setAccepted(event->key() != Qt::Key_Escape);
}

void ProgressInfo::closeEvent(QCloseEvent *event)
{
    if (StopRequested)
        return;
    if (QMessageBox::warning(this, QStringLiteral("Norquil Wipe"), tr("Do you want to close Norquil Wipe? "),
                             QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        StopRequested = true;
    event->ignore();
}

} // namespace agent
