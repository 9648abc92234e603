#include "platform/host/CrashReporter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kMaxFolder = 3072;
constexpr int kMaxFrames = 128;
constexpr int kMaxModules = 32;
constexpr size_t kMaxModulePath = 1024;
constexpr size_t kSymbolOutput = 256 * 1024;
constexpr int kSymbolizeSeconds = 10;

// Everything the handler reads is set up before the handlers are installed and stays put while they are.
char gFolder[kMaxFolder];
char gSymbolizer[kMaxFolder];  // addr2line, or empty when there is none
struct sigaction gPrevious[kSignalCount];
std::atomic<bool> gRunning{false};
std::atomic<unsigned> gSequence{0};
alignas(16) char gAltStack[64 * 1024];

// The handler's working memory: one report is written at a time (gReporting), so it can be static and
// stays off a stack that may have overflowed.
std::atomic<bool> gReporting{false};
struct Module {
    char path[kMaxModulePath];
    uintptr_t bias;  // what addresses in the file are relative to: the load base, 0 for a fixed-address program
};
struct Frame {
    uintptr_t address;
    int module;  // -1: in no mapped file
    bool exact;  // the faulting instruction itself, not a return address
    size_t symbols, symbolsEnd;  // its part of gSymbols
};
Module gModules[kMaxModules];
int gModuleCount;
Frame gFrames[kMaxFrames];
char gMapsChunk[8192];
char gMapsLine[kMaxModulePath + 128];
char gSymbols[kSymbolOutput];
char gAddressText[kMaxFrames][24];
const char* gArgv[kMaxFrames + 16];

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

// --- naming the frames (all async-signal-safe) ---

uintptr_t parseHex(const char*& p) {
    uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else return v;
    }
}

// The file being read in /proc/self/maps: its mappings follow its first one (file offset 0).
struct MappedFile {
    char path[kMaxModulePath];
    uintptr_t start;
    bool readable;
};

int moduleFor(const MappedFile& file) {
    for (int i = 0; i < gModuleCount; ++i)
        if (std::strcmp(gModules[i].path, file.path) == 0) return i;
    if (gModuleCount == kMaxModules) return -1;
    Module& m = gModules[gModuleCount];
    std::strcpy(m.path, file.path);
    // A shared object or position-independent program is linked at 0; a fixed-address program where it is.
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.start);
    const bool fixed = file.readable && std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_type == ET_EXEC;
    m.bias = fixed ? 0 : file.start;
    return gModuleCount++;
}

// One line of /proc/self/maps: frames inside an executable mapping of a file get that file as their module.
void mapLine(const char* line, MappedFile& file, int frameCount) {
    const char* p = line;
    const uintptr_t start = parseHex(p);
    if (*p++ != '-') return;
    const uintptr_t end = parseHex(p);
    if (*p++ != ' ' || std::strlen(p) < 5) return;
    const char* perms = p;
    p += 5;
    const uintptr_t offset = parseHex(p);
    const char* path = std::strchr(p, '/');
    if (!path || std::strlen(path) >= kMaxModulePath) return;
    if (offset == 0 && std::strcmp(path, file.path) != 0) {
        std::strcpy(file.path, path);
        file.start = start;
        file.readable = perms[0] == 'r';
    }
    if (perms[2] != 'x' || std::strcmp(path, file.path) != 0) return;
    for (int i = 0; i < frameCount; ++i)
        if (gFrames[i].module < 0 && gFrames[i].address >= start && gFrames[i].address < end)
            gFrames[i].module = moduleFor(file);
}

void findModules(int frameCount) {
    gModuleCount = 0;
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static MappedFile file;
    file.path[0] = '\0';
    size_t used = 0;
    bool overlong = false;
    for (;;) {
        ssize_t n = ::read(fd, gMapsChunk, sizeof gMapsChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = gMapsChunk[i];
            if (c != '\n') {
                if (used + 1 < sizeof gMapsLine) gMapsLine[used++] = c;
                else overlong = true;
                continue;
            }
            gMapsLine[used] = '\0';
            if (!overlong) mapLine(gMapsLine, file, frameCount);
            used = 0;
            overlong = false;
        }
    }
    ::close(fd);
}

// Runs addr2line over the module's frames and files its answers (one block per address, the first line
// starting "0x") under those frames. Gives up, killing it, at `deadline` (monotonic seconds).
size_t symbolize(int module, size_t outputUsed, long deadline) {
    int argc = 0;
    for (const char* a : {"addr2line", "-C", "-f", "-i", "-p", "-a", "-e", static_cast<const char*>(gModules[module].path)})
        gArgv[argc++] = a;
    const int firstAddress = argc;
    for (int i = 0; i < kMaxFrames && gFrames[i].address; ++i) {
        if (gFrames[i].module != module) continue;
        uintptr_t relative = gFrames[i].address - gModules[module].bias;
        if (!gFrames[i].exact && relative > 0) --relative;  // inside the call, not after it
        size_t pos = appendText(gAddressText[i], 0, sizeof gAddressText[i], "0x");
        pos = appendNumber(gAddressText[i], pos, sizeof gAddressText[i], relative, 16);
        gAddressText[i][pos] = '\0';
        gArgv[argc++] = gAddressText[i];
    }
    gArgv[argc] = nullptr;
    if (argc == firstAddress) return outputUsed;

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return outputUsed;
    const pid_t child = ::_Fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(null, 2);
        const char* const environment[] = {"LC_ALL=C", nullptr};
        ::execve(gSymbolizer, const_cast<char* const*>(gArgv), const_cast<char* const*>(environment));
        ::_exit(127);
    }
    ::close(out[1]);
    if (child < 0) {
        ::close(out[0]);
        return outputUsed;
    }
    const size_t begin = outputUsed;
    for (;;) {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec >= deadline || outputUsed == sizeof gSymbols) break;
        struct pollfd ready {out[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(deadline - now.tv_sec) * 1000);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        ssize_t n = ::read(out[0], gSymbols + outputUsed, sizeof gSymbols - outputUsed);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        outputUsed += static_cast<size_t>(n);
    }
    ::close(out[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // Blocks in the order of the addresses given; a block the output was cut off in is dropped.
    int frame = -1;
    for (size_t i = begin; i + 1 < outputUsed; ++i) {
        if ((i != begin && gSymbols[i - 1] != '\n') || gSymbols[i] != '0' || gSymbols[i + 1] != 'x') continue;
        if (frame >= 0) gFrames[frame].symbolsEnd = i;
        do ++frame;
        while (frame < kMaxFrames && gFrames[frame].address && gFrames[frame].module != module);
        if (frame >= kMaxFrames || !gFrames[frame].address) {
            frame = -1;
            break;
        }
        gFrames[frame].symbols = i;
    }
    if (frame >= 0 && gSymbols[outputUsed - 1] == '\n') gFrames[frame].symbolsEnd = outputUsed;
    return outputUsed;
}

// "#<n> <address> <file>+<offset>" per frame, then, as addr2line tells them, "#<n> <function> at <file>:<line>"
// (with the calls inlined there on the lines after).
void writeBacktrace(int fd, uintptr_t pc) {
    void* addresses[kMaxFrames];
    const int count = ::backtrace(addresses, kMaxFrames);
    for (int i = 0; i < kMaxFrames; ++i)
        gFrames[i] = {i < count ? reinterpret_cast<uintptr_t>(addresses[i]) : 0, -1, false, 0, 0};
    // The faulting instruction, and the signal trampoline's entry just above it, are no return addresses.
    for (int i = 0; i < count; ++i) gFrames[i].exact = gFrames[i].address == pc;
    for (int i = 0; i + 1 < count; ++i) gFrames[i].exact = gFrames[i].exact || gFrames[i + 1].exact;
    findModules(count);

    char line[kMaxModulePath + 96];
    writeText(fd, "backtrace:\n");
    for (int i = 0; i < count; ++i) {
        size_t pos = appendText(line, 0, sizeof line, "#");
        pos = appendNumber(line, pos, sizeof line, static_cast<unsigned long long>(i), 10);
        pos = appendText(line, pos, sizeof line, " 0x");
        pos = appendNumber(line, pos, sizeof line, gFrames[i].address, 16, 16);
        if (gFrames[i].module >= 0) {
            const Module& m = gModules[gFrames[i].module];
            pos = appendText(line, pos, sizeof line, " ");
            pos = appendText(line, pos, sizeof line, m.path);
            pos = appendText(line, pos, sizeof line, "+0x");
            pos = appendNumber(line, pos, sizeof line, gFrames[i].address - m.bias, 16);
        }
        line[pos++] = '\n';
        writeAll(fd, line, pos);
    }

    if (!gSymbolizer[0]) return;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long deadline = now.tv_sec + kSymbolizeSeconds;
    size_t used = 1;  // offset 0 means "no symbols"
    for (int m = 0; m < gModuleCount; ++m) used = symbolize(m, used, deadline);
    writeText(fd, "functions:\n");
    for (int i = 0; i < count; ++i) {
        size_t pos = appendText(line, 0, sizeof line, "#");
        pos = appendNumber(line, pos, sizeof line, static_cast<unsigned long long>(i), 10);
        pos = appendText(line, pos, sizeof line, " ");
        writeAll(fd, line, pos);
        const Frame& f = gFrames[i];
        if (f.symbols && f.symbolsEnd > f.symbols) {
            // Past "0x<address>: ".
            const char* text = static_cast<const char*>(std::memchr(gSymbols + f.symbols, ' ', f.symbolsEnd - f.symbols));
            text = text ? text + 1 : gSymbols + f.symbols;
            writeAll(fd, text, static_cast<size_t>(gSymbols + f.symbolsEnd - text));
        } else {
            writeText(fd, "??\n");
        }
    }
}

uintptr_t faultingInstruction(void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    // Another thread is writing the report and ends the process when done.
    if (gReporting.exchange(true)) {
        for (;;) ::pause();
    }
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
        writeBacktrace(fd, faultingInstruction(context));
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

// The first addr2line on the PATH (empty when there is none).
std::string findSymbolizer() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/addr2line";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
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
    const std::string symbolizer = findSymbolizer();
    if (symbolizer.size() >= sizeof gSymbolizer) gSymbolizer[0] = '\0';
    else std::memcpy(gSymbolizer, symbolizer.c_str(), symbolizer.size() + 1);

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
    // Never waited on: a FIFO there without a reader would hold the open, and so the launch or the quit,
    // for good. Only a regular file is written; a FIFO with a reader, or a device, is not.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return failed("cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(path + " is not a regular file");
    }
    if (!writeAll(fd, line.data(), line.size())) failed("cannot write " + path + ": " + std::strerror(errno));
    ::close(fd);
}

}  // namespace platform
