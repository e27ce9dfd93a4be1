#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A helper thread that runs one job at a time beside its owner: the drive thread fills the
// buffer of its next write here while it writes the current one. start() hands a job over (the
// previous one must have been waited for); wait() returns once the job has run.
class FillAhead
{
public:
    FillAhead();
    ~FillAhead();
    FillAhead(const FillAhead &) = delete;
    FillAhead &operator=(const FillAhead &) = delete;

    void start(std::function<void()> job);
    void wait();

private:
    void loop();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};
