/*
 * Posted jobs pass through a mutex-guarded deque to one thread, which takes them from the front
 * and runs each with the mutex released. The queue, its flags and both condition variables sit in
 * a State that the thread's lambda co-owns, so the loop can finish after the SessionWorker itself
 * is gone. stop() raises a flag and wakes the loop, which leaves only when that flag is set and
 * the deque is empty.
 */
#include "platform/video/SessionWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {

struct SessionWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool stopping = false;

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty()) break;  // stopping and drained
            auto job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            // Released while the job runs, since a job may itself call post() or stop(), which
            // lock this same mutex.
            lock.unlock();
            job();
            // Captures are destroyed while still unlocked and busy: their destructors may re-enter
            // this class, and waitUntilIdle() returns only after they are gone.
            job = nullptr;
            lock.lock();
            busy = false;
            if (jobs.empty()) idle.notify_all();
        }
        idle.notify_all();
    }
};

SessionWorker::SessionWorker() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->run(); });
}

SessionWorker::~SessionWorker() { stop(); }

bool SessionWorker::post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return false;
    state_->jobs.push_back(std::move(job));
    state_->wake.notify_one();
    return true;
}

void SessionWorker::waitUntilIdle() {
    if (isWorkerThread()) return;
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->jobs.empty() && !state_->busy; });
}

void SessionWorker::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (!thread_.joinable()) return;
    if (isWorkerThread())
        thread_.detach();
    else
        thread_.join();
}

bool SessionWorker::isWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

}  // namespace platform
