#include "kinetra/expressions/worker/KTExpressionWorkerServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionWorker.h"
#include "kinetra/expressions/KTExpressionWorkerClient.h"
#include "kinetra/expressions/KTExpressionWorkerMessage.h"
#include "kinetra/expressions/worker/KTExpressionWorkerSandbox.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTProperty.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTAnimation.h"
#include "platform/foundation/Log.h"

using Message = KTExpressionWorkerMessage;

KTExpressionWorkerServer::KTExpressionWorkerServer(int socket, std::atomic<std::uint32_t>* running, bool testHooks,
                                                   double memoryLimit)
    : socket_(socket), running_(running), testHooks_(testHooks), memoryLimit_(memoryLimit) {}

KTExpressionWorkerServer::~KTExpressionWorkerServer() = default;

int KTExpressionWorkerServer::serve() {
    platform::setLogHook([this](const std::string& line) {
        if (logged_.size() < Message::kMostLoggedLines) logged_.push_back(line.substr(0, Message::kMostLineBytes));
    });
    std::optional<std::string> body = receive();
    if (!body) return 1;
    Message start = Message::received(std::move(*body));
    if (start.kind() != Message::Start || !load(start)) return 2;
    while ((body = receive())) {
        Message frame = Message::received(std::move(*body));
        const std::optional<double> time = frame.number();
        if (frame.kind() != Message::Frame || !time || !takeHostValues(frame)) return 2;
        answerFrame(*time);
    }
    return 0;
}

bool KTExpressionWorkerServer::load(Message& start) {
    double limits[5];
    for (double& limit : limits) limit = start.number().value_or(0);
    KTExpressionInterface::setTimeLimit(limits[0]);
    KTExpressionInterface::setPreparationTimeLimit(limits[1]);
    KTExpressionInterface::setFrameBudget(limits[2]);
    KTExpressionInterface::setMemoryBound(limits[3]);
    KTExpressionInterface::setCallSizeLimit(limits[4]);
    const std::optional<std::uint8_t> useProxies = start.byte();
    std::vector<std::uint32_t> off(start.count().value_or(0));
    for (std::uint32_t& index : off) index = start.count().value_or(0);
    std::optional<std::string> document = start.bytes();
    if (start.broken() || !document || !useProxies) return false;

    // The expressions run here, in this process's engine.
    KTExpressionWorker::setEnabled(false);
    // The host's choice of expression keys; the engine is not asked (a machine made and torn down for nothing).
    KTReader reader(*useProxies != 0);
    std::shared_ptr<KTAnimationInformation> information = reader.parseData(std::move(*document));
    if (!information) return false;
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
            off_[index] = 1;
            expressions_[index]->disable();
        }
    results_.resize(expressions_.size());
    ran_.assign(expressions_.size(), 0);
    // Ready before the build: its first sweep runs the expressions, within the first frame's allowance.
    Message ready(Message::Ready);
    ready.putCount(static_cast<std::uint32_t>(expressions_.size()));
    if (!send(ready)) return false;
    animation_ = KTAnimation::create();
    // After the animation's own lookup is installed: the model asks this server, which asks the animation's.
    KNProperty::setExpressionInterfaceLookup([this](KNLayerInformation*) -> KTExpressionEngine* { return this; });
    animation_->buildWithInformation(information);
    if (!animation_->animationInformation()) return false;
    // The engine reserves its address space as it starts (far more than it uses): the data segment is bounded
    // from there on.
    animation_->expressionInterface();
    KTExpressionWorkerSandbox::limitMemory(memoryLimit_);
    return true;
}

bool KTExpressionWorkerServer::takeHostValues(Message& frame) {
    const std::uint32_t count = frame.count().value_or(0);
    if (count > 0 && allProperties_.empty())
        allProperties_ = KTExpressionWorkerClient::allProperties(*animation_->animationInformation());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::optional<std::uint32_t> index = frame.count();
        std::optional<KTObject> value = frame.object();
        if (!index || !value || *index >= allProperties_.size()) return false;
        KTProperty(allProperties_[*index]).setValue(*value);
    }
    return !frame.broken();
}

void KTExpressionWorkerServer::answerFrame(double time) {
    std::fill(ran_.begin(), ran_.end(), 0);
    frameTime_ = time;
    animation_->setTime(time);
    for (const auto& layer : animation_->animationInformation()->layers()) layer->setTime(time);
    animation_->evaluateExpressions();
    Message answer(Message::Answer);
    bool preparing = false;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < expressions_.size(); ++i) {
        preparing = preparing || (!expressions_[i]->isDisabled() && expressions_[i]->runs() == 0);
        count += ran_[i] ? 1 : 0;
    }
    answer.putByte(preparing ? 1 : 0);
    // The whole animation switched off (its scripts passed the memory bound): the host ends this worker.
    answer.putByte(animation_->expressionInterface()->isSwitchedOff() ? 1 : 0);
    answer.putCount(count);
    for (std::uint32_t i = 0; i < expressions_.size(); ++i) {
        if (!ran_[i]) continue;
        answer.putCount(i);
        answer.putByte(results_[i].has_value() ? 1 : 0);
        if (results_[i]) answer.putObject(*results_[i]);
    }
    // The expressions switched off since the last answer, and the lines logged meanwhile: the host's.
    std::vector<std::uint32_t> switchedOff;
    for (std::uint32_t i = 0; i < expressions_.size(); ++i)
        if (expressions_[i]->isDisabled() && !off_[i]) {
            off_[i] = 1;
            switchedOff.push_back(i);
        }
    answer.putCount(static_cast<std::uint32_t>(switchedOff.size()));
    for (std::uint32_t i : switchedOff) answer.putCount(i);
    answer.putCount(static_cast<std::uint32_t>(logged_.size()));
    for (const std::string& line : logged_) answer.putBytes(line);
    logged_.clear();
    send(answer);
}

std::optional<KTObject> KTExpressionWorkerServer::evaluateExpressionForModel(KTExpression& expression,
                                                                             KNProperty* property,
                                                                             KNLayerInformation* layer) {
    KTExpressionInterface* engine = animation_ ? animation_->expressionInterface() : nullptr;
    if (!engine) return std::nullopt;
    auto it = indices_.find(property);
    if (it == indices_.end()) return engine->evaluateExpressionForModel(expression, property, layer);
    const std::uint32_t index = it->second;
    if (off_[index]) return std::nullopt;
    // Nested runs (an expression reading another's property) name the inner one while it runs.
    const std::uint32_t outer = running_->exchange(index + 1, std::memory_order_release);
    if (testHooks_) runTestHook(expression.expression());
    std::optional<KTObject> result = engine->evaluateExpressionForModel(expression, property, layer);
    running_->store(outer, std::memory_order_release);
    results_[index] = result;
    ran_[index] = 1;
    return result;
}

void KTExpressionWorkerServer::runTestHook(const std::string& text) {
    // "/*worker:KIND*/" or "/*worker:KIND@T*/": from the frame at time T on.
    const std::string prefix = "/*worker:";
    const std::size_t end = text.find("*/");
    if (text.rfind(prefix, 0) != 0 || end == std::string::npos) return;
    const std::string hook = text.substr(prefix.size(), end - prefix.size());
    const std::size_t at = hook.find('@');
    if (at != std::string::npos && frameTime_ < std::atof(hook.c_str() + at + 1)) return;
    const std::string kind = hook.substr(0, at);
    if (kind == "abort") std::abort();
    // "forbidden:FOLDER:ADDRESS": the calls the filter refuses, against the host's folder and memory.
    if (kind.rfind("forbidden:", 0) == 0) {
        const std::size_t colon = kind.rfind(':');
        KTExpressionWorkerSandbox::attemptForbiddenCalls(kind.substr(10, colon - 10),
                                                         std::strtoul(kind.c_str() + colon + 1, nullptr, 0));
    }
    if (kind == "spin") {
        volatile unsigned long turns = 0;
        for (;;) turns = turns + 1;
    }
    if (kind == "grow")
        for (;;) {
            char* block = static_cast<char*>(std::malloc(16 << 20));
            if (!block) std::abort();
            std::memset(block, 1, 16 << 20);
        }
}

std::optional<std::string> KTExpressionWorkerServer::receive() {
    std::uint32_t length = 0;
    std::string body;
    std::size_t got = 0, want = 4;
    char* into = reinterpret_cast<char*>(&length);
    for (int part = 0; part < 2; ++part) {
        while (got < want) {
            const ssize_t n = ::recv(socket_, into + got, want - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        if (part == 0) {
            if (length == 0 || length > Message::kMostBytes) return std::nullopt;
            body.assign(length, '\0');
            into = body.data();
            got = 0;
            want = length;
        }
    }
    return body;
}

bool KTExpressionWorkerServer::send(Message& message) {
    const std::string& framed = message.framed();
    for (std::size_t sent = 0; sent < framed.size();) {
        const ssize_t n = ::send(socket_, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
