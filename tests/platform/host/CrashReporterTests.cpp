/*
 * Crashes child processes on purpose and reads the report files they leave. The crash tests call
 * start inside the EXPECT_EXIT child, so the parent keeps its own signal handling and judges only
 * the exit status and the files in a ScratchFolder that both processes see. The tests of usage
 * events and of restored handlers start the reporter in the test process itself and stop it before
 * they end, because signal actions belong to the whole process.
 */
#include "platform/host/CrashReporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/mman.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Log.h"
#include "tests/platform/foundation/ScratchFolder.h"
#include "tests/platform/host/HostTestSupport.h"

using platform::CrashReporter;
namespace fs = std::filesystem;

using hosttest::readAll;

namespace {

// With the error_code overload a folder that cannot be read gives an empty list instead of an
// exception. The prefix test passes over the usage log, which lies in the same folder.
std::vector<fs::path> reportsIn(const std::string& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("crash-", 0) == 0) found.push_back(e.path());
    return found;
}

// The zeroed struct makes a failed stat come out as mode 0, which matches none of the modes
// expected here. The mask drops the file type and leaves the permission bits.
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// A store to a page that allows no access: a real fault, which no sanitizer reports first.
[[noreturn]] void segfault() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    // Reached only if the store went through. The child would then die of SIGABRT, and a test
    // waiting for SIGSEGV would fail.
    std::abort();
}

// The fault happens here, in a function the report should name, one call below the test.
[[gnu::noinline]] [[noreturn]] void faultInANamedFunction() {
    // The store is made here and not through segfault(), so the faulting frame is this function's
    // own. noinline keeps that frame from being merged into the test body.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 2;
    std::abort();
}

volatile bool gDeeper = true;  // keeps the compiler from seeing an endless recursion

int recurse(int depth) {
    // The volatile array makes each call use at least 4096 bytes of stack, so an 8 MiB stack is
    // gone in fewer than 2048 calls.
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    // pad[0] is added after the inner call returns, so the call is not in tail position and cannot
    // be turned into a loop that uses no stack.
    return gDeeper ? recurse(depth + 1) + pad[0] : 0;
}

}  // namespace

TEST(CrashReporter, FatalSignalWritesAReportAndStillKills) {
    struct Case {
        const char* name;
        int signal;
        void (*crash)();
    };
    // SIGSEGV comes from a real fault and SIGABRT from abort; the others are raised. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    const Case cases[] = {
        {"SIGSEGV", SIGSEGV, [] { segfault(); }},
        {"SIGABRT", SIGABRT, [] { std::abort(); }},
        {"SIGBUS", SIGBUS, [] { std::raise(SIGBUS); }},
        {"SIGFPE", SIGFPE, [] { std::raise(SIGFPE); }},
        {"SIGILL", SIGILL, [] { std::raise(SIGILL); }},
    };
    // The fast style forks without running the program again, so the child writes to the very
    // folder the parent reads. The threadsafe style would rerun the test from its top in a new
    // process and make another ScratchFolder there.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const std::string reports = dir / "reports";
        // Writing the report must not swallow the signal: a child that exits with a code, or dies
        // of another signal, fails here.
        EXPECT_EXIT(
            {
                CrashReporter::start(reports);
                c.crash();
            },
            testing::KilledBySignal(c.signal), "");

        auto files = reportsIn(reports);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(crash-\d+-\d+-\d+\.txt)")));
        EXPECT_EQ(modeOf(files[0]), 0600u);
        EXPECT_EQ(modeOf(reports), 0700u);
        std::string text = readAll(files[0]);
        EXPECT_NE(text.find(std::string("signal: ") + c.name + "\n"), std::string::npos) << text;
        auto trace = text.find("backtrace:\n");
        ASSERT_NE(trace, std::string::npos) << text;
        // backtrace_symbols_fd writes one line per frame: several frames reach the test program.
        std::string frames = text.substr(trace);
        // The count includes the newline of the heading itself, so 4 means at least three lines
        // after it.
        EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 4) << text;
        EXPECT_NE(frames.find("host_tests"), std::string::npos) << text;
    }
}

TEST(CrashReporter, StackOverflowOnTheMainThreadIsReported) {
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchFolder dir;
    EXPECT_EXIT(
        {
            CrashReporter::start(dir.path());
            std::exit(recurse(0));
        },
        testing::KilledBySignal(SIGSEGV), "");
    auto files = reportsIn(dir.path());
    // A handler run on the exhausted stack could not start, and the kernel would kill the process
    // with the same SIGSEGV. Only the report file tells the two outcomes apart.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(readAll(files[0]).find("signal: SIGSEGV"), std::string::npos);
}

TEST(CrashReporter, UsageEventsAppendOneLineEach) {
    ScratchFolder dir;
    ASSERT_TRUE(CrashReporter::start(dir.path()));
    EXPECT_EQ(CrashReporter::folder(), dir.path());
    CrashReporter::logEvent("launch ipad");
    // Written as it is, this text would add a line that looks like an event of its own. The
    // newline and the carriage return each become a space, which gives "forged line " with a space
    // at the end.
    CrashReporter::logEvent("forged\nline\r");
    CrashReporter::stop();
    EXPECT_FALSE(CrashReporter::isRunning());

    const fs::path log = fs::path(dir.path()) / CrashReporter::kUsageLogName;
    EXPECT_EQ(modeOf(log), 0600u);
    std::istringstream lines(readAll(log));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 2u);
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )";
    EXPECT_TRUE(std::regex_match(got[0], std::regex(stamp + "launch ipad"))) << got[0];
    EXPECT_TRUE(std::regex_match(got[1], std::regex(stamp + "forged line "))) << got[1];
    EXPECT_TRUE(reportsIn(dir.path()).empty());
}

TEST(CrashReporter, UnwritableUsageLogIsReportedOnce) {
    ScratchFolder dir;
    ASSERT_TRUE(CrashReporter::start(dir.path()));
    fs::create_directory(fs::path(dir.path()) / CrashReporter::kUsageLogName);  // cannot be opened for writing
    platform::LogCapture log;
    CrashReporter::logEvent("launch ipad");
    CrashReporter::logEvent("quit");
    CrashReporter::stop();
    int lines = 0;
    // Each match adds 1. Both events fail to be written, yet together they may log the message
    // only once.
    for (const auto& line : log.lines()) lines += line.find("usage events are not being recorded") != std::string::npos;
    EXPECT_EQ(lines, 1) << ::testing::PrintToString(log.lines());
}

// A FIFO in the usage log's place is never waited on nor written: without a reader the open would wait
// for one for good (the watchdog in the child ends that wait), with one the events would go to it.
TEST(CrashReporter, AUsageLogThatIsNoRegularFileIsNeverWaitedOnNorWritten) {
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchFolder dir;
    const std::string fifo = dir / CrashReporter::kUsageLogName;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(CrashReporter::start(dir.path()));
    // The reporter was started in the parent, and the child inherits it through the fork.
    // std::_Exit ends the child without running exit handlers copied from the parent.
    EXPECT_EXIT(
        {
            ::alarm(60);
            CrashReporter::logEvent("launch ipad");
            CrashReporter::logEvent("quit");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");

    // O_NONBLOCK lets this open succeed while there is no writer. From here on the FIFO has a
    // reader, so opening it for writing would no longer wait.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    CrashReporter::logEvent("quit");
    char byte;
    // read gives 0 when no writer has the FIFO open and -1 when one has but sent nothing. Only a
    // result of 1 means that an event arrived.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "an event went into the FIFO";
    ::close(reader);
    CrashReporter::stop();
}

TEST(CrashReporter, FolderThatCannotBeMadeLeavesHandlersAlone) {
    ScratchFolder dir;
    std::ofstream(dir / "file") << "x";
    platform::LogCapture log;
    // A folder cannot be made below a regular file, so start has to fail here.
    EXPECT_FALSE(CrashReporter::start(dir / "file/reports"));
    EXPECT_FALSE(CrashReporter::isRunning());
    EXPECT_TRUE(log.contains("CrashReporter: cannot create"));

}

TEST(CrashReporter, StopPutsBackThePreviousActions) {
    ScratchFolder dir;
    // sigaction with a null new action only reads the current one, so these three snapshots change
    // nothing themselves.
    struct sigaction before {}, during {}, after {};
    ::sigaction(SIGBUS, nullptr, &before);
    ASSERT_TRUE(CrashReporter::start(dir.path()));
    ::sigaction(SIGBUS, nullptr, &during);
    CrashReporter::stop();
    ::sigaction(SIGBUS, nullptr, &after);
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

TEST(CrashReporter, ReportNamesTheFunctionsAndTheirSourceLines) {
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchFolder dir;
    EXPECT_EXIT(
        {
            CrashReporter::start(dir.path());
            faultInANamedFunction();
        },
        testing::KilledBySignal(SIGSEGV), "");
    auto files = reportsIn(dir.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readAll(files[0]);
    const auto trace = text.find("backtrace:\n"), functions = text.find("functions:\n");
    ASSERT_NE(trace, std::string::npos) << text;
    ASSERT_NE(functions, std::string::npos) << text;
    // Each frame is named in both parts.
    const std::string raw = text.substr(trace, functions - trace), named = text.substr(functions);
    // The leading newline ties the frame number to the start of a line. A match ends before the
    // next newline, so neighbouring frames are all counted.
    const std::regex frameLine(R"(\n#\d+ )");
    const auto frames = std::distance(std::sregex_iterator(raw.begin(), raw.end(), frameLine), std::sregex_iterator());
    EXPECT_GE(frames, 4) << text;
    // Equal counts show that no frame was lost or split when the addresses were turned into names.
    EXPECT_EQ(std::distance(std::sregex_iterator(named.begin(), named.end(), frameLine), std::sregex_iterator()), frames)
        << text;
    EXPECT_NE(raw.find("host_tests+0x"), std::string::npos) << text;
    // The faulting function with its source line, then the test that called it.
    const std::regex fault(R"(\n#\d+ \(anonymous namespace\)::faultInANamedFunction\(\) at \S*CrashReporterTests\.cpp:\d+)");
    std::smatch where;
    ASSERT_TRUE(std::regex_search(named, where, fault)) << text;
    const auto caller = named.find("CrashReporter_ReportNamesTheFunctionsAndTheirSourceLines_Test::TestBody()");
    EXPECT_NE(caller, std::string::npos) << text;
    // Frames run from the innermost outwards, so the caller has to stand after the faulting
    // function.
    EXPECT_GT(caller, size_t(where.position())) << text;
}
