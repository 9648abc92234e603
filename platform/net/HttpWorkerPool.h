// Threads that run the HTTP server's jobs in the order they were queued. stop() runs no job still queued: each
// is told it was dropped (so that it closes what it holds) and only the running ones are waited for, so a quit
// never waits for work that has not begun.
//
// enqueue and stop are safe from any thread; a job queued after stop is dropped at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class HttpWorkerPool {
public:
    // Called once: with true on a worker to do its work, or with false when it is dropped.
    using Job = std::function<void(bool run)>;

    explicit HttpWorkerPool(int threads);
    ~HttpWorkerPool();
    HttpWorkerPool(const HttpWorkerPool&) = delete;
    HttpWorkerPool& operator=(const HttpWorkerPool&) = delete;

    void enqueue(Job job);
    void stop();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace platform
