#include "engine/WipeRandom.h"
#include "engine/WipeClock.h"

#include <QMutex>

#include <cstdlib>

namespace {

QMutex generatorLock;

// srand(t) followed by rand() always gives the same value for the same t, so a thread keeps the
// value of the last second it drew in and reseeds only when the second changes.
int drawForCurrentSecond()
{
    thread_local int64_t memoSecond = -1;
    thread_local int memoValue = 0;
    const int64_t now = wipeclock::currentSeconds();
    if (now != memoSecond) {
        // srand and rand share one generator state: keep the pair together across threads.
        QMutexLocker locker(&generatorLock);
        std::srand(unsigned(now));
        memoValue = std::rand();
        memoSecond = now;
    }
    return memoValue;
}

} // namespace

uint8_t RandomLowByte()
{
    return uint8_t(drawForCurrentSecond() & 0xFF);
}

uint8_t RandomHalfByte()
{
    unsigned value = unsigned(drawForCurrentSecond());
    while (value > 255)
        value >>= 1;
    return uint8_t(value);
}
