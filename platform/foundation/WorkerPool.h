// The process's pool of worker threads behind the global queue and the serial queues.
//
// Work runs as soon as a thread is free; when every thread is busy (or blocked, for instance in a
// synchronous hop to the main queue) and work is waiting, the pool starts another thread, up to a fixed
// ceiling, so work that waits on other queued work does not deadlock. Threads live for the process.
#pragma once

#include <functional>

namespace platform {

class WorkerPool {
public:
    static WorkerPool& shared();

    void submit(std::function<void()> work);
    // Waits until no work is queued or running, at most `timeoutSeconds` of real time; returns whether it
    // became idle. Tests use it to let background work finish.
    bool waitUntilIdle(double timeoutSeconds);

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    WorkerPool();
    struct State;
    State* const state_;  // never freed, like the pool: detached threads use it until the process ends
};

}  // namespace platform
