// A local crash and usage reporter. Nothing is ever sent anywhere: reports and events stay in a folder of the
// app container ("reports" under the container's root) for whoever looks.
//
// Crashes: start() installs handlers for SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL. On such a signal the
// handler writes one report "crash-<unix time>-<pid>-<n>.txt" (created exclusively, mode 0600; an existing
// file is never touched) holding the signal, its code and fault address, the pid, the time and a backtrace,
// using only async-signal-safe calls, then restores the default action and raises the signal again, so the
// process still dies of it (exit status and core dump as without the reporter). A second fatal signal in the
// thread writing the report kills at once; one in another thread waits for the report. The main thread gets
// an alternate signal stack, so a stack overflow there is reported too; other threads' overflows are not.
//
// The backtrace: "backtrace:" then one line per frame, "#<n> 0x<address> <file>+0x<offset in the file>"
// (the file from /proc/self/maps). Then, when start() found addr2line on the PATH, "functions:" and per
// frame "#<n> <function> at <source file>:<line>" (demangled; calls inlined there follow on lines starting
// " (inlined by)"; "??" where the file has no symbols): the handler runs addr2line on each file with its
// frames' offsets, while the process is still the one that crashed, giving it 10 s in all.
//
// Usage: logEvent(name) appends "<UTC time, ISO 8601> <name>" as one line to "usage.log" in the same folder
// (created 0600). Control characters in the name become spaces, so one event is always one line. Thread-safe.
// It never waits: a usage.log that is no regular file (a FIFO, a device, a link) takes no events, logged once.
// Before start() (or after stop()) events go to the reports folder of the current container root.
//
// start() and stop() on the main thread; start() again moves the reports to another folder.
#pragma once

#include <string>

namespace platform {

class CrashReporter {
public:
    static constexpr const char* kFolderName = "reports";
    static constexpr const char* kUsageLogName = "usage.log";

    // `folder` empty: <AppContainer::root()>/reports. Creates it (0700). False, logged, when it cannot be made
    // or its path is too long; the handlers are then not installed.
    static bool start(const std::string& folder = "");
    // Puts back the signal actions there were before start().
    static void stop();
    static bool isRunning();
    // Where reports and the usage log go.
    static std::string folder();

    static void logEvent(const std::string& name);

    CrashReporter() = delete;
};

}  // namespace platform
