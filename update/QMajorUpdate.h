#pragma once

#include "ui_ShowMajorVerAvail.h"

#include <QDialog>

// The dialog that offers a new major version: its details name the offered version; Update
// starts the download and installation, Cancel drops the local version file.
class QMajorUpdate : public QDialog, public Ui_ShowMajorVerAvail
{
    Q_OBJECT

public:
    explicit QMajorUpdate(QWidget *parent = nullptr);

public slots:
    void DownloadApp();
    void CancelDownload();
};
