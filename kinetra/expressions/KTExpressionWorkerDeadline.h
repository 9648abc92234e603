// When the host stops waiting for its worker. The engine's own limits inside the worker count processor time,
// so the host's do too: a wait ends once the worker (all its threads) has used its processor allowance since
// the wait began. A busy machine that keeps the worker off the processor therefore never ends a healthy worker;
// a wall-clock ceiling of kCeilingFactor times the allowance ends one that is stopped, starved past that or
// blocked without using processor time.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>

class KTExpressionWorkerDeadline {
public:
    using Clock = std::chrono::steady_clock;
    // A machine loaded 26 to 38 deep on 8 cores gives a worker a third to a fifth of a processor; eight times
    // the allowance leaves room past that, while a blocked worker holds a frame at most 6.8 s (10.8 s while its
    // expressions prepare, their allowance being 1.35 s); one found stopped is let go at its allowance.
    static constexpr double kCeilingFactor = 8;

    // From now: `processorSeconds` of the worker's processor time, at most kCeilingFactor times that of wall time.
    KTExpressionWorkerDeadline(pid_t worker, double processorSeconds);

    bool passed() const;
    // As much wall time has gone as the processor allowance: a worker that has used little of it meanwhile was
    // kept off the processor, or stopped (which the ceiling alone would see only later).
    bool allowancePassedByWall() const { return Clock::now() >= allowanceEnd_; }
    // Wall time left before the ceiling.
    Clock::duration wallLeft() const;
    // Processor seconds the worker has used since the deadline was set.
    double processorUsed() const;
    double allowance() const { return allowance_; }

private:
    double processorNow() const;

    clockid_t clock_ = 0;
    bool haveClock_ = false;
    double allowance_;
    double startProcessor_ = 0;
    Clock::time_point allowanceEnd_;
    Clock::time_point ceiling_;
};
