#include "engine/WipeRandom.h"
#include "engine/WipeClock.h"

#include <QMutex>

#include <cstdlib>

namespace {

QMutex generatorLock;

// srand(t) followed by rand() always gives the same value for the same t, so a thread keeps the
// value of the last second it drew in and reseeds only when the second changes.
// Both byte forms of a second's draw are kept with it: the drive engine asks once per sector.
struct Draw
{
    int64_t second = -1;
    uint8_t low = 0;
    uint8_t half = 0;
};

const Draw &drawForCurrentSecond()
{
    thread_local Draw memo;
    const int64_t now = wipeclock::currentSeconds();
    if (now != memo.second) {
        int value;
        {
            // srand and rand share one generator state: keep the pair together across threads.
            QMutexLocker locker(&generatorLock);
            std::srand(unsigned(now));
            value = std::rand();
        }
        unsigned halved = unsigned(value);
        while (halved > 255)
            halved >>= 1;
        memo = {now, uint8_t(value & 0xFF), uint8_t(halved)};
    }
    return memo;
}

} // namespace

uint8_t RandomLowByte()
{
    return drawForCurrentSecond().low;
}

uint8_t RandomHalfByte()
{
    return drawForCurrentSecond().half;
}
