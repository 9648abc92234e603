#include "kinetra/expressions/KTExpressionWorkerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "kinetra/expressions/KTExpressionWorkerBroker.h"
#include "kinetra/expressions/KTExpressionWorkerMessage.h"
#include "kinetra/expressions/KTSanitizerBuild.h"
#include "platform/foundation/Log.h"

extern char** environ;

namespace {

// The worker gets only these of the host's environment (the sanitizers' settings in their builds; a kernel
// without Landlock simulated for the tests).
constexpr const char* kPassedEnvironment[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "LD_LIBRARY_PATH",
                                              "KINETRA_WORKER_WITHOUT_LANDLOCK"};
// How often a wait looks at the worker's memory.
constexpr auto kWatchSlice = std::chrono::milliseconds(10);

// What the system ran short of for a moment: descriptors, memory, processes.
bool isShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN; }

}  // namespace

std::unique_ptr<KTExpressionWorkerProcess> KTExpressionWorkerProcess::spawn(const std::string& path, bool testHooks,
                                                                            double memoryLimit, std::string* problem,
                                                                            bool* shortage) {
    const auto failed = [&](const std::string& what, int error) {
        *problem = what + std::strerror(error);
        if (shortage) *shortage = isShortage(error);
    };
    if (shortage) *shortage = false;
    if (path.empty() || access(path.c_str(), X_OK) != 0) {
        *problem = "no program at \"" + path + "\"";
        return nullptr;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        failed("no socket: ", errno);
        return nullptr;
    }
    // Its standard error: never the host's own descriptor (which the worker could seek over or fill), but a
    // pipe the host reads; neither end blocks.
    int log[2] = {-1, -1};
    if (pipe2(log, O_CLOEXEC | O_NONBLOCK) != 0) {
        failed("no pipe: ", errno);
        close(pair[0]);
        close(pair[1]);
        return nullptr;
    }
    // Where the worker sends its filter's listener to the broker, which opens its files.
    int channel[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
        failed("no broker's channel: ", errno);
        for (int fd : {pair[0], pair[1], log[0], log[1]}) close(fd);
        return nullptr;
    }
    const int page = memfd_create("kinetra-expression-worker", MFD_CLOEXEC);
    void* shared = page >= 0 && ftruncate(page, 4096) == 0
                       ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, page, 0)
                       : MAP_FAILED;
    if (shared == MAP_FAILED) {
        failed("no shared page: ", errno);
        for (int fd : {pair[0], pair[1], page, log[0], log[1], channel[0], channel[1]})
            if (fd >= 0) close(fd);
        return nullptr;
    }
    std::unique_ptr<KTExpressionWorkerProcess> process(new KTExpressionWorkerProcess());
    process->socket_ = pair[0];
    process->log_ = log[0];
    process->shared_ = static_cast<std::atomic<std::uint64_t>*>(shared);
    process->memoryLimit_ = memoryLimit;
    process->path_ = path;
    process->testHooks_ = testHooks;

    // The worker's descriptors: 0 its socket, 1 nothing, 2 the log's pipe, 3 the shared page (closed once mapped),
    // 4 the broker's channel (closed once its listener is sent).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log[1], 2);
    posix_spawn_file_actions_adddup2(&actions, page, 3);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 4);
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A session of its own, without a controlling terminal: the signals a terminal sends its foreground group
    // (Ctrl-C, a hang-up, Ctrl-Z) are the host's to handle, never the worker's, and the worker has no terminal to
    // read or write.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    const std::string limit = std::to_string(static_cast<long long>(memoryLimit));
    std::vector<char*> arguments = {const_cast<char*>(path.c_str()), const_cast<char*>("--memory-limit"),
                                    const_cast<char*>(limit.c_str())};
    if (testHooks) arguments.push_back(const_cast<char*>("--test-hooks"));
    arguments.push_back(nullptr);
    std::vector<std::string> passed;
    for (const char* name : kPassedEnvironment)
        if (const char* value = std::getenv(name)) passed.push_back(std::string(name) + "=" + value);
    std::vector<char*> environment;
    for (std::string& entry : passed) environment.push_back(entry.data());
    environment.push_back(nullptr);

    const int spawnError = posix_spawn(&process->pid_, path.c_str(), &actions, &attributes, arguments.data(),
                                   environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    close(log[1]);
    close(page);
    close(channel[1]);
    if (spawnError != 0) {
        close(channel[0]);
        process->pid_ = -1;
        failed("posix_spawn: ", spawnError);
        return nullptr;
    }
    process->brokerTicket_ = KTExpressionWorkerBroker::serve(process->pid_, channel[0]);
    return process;
}

namespace {

struct Spare {
    std::mutex mutex;
    std::unique_ptr<KTExpressionWorkerProcess> process;
};

Spare& spare() {
    static Spare* kept = new Spare();  // never destroyed: a worker may start while the program ends
    return *kept;
}

}  // namespace

std::unique_ptr<KTExpressionWorkerProcess> KTExpressionWorkerProcess::start(const std::string& path, bool testHooks,
                                                                            double memoryLimit, std::string* problem,
                                                                            bool keepSpare, bool* shortage) {
    Spare& kept = spare();
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::unique_ptr<KTExpressionWorkerProcess> process = std::move(kept.process);
    if (process) {
        process->reap(false);
        // A stopped spare would hold the frame until the wait's ceiling: it is ended and reaped instead.
        if (process->pid_ <= 0 || process->path_ != path || process->testHooks_ != testHooks ||
            process->memoryLimit_ != memoryLimit || process->stopped())
            process.reset();
    }
    if (!process) process = spawn(path, testHooks, memoryLimit, problem, shortage);
    if (process && keepSpare) {
        std::string ignored;
        kept.process = spawn(path, testHooks, memoryLimit, &ignored);
    }
    return process;
}

void KTExpressionWorkerProcess::reapEndedSpare() {
    Spare& kept = spare();
    // A spare being started or taken is looked at then.
    std::unique_lock<std::mutex> lock(kept.mutex, std::try_to_lock);
    if (!lock || !kept.process) return;
    kept.process->reap(false);
    if (kept.process->pid_ <= 0) kept.process.reset();
}

bool KTExpressionWorkerProcess::stopped() const {
    if (pid_ <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command's name, which may hold anything but ends with the line's last ')'.
    const std::size_t end = line.rfind(')');
    const char state = end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
    return state == 'T' || state == 't';
}

pid_t KTExpressionWorkerProcess::sparePid() {
    Spare& kept = spare();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.process && kept.process->pid_ > 0 ? kept.process->pid_ : 0;
}

KTExpressionWorkerProcess::~KTExpressionWorkerProcess() {
    kill();
    if (socket_ >= 0) close(socket_);
    if (log_ >= 0) close(log_);
    if (shared_) munmap(shared_, 4096);
}

KTExpressionWorkerProcess::Running KTExpressionWorkerProcess::running() const {
    const std::uint64_t word = shared_ ? shared_->load(std::memory_order_acquire) : 0;
    return {static_cast<std::uint32_t>(word >> 32), static_cast<std::uint32_t>(word)};
}

double KTExpressionWorkerProcess::statusBytes(std::initializer_list<const char*> fields) const {
    if (pid_ <= 0) return 0;
    const int status = open(("/proc/" + std::to_string(pid_) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (status < 0) return 0;
    char text[8192];
    ssize_t length;
    do length = read(status, text, sizeof text - 1);
    while (length < 0 && errno == EINTR);
    close(status);
    if (length <= 0) return 0;
    text[length] = '\0';
    const std::string_view all(text, static_cast<std::size_t>(length));
    double bytes = 0;
    for (const char* field : fields)
        // Each field starts a line; none is the file's first ("Name:").
        if (const std::size_t at = all.find("\n" + std::string(field)); at != std::string_view::npos)
            bytes += std::atof(text + at + 1 + std::strlen(field)) * 1024;
    return bytes;
}

double KTExpressionWorkerProcess::resident() const { return statusBytes({"VmRSS:"}); }
double KTExpressionWorkerProcess::peakResident() const { return statusBytes({"VmHWM:"}); }
// Its resident pages (shared memory included, which its data segment's bound does not count) and the page
// tables that map them.
double KTExpressionWorkerProcess::held() const { return statusBytes({"VmRSS:", "VmPTE:"}); }

bool KTExpressionWorkerProcess::endIfOutgrown() {
    if (pid_ <= 0 || !(memoryLimit_ > 0) || held() <= memoryLimit_ + documentBytes_) return false;
    outgrewIdle_ = true;
    kill();
    return true;
}

void KTExpressionWorkerProcess::boundDataSegment(double othersScripts) const {
#ifndef KINETRA_SANITIZED
    // The engine reserves its address space as its first machine starts (far more than it uses), and each
    // animation's model and machine add to it: the data segment may grow by one animation's scripts, and what
    // the others' scripts may hold, past what the documents it serves hold. The soft limit follows them as they come and go (a sanitizer's shadow memory
    // would count as data).
    if (pid_ <= 0 || !(memoryLimit_ > 0)) return;
    const double data = statusBytes({"VmData:"});
    rlimit limit{};
    if (data <= 0 || prlimit(pid_, RLIMIT_DATA, nullptr, &limit) != 0) return;
    limit.rlim_cur = std::min(static_cast<rlim_t>(data + memoryLimit_ + othersScripts), limit.rlim_max);
    prlimit(pid_, RLIMIT_DATA, &limit, nullptr);
#endif
}

void KTExpressionWorkerProcess::kill() {
    if (pid_ <= 0) return;
    // One that has ended already keeps what ended it.
    reap(false);
    if (pid_ <= 0) return;
    killedByHost_ = true;
    ::kill(pid_, SIGKILL);
    reap(true);
}

void KTExpressionWorkerProcess::endAfterHangup() {
    // A worker ends within milliseconds of its socket's closing (its threads are ended with it).
    const auto until = Clock::now() + std::chrono::milliseconds(100);
    for (reap(false); pid_ > 0 && Clock::now() < until; reap(false))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill();
}

void KTExpressionWorkerProcess::reap(bool wait) {
    if (pid_ <= 0) return;
    int status = 0;
    rusage usage{};
    pid_t done;
    do done = wait4(pid_, &status, wait ? 0 : WNOHANG, &usage);
    while (done < 0 && errno == EINTR);
    if (done == 0) return;
    // What it wrote before it ended (a sanitizer's report, say).
    takeLog();
    if (ending_.empty())
        ending_ = done < 0                ? "lost"
                  : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                        : "exit status " + std::to_string(WEXITSTATUS(status));
    if (done > 0 && WIFSIGNALED(status)) endSignal_ = WTERMSIG(status);
    if (done > 0) endedPeak_ = static_cast<double>(usage.ru_maxrss) * 1024;
    pid_ = -1;
    KTExpressionWorkerBroker::forget(brokerTicket_);
    brokerTicket_ = 0;
}

bool KTExpressionWorkerProcess::endedFromOutside() const {
    // What its own faults raise: the engine's and the C library's aborts and traps, bad memory, the filter's
    // kill, its limits, a write to a closed pipe.
    constexpr int kOwn[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP, SIGXCPU, SIGXFSZ, SIGPIPE};
    if (pid_ > 0 || endSignal_ == 0 || killedByHost_ || std::find(std::begin(kOwn), std::end(kOwn), endSignal_) != std::end(kOwn))
        return false;
    // Past its limit between two of the host's looks, the kernel may have ended it for that memory.
    return !(memoryLimit_ > 0) || endedPeak_ <= memoryLimit_ + documentBytes_;
}

KTExpressionWorkerProcess::Outcome KTExpressionWorkerProcess::await(short events,
                                                                    const KTExpressionWorkerDeadline& deadline) {
    for (;;) {
        if (pid_ <= 0) return outgrewIdle_ ? Outcome::TooLarge : Outcome::Died;
        if (memoryLimit_ > 0 && held() > memoryLimit_ + documentBytes_) return Outcome::TooLarge;
        if (deadline.passed()) return Outcome::Late;
        // Stopped from outside, it would hold the wait until the ceiling; looked at only once it is late by the
        // wall clock, as a healthy worker rarely is.
        if (deadline.allowancePassedByWall() && stopped()) return Outcome::Late;
        const auto slice = std::min<Clock::duration>(deadline.wallLeft(), kWatchSlice);
        pollfd fd{socket_, events, 0};
        const int ready = poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready > 0) return (fd.revents & (events | POLLHUP | POLLERR)) ? Outcome::Done : Outcome::Died;
        if (ready < 0 && errno != EINTR) return Outcome::Died;
    }
}

KTExpressionWorkerProcess::Outcome KTExpressionWorkerProcess::send(const std::string& framed,
                                                                   const KTExpressionWorkerDeadline& deadline) {
    std::size_t sent = 0;
    while (sent < framed.size()) {
        if (Outcome o = await(POLLOUT, deadline); o != Outcome::Done) return o;
        const ssize_t n = ::send(socket_, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // The socket closed: the worker is gone, or let go of it and may live on; ended before it is reaped.
        if (n <= 0) return endAfterHangup(), Outcome::Died;
        sent += static_cast<std::size_t>(n);
    }
    return Outcome::Done;
}

void KTExpressionWorkerProcess::takeLog() {
    using Message = KTExpressionWorkerMessage;
    if (log_ < 0) return;
    char bytes[Message::kMostLineBytes];
    std::size_t lines = 0;
    // At most as many bytes as the lines may hold: the rest waits in the pipe, which drops the worker's writes
    // once full, so a worker that writes without end costs the host this much a look.
    for (std::size_t taken = 0; taken < Message::kMostLoggedLines * Message::kMostLineBytes;) {
        const ssize_t n = read(log_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        taken += static_cast<std::size_t>(n);
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] != '\n') {
                if (logLine_.size() < Message::kMostLineBytes) logLine_ += bytes[i];
                continue;
            }
            if (lines++ < Message::kMostLoggedLines) platform::logString(logLine_);
            logLine_.clear();
        }
    }
}

KTExpressionWorkerProcess::Outcome KTExpressionWorkerProcess::receive(std::string& body,
                                                                      const KTExpressionWorkerDeadline& deadline) {
    // The lines the worker wrote meanwhile are the host's, as those its answer carries.
    struct TakeLog {
        KTExpressionWorkerProcess& process;
        ~TakeLog() { process.takeLog(); }
    } takeLog{*this};
    std::uint32_t length = 0;
    std::size_t got = 0;
    bool haveLength = false;
    for (;;) {
        const std::size_t want = haveLength ? length : 4;
        char* into = haveLength ? body.data() : reinterpret_cast<char*>(&length);
        while (got < want) {
            if (Outcome o = await(POLLIN, deadline); o != Outcome::Done) return o;
            const ssize_t n = ::recv(socket_, into + got, want - got, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // The socket closed: the worker is gone, or going; its end is told by waitpid.
            if (n <= 0) return endAfterHangup(), Outcome::Died;
            got += static_cast<std::size_t>(n);
        }
        if (haveLength) return Outcome::Done;
        if (length == 0 || length > KTExpressionWorkerMessage::kMostAnswerBytes) return Outcome::Died;
        body.assign(length, '\0');
        haveLength = true;
        got = 0;
    }
}
