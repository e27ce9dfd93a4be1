#include "QMessageDialog.h"

#include "DriveWipeResources.h"

QMessageDialog::QMessageDialog(QWidget *parent)
    : QDialog(parent)
{
    InitDriveWipeResources();
    setupUi(this);
    setWindowFlags(Qt::SplashScreen);
    setWindowOpacity(0.85);
}
