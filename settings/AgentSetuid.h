#pragma once

#include <QByteArray>

// Gives the agent program the owner root and the mode 4755 with an administrator's consent, so
// that launchd can start it with root rights for whoever is logged in. Only a regular file (not
// a link) whose folders only root (or the running user) can write is changed: otherwise anyone
// able to swap the file could have their own program made set-user-ID. Nothing is reported; a
// refusal leaves the program as it was. False when nothing was done.
// The path is the agent's Mac path.
bool MakeAgentSetuidRoot(const QByteArray &path);
