/*
 * Logs each sound request and appends it to one process-wide list, which a single mutex guards for
 * recording, reading and clearing.
 */
#include "platform/media/SystemSound.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

std::mutex& requestsMutex() {
    static std::mutex m;
    return m;
}

std::vector<SystemSound::Request>& recorded() {
    static std::vector<SystemSound::Request> list;
    return list;
}

void record(SystemSound::Kind kind, std::uint32_t id) {
    const char* what = kind == SystemSound::Kind::Alert ? "alert" : "system";
    if (id == SystemSound::kVibrate)
        log("SystemSound: vibrate (%s sound %u)", what, id);
    else
        log("SystemSound: %s sound %u", what, id);
    // Locked only after logging, so with concurrent callers the log order may differ from the list
    // order.
    std::lock_guard<std::mutex> guard(requestsMutex());
    recorded().push_back({kind, id});
}

}  // namespace

void SystemSound::playSystemSound(std::uint32_t id) { record(Kind::System, id); }
void SystemSound::playAlertSound(std::uint32_t id) { record(Kind::Alert, id); }

std::vector<SystemSound::Request> SystemSound::requests() {
    std::lock_guard<std::mutex> guard(requestsMutex());
    // The returned copy is made while the guard is still held, so later requests do not alter it.
    return recorded();
}

void SystemSound::clearRequests() {
    std::lock_guard<std::mutex> guard(requestsMutex());
    recorded().clear();
}

}  // namespace platform
