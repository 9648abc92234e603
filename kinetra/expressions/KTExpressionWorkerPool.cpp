/*
 * Assigns animations to worker records and starts, watches and ends the processes behind them. An
 * animation joins a worker, may be moved to one of its own after a failure, and leaves once; the
 * process itself starts only when start() is called. Two kinds of lock divide the state: mutex_
 * guards the list and the changes to each worker's counts, while a worker's own mutex guards its
 * process and generation. The code here takes them one after the other, never nested, so a long
 * request on one worker does not hold up the pool.
 */
#include "kinetra/expressions/KTExpressionWorkerPool.h"

#include <algorithm>
#include <thread>

#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionWorker.h"
#include "kinetra/expressions/KTExpressionWorkerDeadline.h"
#include "kinetra/expressions/KTExpressionWorkerMessage.h"

KTExpressionWorkerPool& KTExpressionWorkerPool::shared() {
    static KTExpressionWorkerPool* pool = new KTExpressionWorkerPool();  // never destroyed: workers end with the host
    return *pool;
}

std::shared_ptr<KTExpressionWorkerPool::Worker> KTExpressionWorkerPool::join(double documentBytes) {
    const std::string path = KTExpressionWorker::executablePath();
    const bool testHooks = KTExpressionWorker::testHooks();
    const double memoryLimit = KTExpressionWorker::memoryLimit();
    // The pool is never destroyed: its watch lives as long as the host.
    std::call_once(watching_, [this] { std::thread([this] { watchIdle(); }).detach(); });
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Worker> chosen;
    // Only workers with the same settings are candidates, and the strict comparison keeps the
    // earliest of equals.
    for (const auto& worker : workers_)
        if (!worker->own && worker->path == path && worker->testHooks == testHooks &&
            worker->memoryLimit == memoryLimit && (!chosen || worker->animations < chosen->animations))
            chosen = worker;
    // With a bound of 4 and equal settings, four animations get a worker each and the fifth shares
    // the first. Settings that no shared worker has get a new one even past the bound.
    if (!chosen || sharedWorkers() < static_cast<std::size_t>(KTExpressionWorker::mostWorkers())) {
        chosen = std::make_shared<Worker>();
        chosen->path = path;
        chosen->testHooks = testHooks;
        chosen->memoryLimit = memoryLimit;
        chosen->memoryBound = KTExpressionInterface::memoryBound();
        workers_.push_back(chosen);
    }
    ++chosen->animations;
    // A separate load and store, which loses no update only because changes are made under mutex_.
    // The field is atomic for documentsMemory(), which reads it without that lock.
    chosen->documentsMemory =
        chosen->documentsMemory + kMachineBytes + KTExpressionWorker::documentMemory(documentBytes);
    return chosen;
}

std::shared_ptr<KTExpressionWorkerPool::Worker> KTExpressionWorkerPool::isolate(const std::shared_ptr<Worker>& worker,
                                                                               double documentBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Past this check the old worker keeps at least one animation, so it stays in the list.
    if (worker->own || worker->animations <= 1) return worker;
    auto own = std::make_shared<Worker>();
    own->path = worker->path;
    own->testHooks = worker->testHooks;
    own->memoryLimit = worker->memoryLimit;
    own->memoryBound = worker->memoryBound;
    own->own = true;
    // The same sum that join() added and leave() will subtract, so all three need the same
    // documentBytes or the worker's total drifts.
    const double held = kMachineBytes + KTExpressionWorker::documentMemory(documentBytes);
    own->animations = 1;
    own->documentsMemory = held;
    --worker->animations;
    worker->documentsMemory = worker->documentsMemory - held;
    workers_.push_back(own);
    return own;
}

std::size_t KTExpressionWorkerPool::sharedWorkers() const {
    return static_cast<std::size_t>(
        std::count_if(workers_.begin(), workers_.end(), [](const auto& worker) { return !worker->own; }));
}

void KTExpressionWorkerPool::leave(const std::shared_ptr<Worker>& worker, std::uint32_t animation,
                                   std::uint64_t openedIn, double documentBytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker->documentsMemory =
            worker->documentsMemory - kMachineBytes - KTExpressionWorker::documentMemory(documentBytes);
        // The last animation's worker ends with it (the process goes with the worker's last reference).
        if (--worker->animations == 0) {
            // The erase relies on the worker being in the list, so each join() needs exactly one
            // leave().
            workers_.erase(std::find(workers_.begin(), workers_.end(), worker));
            return;
        }
    }
    std::lock_guard<std::mutex> lock(worker->mutex);
    // A changed generation means that the process which held the document is gone, and its
    // successor never opened it under this opening: one opened in generation 2 needs no closing in
    // generation 3.
    if (worker->process && openedIn == worker->generation) close(*worker, animation, true);
}

void KTExpressionWorkerPool::watchIdle() {
    // Weak: a worker its last animation leaves meanwhile ends with it, not at this look.
    for (std::vector<std::weak_ptr<Worker>> looked;; looked.clear()) {
        std::this_thread::sleep_for(kIdleLook);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            looked.assign(workers_.begin(), workers_.end());
        }
        // A worker whose mutex is held is waited on, and watched by that wait.
        for (const auto& weak : looked)
            if (const std::shared_ptr<Worker> worker = weak.lock()) {
                // Declared after the strong reference, so it unlocks before that reference is
                // dropped, which may be the worker's last.
                std::unique_lock<std::mutex> busy(worker->mutex, std::try_to_lock);
                // The process object stays in place after this ends the process, so that the next
                // wait on it reports TooLarge instead of a plain death.
                if (busy && worker->process) worker->process->endIfOutgrown();
            }
    }
}

bool KTExpressionWorkerPool::start(Worker& worker, std::string* problem, bool* shortage) {
    KTExpressionWorkerProcess::reapEndedSpare();
    // Tells only that a process object exists; one whose process has ended counts until it is
    // reset.
    if (worker.process) return true;
    // A spare waits in a full pool too (idle, a few MB of its own): the worker a failure ends is replaced by it,
    // so the animations the failed one served read their documents again without waiting for a program's start.
    worker.process =
        KTExpressionWorkerProcess::start(worker.path, worker.testHooks, worker.memoryLimit, problem, true, shortage);
    if (!worker.process) return false;
    // Raised only on success, so the first process is generation 1 and 0 matches none.
    ++worker.generation;
    KTExpressionWorker::noteStarted();
    return true;
}

void KTExpressionWorkerPool::close(Worker& worker, std::uint32_t animation, bool others) {
    // Destroying the process object kills and reaps the process, so no message is needed.
    if (!others) return worker.process.reset();
    KTExpressionWorkerMessage message(KTExpressionWorkerMessage::Close);
    message.putCount(animation);
    const KTExpressionWorkerDeadline deadline =
        worker.process->deadline(KTExpressionWorker::allowanceScale() * KTExpressionWorker::answerMargin());
    // Done means that the whole message went into the socket; no answer is awaited. After a
    // failure part of it may have been sent, which would put later messages out of step, so the
    // process is ended.
    if (worker.process->send(message.framed(), deadline) != KTExpressionWorkerProcess::Outcome::Done)
        worker.process.reset();
    else
        worker.process->boundDataSegment(othersScripts(worker));
}

double KTExpressionWorkerPool::othersScripts(const Worker& worker) {
    // The maximum keeps a count of 0 from wrapping below zero: 0 or 1 animations give 0 others, 3
    // give 2.
    const std::size_t others = std::max<std::size_t>(worker.animations, 1) - 1;
    return static_cast<double>(others) * KTExpressionWorker::scriptsMemory(worker.memoryBound);
}

double KTExpressionWorkerPool::documentsMemory(const Worker& worker) {
    return worker.documentsMemory + othersScripts(worker);
}

// Counts the records in the list, so a worker whose process has not started yet is included.
std::size_t KTExpressionWorkerPool::workers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
}
