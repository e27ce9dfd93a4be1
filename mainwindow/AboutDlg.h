#pragma once

#include "ui_AboutDialog.h"

#include <QDialog>
#include <QString>

// The about box: the product's name and version, the system's version and processor (from
// Gestalt), and the maker's contact lines and links from the link list.
class AboutDlg : public QDialog, public Ui_AboutDialog
{
    Q_OBJECT

public:
    explicit AboutDlg(QWidget *parent = nullptr);

    // The text shown for an answer of the "cput" selector; empty for an unknown processor.
    static QString ProcessorName(int cputAnswer);
    // The version text from the "sysv" answer and, when that query succeeded, the "sys3" answer.
    static QString VersionText(int sysv, bool haveSys3, int sys3);

public slots:
    // Opens a link in the default browser with `open -a`.
    void BrowseForAbout(QString link);

private:
    void FillSystemFacts();
    void FillContacts();
};
