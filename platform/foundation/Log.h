// The one log of the process. Lines have no levels; tests can capture them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Writes one formatted line to standard error (printf-style format). A trailing newline in the format is
// not doubled. While a capture hook is set, lines go to the hook instead.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logString(const std::string& line);

using LogHook = std::function<void(const std::string& line)>;
// Sets (or with an empty function clears) the hook that receives every line, without its trailing newline.
void setLogHook(LogHook hook);

// Captures log lines for the lifetime of the object (tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;  // some line contains the text
    void clear();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
