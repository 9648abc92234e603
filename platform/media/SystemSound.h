// System sounds and vibration. There is no buzzer to drive, so each request is logged ("SystemSound: ...")
// and recorded for tests. Thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

class SystemSound {
public:
    static constexpr std::uint32_t kVibrate = 4095;

    enum class Kind { System, Alert };
    struct Request {
        Kind kind;
        std::uint32_t id;
        bool operator==(const Request&) const = default;
    };

    static void playSystemSound(std::uint32_t id);
    // An alert sound also vibrates where the device can.
    static void playAlertSound(std::uint32_t id);

    // Tests: the requests since the last clear, oldest first.
    static std::vector<Request> requests();
    static void clearRequests();

    SystemSound() = delete;
};

}  // namespace platform
