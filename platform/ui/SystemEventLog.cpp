/*
 * Keeps system events in one process-wide list, in the order recorded, until clear empties it.
 */
#include "platform/ui/SystemEventLog.h"

#include <algorithm>

namespace platform {

namespace {

std::vector<SystemEvent>& store() {
    // Built on first use, so recording does not depend on static initialisation order.
    static std::vector<SystemEvent> events;
    return events;
}

}  // namespace

void SystemEventLog::record(SystemEvent event) { store().push_back(std::move(event)); }

// Returns a copy, which later records do not change.
std::vector<SystemEvent> SystemEventLog::events() { return store(); }

size_t SystemEventLog::count(SystemEvent::Kind kind) {
    return static_cast<size_t>(std::count_if(store().begin(), store().end(),
                                             [&](const SystemEvent& e) { return e.kind == kind; }));
}

void SystemEventLog::clear() { store().clear(); }

}  // namespace platform
