// The worker's side: serves the animations its host opens in it, one request at a time. Each animation's
// document is read into a model of its own and its expressions run with the in-process engine and its bounds
// (KTExpressionWorkerSession); each frame is answered with the results of the expressions that ran.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinetra/expressions/KTExpressionEngine.h"

class KTExpressionWorkerMessage;
class KTExpressionWorkerSession;

class KTExpressionWorkerServer : public KTExpressionEngine {
public:
    // `socket`: the host's end; `running`: the shared word that names the running expression (see
    // KTExpressionWorkerSession); `memoryLimit`: bytes its data segment may grow by past what the animations it
    // serves hold once built (0: no limit), bounded by the host (KTExpressionWorkerProcess::boundDataSegment).
    KTExpressionWorkerServer(int socket, std::atomic<std::uint64_t>* running, bool testHooks, double memoryLimit);
    ~KTExpressionWorkerServer() override;

    // Serves until the host closes the socket; the process's exit status.
    int serve();

    // The model asks the animation whose request is served.
    std::optional<KTObject> evaluateExpressionForModel(KTExpression& expression, KNProperty* property,
                                                       KNLayerInformation* layer) override;

private:
    bool open(std::uint32_t number, KTExpressionWorkerMessage& message);
    bool answerFrame(std::uint32_t number, KTExpressionWorkerMessage& frame);
    // The animation's model and script machine go, and the memory they held goes back to the system.
    void close(std::uint32_t number);
    std::optional<std::string> receive();
    bool send(KTExpressionWorkerMessage& message);

    int socket_;
    std::atomic<std::uint64_t>* running_;
    bool testHooks_;
    double memoryLimit_;
    std::map<std::uint32_t, std::unique_ptr<KTExpressionWorkerSession>> sessions_;
    KTExpressionWorkerSession* serving_ = nullptr;
    // Log lines go to the host with the next answer (KTExpressionWorkerMessage's bounds).
    std::vector<std::string> logged_;
};
