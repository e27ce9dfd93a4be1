#include "QMessageDialog.h"

#include "app/Resources.h"

QMessageDialog::QMessageDialog(QWidget *parent)
    : QDialog(parent)
{
    InitResources();
    setupUi(this);
    // Shown as the page's other questions are: a sheet of the page's window, which off the Mac
    // is a decorated, window-modal dialog of its own size, centred on that window.
    setWindowFlags(Qt::Sheet);
    setWindowModality(Qt::WindowModal);
}
