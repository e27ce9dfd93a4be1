#pragma once

#include "ui_ULADialog.h"

#include <QDialog>

// The end-user agreement, shown at start-up until it has been accepted once. Both buttons are
// checkable and accept the dialog; the caller reads which one is checked after exec().
class QLicenseAgreement : public QDialog, public Ui_ULADialog
{
    Q_OBJECT

public:
    explicit QLicenseAgreement(QWidget *parent = nullptr);
};
