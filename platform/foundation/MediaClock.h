// The one clock of media time for the whole process, in seconds. Every service that measures time (run
// loops, timers, delayed calls, display link, players, animations) reads it here and nowhere else.
//
// Production: the monotonic clock (never jumps, counts from an arbitrary origin).
// Tests: after useManual(), time stands still until the test moves it with advance() or set(), or until
// RunLoop::runFor() steps it to each due time. Moving the clock fires nothing by itself.
// All functions are safe from any thread.
#pragma once

namespace platform {

class MediaClock {
public:
    // Current media time in seconds.
    static double now();

    // Switches the process to the manual clock, starting at `start` seconds.
    static void useManual(double start = 0.0);
    // Switches back to the monotonic clock.
    static void useMonotonic();
    static bool isManual();

    // Manual clock only (asserts otherwise). Time never goes backwards: advance(s) needs s >= 0 and set(t)
    // needs t >= now().
    static void advance(double seconds);
    static void set(double time);

    MediaClock() = delete;
};

}  // namespace platform
