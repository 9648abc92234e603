// The worker's side: reads the host's document into a model of its own, runs its expressions with the
// in-process engine and its bounds, and answers each frame with the results of the expressions that ran.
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

class KTExpressionWorkerServer : public KTExpressionEngine {
public:
    // `socket`: the host's end; `running`: the shared word that names the running expression (index + 1);
    // `memoryLimit`: bytes the process may grow by once its script engine is made (0: no limit).
    KTExpressionWorkerServer(int socket, std::atomic<std::uint32_t>* running, bool testHooks, double memoryLimit);
    ~KTExpressionWorkerServer() override;

    // Serves until the host closes the socket; the process's exit status.
    int serve();

    std::optional<KTObject> evaluateExpressionForModel(KTExpression& expression, KNProperty* property,
                                                       KNLayerInformation* layer) override;

private:
    bool load(KTExpressionWorkerMessage& start);
    // The values the host set on properties since its last frame, set here too; false for a broken message.
    bool takeHostValues(KTExpressionWorkerMessage& frame);
    void answerFrame(double time);
    std::optional<std::string> receive();
    bool send(KTExpressionWorkerMessage& message);
    // A test hook's doing; a result the host is given in place of the expression's.
    std::optional<KTObject> runTestHook(const std::string& text);

    int socket_;
    std::atomic<std::uint32_t>* running_;
    bool testHooks_;
    double memoryLimit_;
    std::shared_ptr<KTAnimation> animation_;
    std::unordered_map<const KNProperty*, std::uint32_t> indices_;
    std::vector<KTExpression*> expressions_;
    std::vector<std::shared_ptr<KNProperty>> allProperties_;  // made when the host first sets a value
    std::vector<char> off_;
    std::vector<std::optional<KTObject>> results_;
    std::vector<char> ran_;
    double frameTime_ = 0;
    bool hangUp_ = false;  // a test hook: close the socket once the frame is answered
    // Log lines go to the host with the next answer (KTExpressionWorkerMessage's bounds).
    std::vector<std::string> logged_;
};
