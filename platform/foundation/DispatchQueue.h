// Queues of work.
//
// main(): work runs on the main run loop, in the order submitted, in every mode (work submitted during a
//   pass runs on the next pass, at the same media time; see RunLoop.h). sync() from the main thread runs
//   the work inline; from any other thread it blocks that thread until the main loop has run the work (under
//   the manual clock RunLoop::main().runFor/runUntil service it). The main operation queue is this queue:
//   adding an operation is main().async(), so it runs after the current touch or event pass.
// global(): a concurrent pool; work starts in order, runs in parallel on worker threads. sync() runs the
//   work inline on the calling thread.
// createSerial(label): a FIFO queue that runs one piece of work at a time on a worker thread. sync() blocks
//   until the work has run; sync() onto the queue from its own work is a deadlock and asserts. Work already
//   submitted runs even when the last handle to the queue is dropped.
// after(seconds, work): submits `work` to the queue after that much media time, timed by the main run loop
//   (in the common modes), so it needs the main loop running (runFor in tests).
// A sync() whose work the main loop drops unrun (RunLoop::reset) returns without it having run.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform {

class DispatchQueue {
public:
    static DispatchQueue& main();
    static DispatchQueue& global();
    static std::shared_ptr<DispatchQueue> createSerial(std::string label);

    const std::string& label() const { return label_; }

    void async(std::function<void()> work);
    void sync(const std::function<void()>& work);
    void after(double seconds, std::function<void()> work);

    // Serial and global queues (asserts on main): waits up to `timeoutSeconds` of real time until nothing is
    // queued or running; returns whether that happened. The global queue counts every worker thread's work,
    // serial queues included.
    bool waitUntilIdle(double timeoutSeconds);

private:
    enum class Kind { Main, Global, Serial };
    struct SerialState;
    DispatchQueue(Kind kind, std::string label);

    const Kind kind_;
    const std::string label_;
    std::shared_ptr<SerialState> serial_;
};

// Runs `init` exactly once per flag, also when several threads arrive together (the others wait for it).
template <typename Init>
void dispatchOnce(std::once_flag& flag, Init&& init) {
    std::call_once(flag, std::forward<Init>(init));
}

}  // namespace platform
