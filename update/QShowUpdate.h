#pragma once

#include "ui_ShowUpdateAvail.h"

#include <QDialog>

// The dialog that offers a new minor version: its details name the offered version; Update
// starts the download and installation, Cancel drops the local version file.
class QShowUpdate : public QDialog, public Ui_ShowUpdateAvail
{
    Q_OBJECT

public:
    explicit QShowUpdate(QWidget *parent = nullptr);

public slots:
    void DownloadApp();
    void CancelDownload();
};
