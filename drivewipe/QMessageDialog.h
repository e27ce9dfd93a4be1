#pragma once

#include "ui_MessageDialog.h"

#include <QDialog>

// The last confirmation before drives are wiped: a frameless, slightly see-through panel over
// the page. OK (Accepted) starts the wipe, Cancel (Rejected) goes back to the disk list.
class QMessageDialog : public QDialog, public Ui_MessageDialog
{
    Q_OBJECT

public:
    explicit QMessageDialog(QWidget *parent = nullptr);
};
