/*
 * Shows the details of the offered version and, on Update, gives way to a QDownloadApp.
 */
#include "update/QMajorUpdate.h"

#include "update/QDownloadApp.h"
#include "update/UpdateDetails.h"
#include "app/Resources.h"

QMajorUpdate::QMajorUpdate(QWidget *parent)
    : QDialog(parent)
{
    InitResources();
    setupUi(this);
    connect(UpdateButton, &QPushButton::clicked, this, &QMajorUpdate::DownloadApp);
    connect(CancelButton, &QPushButton::clicked, this, &QMajorUpdate::CancelDownload);
    AppendUpdateDetails(textEdit);
    setModal(true);
}

void QMajorUpdate::DownloadApp()
{
    // The transfer starts in this constructor, before the window shows; this dialog owns the new
    // one.
    QDownloadApp *download = new QDownloadApp(this);
    close();
    download->show();
}

void QMajorUpdate::CancelDownload()
{
    RemoveVersionFile();
    close();
}
