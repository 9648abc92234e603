/*
 * Sends finished lines to one destination at a time: the hook while one is set, otherwise standard
 * error. log() formats its arguments and passes the text to logString(), which picks the
 * destination under the mutex that also guards the hook. LogCapture installs a hook that appends
 * to a shared list.
 */
#include "platform/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

LogHook& currentHook() {
    static LogHook hook;
    return hook;
}

}  // namespace

void logString(const std::string& text) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::lock_guard<std::mutex> lock(hookMutex());
    if (currentHook()) {
        // Runs with hookMutex() held, so a hook must not log or set a hook itself.
        currentHook()(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up a va_list, so it works on a copy. For "%d" with 42, n is 2 and the second
    // pass gets size 3, for the terminator.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    logString(text);
}

void setLogHook(LogHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    currentHook() = std::move(hook);
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    auto state = state_;
    setLogHook([state](const std::string& line) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->lines.push_back(line);
    });
}

LogCapture::~LogCapture() { setLogHook({}); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(const std::string& text) const {
    // lines() returns a copy, so the search holds no lock.
    for (const auto& line : lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace platform
