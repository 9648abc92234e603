// One running expression worker, seen from the host: the program started with posix_spawn (never a fork of
// the threaded host), one socket to it and one shared word in which it tells which animation's expression it
// runs. Every wait on it has a deadline (KTExpressionWorkerDeadline), and ends early when the worker dies or
// outgrows its memory.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "kinetra/expressions/KTExpressionWorkerDeadline.h"

class KTExpressionWorkerProcess {
public:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { Done, Late, Died, TooLarge };

    // Starts the program; null, with what went wrong in *problem, when it cannot run. `memoryLimit`: resident
    // bytes the worker may reach (0: no limit). *shortage (when given) tells whether the start failed only for
    // want of descriptors, memory or processes, which a later start may find again.
    static std::unique_ptr<KTExpressionWorkerProcess> spawn(const std::string& path, bool testHooks,
                                                            double memoryLimit, std::string* problem,
                                                            bool* shortage = nullptr);
    // A worker as spawn() starts it, taken from the one spare worker when that was started alike and is alive.
    // With `spare`, a spare is then started for the next: its program's loading and the engine's start-up are
    // done by the time it is wanted. One process at most waits so, and only once a worker was asked for.
    static std::unique_ptr<KTExpressionWorkerProcess> start(const std::string& path, bool testHooks,
                                                            double memoryLimit, std::string* problem,
                                                            bool spare = true, bool* shortage = nullptr);
    // The spare worker's process (0 when there is none).
    static pid_t sparePid();
    // A spare that has ended is reaped and dropped (cheap: called at every request).
    static void reapEndedSpare();
    ~KTExpressionWorkerProcess();  // ends the worker (SIGKILL) and reaps it

    // A deadline for a wait on this worker, from now (KTExpressionWorkerDeadline).
    KTExpressionWorkerDeadline deadline(double processorSeconds) const { return {pid_, processorSeconds}; }
    Outcome send(const std::string& framed, const KTExpressionWorkerDeadline& deadline);
    // One message's body (kind and contents, without the length prefix).
    Outcome receive(std::string& body, const KTExpressionWorkerDeadline& deadline);
    // The expression the worker runs: the animation's number (see KTExpressionWorkerClient) and the
    // expression's index plus one; 0 between runs.
    struct Running {
        std::uint32_t animation = 0, expression = 0;
    };
    Running running() const;
    // SIGKILL and reap; what ended it afterwards in ending().
    void kill();
    // How the worker ended ("signal 6", "exit status 1"), once it has.
    const std::string& ending() const { return ending_; }
    // Once reaped: whether it ended by a signal none of its own faults raises (SIGKILL, SIGTERM, SIGINT and
    // the like, not SIGABRT, SIGSEGV, SIGSYS...), which the host did not send, having stayed within its memory
    // limit all its life (the kernel's count of its peak). Someone else ended it, or the worker itself feigned
    // that: the caller bounds how often it believes so.
    bool endedFromOutside() const;
    pid_t pid() const { return pid_; }
    // Stopped by a signal (or a tracer): it runs nothing until someone continues it.
    bool stopped() const;
    // Resident bytes the worker may hold beyond its memory limit: what reading and building the documents it
    // holds takes.
    void allowDocument(double bytes) { documentBytes_ = bytes; }
    // Bounds the worker's data segment (its soft limit, set from here: the worker can set none of its limits) to
    // what it holds now plus its memory limit and `othersScripts` (what the scripts of the other animations it
    // serves may hold); called once its animations' documents are opened or closed.
    void boundDataSegment(double othersScripts) const;
    // Resident bytes now and at most so far (0 once ended).
    double resident() const;
    double peakResident() const;
    // Looked at while no request waits on it: a worker that holds more than it may (resident memory and page
    // tables: also what its data segment's bound does not count, such as shared memory) grew while idle, which
    // only code that has taken it over does. It is ended, and the next wait on it tells so (Outcome::TooLarge).
    bool endIfOutgrown();
    // Ended by endIfOutgrown(): no expression ran meanwhile.
    bool outgrewIdle() const { return outgrewIdle_; }

private:
    KTExpressionWorkerProcess() = default;
    // Waits for the descriptor to be ready for `events` until the deadline, watching the worker meanwhile.
    Outcome await(short events, const KTExpressionWorkerDeadline& deadline);
    void reap(bool wait);
    // The socket closed: the worker ended, or let go of it and may live on. It has a moment to end by itself (so
    // that its status tells what ended it), and is then ended.
    void endAfterHangup();

    // Hands the host's log the lines the worker wrote to its standard error since the last look: at most
    // KTExpressionWorkerMessage::kMostLoggedLines lines of kMostLineBytes, as an answer carries.
    void takeLog();
    // The sum of /proc/PID/status fields in kB, as bytes (0 once ended).
    double statusBytes(std::initializer_list<const char*> fields) const;
    double held() const;

    pid_t pid_ = -1;
    int socket_ = -1;
    int log_ = -1;  // the worker's standard error (a pipe: a full one drops what the worker writes)
    std::string logLine_;  // the start of a line not ended yet
    std::atomic<std::uint64_t>* shared_ = nullptr;  // the running expression, written by the worker
    double memoryLimit_ = 0;
    double documentBytes_ = 0;
    std::string ending_;
    int endSignal_ = 0;
    bool killedByHost_ = false;
    bool outgrewIdle_ = false;
    double endedPeak_ = 0;  // resident bytes at most, once reaped
    std::string path_;
    bool testHooks_ = false;
    std::uint64_t brokerTicket_ = 0;  // what the broker holds for it (KTExpressionWorkerBroker)
};
