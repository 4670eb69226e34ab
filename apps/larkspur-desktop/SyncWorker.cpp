/*
 * Post appends a job under m_Lock and wakes the thread. Run takes jobs from the front and calls
 * each one outside the lock. The destructor sets m_Stopping, empties the queue, wakes the thread
 * and joins it.
 */
#include "SyncWorker.h"

namespace desktop {

// m_Thread is declared last, so the lock, queue and flag exist before Run starts on the new
// thread.
SyncWorker::SyncWorker()
    : m_Thread([this] { Run(); })
{
}

SyncWorker::~SyncWorker()
{
    {
        std::lock_guard lock(m_Lock);
        m_Stopping = true;
        m_Jobs.clear();
    }
    m_Wake.notify_all();
    m_Thread.join();
}

void SyncWorker::Post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_Lock);
        if (m_Stopping)
            return;
        m_Jobs.push_back(std::move(job));
    }
    m_Wake.notify_one();
}

void SyncWorker::Run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_Lock);
            m_Wake.wait(lock, [this] { return m_Stopping || !m_Jobs.empty(); });
            if (m_Stopping)
                return;
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
        }
        job();
    }
}

} // namespace desktop
