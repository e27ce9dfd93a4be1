#pragma once

#include "ui_SSDDialog.h"

#include <QDialog>

// The warning shown when a solid-state drive is picked for wiping. The user goes on only when
// the dialog ends Accepted with ContinueButton checked; Cancel, Escape or a close mean no.
class QSSDMessage : public QDialog, public Ui_SSDDialog
{
    Q_OBJECT

public:
    explicit QSSDMessage(QWidget *parent = nullptr);
};
