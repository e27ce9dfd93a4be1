#pragma once

#include <atomic>

// Set when the free-space wipe wrote its free-block list to the end; the wiping page reads and
// clears it.
extern std::atomic<bool> FreeSpaceDone;
