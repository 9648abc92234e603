/*
 * Keeps a sliding bit history of runs and a streak that one in-time run resets.
 */
#include "kinetra/expressions/KTExpressionOverruns.h"

#include <bit>

void KTExpressionOverruns::note(bool overran) {
    recent_ = ((recent_ << 1) | (overran ? 1u : 0u)) & ((1u << kRecentRuns) - 1);
    inARow_ = overran ? inARow_ + 1 : 0;
}

int KTExpressionOverruns::recent() const { return std::popcount(recent_); }
