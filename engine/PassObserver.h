#pragma once

#include <cstddef>
#include <cstdint>

// Sees every write of the overwrite engines: the pass's index within its chunk (drive) or file,
// the byte offset on the medium and the bytes written. Tests record the passes through it;
// nothing is set in the program, and an unset observer costs one load per write.
namespace wipehooks {

using PassObserver = void (*)(int pass, uint64_t offset, const unsigned char *data, size_t length);

// Set it before a wipe starts and clear it (nullptr) after the wipe has ended.
void setPassObserver(PassObserver observer);
PassObserver passObserver();

} // namespace wipehooks
