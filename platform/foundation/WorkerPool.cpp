/*
 * Runs submitted work on detached threads that are started on demand and then kept. submit()
 * queues work under the mutex and wakes a waiting thread; workerLoop() takes it in submission
 * order and runs it unlocked, so work may itself submit more. waitUntilIdle() watches the same
 * queue and running count.
 */
#include "platform/foundation/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace {
constexpr int kMaxThreads = 64;
}

struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    int threads = 0;
    int waiting = 0;  // threads blocked for work
    int running = 0;

    void workerLoop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            ++waiting;
            workReady.wait(lock, [this] { return !queue.empty(); });
            --waiting;
            std::function<void()> work = std::move(queue.front());
            queue.pop_front();
            ++running;
            lock.unlock();
            work();
            work = nullptr;  // release captures outside the lock
            lock.lock();
            --running;
            if (running == 0 && queue.empty()) idle.notify_all();
        }
    }
};

WorkerPool& WorkerPool::shared() {
    static WorkerPool* pool = new WorkerPool;  // threads outlive static destruction at exit
    return *pool;
}

WorkerPool::WorkerPool() : state_(new State) {}

void WorkerPool::submit(std::function<void()> work) {
    State* s = state_;
    std::lock_guard<std::mutex> lock(s->mutex);
    s->queue.push_back(std::move(work));
    // A notified thread stays in waiting until it wakes, so the whole queue is compared with it:
    // with one thread waiting, a first item starts no thread, but a quick second (2 > 1) does.
    if (static_cast<int>(s->queue.size()) > s->waiting && s->threads < kMaxThreads) {
        ++s->threads;
        std::thread([s] { s->workerLoop(); }).detach();
    }
    s->workReady.notify_one();
}

// Returns false on timeout. Work that calls this counts as running itself.
bool WorkerPool::waitUntilIdle(double timeoutSeconds) {
    State* s = state_;
    std::unique_lock<std::mutex> lock(s->mutex);
    return s->idle.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                            [s] { return s->running == 0 && s->queue.empty(); });
}

}  // namespace platform
