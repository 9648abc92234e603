/*
 * Each worker loops in work(), sleeping on one condition variable until a job or the stop flag
 * appears under the shared mutex. Jobs are called after the lock is released, so a job may itself
 * enqueue more.
 */
#include "platform/net/HttpWorkerPool.h"

#include <algorithm>

namespace platform {

HttpWorkerPool::HttpWorkerPool(int threads) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { work(); });
}

HttpWorkerPool::~HttpWorkerPool() { stop(); }

void HttpWorkerPool::enqueue(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) {
            jobs_.push_back(std::move(job));
            queued_.notify_one();
            return;
        }
    }
    job(false);
}

void HttpWorkerPool::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Taking the whole queue under the lock means each dropped job is told so once, even when
        // the destructor calls stop() again.
        dropped.swap(jobs_);
    }
    queued_.notify_all();
    for (Job& job : dropped) job(false);
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

void HttpWorkerPool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(true);
    }
}

}  // namespace platform
