#pragma once

#include <QString>

class QMediaPlayer;
class QTimer;
class QWidget;

// Set while a completion shut-down is under way: windows then close without their question.
extern bool CloseWithoutAsking;

// The completion actions that a wipe page runs when its wipe has ended. The page keeps the sound
// object and the stop timer as members and passes them in; preferencesFile is the shared
// preference file (PreferencesPlistPath).

// Plays the sound chosen in the preferences when status is "Process Completed" and PlaySound is
// on; the stop timer is started with 5000 ms so that the sound ends after at most 5 seconds (its
// timeout is the page's to connect, see StopCompletionSound). sound is set to the new sound or
// to null; a sound the page held before is deleted. WAV, AIFF and MP3 files play (the formats the
// preferences offer); a file that cannot be played plays nothing.
void PlayCompletionSound(const QString &status, QMediaPlayer *&sound, QTimer *stopTimer,
                         const QString &preferencesFile);

// Stops the timer and the sound; the slot body of the stop timer's timeout.
void StopCompletionSound(QMediaPlayer *sound, QTimer *stopTimer);

// Puts the computer to sleep (ComputerSleep) or shuts it down (ComputerTurnOff, then sets
// CloseWithoutAsking and closes page) through an AppleScript run from a script file.
void RunCompletionAction(QWidget *page, const QString &preferencesFile);
