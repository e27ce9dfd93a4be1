/*
 * Reads time through one replaceable function pointer, so seconds and dates follow the same clock.
 */
#include "engine/WipeClock.h"

#include <atomic>
#include <ctime>

namespace wipeclock {

namespace {
std::atomic<Source> clockSource{nullptr};
}

int64_t currentSeconds()
{
    // Loaded once, so the pointer tested is the one called.
    if (const Source source = clockSource.load(std::memory_order_relaxed))
        return source();
    return int64_t(std::time(nullptr));
}

QDateTime currentDateTime()
{
    return QDateTime::fromSecsSinceEpoch(currentSeconds());
}

void setSource(Source source)
{
    clockSource.store(source);
}

} // namespace wipeclock
