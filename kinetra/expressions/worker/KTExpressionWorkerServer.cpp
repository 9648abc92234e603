#include "kinetra/expressions/worker/KTExpressionWorkerServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "kinetra/expressions/KTExpressionWorker.h"
#include "kinetra/expressions/KTExpressionWorkerMessage.h"
#include "kinetra/expressions/KTSanitizerBuild.h"
#include "kinetra/expressions/worker/KTExpressionWorkerSession.h"
#include "kinetra/model/KNProperty.h"
#include "platform/foundation/Log.h"
#include "platform/script/ScriptGroup.h"

using Message = KTExpressionWorkerMessage;

KTExpressionWorkerServer::KTExpressionWorkerServer(int socket, std::atomic<std::uint64_t>* running, bool testHooks,
                                                   double memoryLimit)
    : socket_(socket), running_(running), testHooks_(testHooks), memoryLimit_(memoryLimit) {}

KTExpressionWorkerServer::~KTExpressionWorkerServer() = default;

int KTExpressionWorkerServer::serve() {
    platform::setLogHook([this](const std::string& line) {
        if (logged_.size() < Message::kMostLoggedLines) logged_.push_back(line.substr(0, Message::kMostLineBytes));
    });
    // The expressions run here, in this process's engine.
    KTExpressionWorker::setEnabled(false);
    while (std::optional<std::string> body = receive()) {
        Message message = Message::received(std::move(*body));
        const std::optional<std::uint32_t> number = message.count();
        if (!number) return 2;
        switch (message.kind()) {
        case Message::Open:
            if (sessions_.count(*number) || !open(*number, message)) return 2;
            break;
        case Message::Frame:
            if (!answerFrame(*number, message)) return 2;
            if (sessions_.at(*number)->hungUp()) {
                // A test hook: lets go of the host and lives on, using no processor time.
                ::close(socket_);
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            }
            break;
        case Message::Close:
            close(*number);
            break;
        default:
            return 2;
        }
    }
    return 0;
}

bool KTExpressionWorkerServer::open(std::uint32_t number, Message& message) {
    auto session = std::make_unique<KTExpressionWorkerSession>(number, running_, testHooks_);
    serving_ = session.get();
    const bool opened = session->open(message);
    serving_ = nullptr;
    if (!opened) return false;
    const std::uint32_t expressions = session->expressions();
    sessions_.emplace(number, std::move(session));
    // After the animations' own lookup is installed (by the first build): the model asks this server, which
    // asks the animation being served.
    KNProperty::setExpressionInterfaceLookup([this](KNLayerInformation*) -> KTExpressionEngine* { return this; });
    boundDataSegment();
    // Ready once read and built, both within the start's allowance, which grows with the document; the first
    // frame's allowance is its expressions'.
    Message ready(Message::Ready);
    ready.putCount(number);
    ready.putCount(expressions);
    return send(ready);
}

void KTExpressionWorkerServer::boundDataSegment() const {
#ifndef KINETRA_SANITIZED
    if (!(memoryLimit_ > 0)) return;
    // The engine reserves its address space as its first machine starts (far more than it uses), and each
    // animation's model and machine add to it: the data segment may grow by one animation's scripts, and what
    // the scripts of each other animation may hold, past what the documents it serves hold. The soft limit
    // follows them as they come and go.
    double scripts = 0, largest = 0;
    for (const auto& [number, session] : sessions_) {
        const double bytes = KTExpressionWorker::scriptsMemory(session->memoryBound());
        scripts += bytes;
        largest = std::max(largest, bytes);
    }
    double data = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmData:", 0) == 0) data = std::atof(line.c_str() + 7) * 1024;
    rlimit limit{};
    if (data <= 0 || getrlimit(RLIMIT_DATA, &limit) != 0) return;
    limit.rlim_cur = std::min(static_cast<rlim_t>(data + memoryLimit_ + scripts - largest), limit.rlim_max);
    setrlimit(RLIMIT_DATA, &limit);
#endif
}

bool KTExpressionWorkerServer::answerFrame(std::uint32_t number, Message& frame) {
    auto it = sessions_.find(number);
    const std::optional<double> time = frame.number();
    if (it == sessions_.end() || !time || !it->second->takeHostValues(frame)) return false;
    Message answer(Message::Answer);
    answer.putCount(number);
    answer.putCount(static_cast<std::uint32_t>(sessions_.size()));
    serving_ = it->second.get();
    serving_->answerFrame(*time, answer);
    serving_ = nullptr;
    // The lines logged meanwhile are the host's.
    answer.putCount(static_cast<std::uint32_t>(logged_.size()));
    for (const std::string& line : logged_) answer.putBytes(line);
    logged_.clear();
    send(answer);
    return true;
}

void KTExpressionWorkerServer::close(std::uint32_t number) {
    if (!sessions_.erase(number)) return;
    platform::ScriptGroup::releaseFreedMemory();
    boundDataSegment();
}

std::optional<KTObject> KTExpressionWorkerServer::evaluateExpressionForModel(KTExpression& expression,
                                                                             KNProperty* property,
                                                                             KNLayerInformation* layer) {
    return serving_ ? serving_->evaluateExpressionForModel(expression, property, layer) : std::nullopt;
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
