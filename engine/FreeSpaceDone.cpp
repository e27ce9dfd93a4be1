/*
 * Defines the flag, which starts out false when the program loads.
 */
#include "engine/FreeSpaceDone.h"

std::atomic<bool> FreeSpaceDone{false};
