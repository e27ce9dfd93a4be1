#pragma once

#include "ui_MessageDialog.h"

#include <QDialog>

// The last confirmation before drives are wiped: the warning sign beside its two lines, with
// Cancel and OK. OK (Accepted) starts the wipe, Cancel (Rejected) goes back to the disk list.
class QMessageDialog : public QDialog, public Ui_MessageDialog
{
    Q_OBJECT

public:
    explicit QMessageDialog(QWidget *parent = nullptr);
};
