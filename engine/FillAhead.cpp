#include "engine/FillAhead.h"

FillAhead::FillAhead()
    : m_thread([this] { loop(); })
{
}

FillAhead::~FillAhead()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void FillAhead::start(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_job = std::move(job);
        m_running = true;
    }
    m_changed.notify_all();
}

void FillAhead::wait()
{
    std::unique_lock<std::mutex> locker(m_lock);
    m_changed.wait(locker, [this] { return !m_running; });
}

void FillAhead::loop()
{
    std::unique_lock<std::mutex> locker(m_lock);
    for (;;) {
        m_changed.wait(locker, [this] { return m_quit || m_job; });
        if (!m_job)
            return; // quit with nothing left to run
        std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        locker.unlock();
        job();
        locker.lock();
        m_running = false;
        m_changed.notify_all();
    }
}
