/*
 * Runs work on the main run loop, on the shared worker pool, or one item at a time in order,
 * depending on the queue's kind. A serial queue has no thread of its own: its first pending item
 * submits a drain to the pool, which runs items until none are left. Delayed work of every kind is
 * timed by the main run loop, so it needs that loop to be running.
 */
#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/Assert.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>

namespace platform {

struct DispatchQueue::SerialState : std::enable_shared_from_this<SerialState> {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    // True from the submission of a drain until it finds the queue empty; at most one drain exists
    // at a time, which keeps the work serial.
    bool draining = false;

    void enqueue(std::function<void()> work);
    void drain();
};

namespace {
// The serial queue whose work this thread is running.
thread_local const void* currentSerial = nullptr;
}

void DispatchQueue::SerialState::enqueue(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(work));
    if (draining) return;
    draining = true;
    // The drain holds a shared reference, so queued work still runs after the DispatchQueue itself
    // is gone.
    WorkerPool::shared().submit([self = shared_from_this()] { self->drain(); });
}

void DispatchQueue::SerialState::drain() {
    currentSerial = this;
    std::unique_lock<std::mutex> lock(mutex);
    while (!queue.empty()) {
        std::function<void()> work = std::move(queue.front());
        queue.pop_front();
        // Work runs unlocked so that it can enqueue more onto this same queue.
        lock.unlock();
        work();
        // Captured objects are destroyed before locking again, since a destructor that enqueues
        // here would otherwise deadlock.
        work = nullptr;
        lock.lock();
    }
    // Cleared under the lock that saw the queue empty, so a later enqueue starts a new drain and
    // no item is stranded.
    draining = false;
    currentSerial = nullptr;
    idle.notify_all();
}

DispatchQueue::DispatchQueue(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {
    if (kind_ == Kind::Serial) serial_ = std::make_shared<SerialState>();
}

DispatchQueue& DispatchQueue::main() {
    // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
    static DispatchQueue* queue = new DispatchQueue(Kind::Main, "main");
    return *queue;
}

DispatchQueue& DispatchQueue::global() {
    static DispatchQueue* queue = new DispatchQueue(Kind::Global, "global");
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::Serial, std::move(label)));
}

void DispatchQueue::async(std::function<void()> work) {
    switch (kind_) {
    case Kind::Main:
        RunLoop::main().performAfter(0.0, std::move(work), RunLoopMode::Common);
        break;
    case Kind::Global:
        WorkerPool::shared().submit(std::move(work));
        break;
    case Kind::Serial:
        serial_->enqueue(std::move(work));
        break;
    }
}

void DispatchQueue::sync(const std::function<void()>& work) {
    // Global work needs no order and runs on the calling thread; on the main thread, waiting for
    // the main loop would block the very thread that must run the work.
    if (kind_ == Kind::Global || (kind_ == Kind::Main && isMainThread())) {
        work();
        return;
    }
    PF_ASSERT_MSG(kind_ != Kind::Serial || currentSerial != serial_.get(),
                  "sync onto a serial queue from its own work would never return");
    // The promise lives in the submitted work: if that is dropped unrun, the wait ends (broken promise).
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    // Capturing work by reference is sound because the caller stays in wait() until it has run or
    // been dropped.
    async([&work, ran = std::move(ran)] {
        work();
        ran->set_value();
    });
    done.wait();
}

void DispatchQueue::after(double seconds, std::function<void()> work) {
    if (kind_ == Kind::Main) {
        RunLoop::main().performAfter(seconds, std::move(work), RunLoopMode::Common);
        return;
    }
    std::function<void()> submit;
    if (kind_ == Kind::Global) {
        submit = [work = std::move(work)] { WorkerPool::shared().submit(work); };
    } else {
        // Captures the state rather than this, so the queue may be destroyed before the delay
        // ends. The item takes its place in the queue only when the timer fires.
        submit = [state = serial_, work = std::move(work)] { state->enqueue(work); };
    }
    RunLoop::main().performAfter(seconds, std::move(submit), RunLoopMode::Common);
}

bool DispatchQueue::waitUntilIdle(double timeoutSeconds) {
    PF_ASSERT_MSG(kind_ != Kind::Main, "the main queue drains in the main run loop");
    if (kind_ == Kind::Global) return WorkerPool::shared().waitUntilIdle(timeoutSeconds);
    std::unique_lock<std::mutex> lock(serial_->mutex);
    // An empty queue alone is not enough, as the last item may still be running. Returns false if
    // the time runs out first.
    return serial_->idle.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [this] { return !serial_->draining && serial_->queue.empty(); });
}

}  // namespace platform
