// The threads that draw the bands of a frame: run() spreads calls over the caller and up to `threads` − 1
// workers and returns when every call has returned. The workers live for the process; they are started
// when first wanted and sleep between runs (they never wait awake); a run wakes only the workers it wants.
// Calls from several threads at once take turns.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class RenderWorkers {
public:
    static RenderWorkers& shared();
    // CPUs the calling thread may run on (at least 1).
    static int availableCPUs();

    // A run on this many threads follows soon: its workers are started now, so that the run does not wait
    // for new threads.
    void prepare(int threads);
    // Calls work(i) once for each i in [0, count). The caller makes call 0 first and worker k call k (where
    // count allows; a thread that has finished may take a call whose thread has not come), the rest go to
    // whichever thread is free.
    void run(int count, int threads, const std::function<void(int)>& work);
    // Times a worker has woken for a run and taken part in it so far.
    uint64_t wakeups() const;

    RenderWorkers(const RenderWorkers&) = delete;
    RenderWorkers& operator=(const RenderWorkers&) = delete;

private:
    RenderWorkers();
    struct State;
    State* const state_;  // never freed: detached workers use it until the process ends
};

}  // namespace platform
