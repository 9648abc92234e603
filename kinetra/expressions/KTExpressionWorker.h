// Where an animation's expressions run: in a worker process of their own (kinetra-expression-worker), so
// that whatever a script makes the script engine do (abort, grow, run a native call without end) ends that
// process and never the host. These are the settings every animation's worker shares.
//
// The program is found without any setting: KINETRA_EXPRESSION_WORKER in the environment names it (an absolute
// path; a relative one is refused with a log line); else the path given to setExecutablePath (the installed
// package's config adds a source that gives its own program, wherever the prefix has moved); else the library's
// own: the build tree's program for the build tree's library, the installed one for the installed library.
#pragma once

#include <cstddef>
#include <string>

// What precedes the library's own program's path in its data, for the install to find.
#define KINETRA_WORKER_SLOT_MARKER "\x7fkinetra-worker-slot\x7f"

class KTExpressionWorker {
public:
    // The program a new worker runs.
    static std::string executablePath();
    static void setExecutablePath(const std::string& path);
    // The room the library keeps for its own program's path, after KINETRA_WORKER_SLOT_MARKER.
    static constexpr int kSlotBytes = 4096;

    // Whether animations made from now on run their expressions in a worker (true unless set); false runs
    // them in the host's own script engine.
    static bool enabled();
    static void setEnabled(bool enabled);

    // Worker processes started in this process so far (spares counted once taken).
    static int started();
    static void noteStarted();

    // Worker processes that serve animations at most (KTExpressionWorkerPool): the machine's cores unless set
    // (0: the cores again).
    static int mostWorkers();
    static void setMostWorkers(int workers);

    // Bytes a worker may grow to (resident memory, and its data segment where the system bounds it): three
    // times the expressions' memory bound and 256 MB for the engine and the document; 0 when the bound is 0.
    static double memoryLimit();
    // Resident bytes a worker may hold beyond memoryLimit() for a document of `bytes`: what the reader may take
    // to read it (its model's bound and the parser's buffers). Its data segment is bounded from what it holds
    // once the document is built.
    static double documentMemory(double bytes);
    // Resident bytes the scripts of one more animation with memory bound `bound` may hold in a worker it shares:
    // twice the bound, what their charge may reach before they are switched off. A worker's memoryLimit() holds
    // one animation's; each other one it serves adds this, so that none is ended for what its neighbours hold.
    static double scriptsMemory(double bound) { return 2 * bound; }

    // Seconds beyond a frame's own allowance that the host waits for an answer (the pipe, the worker's other
    // threads). The host's waits count the worker's processor time (KTExpressionWorkerDeadline).
    static double answerMargin();
    static void setAnswerMargin(double seconds);
    // Processor seconds a new worker has to read and build its document and report ready: kStartAllowance (times
    // allowanceScale()) and kReadFactor times the processor seconds the host's reader took for it (`readSeconds`,
    // measured in this build, so not scaled again). Reading and building took the worker 1.5 times the host's
    // reading (12.8 and 25 MB documents of 40,000 and 80,000 layers).
    static constexpr double kStartAllowance = 2.0, kReadFactor = 3.0;
    static double startAllowance(double readSeconds);
    // What the host's waits are multiplied by: 1, but 8 in the sanitizers' builds, whose instrumented code (the
    // worker's model and layers, not the uninstrumented script engine) runs several times slower.
    static double allowanceScale();
    // Failed workers (past the deadline, dead or too large) after which an animation's expressions keep
    // their keyed values.
    static constexpr int kMostRestarts = 3;
    // Workers ended or stopped from outside (KTExpressionWorkerProcess::endedFromOutside) that an animation is
    // not blamed for; past them, or when the same expression ran at two of them, such an end counts as a failure.
    static constexpr std::size_t kMostOutsideEnds = 3;

    // Workers started from now on run their test hooks: an expression text starting "/*worker:abort*/",
    // "/*worker:spin*/" or "/*worker:grow*/" aborts, spins or grows the worker as it runs ("/*worker:abort@2*/":
    // from the frame at time 2 on); "/*worker:nap*/" keeps it off the processor for 0.1 s before the run;
    // "/*worker:hangup*/" makes it close its socket once it has answered the frame, and sleep without end;
    // "/*worker:growidle*/" makes it take 768 MB of shared memory once it has answered, and hold it;
    // "/*worker:forge=three*/" (or "nan", "infinity", "text", "deep") sends the host a result no expression
    // gives through the engine (three numbers, NaN, infinity, a text one character past the bound, arrays four
    // deep).
    static bool testHooks();
    static void setTestHooks(bool on);
};
