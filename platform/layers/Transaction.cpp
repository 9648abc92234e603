/*
 * Keeps a stack of open transactions for each thread. begin() pushes a level that inherits
 * disableActions; commit() pops it and runs its completion or hands it to the level below.
 */
#include "platform/layers/Transaction.h"

#include <vector>

namespace platform {

namespace {

struct Level {
    bool disableActions = false;
    std::function<void()> completion;
};

thread_local std::vector<Level> tStack;

}  // namespace

void Transaction::begin() { tStack.push_back({tStack.empty() ? false : tStack.back().disableActions, {}}); }

void Transaction::commit() {
    if (tStack.empty()) return;
    Level level = std::move(tStack.back());
    // Popped before the completion runs, which may then begin transactions of its own.
    tStack.pop_back();
    if (!level.completion) return;
    if (tStack.empty()) {
        level.completion();
    } else {
        // A nested transaction's completion waits for the outermost commit.
        auto outer = std::move(tStack.back().completion);
        // Keeps the order of commits: with A set outside, then nested B and C committed, they run
        // as A, B, C.
        tStack.back().completion = [outer, inner = level.completion]() {
            if (outer) outer();
            inner();
        };
    }
}

bool Transaction::disableActions() { return !tStack.empty() && tStack.back().disableActions; }

void Transaction::setDisableActions(bool disable) {
    if (!tStack.empty()) tStack.back().disableActions = disable;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
    if (tStack.empty()) {
        if (completion) completion();
        return;
    }
    tStack.back().completion = std::move(completion);
}

int Transaction::depth() { return static_cast<int>(tStack.size()); }

}  // namespace platform
