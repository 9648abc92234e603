// An animation's expressions as a worker of the pool (KTExpressionWorkerPool) runs them: the host asks once
// per frame (the animation's time) and gets the results of every expression that ran, by the expression's
// place in the document (layers in reading order, each layer's time-varying properties in file order). A
// worker past its deadline, dead or too large is ended; the expression it was running (named with its
// animation) is switched off, and the next frame opens the document in a new worker without it, one of its own
// when it shared the failed one (the others open theirs in that one's next process, with no failure counted
// against them, and pay no more for its later failures). A worker ended or stopped from outside (a signal its
// own faults do not raise, within its time and memory) blames nothing, up to KTExpressionWorker::
// kMostOutsideEnds times; one found grown while idle blames no expression. After
// KTExpressionWorker::kMostRestarts such failures of its own, or when no worker can start, every expression
// of the animation keeps its keyed values; a start short of descriptors or memory is tried again at the next
// frame. One log line each time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kinetra/expressions/KTExpressionWorkerPool.h"
#include "kinetra/expressions/KTExpressionWorkerProcess.h"
#include "kinetra/model/KTObject.h"

class KNProperty;
class KTAnimation;
class KTAnimationInformation;
class KTExpressionWorkerMessage;

class KTExpressionWorkerClient {
public:
    // `information` keeps the bytes the animation was read from (expressionDocument()).
    explicit KTExpressionWorkerClient(std::shared_ptr<const KTAnimationInformation> information);
    ~KTExpressionWorkerClient();
    // The animation's client when its expressions run in a worker (KTExpressionWorker::enabled() and the
    // document's bytes kept by the reader); null otherwise.
    static std::unique_ptr<KTExpressionWorkerClient> forAnimation(const KTAnimation* animation);

    // The result of the property's expression in the frame at `time` (nothing: the property keeps its value).
    std::optional<KTObject> evaluate(const KNProperty* property, double time);
    // The frame is over: the next evaluation asks the worker again.
    void didFinishSweep() { answered_ = false; }

    // Every expression keeps its keyed values from now on.
    bool gaveUp() const { return gaveUp_; }
    // The worker's engine switched every expression of the animation off (its scripts passed the memory
    // bound): they keep their keyed values, and the worker is ended.
    bool animationSwitchedOff() const { return animationOff_; }
    // Workers that failed so far.
    int failures() const { return failures_; }
    // Times its document was sent to a worker to read and prepare (the first included).
    int openings() const { return openings_; }
    bool isSwitchedOff(const KNProperty* property) const;
    // Every property of the animation's layers, parents first, in file order: how host and worker name the
    // properties whose values the host set.
    static std::vector<std::shared_ptr<KNProperty>> allProperties(const KTAnimationInformation& information);

    // The running worker, if any (for measurements, while no other animation's request may end it).
    const KTExpressionWorkerProcess* process() const { return worker_->process.get(); }
    // How the animation is named to its worker (never 0).
    std::uint32_t number() const { return number_; }
    // The animations the worker served at the latest answer, this one included.
    std::uint32_t workerAnimations() const { return workerAnimations_; }
    // The highest resident memory of the animation's workers so far, those ended included (bytes).
    double peakResident();
    // The deadline of the latest request: the worker's processor seconds from its start (the wall-clock ceiling
    // is KTExpressionWorkerDeadline::kCeilingFactor times that).
    double latestAllowance() const { return allowance_; }
    // Seconds from the latest opening of the document (in a worker started for it, taken from the spare or
    // shared) to its first answer (0 before one).
    double startSeconds() const { return startSeconds_; }

private:
    // The worker's mutex is held through these.
    bool request(double time);
    double peakResidentHeld() const;
    bool readAnswer(const std::string& body);
    // The values the host set on properties since the latest sent (all of them for a new worker).
    void putHostValues(KTExpressionWorkerMessage& frame);
    void fail(KTExpressionWorkerProcess::Outcome outcome, const KTExpressionWorkerDeadline& deadline);
    // The worker was ended or stopped from outside while it ran the expression `culprit` (its index plus one; 0
    // for none): true when that is not held against it (KTExpressionWorker::kMostOutsideEnds).
    bool forgiveOutsideEnd(std::uint32_t culprit);
    void giveUp(const std::string& why);
    // The expression keeps its keyed values from now on, in the host's model too.
    void switchOff(std::uint32_t index);
    // The document leaves the worker, which serves the other animations on.
    void closeInWorker();

    std::shared_ptr<const KTAnimationInformation> information_;
    std::shared_ptr<const std::string> document_;
    bool useProxies_;  // which of the document's expression keys the host read
    std::uint32_t number_;
    std::shared_ptr<KTExpressionWorkerPool::Worker> worker_;
    std::uint64_t openedIn_ = 0;  // the worker's generation in which the document is open (0: none)
    std::uint32_t workerAnimations_ = 0;
    std::uint64_t hostValuesSent_ = 0;  // the stamp of the latest host value the worker has
    std::unordered_map<const KNProperty*, std::uint32_t> allIndices_;  // made when the host first sets a value
    std::unordered_map<const KNProperty*, std::uint32_t> indices_;
    std::vector<KNProperty*> properties_;
    std::vector<char> off_;                       // by index: switched off by a failure
    std::vector<std::optional<KTObject>> results_;  // by index: the latest frame's
    bool preparing_ = true;  // an expression of the worker has not run yet (its preparation has more time)
    bool answered_ = false;
    double answeredTime_ = 0;
    int failures_ = 0;
    int openings_ = 0;
    bool isolate_ = false;  // it failed its worker: the next request moves it to one of its own
    std::vector<std::uint32_t> outsideEnds_;  // the expression running at each forgiven outside end (0: none)
    bool gaveUp_ = false;
    bool shortOfStart_ = false;  // the latest start found the system short of descriptors or memory
    bool animationOff_ = false;
    double allowance_ = 0;
    double endedPeak_ = 0;  // of the workers ended so far
    std::optional<KTExpressionWorkerProcess::Clock::time_point> spawned_;  // from the opening to its first answer
    double startSeconds_ = 0;
};
