// The host's expression workers: at most KTExpressionWorker::mostWorkers() processes (the machine's cores),
// shared by the animations once that many run, and one of its own for each animation that failed one it shared. Each worker holds the documents of the animations it serves,
// each with its own model and script machine, and answers one request at a time: an animation waits for
// another's request before its own deadline starts. A worker that fails is ended; the animations it served
// open their documents again in the next one (started by whichever asks first), so their expressions go on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kinetra/expressions/KTExpressionWorkerProcess.h"

class KTExpressionWorkerPool {
public:
    struct Worker {
        std::mutex mutex;  // held through one request, and while the process changes
        std::unique_ptr<KTExpressionWorkerProcess> process;  // null before the first request and after a failure
        std::uint64_t generation = 0;                        // processes started so far
        // How its processes start: animations made under other settings (tests) get workers of their own.
        std::string path;
        bool testHooks = false;
        double memoryLimit = 0;
        double memoryBound = 0;  // each of its animations' scripts'
        // Serves one animation that failed a worker it shared (isolate()): no other joins it.
        bool own = false;
        // Changed under the pool's lock.
        std::atomic<std::size_t> animations{0};
        std::atomic<double> documentsMemory{0};
    };

    static KTExpressionWorkerPool& shared();

    // The worker that serves a new animation with a document of `documentBytes`: a worker of its own while
    // fewer than mostWorkers() run, else the one that serves the fewest.
    std::shared_ptr<Worker> join(double documentBytes);
    // The animation (its document of `documentBytes`) failed the worker it shares: an expression of its own ended
    // the process or outgrew it. It goes on in a worker of its own, beyond the pool's bound, so that its next
    // failures cost the others nothing: the worker that serves it now (the same when it serves no other). Its
    // document is open in neither's process.
    std::shared_ptr<Worker> isolate(const std::shared_ptr<Worker>& worker, double documentBytes);
    // The animation is gone. Its document is closed in the worker's process when it was opened there
    // (`openedIn`: the worker's generation at the opening); a worker left without animations ends.
    void leave(const std::shared_ptr<Worker>& worker, std::uint32_t animation, std::uint64_t openedIn,
               double documentBytes);
    // Starts the worker's process when it has none (its mutex held); false, with what went wrong, when it cannot
    // (*shortage: only for want of descriptors, memory or processes, which a later start may find).
    bool start(Worker& worker, std::string* problem, bool* shortage = nullptr);
    // Closes the animation's document in the worker's process (its mutex held); a worker that serves no other
    // animation (`others` false), or that does not take the message, is ended (its other animations open theirs
    // in the next).
    static void close(Worker& worker, std::uint32_t animation, bool others);
    // Resident bytes the worker's process may hold beyond one animation's scripts (KTExpressionWorker::
    // memoryLimit): the documents of all the animations it serves (KTExpressionWorker::documentMemory), each
    // one's script machine (kMachineBytes) and the scripts of every other one (KTExpressionWorker::scriptsMemory).
    static double documentsMemory(const Worker& worker);
    // What the scripts of all but one of the worker's animations may hold.
    static double othersScripts(const Worker& worker);
    // An animation's script machine and the engine's share of its layers beside its document: measured at 4.5 MB.
    static constexpr double kMachineBytes = 8.0 * 1048576;
    // Workers that serve animations now (those of their own included).
    std::size_t workers();

    // How often the pool looks at the memory of workers no request waits on (besides each request's look).
    static constexpr auto kIdleLook = std::chrono::milliseconds(250);

private:
    // Ends, at each kIdleLook, the idle workers that hold more than they may (KTExpressionWorkerProcess::
    // endIfOutgrown): a host that asks for no frame (paused) still bounds them.
    void watchIdle();
    // Shared workers, those of one animation's own aside (the pool's lock held).
    std::size_t sharedWorkers() const;

    std::mutex mutex_;
    std::once_flag watching_;
    std::vector<std::shared_ptr<Worker>> workers_;
};
