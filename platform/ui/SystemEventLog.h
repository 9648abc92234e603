// The record of what the app asked the system to show or do outside itself: alerts, share sheets, rating
// prompts and opened links. Nothing leaves the machine; tests read the record. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SystemEvent {
    enum class Kind { Alert, ShareSheet, ReviewPrompt, OpenURL };
    Kind kind;
    std::string title;   // alert title; link text for OpenURL
    std::string detail;  // alert message; shared text
};

class SystemEventLog {
public:
    static void record(SystemEvent event);
    static std::vector<SystemEvent> events();
    static size_t count(SystemEvent::Kind kind);
    static void clear();
};

}  // namespace platform
