#include "engine/WipeFlags.h"

std::atomic<bool> StopRequested{false};
std::atomic<bool> ProcessBusy{false};
std::atomic<bool> ProcessAborted{false};
std::atomic<uint32_t> SelectedAlgorithm{0};

namespace {
std::atomic<int> runningWorkers{0};
}

BusyWorker::BusyWorker()
{
    ++runningWorkers;
    ProcessBusy = true;
}

BusyWorker::~BusyWorker()
{
    // The last worker out clears the flag; one that starts meanwhile sets it again itself.
    if (--runningWorkers == 0)
        ProcessBusy = false;
}

int RunningWipeWorkers()
{
    return runningWorkers.load();
}
