#include "kinetra/expressions/KTExpressionWorker.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTSanitizerBuild.h"

#ifndef KINETRA_EXPRESSION_WORKER_BUILT
#define KINETRA_EXPRESSION_WORKER_BUILT ""
#endif
#ifndef KINETRA_EXPRESSION_WORKER_INSTALLED
#define KINETRA_EXPRESSION_WORKER_INSTALLED ""
#endif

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
    if (const char* named = std::getenv("KINETRA_EXPRESSION_WORKER"); named && *named) return named;
    if (!chosenPath().empty()) return chosenPath();
    const std::string built = KINETRA_EXPRESSION_WORKER_BUILT;
    if (!built.empty() && access(built.c_str(), X_OK) == 0) return built;
    return KINETRA_EXPRESSION_WORKER_INSTALLED;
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
