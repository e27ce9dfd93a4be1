#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

// The paths chosen the last time the open panel was closed with its OK button, in the panel's
// order. The wiping page empties it and removes single entries from it.
extern QStringList OpenPanelPaths;

// Receives a copy of OpenPanelPaths after the panel closed (when the list is not empty). The main
// window points it at the wiping page it created last (WipingPage->AddChosenItems).
extern std::function<void(const QStringList &paths)> OpenPanelReceiver;

// Shows the open panel modally (files and folders, several at once, no new folders, OK button
// "Choose") and hands the chosen paths over; returns when both are done.
void ShowOpenPanel();

// One showing of the panel.
class OpenFileDialog : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows the panel, stores an OK answer in OpenPanelPaths, then calls message1.
    void NewScan(QObject *sender);
    // Hands a copy of OpenPanelPaths to OpenPanelReceiver when the list is not empty.
    void message1();

    // Test hook: when the environment variable NORQUIL_OPEN_PANEL_ANSWER names a file, the panel
    // is not shown; the file's lines (UTF-8) are the chosen paths, and an empty or missing file
    // is a cancel.
    static const char *const ScriptedAnswerVariable;
};
