// The system rating prompt: recorded in SystemEventLog (kind ReviewPrompt) and shown as a SystemOverlay.
#pragma once

namespace platform {

class StoreReview {
public:
    static void requestReview();
};

}  // namespace platform
