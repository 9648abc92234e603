#include "kinetra/expressions/KTExpressionWorkerClient.h"

#include <algorithm>
#include <atomic>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionResult.h"
#include "kinetra/expressions/KTExpressionWorker.h"
#include "kinetra/expressions/KTExpressionWorkerMessage.h"
#include "kinetra/model/KNHostValues.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/render/KTAnimation.h"
#include "platform/foundation/Log.h"

namespace {

using Message = KTExpressionWorkerMessage;
using Outcome = KTExpressionWorkerProcess::Outcome;

std::string nameOf(const KNProperty* property) { return property ? property->getName() : std::string(); }

std::atomic<std::uint32_t> nextNumber{1};

double bytesOf(const std::shared_ptr<const std::string>& document) {
    return document ? static_cast<double>(document->size()) : 0;
}

}  // namespace

KTExpressionWorkerClient::KTExpressionWorkerClient(std::shared_ptr<const KTAnimationInformation> information)
    : information_(std::move(information)),
      document_(information_->expressionDocument()),
      useProxies_(information_->expressionsUseProxies()),
      number_(nextNumber++),
      worker_(KTExpressionWorkerPool::shared().join(bytesOf(document_))) {
    std::vector<std::shared_ptr<KNProperty>> flattened;
    for (const auto& layer : information_->layers()) {
        flattened.clear();
        KNLayerInformation::flattenContainer(layer.get(), flattened);
        for (const auto& property : flattened)
            if (property->hasExpression() && indices_.emplace(property.get(), properties_.size()).second)
                properties_.push_back(property.get());
    }
    off_.assign(properties_.size(), 0);
    results_.resize(properties_.size());
}

KTExpressionWorkerClient::~KTExpressionWorkerClient() {
    KTExpressionWorkerPool::shared().leave(worker_, number_, openedIn_, bytesOf(document_));
}

std::unique_ptr<KTExpressionWorkerClient> KTExpressionWorkerClient::forAnimation(const KTAnimation* animation) {
    const auto information = animation ? animation->animationInformation() : nullptr;
    if (!KTExpressionWorker::enabled() || !information || !information->expressionDocument()) return nullptr;
    return std::make_unique<KTExpressionWorkerClient>(information);
}

namespace {
void appendMembers(const KNPropertyGroup& group, std::vector<std::shared_ptr<KNProperty>>& list) {
    for (const auto& member : group.getPropertyList()) {
        list.push_back(member);
        appendMembers(*member, list);
    }
}
}  // namespace

std::vector<std::shared_ptr<KNProperty>> KTExpressionWorkerClient::allProperties(const KTAnimationInformation& information) {
    std::vector<std::shared_ptr<KNProperty>> list;
    for (const auto& layer : information.layers()) appendMembers(*layer, list);
    return list;
}

void KTExpressionWorkerClient::putHostValues(Message& frame) {
    std::vector<std::pair<std::uint32_t, const KTObject*>> changed;
    const std::uint64_t latest = KNHostValues::latestStamp();
    if (latest > hostValuesSent_) {
        for (const auto& layer : information_->layers()) {
            const KNHostValues* values = layer->hostValues();
            if (!values) continue;
            if (allIndices_.empty()) {
                const std::vector<std::shared_ptr<KNProperty>> all = allProperties(*information_);
                for (std::uint32_t i = 0; i < all.size(); ++i) allIndices_.emplace(all[i].get(), i);
            }
            values->visitSince(hostValuesSent_, [&](const KNProperty* property, const KTObject& value) {
                if (auto it = allIndices_.find(property); it != allIndices_.end()) changed.emplace_back(it->second, &value);
            });
        }
        hostValuesSent_ = latest;
    }
    frame.putCount(static_cast<std::uint32_t>(changed.size()));
    for (const auto& [index, value] : changed) {
        frame.putCount(index);
        frame.putObject(*value);
    }
}

bool KTExpressionWorkerClient::isSwitchedOff(const KNProperty* property) const {
    auto it = indices_.find(property);
    return gaveUp_ || animationOff_ || (it != indices_.end() && off_[it->second]);
}

std::optional<KTObject> KTExpressionWorkerClient::evaluate(const KNProperty* property, double time) {
    auto it = indices_.find(property);
    if (gaveUp_ || animationOff_ || it == indices_.end() || off_[it->second]) return std::nullopt;
    if (!answered_ || answeredTime_ != time) {
        answered_ = true;
        answeredTime_ = time;
        if (!request(time)) std::fill(results_.begin(), results_.end(), std::nullopt);
    }
    return results_[it->second];
}

bool KTExpressionWorkerClient::request(double time) {
    if (isolate_) {
        isolate_ = false;
        worker_ = KTExpressionWorkerPool::shared().isolate(worker_, bytesOf(document_));
    }
    // Another animation's request on the worker is waited for before this one's deadline starts.
    std::lock_guard<std::mutex> lock(worker_->mutex);
    const bool opening = openedIn_ == 0 || openedIn_ != worker_->generation || !worker_->process;
    if (opening) {
        spawned_ = KTExpressionWorkerProcess::Clock::now();
        preparing_ = true;
        hostValuesSent_ = 0;
        openedIn_ = 0;
    }
    std::string problem;
    bool shortage = false;
    if (!KTExpressionWorkerPool::shared().start(*worker_, &problem, &shortage)) {
        if (!shortage) {
            giveUp("The expression worker cannot start (" + problem + ")");
            return false;
        }
        // The system is short of descriptors or memory for now: this frame keeps its values, a later one starts
        // the worker. One log line until a start succeeds.
        if (!shortOfStart_)
            platform::log("The expression worker cannot start (%s); it is tried again at the next frame.",
                          problem.c_str());
        shortOfStart_ = true;
        return false;
    }
    shortOfStart_ = false;
    KTExpressionWorkerProcess& process = *worker_->process;
    process.allowDocument(KTExpressionWorkerPool::documentsMemory(*worker_));
    // What it took since the latest request: the wait below tells when it took too much.
    process.endIfOutgrown();
    const double budget = KTExpressionInterface::frameBudget(), run = KTExpressionInterface::timeLimit();
    // Allowances of the worker's processor time, as the engine's own limits in it count. A new worker has its
    // start allowance to read and build the document; the frame's own allowance starts once it has. A frame that
    // prepares expressions is allowed the preparation's limit in place of the frame's budget, not on top of it.
    const double scale = KTExpressionWorker::allowanceScale();
    const double frameAllowance =
        scale * ((preparing_ ? std::max(budget, KTExpressionInterface::preparationTimeLimit()) : budget) + run +
                 KTExpressionWorker::answerMargin());
    allowance_ = opening ? KTExpressionWorker::startAllowance(information_->readSeconds()) : frameAllowance;
    KTExpressionWorkerDeadline deadline = process.deadline(allowance_);
    Outcome outcome = Outcome::Done;
    if (opening) {
        Message open(Message::Open);
        open.putCount(number_);
        for (double limit : {run, KTExpressionInterface::preparationTimeLimit(), budget,
                             KTExpressionInterface::memoryBound(), KTExpressionInterface::callSizeLimit()})
            open.putNumber(limit);
        open.putByte(useProxies_ ? 1 : 0);
        std::vector<std::uint32_t> off;
        for (std::uint32_t i = 0; i < off_.size(); ++i)
            if (off_[i]) off.push_back(i);
        open.putCount(static_cast<std::uint32_t>(off.size()));
        for (std::uint32_t i : off) open.putCount(i);
        open.putBytes(*document_);
        ++openings_;
        outcome = process.send(open.framed(), deadline);
    }
    Message frame(Message::Frame);
    frame.putCount(number_);
    frame.putNumber(time);
    putHostValues(frame);
    if (outcome == Outcome::Done) outcome = process.send(frame.framed(), deadline);
    std::string body;
    if (outcome == Outcome::Done && opening) {
        outcome = process.receive(body, deadline);
        Message ready = Message::received(std::move(body));
        if (outcome == Outcome::Done) {
            const std::optional<std::uint32_t> number = ready.count(), count = ready.count();
            if (ready.kind() != Message::Ready || number != number_ || count != properties_.size()) {
                // Its answer to the frame would be left unread: the worker is ended, not held against the
                // other animations it serves.
                worker_->process.reset();
                giveUp("The expression worker read another document (" + std::to_string(count.value_or(0)) +
                       " expressions, not " + std::to_string(properties_.size()) + ")");
                return false;
            }
            openedIn_ = worker_->generation;
            process.boundDataSegment(KTExpressionWorkerPool::othersScripts(*worker_));
            allowance_ = frameAllowance;
            deadline = process.deadline(allowance_);
        }
    }
    if (outcome == Outcome::Done) outcome = process.receive(body, deadline);
    if (outcome == Outcome::Done && readAnswer(body)) {
        if (spawned_)
            startSeconds_ = std::chrono::duration<double>(KTExpressionWorkerProcess::Clock::now() - *spawned_).count();
        spawned_.reset();
        // What the switched-off animation still holds in the worker goes with its document; this frame's
        // answer stands.
        if (animationOff_) {
            endedPeak_ = peakResidentHeld();
            closeInWorker();
        }
        return true;
    }
    fail(outcome, deadline);
    return false;
}

bool KTExpressionWorkerClient::readAnswer(const std::string& body) {
    Message answer = Message::received(body);
    const std::optional<std::uint32_t> number = answer.count();
    const std::optional<std::uint32_t> held = answer.count();
    const std::optional<std::uint8_t> preparing = answer.byte();
    const std::optional<std::uint8_t> animationOff = answer.byte();
    const std::optional<std::uint32_t> count = answer.count();
    if (answer.kind() != Message::Answer || number != number_ || !count) return false;
    std::fill(results_.begin(), results_.end(), std::nullopt);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<std::uint32_t> index = answer.count();
        const std::optional<std::uint8_t> has = answer.byte();
        if (!index || !has || *index >= results_.size()) return false;
        if (*has) results_[*index] = answer.object();
        if (answer.broken()) return false;
        // Checked as the host's own engine checks what a script gives: a result that does not fit is none.
        if (results_[*index] && !KTExpressionResult::fitsAsTaken(*results_[*index], properties_[*index])) {
            results_[*index].reset();
            KTExpressionResult::noteUnfit(*properties_[*index]->getExpression(), properties_[*index]);
        }
    }
    // The worker's own switch-offs and log lines are the host's too.
    for (std::uint32_t i = 0, n = answer.count().value_or(0); i < n && !answer.broken(); ++i)
        if (const std::uint32_t index = answer.count().value_or(0); index < off_.size()) switchOff(index);
    for (const std::string& line : answer.logLines()) platform::logString(line);
    workerAnimations_ = held.value_or(0);
    preparing_ = preparing.value_or(1) != 0;
    animationOff_ = animationOff.value_or(0) != 0;
    return !answer.broken();
}

double KTExpressionWorkerClient::peakResidentHeld() const {
    return std::max(endedPeak_, worker_->process ? worker_->process->peakResident() : 0);
}

double KTExpressionWorkerClient::peakResident() {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    return peakResidentHeld();
}

void KTExpressionWorkerClient::fail(Outcome outcome, const KTExpressionWorkerDeadline& deadline) {
    std::unique_ptr<KTExpressionWorkerProcess>& process = worker_->process;
    // Read before the worker goes: its processor time ends with it.
    const bool ceiling = deadline.processorUsed() < deadline.allowance();
    // The running expression is this animation's only when the worker names it so.
    const KTExpressionWorkerProcess::Running running =
        process ? process->running() : KTExpressionWorkerProcess::Running();
    // Grown while idle: no expression ran, whatever the worker names.
    const bool idle = process && process->outgrewIdle();
    const std::uint32_t culprit = running.animation == number_ && !idle ? running.expression : 0;
    // Late by the wall clock alone and found stopped: someone else stopped it.
    const bool stopped = outcome == Outcome::Late && ceiling && process && process->stopped();
    endedPeak_ = peakResidentHeld();
    if (process) process->kill();
    const std::string ending = process ? process->ending() : std::string();
    const bool outside = stopped || (outcome == Outcome::Died && process && process->endedFromOutside());
    // The worker's other animations open their documents in the next one.
    process.reset();
    openedIn_ = 0;
    if (outside && forgiveOutsideEnd(culprit)) {
        const std::string where = culprit > 0 && culprit <= properties_.size()
                                      ? " running the expression of \"" + nameOf(properties_[culprit - 1]) + "\""
                                      : std::string();
        const std::string how = stopped ? "stopped" : "ended (" + ending + ")";
        platform::log("The expression worker was %s from outside%s; it is started again.", how.c_str(),
                      where.c_str());
        return;
    }
    ++failures_;
    // Its next failures are its own worker's (not after one found grown while idle: no expression of its ran).
    isolate_ = !idle;
    std::string what = outcome == Outcome::Late
                           ? "gave no answer within " + std::to_string(allowance_) + " s of processor time" +
                                 (stopped   ? std::string(" (stopped meanwhile)")
                                  : ceiling ? " (nor within " + std::to_string(allowance_ * deadline.kCeilingFactor) +
                                                  " s of wall-clock time: stopped, or kept off the processor)"
                                            : "")
                       : outcome == Outcome::TooLarge
                           ? std::string("outgrew its memory limit") + (idle ? " while idle" : "")
                           : "ended (" + (ending.empty() ? "broken answer" : ending) + ")";
    if (culprit > 0 && culprit <= properties_.size()) {
        switchOff(culprit - 1);
        what += " running the expression of \"" + nameOf(properties_[culprit - 1]) + "\", which is switched off";
    }
    if (failures_ > KTExpressionWorker::kMostRestarts) return giveUp("The expression worker " + what);
    platform::log("The expression worker %s; it is started again.", what.c_str());
}

bool KTExpressionWorkerClient::forgiveOutsideEnd(std::uint32_t culprit) {
    // A worker may feign an outside end (it may signal or stop itself): an expression running at two such ends,
    // or any past the animation's bound, is held to account as for a failure of its own.
    if (outsideEnds_.size() >= KTExpressionWorker::kMostOutsideEnds ||
        (culprit > 0 && std::find(outsideEnds_.begin(), outsideEnds_.end(), culprit) != outsideEnds_.end()))
        return false;
    outsideEnds_.push_back(culprit);
    return true;
}

void KTExpressionWorkerClient::switchOff(std::uint32_t index) {
    off_[index] = 1;
    properties_[index]->getExpression()->disable();
}

void KTExpressionWorkerClient::giveUp(const std::string& why) {
    for (std::uint32_t i = 0; i < off_.size(); ++i) switchOff(i);
    gaveUp_ = true;
    // Its document goes from the worker, which serves the others on.
    closeInWorker();
    platform::log("%s; the animation's expressions keep their keyed values.", why.c_str());
}

void KTExpressionWorkerClient::closeInWorker() {
    if (worker_->process && openedIn_ == worker_->generation)
        KTExpressionWorkerPool::close(*worker_, number_, worker_->animations > 1);
    openedIn_ = 0;
}
