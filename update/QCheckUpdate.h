#pragma once

#include <QDialog>

// Set when the last update check found a newer version on the server.
extern bool UpdateAvailable;

// The update check: a modal dialog that asks the server for the newest version as soon as it is
// made, and opens the update dialogs itself when that version is newer. Callers hide it right
// after construction and never delete it; a failure ends the check without a message.
class QCheckUpdate : public QDialog
{
    Q_OBJECT

public:
    explicit QCheckUpdate(QWidget *parent = nullptr);

private:
    void RequestVersionFile();
};
