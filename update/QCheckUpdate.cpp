#include "update/QCheckUpdate.h"

bool UpdateAvailable = false;

QCheckUpdate::QCheckUpdate(QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    RequestVersionFile();
}

void QCheckUpdate::RequestVersionFile()
{
    // The request for the server's version file and its answer belong to the update installer.
}
