// The recent runs of something that runs once a frame under a time limit (an expression, or the collections
// of an animation's script machine): which of them overran, the latest kRecentRuns kept.
#pragma once

#include <cstdint>

class KTExpressionOverruns {
public:
    static constexpr int kRecentRuns = 8;

    void noteOverrun() { note(true); }
    void noteInTime() { note(false); }
    void clear() { *this = KTExpressionOverruns(); }
    int inARow() const { return inARow_; }
    int recent() const;
    // Twice in a row, or in half or more of the latest kRecentRuns runs (at least 4 of 8).
    bool tooOften() const { return inARow_ >= 2 || recent() >= kRecentRuns / 2; }

private:
    void note(bool overran);

    std::uint32_t recent_ = 0;  // one bit per run, the latest lowest: set for an overrun
    int inARow_ = 0;
};
