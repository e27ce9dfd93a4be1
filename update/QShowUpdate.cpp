/*
 * Lists what the offered version brings and, on Update, gives way to a QDownloadApp.
 */
#include "update/QShowUpdate.h"

#include "update/QDownloadApp.h"
#include "update/UpdateDetails.h"
#include "app/Resources.h"

QShowUpdate::QShowUpdate(QWidget *parent)
    : QDialog(parent)
{
    InitResources();
    setupUi(this);
    connect(UpdateButton, &QPushButton::clicked, this, &QShowUpdate::DownloadApp);
    connect(CancelButton, &QPushButton::clicked, this, &QShowUpdate::CancelDownload);
    AppendUpdateDetails(textEdit);
    setModal(true);
}

void QShowUpdate::DownloadApp()
{
    // Constructing it already starts the transfer, before show(); this dialog is the parent and
    // owns it.
    QDownloadApp *download = new QDownloadApp(this);
    close();
    download->show();
}

void QShowUpdate::CancelDownload()
{
    RemoveVersionFile();
    close();
}
