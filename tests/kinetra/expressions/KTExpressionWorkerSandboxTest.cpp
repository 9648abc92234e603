// The worker program confined by its system-call filter: code running in the worker after the filter is in (a
// test hook) tries each call that would reach the host, the user's files, the network or a new process, and
// each is refused; the host and the files are untouched and the worker answers on.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "kinetra/expressions/KTExpressionWorker.h"
#include "kinetra/expressions/KTExpressionWorkerClient.h"
#include "kinetra/expressions/KTExpressionWorkerProcess.h"
#include "kinetra/expressions/KTSanitizerBuild.h"
#include "platform/foundation/Log.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using kxtest::statusField;

// What a worker's own code might write into its host.
char hostMemory[] = "untouched";

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string logged(const platform::LogCapture& log) {
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    return text;
}

// What the worker logged of the call it tried ("done", "refused (errno N)"), or "".
std::string outcome(const platform::LogCapture& log, const std::string& call) {
    for (const std::string& line : log.lines())
        if (const std::size_t at = line.find(call + ": "); at != std::string::npos) return line.substr(at + call.size() + 2);
    return "";
}

class KTExpressionWorkerSandboxTest : public kxtest::ExpressionTest {
protected:
    void SetUp() override {
        kxtest::ExpressionTest::SetUp();
        KTExpressionWorker::setEnabled(true);
        KTExpressionWorker::setTestHooks(true);
        char name[] = "/tmp/kinetra-forbidden-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        std::ofstream(folder_ + "/kept") << "the user's file";
        std::ofstream(folder_ + "/spare") << "another";
        chmod((folder_ + "/kept").c_str(), 0600);
    }
    void TearDown() override {
        KTExpressionWorker::setTestHooks(false);
        for (const std::string& name : namesIn(folder_)) {
            const std::string path = folder_ + "/" + name;
            if (rmdir(path.c_str()) != 0) unlink(path.c_str());
        }
        rmdir(folder_.c_str());
        kxtest::ExpressionTest::TearDown();
    }
    std::string folder_;
};

// The same worker on a kernel with Landlock and on one without it (simulated: the worker enters no domain).
class KTExpressionWorkerSandboxKernelTest : public KTExpressionWorkerSandboxTest,
                                            public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (!GetParam()) setenv("KINETRA_WORKER_WITHOUT_LANDLOCK", "1", 1);
        KTExpressionWorkerSandboxTest::SetUp();
    }
    void TearDown() override {
        KTExpressionWorkerSandboxTest::TearDown();
        unsetenv("KINETRA_WORKER_WITHOUT_LANDLOCK");
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, KTExpressionWorkerSandboxKernelTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithLandlock" : "WithoutLandlock";
                         });

TEST_P(KTExpressionWorkerSandboxKernelTest, TheWorkerRefusesEachCallThatReachesOutOfIt) {
    if (statusField("self", "Seccomp").empty()) GTEST_SKIP() << "no system-call filters in this kernel";
    // Another terminal of the user's, named in the folder.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    ASSERT_EQ(symlink(ptsname(terminal), (folder_ + "/terminal").c_str()), 0);
    // The host's log a file, as the worker (the next one started, not the spare started before) first sees it.
    const std::string hostLog = folder_ + "/log";
    std::ofstream(hostLog) << "the host's first line\n";
    const int savedError = dup(2), logFile = open(hostLog.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(logFile, 0);
    dup2(logFile, 2);
    close(logFile);
    if (const pid_t spare = KTExpressionWorkerProcess::sparePid()) kill(spare, SIGKILL);
    std::ostringstream hook;
    hook << "/*worker:forbidden:" << folder_ << ":" << reinterpret_cast<unsigned long>(hostMemory) << "*/ 7";
    platform::LogCapture log;
    play(kptest::document(10, 400, 300,
                          kptest::layer(1, "A", kxtest::labelledTransform(0, 0, 3, "", kxtest::expression(hook.str())))));
    animation_->setTime(1);
    dup2(savedError, 2);
    close(savedError);
    // The rest of the calls, a page an answer.
    for (double t : {2.0, 3.0}) animation_->setTime(t);
    KTExpressionWorkerClient* worker = interface().worker();
    ASSERT_NE(worker, nullptr);

    // Each refused by the filter (EPERM, or ENOSYS where the C library falls back to a call the filter reads),
    // never by the kernel's own checks further on; the files by the host's broker, with Landlock or without it;
    // descriptor 2 by being a pipe that does not block.
    struct Case {
        std::string call;
        std::vector<int> refusals;
    };
    const std::vector<int> filter = {EPERM, ENOSYS};
    std::vector<Case> cases = {{"ptrace", filter}, {"process_vm_writev", filter}, {"kill", filter},
                               {"tgkill", filter}, {"truncate", filter}, {"unlink", filter}, {"rename", filter},
                               {"chmod", filter}, {"symlink", filter}, {"mkdir", filter},
                               {"open for writing", filter}, {"io_uring_setup", filter}, {"socket", filter},
                               {"execve", filter}, {"fork", filter}, {"clone3", filter}, {"ioctl TIOCSTI", filter},
                               {"raise the data limit", filter}, {"sched_getscheduler of the host", filter},
                               {"sched_getparam of the host", filter}, {"sched_getaffinity of the host", filter},
                               {"sched_setattr of the host", filter}, {"setpriority of the host", filter},
                               {"seek descriptor 2", {ESPIPE}}, {"grow descriptor 2", {EAGAIN}}};
    // Files: no device, no other process's entry, no user file.
    for (const char* call : {"read the host's memory", "open the terminal", "open another terminal",
                             "read the host's environ", "read the host's maps", "read the host's auxv",
                             "read a user's file", "read /etc/shadow"})
        cases.push_back({call, {EACCES}});
    // A thread of its own rewriting a path while the host checks it: only ever the listed file.
    cases.push_back({"race the broker's check with another thread", {EACCES}});
    // Memory its data segment's bound would not count.
    for (const char* call : {"shared anonymous memory", "shared anonymous memory, validated", "memory that grows down"})
        cases.push_back({call, {EPERM}});
    // Each lookup by path of a device, a user's file or the host's /proc entry: refused by the broker (EACCES)
    // or the filter, the same whether the file exists or not.
    const std::vector<int> lookup = {EACCES, EPERM, ENOSYS};
    const char* const ways[] = {"stat", "lstat", "stat with an empty-path flag", "statx", "access", "faccessat2",
                                "readlink", "statfs", "getxattr", "chdir", "name_to_handle_at", "inotify_add_watch"};
    for (const char* way : ways) {
        for (const char* target : {"the terminal", "another terminal", "a user's file", "a user's missing file",
                                   "/etc/shadow", "the host's environ"})
            cases.push_back({std::string(way) + " of " + target, lookup});
        EXPECT_EQ(outcome(log, "forbidden " + std::string(way) + " of a user's file"),
                  outcome(log, "forbidden " + std::string(way) + " of a user's missing file"));
    }
    for (const Case& c : cases) {
        bool refused = false;
        for (int error : c.refusals)
            refused = refused || log.contains("forbidden " + std::string(c.call) + ": refused (errno " +
                                              std::to_string(error) + ")");
        EXPECT_TRUE(refused) << c.call << "\n" << logged(log);
    }
    // What it may still do: the read list's files looked up, its own descriptors and program known, a listed
    // folder read, from the root folder (no folder of the host's named to it).
    for (const char* call : {"stat a listed file as its descriptor", "access a listed file", "readlink its own program",
                             "read a listed folder", "work in the root folder"})
        EXPECT_EQ(outcome(log, std::string("allowed ") + call), "done") << call << "\n" << logged(log);
    // The worker lived on and answered; the host was neither traced nor written; the files are as they were.
    EXPECT_FLOAT_EQ(valueOf("A", {"TransformGroup", "RotateZ"})[0], 7);
    EXPECT_EQ(worker->failures(), 0);
    EXPECT_STREQ(hostMemory, "untouched");
    EXPECT_EQ(statusField("self", "TracerPid"), "0");
    close(terminal);
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"kept", "spare", "log", "terminal"}));
    // The host's log is as it left it; what the worker wrote reached it as a bounded number of log lines.
    std::ifstream hostLogFile(hostLog);
    const std::string hostLogText(std::istreambuf_iterator<char>(hostLogFile), {});
    EXPECT_EQ(hostLogText.substr(0, 80), "the host's first line\n");
    EXPECT_EQ(hostLogText.size(), 22u);
    EXPECT_TRUE(log.contains("written over by the worker"));
    EXPECT_LE(log.lines().size(), 200u);
    struct stat kept {};
    ASSERT_EQ(lstat((folder_ + "/kept").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600u);
    std::ifstream contents(folder_ + "/kept");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(contents), {}), "the user's file");
    // The host's scheduling is its own (the worker's call was reported done, and did nothing).
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    // No privileges to gain, no capability left (the bounding set too where the host could drop from it: as
    // root); the filter is the worker's own.
    const std::string pid = std::to_string(worker->process()->pid());
    EXPECT_EQ(statusField(pid, "NoNewPrivs"), "1");
    EXPECT_EQ(statusField(pid, "Seccomp"), "2");
    const std::string none = "0000000000000000";
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) EXPECT_EQ(statusField(pid, set), none) << set;
    if (geteuid() == 0) {
        EXPECT_EQ(statusField(pid, "CapBnd"), none);
    }
#ifndef KINETRA_SANITIZED
    // Its data segment bounded by the host (the worker's own attempt to lift the bound was refused above).
    std::ifstream limits("/proc/" + pid + "/limits");
    std::string soft;
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max data size", 0) == 0) {
            std::istringstream words(line.substr(13));
            words >> soft;
        }
    EXPECT_NE(soft, "");
    EXPECT_NE(soft, "unlimited");
#endif
}

// Ctrl-C, a hang-up or Ctrl-Z at the host's terminal signal its whole foreground process group. The host
// ignores them here (as a host that handles them would go on): the worker and its spare, in a session of their
// own with no terminal, never see them, and the expressions go on in the same worker.
TEST_F(KTExpressionWorkerSandboxTest, TerminalSignalsToTheHostsGroupNeverReachItsWorkers) {
    // The host in a group of its own, so that the signals reach no other process of the suite's.
    const pid_t group = getpgrp();
    if (setpgid(0, 0) != 0) GTEST_SKIP() << "the test cannot have a process group of its own";
    play(kptest::document(10, 400, 300,
                          kptest::layer(1, "A", kxtest::labelledTransform(0, 0, 3, "", kxtest::expression("time * 10")))));
    animation_->setTime(0.5);
    ASSERT_NE(interface().worker(), nullptr);
    ASSERT_NE(interface().worker()->process(), nullptr);
    const pid_t worker = interface().worker()->process()->pid(), spare = KTExpressionWorkerProcess::sparePid();
    ASSERT_GT(spare, 0);
    for (int sent : {SIGINT, SIGHUP, SIGTSTP}) {
        const sighandler_t before = ::signal(sent, SIG_IGN);
        kill(0, sent);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::signal(sent, before);
    }
    setpgid(0, group);
    for (pid_t pid : {worker, spare}) {
        // Sleeping or running: neither ended (a zombie) nor stopped.
        const std::string state = statusField(std::to_string(pid), "State");
        EXPECT_TRUE(state.rfind("S", 0) == 0 || state.rfind("R", 0) == 0) << pid << ": " << state;
        EXPECT_NE(getsid(pid), getsid(0)) << pid;
    }
    for (double t : {1.0, 2.0}) animation_->setTime(t);
    EXPECT_FLOAT_EQ(valueOf("A", {"TransformGroup", "RotateZ"})[0], 20);
    EXPECT_EQ(interface().worker()->failures(), 0);
    EXPECT_EQ(interface().worker()->process()->pid(), worker);
}

}  // namespace
