// One animation served by the worker: its document read into a model of its own, built without drawing, and
// its expressions run with the in-process engine, on a script machine of its own (the animation's memory bound
// is its own, whatever else the worker serves).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kinetra/expressions/KTExpressionEngine.h"

class KTAnimation;
class KTExpressionWorkerMessage;

class KTExpressionWorkerSession : public KTExpressionEngine {
public:
    // `number`: the host's name for the animation; `running`: the shared word that names the running expression
    // (the animation's number in the high half, the expression's index plus one in the low half).
    KTExpressionWorkerSession(std::uint32_t number, std::atomic<std::uint64_t>* running, bool testHooks);
    ~KTExpressionWorkerSession() override;

    // Reads an open message's limits, switched-off expressions and document, and builds the animation.
    bool open(KTExpressionWorkerMessage& message);
    std::uint32_t expressions() const { return static_cast<std::uint32_t>(expressions_.size()); }
    // The animation's memory bound for its scripts.
    double memoryBound() const { return limits_[3]; }
    // The "/*worker:hangup*/" test hook ran: the worker lets go of its host once the frame is answered.
    bool hungUp() const { return hangUp_; }
    // The values the host set on properties since its last frame, set here too; false for a broken message.
    bool takeHostValues(KTExpressionWorkerMessage& frame);
    // Runs the frame and writes its results, switch-offs included, into `answer`.
    void answerFrame(double time, KTExpressionWorkerMessage& answer);

    std::optional<KTObject> evaluateExpressionForModel(KTExpression& expression, KNProperty* property,
                                                       KNLayerInformation* layer) override;

private:
    // The host's limits are the engine's settings while this animation runs.
    void applyLimits() const;
    // A test hook's doing; a result the host is given in place of the expression's.
    std::optional<KTObject> runTestHook(const std::string& text);

    std::uint32_t number_;
    std::atomic<std::uint64_t>* running_;
    bool testHooks_;
    double limits_[5] = {};
    std::shared_ptr<KTAnimation> animation_;
    std::unordered_map<const KNProperty*, std::uint32_t> indices_;
    std::vector<KTExpression*> expressions_;
    std::vector<std::shared_ptr<KNProperty>> allProperties_;  // made when the host first sets a value
    std::vector<char> off_;
    std::vector<std::optional<KTObject>> results_;
    std::vector<char> ran_;
    double frameTime_ = 0;
    bool hangUp_ = false;
};
