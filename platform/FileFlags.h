#pragma once

// The Mac's user-immutable flag (uchg) of an open file or folder, read and changed through its
// descriptor as fchflags does, so that the flag changed is that of what was opened and checked,
// never of whatever a path names by then. The file system's immutable attribute stands in for it
// here; changing it needs the rights the Mac asks for too.
namespace platform {

// Whether the descriptor's file carries the flag (false when it cannot be read).
bool hasLockedFlag(int fd);

// Sets or clears the flag. False, with errno set, when it could not be changed.
bool setLockedFlag(int fd, bool locked);

} // namespace platform
