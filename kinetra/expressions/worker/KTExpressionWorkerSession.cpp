/*
 * Builds an animation from a host's message, then runs its expressions frame by frame and writes
 * back what they gave. open has to succeed before takeHostValues or answerFrame, as both rely on
 * animation_, and host values must be in place before the frame that is to see them. While
 * answerFrame evaluates, the model's requests arrive in evaluateExpressionForModel, which fills
 * results_ and ran_; answerFrame then reads both into the answer. expressions_, off_, results_ and
 * ran_ run in parallel, so one index names the same expression in each, and in the results and
 * switch-offs exchanged with the host.
 */
#include "kinetra/expressions/worker/KTExpressionWorkerSession.h"

#include <sys/mman.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionWorkerClient.h"
#include "kinetra/expressions/KTExpressionWorkerMessage.h"
#include "kinetra/expressions/worker/KTExpressionWorkerEscapeAttempts.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTProperty.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/render/KTAnimation.h"

using Message = KTExpressionWorkerMessage;

KTExpressionWorkerSession::KTExpressionWorkerSession(std::uint32_t number, std::atomic<std::uint64_t>* running,
                                                     bool testHooks)
    : number_(number), running_(running), testHooks_(testHooks) {}

KTExpressionWorkerSession::~KTExpressionWorkerSession() = default;

// The setters belong to the class, not to this animation's engine, so another session may have
// left its own limits there. That is why both open and answerFrame call this before the engine
// does any work.
void KTExpressionWorkerSession::applyLimits() const {
    KTExpressionInterface::setTimeLimit(limits_[0]);
    KTExpressionInterface::setPreparationTimeLimit(limits_[1]);
    KTExpressionInterface::setFrameBudget(limits_[2]);
    KTExpressionInterface::setMemoryBound(limits_[3]);
    KTExpressionInterface::setCallSizeLimit(limits_[4]);
}

bool KTExpressionWorkerSession::open(Message& message) {
    // Fields are taken in the order the message holds them: five limits, the proxy byte, the count
    // and indices of switched-off expressions, the document. A limit that can't be read becomes 0,
    // and the broken() check below rejects the message before anything is built.
    for (double& limit : limits_) limit = message.number().value_or(0);
    const std::optional<std::uint8_t> useProxies = message.byte();
    std::vector<std::uint32_t> off(message.count().value_or(0));
    for (std::uint32_t& index : off) index = message.count().value_or(0);
    std::optional<std::string> document = message.bytes();
    if (message.broken() || !document || !useProxies) return false;
    applyLimits();
    // The host's choice of expression keys; the engine is not asked (a machine made and torn down for nothing).
    KTReader reader(*useProxies != 0);
    std::shared_ptr<KTAnimationInformation> information = reader.parseData(std::move(*document));
    if (!information) return false;
    // An expression's index is its place in this walk, layer by layer in flattened order, so
    // changing the walk renumbers what the host refers to. A property met twice keeps its first
    // index, because emplace then fails and nothing is pushed.
    for (const auto& layer : information->layers()) {
        std::vector<std::shared_ptr<KNProperty>> flattened;
        KNLayerInformation::flattenContainer(layer.get(), flattened);
        for (const auto& property : flattened)
            if (property->hasExpression() && indices_.emplace(property.get(), expressions_.size()).second)
                expressions_.push_back(property->getExpression());
    }
    off_.assign(expressions_.size(), 0);
    for (std::uint32_t index : off)
        if (index < off_.size()) {
            // Marked as already known to the host, so answerFrame does not report it back as a new
            // switch-off. An index past the end is ignored.
            off_[index] = 1;
            expressions_[index]->disable();
        }
    results_.resize(expressions_.size());
    ran_.assign(expressions_.size(), 0);
    animation_ = KTAnimation::create();
    animation_->buildWithInformation(information);
    if (!animation_->animationInformation()) return false;
    // The engine's machine is made now, not in the first frame.
    animation_->expressionInterface();
    return true;
}

bool KTExpressionWorkerSession::takeHostValues(Message& frame) {
    const std::uint32_t count = frame.count().value_or(0);
    if (count > 0 && allProperties_.empty())
        allProperties_ = KTExpressionWorkerClient::allProperties(*animation_->animationInformation());
    // These indices count all properties, not just those with expressions, so they are unrelated
    // to indices_. Values before a bad entry stay set when this returns false.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::optional<std::uint32_t> index = frame.count();
        std::optional<KTObject> value = frame.object();
        if (!index || !value || *index >= allProperties_.size()) return false;
        KTProperty(allProperties_[*index]).setValue(*value);
    }
    // An unreadable count is taken as 0 and skips the loop, so it is only caught here.
    return !frame.broken();
}

void KTExpressionWorkerSession::answerFrame(double time, Message& answer) {
    applyLimits();
    // Only ran_ is cleared: results_ may still hold an earlier frame's values, which are
    // meaningless unless ran_ is set for the same index.
    std::fill(ran_.begin(), ran_.end(), 0);
    frameTime_ = time;
    animation_->setTime(time);
    for (const auto& layer : animation_->animationInformation()->layers()) layer->setTime(time);
    animation_->evaluateExpressions();
    bool preparing = false;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < expressions_.size(); ++i) {
        // An expression that is still enabled but has no run to its name marks the whole frame as
        // preparing.
        preparing = preparing || (!expressions_[i]->isDisabled() && expressions_[i]->runs() == 0);
        count += ran_[i] ? 1 : 0;
    }
    answer.putByte(preparing ? 1 : 0);
    // The whole animation switched off (its scripts passed the memory bound): the host closes it here.
    answer.putByte(animation_->expressionInterface()->isSwitchedOff() ? 1 : 0);
    // The count comes first so that the host knows how many entries follow. If expressions 0 and 2
    // of three ran and only 0 gave a value, this writes 2, then 0, 1 and the object, then 2 and 0.
    answer.putCount(count);
    for (std::uint32_t i = 0; i < expressions_.size(); ++i) {
        if (!ran_[i]) continue;
        answer.putCount(i);
        answer.putByte(results_[i].has_value() ? 1 : 0);
        if (results_[i]) answer.putObject(*results_[i]);
    }
    // The expressions switched off since the last answer: the host's too.
    std::vector<std::uint32_t> switchedOff;
    for (std::uint32_t i = 0; i < expressions_.size(); ++i)
        if (expressions_[i]->isDisabled() && !off_[i]) {
            // Each switch-off is reported once, and from here on evaluateExpressionForModel
            // returns nothing for this index without asking the engine.
            off_[i] = 1;
            switchedOff.push_back(i);
        }
    answer.putCount(static_cast<std::uint32_t>(switchedOff.size()));
    for (std::uint32_t i : switchedOff) answer.putCount(i);
}

std::optional<KTObject> KTExpressionWorkerSession::evaluateExpressionForModel(KTExpression& expression,
                                                                              KNProperty* property,
                                                                              KNLayerInformation* layer) {
    KTExpressionInterface* engine = animation_ ? animation_->expressionInterface() : nullptr;
    if (!engine) return std::nullopt;
    auto it = indices_.find(property);
    // An expression outside the host's numbering still runs for the model, but is neither named in
    // the shared word nor reported.
    if (it == indices_.end()) return engine->evaluateExpressionForModel(expression, property, layer);
    const std::uint32_t index = it->second;
    if (off_[index]) return std::nullopt;
    // Nested runs (an expression reading another's property) name the inner one while it runs.
    const std::uint64_t named = (static_cast<std::uint64_t>(number_) << 32) | (index + 1);
    // Animation 2 running expression 0 stores 0x200000001; the added one keeps a low half of 0
    // free to mean no expression. The name is set before the test hook too, so a hook that never
    // returns is still attributed to its expression.
    const std::uint64_t outer = running_->exchange(named, std::memory_order_release);
    std::optional<KTObject> forged = testHooks_ ? runTestHook(expression.expression()) : std::nullopt;
    std::optional<KTObject> result = engine->evaluateExpressionForModel(expression, property, layer);
    running_->store(outer, std::memory_order_release);
    // A forged result goes to the host only.
    results_[index] = forged ? forged : result;
    // An expression evaluated more than once in a frame is sent once, with its last result.
    ran_[index] = 1;
    return result;
}

std::optional<KTObject> KTExpressionWorkerSession::runTestHook(const std::string& text) {
    // "/*worker:KIND*/" or "/*worker:KIND@T*/": from the frame at time T on.
    const std::string prefix = "/*worker:";
    const std::size_t end = text.find("*/");
    if (text.rfind(prefix, 0) != 0 || end == std::string::npos) return std::nullopt;
    const std::string hook = text.substr(prefix.size(), end - prefix.size());
    const std::size_t at = hook.find('@');
    if (at != std::string::npos && frameTime_ < std::atof(hook.c_str() + at + 1)) return std::nullopt;
    const std::string kind = hook.substr(0, at);
    if (kind == "abort") std::abort();
    if (kind == "hangup") hangUp_ = true;
    // "forbidden:FOLDER:ADDRESS": the calls the filter refuses, against the host's folder and memory.
    if (kind.rfind("forbidden:", 0) == 0) {
        // Splitting at the last colon lets the folder contain colons itself. 10 is the length of
        // "forbidden:", and base 0 lets the address be written as 0x hexadecimal.
        const std::size_t colon = kind.rfind(':');
        KTExpressionWorkerEscapeAttempts::attempt(kind.substr(10, colon - 10),
                                                         std::strtoul(kind.c_str() + colon + 1, nullptr, 0));
    }
    // Results that no script gives through the engine.
    if (kind == "forge=three") return KTObject::scriptValue(KTObject::Array{1.0, 2.0, 3.0});
    if (kind == "forge=nan") return KTObject::scriptValue(std::nan(""));
    if (kind == "forge=infinity") return KTObject::scriptValue(HUGE_VAL);
    // One character more than kMostGlyphs, so just past that bound.
    if (kind == "forge=text") return KTObject::scriptValue(std::string(KTTextDocument::kMostGlyphs + 1, 'x'));
    if (kind == "forge=deep")
        return KTObject::scriptValue(KTObject::Array{KTObject::Array{KTObject::Array{KTObject::Array{}}}});
    // Off the processor for a while, as on a busy machine (outside the run, which the engine times alone).
    if (kind == "nap") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The volatile counter keeps the loop from being optimised away.
    if (kind == "spin") {
        volatile unsigned long turns = 0;
        for (;;) turns = turns + 1;
    }
    // Once the frame is answered, a thread of its own maps 128 GB it only reads and reads a byte of each 2 MB:
    // 256 MB of page tables, which the data segment's bound does not count, held.
    if (kind == "growidle") {
        // Once per process: later frames, and other sessions, start no second thread.
        static std::once_flag growing;
        std::call_once(growing, [] {
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const std::size_t span = std::size_t{128} << 30, step = std::size_t{2} << 20;
                void* block = mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
                if (block != MAP_FAILED) {
                    // Pages of 4 KB, each of its own page table.
                    madvise(block, span, MADV_NOHUGEPAGE);
                    // 128 GB in steps of 2 MB makes 65,536 reads, and each brings in a page table
                    // of 4 KB, hence the 256 MB.
                    for (std::size_t at = 0; at < span; at += step)
                        (void)static_cast<volatile const char*>(block)[at];
                }
                // The block is never unmapped, so the page tables stay held while the thread
                // sleeps.
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            }).detach();
        });
    }
    if (kind == "grow")
        for (;;) {
            char* block = static_cast<char*>(std::malloc(16 << 20));
            if (!block) std::abort();
            // Writing to the block makes the system back it with real memory instead of only
            // reserving addresses.
            std::memset(block, 1, 16 << 20);
        }
    return std::nullopt;
}
