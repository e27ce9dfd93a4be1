/*
 * Keeps one process-wide atomic function pointer; the relaxed load orders no other memory
 * accesses.
 */
#include "engine/PassObserver.h"

#include <atomic>

namespace wipehooks {

namespace {
std::atomic<PassObserver> observer{nullptr};
}

void setPassObserver(PassObserver o)
{
    observer.store(o);
}

PassObserver passObserver()
{
    return observer.load(std::memory_order_relaxed);
}

} // namespace wipehooks
