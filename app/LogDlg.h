#pragma once

#include "ui_LogDlg.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QKeyEvent;

// The shared log window: every wipe appends its report block here. It lives hidden from the main
// window's construction to the end of the program; closing it only hides it.
class LogDlg : public QDialog, public Ui_LogDialog
{
    Q_OBJECT

public:
    explicit LogDlg(QWidget *parent = nullptr);

    // Writes the log's plain text (one line per paragraph) as ISO 8859-1, '?' for every character
    // outside it, into the file, created or truncated. False when it cannot be written.
    bool SaveLogFile(const QString &fileName) const;
    // Empties the log.
    void ClearLog();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The one log window, set by the main window's constructor.
extern LogDlg *LogWindow;

// Appends a report block to LogWindow: the header as a bold 12-point line, then each string on a
// line of its own in 11 points, then an empty line. All texts are plain text, never markup.
void AppendReportBlock(const QString &header, const QStringList &strings);
