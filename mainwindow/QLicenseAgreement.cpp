/*
 * Sets up the agreement dialog, closes it with the same accepted result from either button, and
 * loads the agreement as plain text.
 */
#include "mainwindow/QLicenseAgreement.h"

#include "app/StartupPaths.h"

#include <QFile>
#include <QTextStream>

QLicenseAgreement::QLicenseAgreement(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(DisagreeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(AgreeButton, &QPushButton::clicked, this, &QDialog::accept);
    // This replaces the whole set of window flags, and no close button is among those requested.
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);

    // Without Eula.txt the text edit keeps the form's empty paragraph.
    QFile eula(ResourcesDir + QStringLiteral("/Eula.txt"));
    if (eula.open(QIODevice::ReadOnly | QIODevice::Text))
        AgreementTextEdit->setPlainText(QTextStream(&eula).readAll());
}
