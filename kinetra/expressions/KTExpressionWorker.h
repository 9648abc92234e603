// Where an animation's expressions run: in a worker process of their own (kinetra-expression-worker), so
// that whatever a script makes the script engine do (abort, grow, run a native call without end) ends that
// process and never the host. These are the settings every animation's worker shares.
//
// The program is found without any setting: KINETRA_EXPRESSION_WORKER in the environment names it (an absolute
// path; a relative one is refused with a log line); else the path given to setExecutablePath (the installed
// package's config adds a source that gives its own program, wherever the prefix has moved); else the library's
// own: the build tree's program for the build tree's library, the installed one for the installed library.
#pragma once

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

    // Workers started in this process so far.
    static int started();
    static void noteStarted();

    // Bytes a worker may grow to (resident memory, and its data segment where the system bounds it): three
    // times the expressions' memory bound and 256 MB for the engine and the document; 0 when the bound is 0.
    static double memoryLimit();

    // Seconds beyond a frame's own allowance that the host waits for an answer (scheduling and the pipe).
    static double answerMargin();
    static void setAnswerMargin(double seconds);
    // Seconds a new worker has to read its document and report ready.
    static constexpr double kStartAllowance = 2.0;
    // What the host's waits are multiplied by: 1, but 8 in the sanitizers' builds, whose instrumented code (the
    // worker's model and layers, not the uninstrumented script engine) runs several times slower.
    static double allowanceScale();
    // Failed workers (past the deadline, dead or too large) after which an animation's expressions keep
    // their keyed values.
    static constexpr int kMostRestarts = 3;

    // Workers started from now on run their test hooks: an expression text starting "/*worker:abort*/",
    // "/*worker:spin*/" or "/*worker:grow*/" aborts, spins or grows the worker as it runs ("/*worker:abort@2*/":
    // from the frame at time 2 on).
    static bool testHooks();
    static void setTestHooks(bool on);
};
