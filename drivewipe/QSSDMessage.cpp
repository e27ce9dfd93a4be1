#include "QSSDMessage.h"

#include "app/Resources.h"

QSSDMessage::QSSDMessage(QWidget *parent)
    : QDialog(parent)
{
    InitResources();
    setupUi(this);
    // A sheet of the page's window; off the Mac a sheet is a window-modal dialog.
    setWindowFlags(Qt::Sheet);
    setWindowModality(Qt::WindowModal);
}
