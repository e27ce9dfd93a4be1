#include "engine/WipeFlags.h"

std::atomic<bool> StopRequested{false};
std::atomic<bool> ProcessBusy{false};
std::atomic<bool> ProcessAborted{false};
std::atomic<uint32_t> SelectedAlgorithm{0};
