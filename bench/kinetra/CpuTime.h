// CPU time so far, for benchmarks that report what a frame costs beside its wall time.
#pragma once

#include <time.h>

namespace benchcpu {

// Of every thread of the process (CLOCK_PROCESS_CPUTIME_ID) or of the calling one (CLOCK_THREAD_CPUTIME_ID).
inline double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace benchcpu
