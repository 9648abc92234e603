#include "kinetra/expressions/KTExpressionWorker.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTSanitizerBuild.h"
#include "platform/foundation/Log.h"

#ifndef KINETRA_EXPRESSION_WORKER_BUILT
#define KINETRA_EXPRESSION_WORKER_BUILT ""
#endif

// The library's own worker program: the build tree's. `cmake --install` writes the installed program's path
// over it in the installed copy of the library (kinetra-worker-slot finds it by its marker), so that copy never
// names the build tree. Not const and not internal, so that no compiler folds the build tree's path into its
// readers.
extern "C" {
char kinetraWorkerSlot[KTExpressionWorker::kSlotBytes] = KINETRA_WORKER_SLOT_MARKER KINETRA_EXPRESSION_WORKER_BUILT;
}

namespace {
std::string& chosenPath() {
    static std::string path;
    return path;
}
bool enabled_ = true;
bool testHooks_ = false;
std::atomic<int> started_{0};
std::atomic<int> mostWorkers_{0};
double answerMargin_ = 0.25;
}  // namespace

std::string KTExpressionWorker::executablePath() {
    if (const char* named = std::getenv("KINETRA_EXPRESSION_WORKER"); named && *named) {
        if (named[0] == '/') return named;
        // A bare or relative name would run whatever file of that name the current folder holds.
        static std::string refused;
        if (refused != named) {
            refused = named;
            platform::log("KINETRA_EXPRESSION_WORKER must name an absolute path; \"%s\" is not used.", named);
        }
    }
    if (!chosenPath().empty()) return chosenPath();
    return kinetraWorkerSlot + sizeof KINETRA_WORKER_SLOT_MARKER - 1;
}

void KTExpressionWorker::setExecutablePath(const std::string& path) { chosenPath() = path; }
bool KTExpressionWorker::enabled() { return enabled_; }
void KTExpressionWorker::setEnabled(bool enabled) { enabled_ = enabled; }
int KTExpressionWorker::started() { return started_; }
void KTExpressionWorker::noteStarted() { ++started_; }
void KTExpressionWorker::setMostWorkers(int workers) { mostWorkers_ = std::max(0, workers); }

int KTExpressionWorker::mostWorkers() {
    if (const int set = mostWorkers_) return set;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
bool KTExpressionWorker::testHooks() { return testHooks_; }
void KTExpressionWorker::setTestHooks(bool on) { testHooks_ = on; }
double KTExpressionWorker::answerMargin() { return answerMargin_; }
void KTExpressionWorker::setAnswerMargin(double seconds) { answerMargin_ = seconds; }

double KTExpressionWorker::allowanceScale() {
#ifdef KINETRA_SANITIZED
    return 8;
#else
    return 1;
#endif
}

double KTExpressionWorker::startAllowance(double readSeconds) {
    return allowanceScale() * kStartAllowance + kReadFactor * readSeconds;
}

double KTExpressionWorker::documentMemory(double bytes) {
    // The reader's loading stays within about 40 times the document (KTReader); its worker's peak was 26 times
    // (1.6 GB for 61 MB of 190,000 layers, as the host's own).
    return 40 * bytes;
}

double KTExpressionWorker::memoryLimit() {
    const double bound = KTExpressionInterface::memoryBound();
    return bound > 0 ? 3 * bound + 256.0 * 1048576 : 0;
}
