// A thread's processor time, read as its long work goes. Loops that may run long (a fill's rows, a warp's rows)
// count their work on their thread's Counter in units of about a nanosecond of one core; once every
// kUnitsPerLook units the thread reads its processor time (a system call) and hands what it spent to the
// account it works for, which says whether the work goes on. So what a piece of work costs is measured however
// it was foreseen, at a cadence of work that does not hang on how it was estimated. A band looks as it starts and
// ends, and again past kUnitsPerLook, only when a while has passed since the thread last looked: the system call
// costs more than a short band's drawing, and what it skips (under kQuietNs) is counted at the thread's next look.
#pragma once

#include <cstdint>

namespace platform {

class WorkClock {
public:
    // About a quarter of a millisecond of work between glances at the monotonic clock (tens of nanoseconds); a
    // look at the thread's processor time is a system call (about a microsecond or more in a virtual machine).
    static constexpr int64_t kUnitsPerLook = 250'000;
    // Between a band's start or end and the thread's last look, less than this (monotonic time, which a thread's
    // processor time never outruns) is left for the next look.
    static constexpr int64_t kQuietNs = 500'000;

    // What a thread's work is spent on (one frame's drawing).
    class Account {
    public:
        virtual ~Account() = default;
        // Adds processor time a thread spent on the work; false once the work must stop.
        virtual bool addProcessorNs(int64_t ns) = 0;
        // One number for each piece of work (a frame's number): a thread's time counts from the moment it
        // starts working for that number, across the accounts that share it.
        virtual uint64_t serial() const = 0;
    };

    // One thread's count. A loop keeps it at hand (here()) and spends on it each piece of its work.
    class Counter {
    public:
        // False once the account worked for says the work must stop (always true working for none).
        bool spend(int64_t units) {
            left_ -= units;
            return left_ > 0 || tick();
        }
        // Spends and looks now whatever the time since the last look: after a drawing foreseen long, whose real
        // cost only the look tells.
        bool spendAndLook(int64_t units) {
            left_ -= units;
            return look();
        }

    private:
        friend class WorkClock;
        bool look();
        // Past kUnitsPerLook units: looks if due (units may be estimates far above the time they take).
        bool tick();
        // Whether a band's start or end should look now: a while has passed since the last look.
        bool due() const;

        Account* account_ = nullptr;
        uint64_t serial_ = 0;
        int64_t left_ = kIdle;
        int64_t sinceNs_ = 0;  // the thread's processor time when it last looked
        int64_t lookedAtNs_ = INT64_MIN / 2;  // monotonic time of that look
        bool go_ = true;
        static constexpr int64_t kIdle = INT64_MAX / 2;
    };

    // The calling thread works for `account` while the scope lives (none: nothing is counted nor stopped).
    // Scopes nest; the outermost hands the time since the last look over as it ends.
    class Scope {
    public:
        explicit Scope(Account* account);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Account* outer_;
        bool bound_;
    };

    // The calling thread's counter.
    static Counter& here();
    static bool spend(int64_t units) { return here().spend(units); }
    static bool spendAndLook(int64_t units) { return here().spendAndLook(units); }
    // The calling thread's processor time in nanoseconds (a system call).
    static int64_t threadProcessorNs();
    // Monotonic time in nanoseconds (no system call).
    static int64_t monotonicNs();
};

}  // namespace platform
