#include "bootable/QCreateBootable.h"

std::atomic<bool> BootPageBusy{false};

QCreateBootable::QCreateBootable(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::Sheet);
    BootPageBusy = false;
}
