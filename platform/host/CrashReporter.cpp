#include "platform/host/CrashReporter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kMaxFolder = 3072;
constexpr int kMaxFrames = 128;

// Everything the handler reads is set up before the handlers are installed and stays put while they are.
char gFolder[kMaxFolder];
struct sigaction gPrevious[kSignalCount];
std::atomic<bool> gRunning{false};
std::atomic<unsigned> gSequence{0};
alignas(16) char gAltStack[64 * 1024];

std::mutex& eventMutex() {
    static std::mutex m;
    return m;
}

// --- async-signal-safe helpers: no allocation, no locks, no stdio ---

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

// Appends the digits of v in `base` to buf at pos (no terminator); returns the new position.
size_t appendNumber(char* buf, size_t pos, size_t cap, unsigned long long v, unsigned base, int minDigits = 1) {
    char digits[32];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v != 0 && n < 32);
    while (n < minDigits && n < 32) digits[n++] = '0';
    while (n > 0 && pos + 1 < cap) buf[pos++] = digits[--n];
    return pos;
}

size_t appendText(char* buf, size_t pos, size_t cap, const char* text) {
    while (*text && pos + 1 < cap) buf[pos++] = *text++;
    return pos;
}

void writeField(int fd, const char* label, unsigned long long v, unsigned base = 10) {
    char line[96];
    size_t pos = appendText(line, 0, sizeof line, label);
    if (base == 16) pos = appendText(line, pos, sizeof line, "0x");
    pos = appendNumber(line, pos, sizeof line, v, base, base == 16 ? 16 : 1);
    line[pos++] = '\n';
    writeAll(fd, line, pos);
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
    }
}

// Opens a new report file exclusively; -1 when none could be made.
int openReport(long long seconds) {
    char path[kMaxFolder + 96];
    for (int attempt = 0; attempt < 16; ++attempt) {
        size_t pos = appendText(path, 0, sizeof path, gFolder);
        pos = appendText(path, pos, sizeof path, "/crash-");
        pos = appendNumber(path, pos, sizeof path, static_cast<unsigned long long>(seconds), 10);
        path[pos++] = '-';
        pos = appendNumber(path, pos, sizeof path, static_cast<unsigned long long>(::getpid()), 10);
        path[pos++] = '-';
        pos = appendNumber(path, pos, sizeof path, gSequence.fetch_add(1), 10);
        pos = appendText(path, pos, sizeof path, ".txt");
        path[pos] = '\0';
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    int fd = openReport(static_cast<long long>(now.tv_sec));
    if (fd >= 0) {
        writeText(fd, "Purrwick crash report\nsignal: ");
        writeText(fd, signalName(sig));
        writeField(fd, "\nsignal number: ", static_cast<unsigned long long>(sig));
        if (info) {
            writeField(fd, "code: ", static_cast<unsigned long long>(static_cast<unsigned>(info->si_code)));
            writeField(fd, "address: ", reinterpret_cast<unsigned long long>(info->si_addr), 16);
        }
        writeField(fd, "pid: ", static_cast<unsigned long long>(::getpid()));
        writeField(fd, "time: ", static_cast<unsigned long long>(now.tv_sec));
        writeText(fd, "backtrace:\n");
        void* frames[kMaxFrames];
        int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // Die of the same signal: with the default action back, the raised signal is delivered once this
    // handler returns (it is blocked until then); a fault re-executes and is fatal either way.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

std::string defaultFolder() { return AppContainer::root() + "/" + CrashReporter::kFolderName; }

}  // namespace

bool CrashReporter::start(const std::string& folder) {
    std::string dir = folder.empty() ? defaultFolder() : folder;
    if (dir.size() >= kMaxFolder) {
        log("CrashReporter: reports folder path too long, not started");
        return false;
    }
    if (!AppContainer::makeFolders(dir)) {
        log("CrashReporter: cannot create %s, not started", dir.c_str());
        return false;
    }
    stop();
    std::memcpy(gFolder, dir.c_str(), dir.size() + 1);

    // The first backtrace() loads the unwinder, which is not safe inside a handler: do it now.
    void* warm[2];
    ::backtrace(warm, 2);

    stack_t stack {};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    if (::sigaltstack(&stack, nullptr) != 0) log("CrashReporter: no alternate signal stack: %s", std::strerror(errno));

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
    gRunning = true;
    return true;
}

void CrashReporter::stop() {
    if (!gRunning.exchange(false)) return;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
}

bool CrashReporter::isRunning() { return gRunning; }

std::string CrashReporter::folder() { return gRunning ? std::string(gFolder) : defaultFolder(); }

void CrashReporter::logEvent(const std::string& name) {
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line = std::string(stamp) + " " + name + "\n";
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7f) line[i] = ' ';

    std::lock_guard<std::mutex> lock(eventMutex());
    // A full disk would otherwise log every event; one line says the log is incomplete.
    static bool failureLogged = false;
    auto failed = [&](const std::string& why) {
        if (failureLogged) return;
        failureLogged = true;
        log("CrashReporter: usage events are not being recorded: %s", why.c_str());
    };
    std::string dir = folder();
    if (!AppContainer::makeFolders(dir)) return failed("cannot create " + dir);
    std::string path = dir + "/" + kUsageLogName;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return failed("cannot open " + path + ": " + std::strerror(errno));
    if (!writeAll(fd, line.data(), line.size())) failed("cannot write " + path + ": " + std::strerror(errno));
    ::close(fd);
}

}  // namespace platform
