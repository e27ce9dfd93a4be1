#pragma once

#include "ui_CreateBootableAccept.h"

#include <QDialog>

// The offer to build a bootable disc, shown when the drive that holds the startup volume is
// picked: that drive can only be wiped after starting from the disc. The user wants the disc
// only when the dialog ends Accepted with ContinueBtn checked.
class QCreateBootableAccept : public QDialog, public Ui_CreateBootableAccept
{
    Q_OBJECT

public:
    explicit QCreateBootableAccept(QWidget *parent = nullptr);
};
