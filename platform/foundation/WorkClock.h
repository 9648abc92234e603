// A thread's processor time, read as its long work goes. Loops that may run long (a fill's rows, a warp's rows)
// count their work on their thread's Counter in units of about a nanosecond of one core; once every
// kUnitsPerLook units the thread reads its processor time (a system call) and hands what it spent to the
// account it works for, which says whether the work goes on. So what a piece of work costs is measured however
// it was foreseen, at a cadence of work that does not hang on how it was estimated: an ordinary short band
// looks only as it starts and ends.
#pragma once

#include <cstdint>

namespace platform {

class WorkClock {
public:
    // About a quarter of a millisecond of work between looks: a look costs well under a microsecond.
    static constexpr int64_t kUnitsPerLook = 250'000;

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
            return left_ > 0 || look();
        }

    private:
        friend class WorkClock;
        bool look();

        Account* account_ = nullptr;
        uint64_t serial_ = 0;
        int64_t left_ = kIdle;
        int64_t sinceNs_ = 0;  // the thread's processor time when it last looked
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
    // The calling thread's processor time in nanoseconds.
    static int64_t threadProcessorNs();
};

}  // namespace platform
