/*
 * Gives media time from one of two sources, chosen on each call by an atomic flag: the system's
 * monotonic clock or a stored time that tests move.
 */
#include "platform/foundation/MediaClock.h"

#include "platform/foundation/Assert.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {

std::atomic<bool> manual{false};
std::atomic<double> manualTime{0.0};

double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

double MediaClock::now() { return manual.load() ? manualTime.load() : monotonicNow(); }

void MediaClock::useManual(double start) {
    // The time goes in before the flag, so a thread that sees the flag also sees the start time.
    manualTime.store(start);
    manual.store(true);
}

void MediaClock::useMonotonic() { manual.store(false); }

bool MediaClock::isManual() { return manual.load(); }

void MediaClock::advance(double seconds) {
    PF_ASSERT_MSG(manual.load(), "MediaClock::advance needs the manual clock");
    PF_ASSERT_MSG(seconds >= 0.0, "MediaClock::advance cannot go backwards");
    double t = manualTime.load();
    // A failed exchange reloads t, so concurrent steps add up: 0.5 and 0.25 from 1.0 give 1.75.
    while (!manualTime.compare_exchange_weak(t, t + seconds)) {
    }
}

void MediaClock::set(double time) {
    PF_ASSERT_MSG(manual.load(), "MediaClock::set needs the manual clock");
    PF_ASSERT_MSG(time >= manualTime.load(), "MediaClock::set cannot go backwards");
    manualTime.store(time);
}

}  // namespace platform
