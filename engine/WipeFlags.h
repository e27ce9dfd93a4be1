#pragma once

#include <atomic>
#include <cstdint>

// Process-wide flags shared by the pages and the wipe engines. The user-interface thread writes
// them while workers read them between chunks, so every one of them is atomic.

// A stop was asked for; every worker but the drive-wipe threads polls it.
extern std::atomic<bool> StopRequested;
// Some wipe of this program is running.
extern std::atomic<bool> ProcessBusy;
// The user aborted the running wipe.
extern std::atomic<bool> ProcessAborted;
// The current overwrite method (a WipeAlgorithm code); engines read it, never write it.
extern std::atomic<uint32_t> SelectedAlgorithm;

// A wipe worker (a drive-wipe or free-space thread) registers itself for as long as it runs:
// ProcessBusy is derived from the workers that run, so one worker ending never clears the flag
// while another still writes.
class BusyWorker
{
public:
    BusyWorker();
    ~BusyWorker();
    BusyWorker(const BusyWorker &) = delete;
    BusyWorker &operator=(const BusyWorker &) = delete;
};

// The number of wipe workers that run now.
int RunningWipeWorkers();
