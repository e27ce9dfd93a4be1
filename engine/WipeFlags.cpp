#include "engine/WipeFlags.h"

// Flags the user-interface thread sets and the wipe workers poll between chunks.
std::atomic<bool> StopRequested{false};
std::atomic<bool> ProcessBusy{false};
std::atomic<bool> ProcessAborted{false};
std::atomic<unsigned int> SelectedAlgorithm{0};
