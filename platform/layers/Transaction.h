// Groups layer changes. Changes always take effect at once and never animate implicitly; begin/commit nest,
// and the completion set inside the outermost transaction runs when it commits (at once when set outside any).
// disableActions is kept as state for callers that read it. One transaction stack per thread.
#pragma once

#include <functional>

namespace platform {

class Transaction {
public:
    static void begin();
    // Unbalanced commits are ignored.
    static void commit();
    static bool disableActions();
    static void setDisableActions(bool disable);
    static void setCompletionBlock(std::function<void()> completion);
    static int depth();
};

}  // namespace platform
