/*
 * Logs the prompt first, then shows an overlay with the same text; nothing is returned.
 */
#include "platform/ui/StoreReview.h"

#include "platform/ui/SystemEventLog.h"
#include "platform/ui/SystemOverlay.h"

namespace platform {

void StoreReview::requestReview() {
    SystemEventLog::record({SystemEvent::Kind::ReviewPrompt, "Rate this app", ""});
    SystemOverlay::show("Rate this app");
}

}  // namespace platform
