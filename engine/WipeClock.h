#pragma once

#include <QDateTime>

#include <cstdint>

// The clock the engines read: the dates of their report lines and the seconds from which the
// random passes reseed the generator. Tests replace it to freeze time.
namespace wipeclock {

using Source = int64_t (*)();

// Seconds since the epoch; the system clock unless a source was set.
int64_t currentSeconds();
// The current local date and time, at whole seconds.
QDateTime currentDateTime();
// Replaces the clock; nullptr restores the system clock. Set it before any wipe starts.
void setSource(Source source);

} // namespace wipeclock
