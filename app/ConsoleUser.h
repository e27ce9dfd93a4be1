#pragma once

#include <QString>

// The user logged in at the console and his home folder, the base of every per-user path.
extern QString ConsoleUserName; // short name; empty while nobody is known
extern QString HomeBase;        // "/private/var/" for root, otherwise "/Users/"; empty while unknown

// Asks the system configuration store for the console user and sets ConsoleUserName and
// HomeBase; an empty answer leaves both as they are.
void ConsoleUserHome();

// HomeBase followed by ConsoleUserName, without a trailing '/'. Empty while no console user is
// known (and in boot-disc mode); a per-user path then resolves to nothing, never to the prefix's
// tail alone ("/Library/..." is the machine's, not a user's).
QString HomePrefix();
