// The one thread of a compression or decompression session. Jobs run in the order they were posted, one
// at a time, never on the caller's thread, so a session's callbacks come in order and off the main thread.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace platform {

class SessionWorker {
public:
    SessionWorker();
    ~SessionWorker();  // stop()
    SessionWorker(const SessionWorker&) = delete;
    SessionWorker& operator=(const SessionWorker&) = delete;

    // False once stopped (the job is dropped).
    bool post(std::function<void()> job);
    // Returns when every job posted before has run. On the worker itself it returns at once (a job
    // cannot wait for itself).
    void waitUntilIdle();
    // Runs the jobs already posted, then ends the thread. Called from a job on the worker (a callback
    // that drops its session), the thread ends after its remaining jobs without being joined; its state
    // outlives this object.
    void stop();
    bool isWorkerThread() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform
