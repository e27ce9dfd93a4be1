#pragma once
#include <atomic>
extern std::atomic<bool> StopRequested, ProcessBusy, ProcessAborted;
extern std::atomic<unsigned int> SelectedAlgorithm;
