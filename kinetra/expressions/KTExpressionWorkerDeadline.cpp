#include "kinetra/expressions/KTExpressionWorkerDeadline.h"

#include <algorithm>

namespace {

// Past this a wait has no ceiling: the clock counts 64-bit nanoseconds since boot, which a ceiling of 8 times
// an allowance of 1.2e9 s (or infinity, or NaN) would overflow, putting it in the past.
constexpr double kFarthestSeconds = 1e9;

KTExpressionWorkerDeadline::Clock::time_point after(double seconds) {
    using Clock = KTExpressionWorkerDeadline::Clock;
    if (!(seconds < kFarthestSeconds)) return Clock::time_point::max();
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

}  // namespace

KTExpressionWorkerDeadline::KTExpressionWorkerDeadline(pid_t worker, double processorSeconds)
    : allowance_(processorSeconds),
      allowanceEnd_(after(processorSeconds)),
      ceiling_(after(kCeilingFactor * processorSeconds)) {
    // The process's clock counts all its threads, those ended included.
    haveClock_ = worker > 0 && clock_getcpuclockid(worker, &clock_) == 0;
    startProcessor_ = processorNow();
}

double KTExpressionWorkerDeadline::processorNow() const {
    timespec now{};
    if (!haveClock_ || clock_gettime(clock_, &now) != 0) return 0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double KTExpressionWorkerDeadline::processorUsed() const { return processorNow() - startProcessor_; }

bool KTExpressionWorkerDeadline::passed() const {
    // Without the worker's clock (the worker gone), only the ceiling counts; the wait sees its end anyway.
    return Clock::now() >= ceiling_ || processorUsed() >= allowance_;
}

KTExpressionWorkerDeadline::Clock::duration KTExpressionWorkerDeadline::wallLeft() const {
    return std::max(ceiling_ - Clock::now(), Clock::duration::zero());
}
