#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace desktop {

// The one thread on which the desktop host talks to the service. Jobs run one
// at a time in the order they were posted; the user-interface thread never
// waits for one, except when the worker is destroyed.
class SyncWorker
{
public:
    SyncWorker();
    // Drops the jobs not yet started and waits for the running one (a service
    // call ends within the transport's deadline).
    ~SyncWorker();
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    // Queues `job`; returns at once. Callable from any thread.
    void Post(std::function<void()> job);

private:
    void Run();

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Jobs;
    bool m_Stopping = false;
    std::thread m_Thread;
};

} // namespace desktop
