#pragma once

#include "ui_BurningMessageDialog.h"

#include <QDialog>

// The prompt of a burn: waits for a disc, then asks to burn.
class BurnMessage : public QDialog, public Ui_BurningMessageDialog
{
    Q_OBJECT

public:
    explicit BurnMessage(QWidget *parent = nullptr);
};
