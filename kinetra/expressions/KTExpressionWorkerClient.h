// An animation's expressions as its worker runs them: the host asks once per frame (the animation's time)
// and gets the results of every expression that ran, by the expression's place in the document (layers in
// reading order, each layer's time-varying properties in file order). A worker past its deadline, dead or
// too large is ended; the expression it was running is switched off and the next frame starts a worker
// without it. After KTExpressionWorker::kMostRestarts such restarts, or when no worker can start, every
// expression of the animation keeps its keyed values. One log line each time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
    bool isSwitchedOff(const KNProperty* property) const;
    // Every property of the animation's layers, parents first, in file order: how host and worker name the
    // properties whose values the host set.
    static std::vector<std::shared_ptr<KNProperty>> allProperties(const KTAnimationInformation& information);

    // The running worker, if any (for measurements).
    const KTExpressionWorkerProcess* process() const { return process_.get(); }
    // The highest resident memory of the animation's workers so far, those ended included (bytes).
    double peakResident() const;
    // The deadline of the latest request: the worker's processor seconds from its start (the wall-clock ceiling
    // is KTExpressionWorkerDeadline::kCeilingFactor times that).
    double latestAllowance() const { return allowance_; }
    // Seconds from the latest worker's start (spawned, or taken from the spare) to its first answer (0 before one).
    double startSeconds() const { return startSeconds_; }

private:
    bool start();
    bool request(double time);
    bool readAnswer(const std::string& body);
    // The values the host set on properties since the latest sent (all of them for a new worker).
    void putHostValues(KTExpressionWorkerMessage& frame);
    void fail(KTExpressionWorkerProcess::Outcome outcome, const KTExpressionWorkerDeadline& deadline);
    void giveUp(const std::string& why);
    // The expression keeps its keyed values from now on, in the host's model too.
    void switchOff(std::uint32_t index);

    std::shared_ptr<const KTAnimationInformation> information_;
    std::shared_ptr<const std::string> document_;
    bool useProxies_;  // which of the document's expression keys the host read
    std::uint64_t hostValuesSent_ = 0;  // the stamp of the latest host value the worker has
    std::unordered_map<const KNProperty*, std::uint32_t> allIndices_;  // made when the host first sets a value
    std::unordered_map<const KNProperty*, std::uint32_t> indices_;
    std::vector<KNProperty*> properties_;
    std::vector<char> off_;                       // by index: switched off by a failure
    std::vector<std::optional<KTObject>> results_;  // by index: the latest frame's
    std::unique_ptr<KTExpressionWorkerProcess> process_;
    bool ready_ = false;
    bool preparing_ = true;  // an expression of the worker has not run yet (its preparation has more time)
    bool answered_ = false;
    double answeredTime_ = 0;
    int failures_ = 0;
    bool gaveUp_ = false;
    bool animationOff_ = false;
    double allowance_ = 0;
    double endedPeak_ = 0;  // of the workers ended so far
    std::optional<KTExpressionWorkerProcess::Clock::time_point> spawned_;  // until the new worker's first answer
    double startSeconds_ = 0;
};
