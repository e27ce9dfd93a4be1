#pragma once

#include <cstdint>

// Random bytes of the overwrite passes. Each draw seeds the platform's srand with the current
// time in whole seconds and takes one rand value, so every draw within one second gives the
// same value; that is how the methods are defined, and no other random source is used.

// The lowest 8 bits of the draw.
uint8_t RandomLowByte();
// The draw shifted right one bit at a time while it is greater than 255.
uint8_t RandomHalfByte();
