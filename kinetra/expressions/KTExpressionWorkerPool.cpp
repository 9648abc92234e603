#include "kinetra/expressions/KTExpressionWorkerPool.h"

#include <algorithm>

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
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Worker> chosen;
    for (const auto& worker : workers_)
        if (worker->path == path && worker->testHooks == testHooks && worker->memoryLimit == memoryLimit &&
            (!chosen || worker->animations < chosen->animations))
            chosen = worker;
    if (!chosen || workers_.size() < static_cast<std::size_t>(KTExpressionWorker::mostWorkers())) {
        chosen = std::make_shared<Worker>();
        chosen->path = path;
        chosen->testHooks = testHooks;
        chosen->memoryLimit = memoryLimit;
        chosen->memoryBound = KTExpressionInterface::memoryBound();
        workers_.push_back(chosen);
    }
    ++chosen->animations;
    chosen->documentsMemory =
        chosen->documentsMemory + kMachineBytes + KTExpressionWorker::documentMemory(documentBytes);
    return chosen;
}

void KTExpressionWorkerPool::leave(const std::shared_ptr<Worker>& worker, std::uint32_t animation,
                                   std::uint64_t openedIn, double documentBytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker->documentsMemory =
            worker->documentsMemory - kMachineBytes - KTExpressionWorker::documentMemory(documentBytes);
        // The last animation's worker ends with it (the process goes with the worker's last reference).
        if (--worker->animations == 0) {
            workers_.erase(std::find(workers_.begin(), workers_.end(), worker));
            return;
        }
    }
    std::lock_guard<std::mutex> lock(worker->mutex);
    if (worker->process && openedIn == worker->generation) close(*worker, animation, true);
}

bool KTExpressionWorkerPool::start(Worker& worker, std::string* problem, bool* shortage) {
    KTExpressionWorkerProcess::reapEndedSpare();
    if (worker.process) return true;
    bool room;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        room = workers_.size() < static_cast<std::size_t>(KTExpressionWorker::mostWorkers());
    }
    // A spare waits only while the pool may still grow; a full pool replaces a failed worker with a new process.
    worker.process =
        KTExpressionWorkerProcess::start(worker.path, worker.testHooks, worker.memoryLimit, problem, room, shortage);
    if (!worker.process) return false;
    ++worker.generation;
    KTExpressionWorker::noteStarted();
    return true;
}

void KTExpressionWorkerPool::close(Worker& worker, std::uint32_t animation, bool others) {
    if (!others) return worker.process.reset();
    KTExpressionWorkerMessage message(KTExpressionWorkerMessage::Close);
    message.putCount(animation);
    const KTExpressionWorkerDeadline deadline =
        worker.process->deadline(KTExpressionWorker::allowanceScale() * KTExpressionWorker::answerMargin());
    if (worker.process->send(message.framed(), deadline) != KTExpressionWorkerProcess::Outcome::Done)
        worker.process.reset();
    else
        worker.process->boundDataSegment(othersScripts(worker));
}

double KTExpressionWorkerPool::othersScripts(const Worker& worker) {
    const std::size_t others = std::max<std::size_t>(worker.animations, 1) - 1;
    return static_cast<double>(others) * KTExpressionWorker::scriptsMemory(worker.memoryBound);
}

double KTExpressionWorkerPool::documentsMemory(const Worker& worker) {
    return worker.documentsMemory + othersScripts(worker);
}

std::size_t KTExpressionWorkerPool::workers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
}
