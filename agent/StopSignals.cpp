/*
 * Turns stop signals into a flag and an event-loop notification. The handler records the first
 * signal, raises StopRequested and writes one byte to a pipe; the notifier then wakes the loop,
 * and readPipe emits the number. Pipe and first signal are process-wide, so only one object may
 * exist at a time.
 */
#include "agent/StopSignals.h"
#include "agent/AgentGlobals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace agent {

namespace {

constexpr int Stops[] = {SIGTERM, SIGINT, SIGHUP};

int pipeEnds[2] = {-1, -1};
std::atomic<int> firstSignal{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

void onStopSignal(int signalNumber)
{
    // The write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    int none = 0;
    // Succeeds only while firstSignal is 0: a SIGINT after SIGTERM leaves SIGTERM recorded.
    firstSignal.compare_exchange_strong(none, signalNumber);
    StopRequested = true;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    // Non-blocking ends keep the handler from hanging on a full pipe and let readPipe's loop end
    // once it is empty.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: the stop is seen where the wipes poll for it.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : Stops)
        ::sigaction(signalNumber, &action, nullptr);
}

StopSignals::~StopSignals()
{
    if (!notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : Stops)
        ::sigaction(signalNumber, &action, nullptr);
    delete notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

int StopSignals::received()
{
    return firstSignal.load();
}

void StopSignals::readPipe()
{
    char bytes[16];
    ssize_t n;
    while ((n = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit stopSignalled(int(bytes[i]));
    }
}

} // namespace agent
