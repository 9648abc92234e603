/*
 * Obtains corrections of expression text from the current KTExpressionInterface and remembers
 * them. Corrections of the whole expression are kept here per mode, while those of sub-expressions
 * go to the interface's cache under this object and a running call number. Both paths go through
 * correct(), and neither keeps a result once the context's group reports that it was stopped.
 */
#include "kinetra/expressions/KTExpression.h"

#include "kinetra/expressions/KTExpressionInterface.h"

// Kept corrections belong to the old text, so they are dropped together with the run state.
void KTExpression::setExpression(std::string expression) {
    expression_ = std::move(expression);
    corrected_.clear();
    disabled_ = false;
    runs_ = 0;
    overruns_.clear();
    unfitResultNoted_ = false;
}

KTExpressionCorrection KTExpression::correct(const std::string& text, const std::string& mode) {
    ++corrections_;
    KTExpressionInterface* interface = KTExpressionInterface::currentInterface().get();
    KTExpressionCorrection correction = interface ? interface->correct(text, mode) : KTExpressionCorrection();
    // Set last, so the correction carries the input text even when there is no interface.
    correction.text = text;
    return correction;
}

std::shared_ptr<const KTExpressionCorrection> KTExpression::getEvalutionForSubExpression(
    const std::string& subExpression, const std::string& mode) {
    // Counted before the interface check, so a call made without an interface still uses up a
    // number.
    const std::int64_t ordinal = ++callsToCache_;
    KTExpressionInterface* interface = KTExpressionInterface::currentInterface().get();
    if (!interface) return std::make_shared<const KTExpressionCorrection>();
    KTExpressionEvalCache& cache = interface->evalCache();
    if (auto kept = cache.find(this, ordinal, subExpression)) return kept;
    auto correction = std::make_shared<const KTExpressionCorrection>(correct(subExpression, mode));
    // A correction that the time limit stopped is not the text's answer: the next run tries again.
    if (!interface->context()->group().stopped()) cache.keep(this, ordinal, correction);
    // A stopped correction still reaches this caller; it is just not cached.
    return correction;
}

// The returned reference may point into corrected_, so don't hold it across setExpression, which
// clears that map.
const KTExpressionCorrection& KTExpression::correctedExpression(const std::string& mode) {
    auto it = corrected_.find(mode);
    if (it != corrected_.end()) return it->second;
    KTExpressionCorrection correction = correct(expression_, mode);
    // A correction that the time limit stopped is not the text's answer: the next run tries again.
    KTExpressionInterface* interface = KTExpressionInterface::currentInterface().get();
    if (interface && interface->context()->group().stopped()) {
        // One shared empty correction, static so that the returned reference stays valid.
        static const KTExpressionCorrection stopped;
        return stopped;
    }
    return corrected_[mode] = std::move(correction);
}
