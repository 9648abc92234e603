// A property's expression: its text, the names bound as globals before each run, and the corrector's
// rewrites of the text, made once and kept (those of the sub-expressions the script hands to `eval` are kept
// by the animation's interface).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kinetra/expressions/KTExpressionOverruns.h"

// The corrector's answer for one text. Not valid when the text could not be corrected (a syntax error):
// running it then gives `undefined`.
struct KTExpressionCorrection {
    std::string text;  // what was corrected
    bool valid = false;
    std::vector<std::string> toDefine;
    std::string proxyExpression = "undefined";
    std::string callExpression = "undefined";
    // For a text that is one expression: a function returning it (empty otherwise).
    std::string proxyFunction;
    std::string callFunction;

    const std::string& expressionForMode(const std::string& mode) const {
        return mode == "proxy" ? proxyExpression : callExpression;
    }
    const std::string& functionForMode(const std::string& mode) const {
        return mode == "proxy" ? proxyFunction : callFunction;
    }
};

class KTExpression : public std::enable_shared_from_this<KTExpression> {
public:
    KTExpression() = default;

    void setExpression(std::string expression);
    const std::string& getExpression() const { return expression_; }
    const std::string& expression() const { return expression_; }
    void setPropertiesToDefine(std::vector<std::string> names) { propertiesToDefine_ = std::move(names); }
    const std::vector<std::string>& getPropertiesToDefine() const { return propertiesToDefine_; }
    const std::vector<std::string>& propertiesToDefine() const { return propertiesToDefine_; }

    // Both restart the count of sub-expression requests.
    void willEvaluate() { callsToCache_ = 0; }
    void didEvaluate() { callsToCache_ = 0; }
    std::int64_t callsToCache() const { return callsToCache_; }

    // The correction of the n-th request of the running evaluation, made by the running interface's
    // corrector and kept in its eval cache (KTExpressionEvalCache, bounded and counted with what the
    // animation's scripts hold). A request whose text differs from the one kept under its ordinal, or whose
    // entry was dropped, is corrected again.
    std::shared_ptr<const KTExpressionCorrection> getEvalutionForSubExpression(const std::string& subExpression,
                                                                               const std::string& mode);
    // The correction of the whole text for the mode, made on first request.
    const KTExpressionCorrection& correctedExpression(const std::string& mode);
    // How many times the corrector ran for this expression.
    int corrections() const { return corrections_; }

    // An expression whose runs keep overrunning their time limit is switched off for good.
    bool isDisabled() const { return disabled_; }
    void disable() { disabled_ = true; }
    // Runs begun since the text was set.
    int runs() const { return runs_; }
    void didBeginRun() { ++runs_; }
    // The outcome of each run that ended in time or at its own limit (runs cut short by a frame's budget
    // count for neither), the latest kRecentRuns of them kept.
    static constexpr int kRecentRuns = KTExpressionOverruns::kRecentRuns;
    void noteOverrun() { overruns_.noteOverrun(); }
    void noteRunInTime() { overruns_.noteInTime(); }
    int overrunsInARow() const { return overruns_.inARow(); }
    int recentOverruns() const { return overruns_.recent(); }
    // Twice in a row, or in half or more of the latest kRecentRuns runs (at least 4 of 8).
    bool overrunsTooOften() const { return overruns_.tooOften(); }
    // True the first time a run's result did not fit its property (since the text was set): that one is logged.
    bool noteUnfitResult() { return !std::exchange(unfitResultNoted_, true); }

private:
    KTExpressionCorrection correct(const std::string& text, const std::string& mode);

    std::int64_t callsToCache_ = 0;
    std::string expression_;
    std::vector<std::string> propertiesToDefine_;
    std::map<std::string, KTExpressionCorrection> corrected_;  // by mode
    int corrections_ = 0;
    int runs_ = 0;
    KTExpressionOverruns overruns_;
    bool disabled_ = false;
    bool unfitResultNoted_ = false;
};
