#pragma once

#include <QString>

// The user's default web browser: an application name as `open -a` takes it, or on 10.6 possibly
// the full path of its application bundle; empty when none was found.
extern QString DefaultBrowserName;

// Finds the console user (ConsoleUserHome) and then the browser that handles http from his
// Launch Services preferences. Run once by the main window, outside boot-disc mode.
void DetectDefaultBrowser();

// Opens a "file://", web or "mailto:" address: with `open -a DefaultBrowserName URL` when a
// browser is known, otherwise through Launch Services. Failures are not reported.
void OpenInBrowser(const QString &url);
