// Starts the real game binary, headless and in a window under a virtual X server.
#include "platform/host/HostMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/host/DataFolderLock.h"
#include "tests/platform/foundation/ScratchFolder.h"
#include "tests/platform/host/HostTestSupport.h"

extern char** environ;

using hosttest::readAll;

namespace {

// Runs `args` with extra environment entries; its output goes to `log`. The exit status, or -signal.
int runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
    std::vector<std::string> envStrings(env);
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& x : env) overridden |= x.rfind(name + "=", 0) == 0;
        if (!overridden) envStrings.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    FILE* out = std::fopen(log.c_str(), "w");
    if (!out) return -1000;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fileno(out), 1);
        ::dup2(fileno(out), 2);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    std::fclose(out);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

TEST(HostMain, ExitStatusFollowsTheCommandLine) {
    ScratchFolder dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: purrwick"},
        {{"--device", "ipad-42"}, 2, "purrwick: unknown device \"ipad-42\"; known devices:"},
        {{"--frames", "3"}, 2, "--frames and --snapshot need --headless"},
        {{"--bundle", dir / "missing"}, 2, "purrwick: the bundle " + (dir / "missing") + " is not a folder"},
        {{"--bundle", dir.path()}, 2, "has no generated manifest"},
        {{"--data-dir", dir / "a-file", "--headless"}, 2,
         "purrwick: the data folder " + (dir / "a-file") + " is not a folder"},
        // Below a file: no lock, no reports and nothing saved if the game started.
        {{"--data-dir", dir / "a-file/sub", "--headless"}, 2,
         "purrwick: the data folder " + (dir / "a-file/sub") + " cannot be used: Not a directory"},
        {{"--data-dir", dir / "a-file/sub/deeper", "--headless"}, 2,
         "purrwick: the data folder " + (dir / "a-file/sub/deeper") + " cannot be used"},
        // Missing, and nothing can be made there, whoever runs the test.
        {{"--data-dir", "/proc/purrwick-missing/data", "--headless"}, 2,
         "purrwick: the data folder /proc/purrwick-missing/data cannot be made"},
    };
    std::ofstream(dir / "a-file") << "x";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> args{PURRWICK_EXE};
        if (std::find(c.args.begin(), c.args.end(), "--data-dir") == c.args.end())
            args.insert(args.end(), {"--data-dir", dir.path()});
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(runProgram(args, {}, dir / "out.txt"), c.status);
        EXPECT_NE(readAll(dir / "out.txt").find(c.output), std::string::npos) << readAll(dir / "out.txt");
    }
}

// Without a data home the game does not make its folder where any user could have made it first.
TEST(HostMain, NoDataHomeAndNoDataFolderIsRefused) {
    ScratchFolder dir;
    EXPECT_EQ(runProgram({PURRWICK_EXE, "--headless", "--frames", "1"}, {"HOME=", "XDG_DATA_HOME="}, dir / "out.txt"),
              2);
    EXPECT_NE(readAll(dir / "out.txt").find("purrwick: no data folder: neither XDG_DATA_HOME nor HOME is set"),
              std::string::npos)
        << readAll(dir / "out.txt");
}

TEST(HostMain, ASecondCopyOnTheSameDataFolderIsRefused) {
    ScratchFolder dir;
    platform::DataFolderLock first;
    ASSERT_EQ(first.acquire(dir / "data"), platform::DataFolderLock::Result::Locked);
    const std::vector<std::string> args{PURRWICK_EXE, "--headless", "--frames", "1", "--data-dir", dir / "data"};
    EXPECT_EQ(runProgram(args, {}, dir / "out.txt"), 2);
    EXPECT_NE(readAll(dir / "out.txt").find("another copy of the game is using " + (dir / "data")), std::string::npos)
        << readAll(dir / "out.txt");
    first.release();
    EXPECT_EQ(runProgram(args, {}, dir / "out.txt"), 0) << readAll(dir / "out.txt");
}

// A data folder the game cannot write or lock is refused before the game starts, naming the folder and the
// reason. The tests may run as root, which ignores folder modes: the folders refuse by holding something
// else where the game must write; a read-only folder is tried too when the user running the tests is
// stopped by it.
TEST(HostMain, ADataFolderItCannotWriteOrLockIsRefused) {
    ScratchFolder dir;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        std::string message;  // after "purrwick: the data folder <dir> "
    };
    auto file = [](const char* name) {
        return [name](const std::string& data) { std::ofstream(data + "/" + name) << "x"; };
    };
    const Case cases[] = {
        {"documents-is-a-file", file("Documents"), "cannot be written ("},
        {"tmp-is-a-file", file("tmp"), "cannot be written ("},
        {"lock-is-a-folder", [](const std::string& data) { std::filesystem::create_directory(data + "/.lock"); },
         "cannot be locked (cannot open "},
        {"lock-is-a-link",
         [](const std::string& data) { std::filesystem::create_symlink(data + "/elsewhere", data + "/.lock"); },
         "cannot be locked (cannot open "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = dir / c.name;
        std::filesystem::create_directory(data);
        c.spoil(data);
        EXPECT_EQ(runProgram({PURRWICK_EXE, "--headless", "--frames", "1", "--data-dir", data}, {}, dir / "out.txt"), 2);
        EXPECT_NE(readAll(dir / "out.txt").find("purrwick: the data folder " + data + " " + c.message),
                  std::string::npos)
            << readAll(dir / "out.txt");
    }

    const std::string readOnly = dir / "read-only";
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    if (::access(readOnly.c_str(), W_OK) != 0) {
        EXPECT_EQ(runProgram({PURRWICK_EXE, "--headless", "--frames", "1", "--data-dir", readOnly}, {}, dir / "out.txt"),
                  2);
        EXPECT_NE(readAll(dir / "out.txt").find("purrwick: the data folder " + readOnly + " cannot be written (" +
                                                readOnly + ": Permission denied)"),
                  std::string::npos)
            << readAll(dir / "out.txt");
    }
    ::chmod(readOnly.c_str(), 0700);
}

TEST(HostMain, HeadlessRunWritesASnapshotOfTheChosenDevice) {
    ScratchFolder dir;
    int status = runProgram({PURRWICK_EXE, "--headless", "--device", "iphone-se", "--frames", "3", "--snapshot",
                             dir / "shot.png", "--data-dir", dir / "data"},
                            {}, dir / "out.txt");
    ASSERT_EQ(status, 0) << readAll(dir / "out.txt");
    auto image = platform::Image::decodeFile(dir / "shot.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1136);  // 568 x 320 points at scale 2
    EXPECT_EQ(image->height(), 640);
    // The reporter keeps its usage log in the chosen container.
    EXPECT_NE(readAll(dir / "data/reports/usage.log").find(" launch iphone-se\n"), std::string::npos);
}

// A FIFO at the usage log holds neither the launch nor the quit (a watchdog ends a run that waits on it).
TEST(HostMain, AFifoAtTheUsageLogHoldsNeitherLaunchNorQuit) {
    if (!onPath("timeout")) GTEST_SKIP() << "timeout is not installed";
    ScratchFolder dir;
    std::filesystem::create_directories(dir / "data/reports");
    ASSERT_EQ(::mkfifo((dir / "data/reports/usage.log").c_str(), 0600), 0);
    const int status = runProgram({"timeout", "-s", "KILL", "120", PURRWICK_EXE, "--headless", "--frames", "1",
                                   "--data-dir", dir / "data"},
                                  {}, dir / "out.txt");
    EXPECT_EQ(status, 0) << readAll(dir / "out.txt");
    EXPECT_NE(readAll(dir / "out.txt").find("usage events are not being recorded"), std::string::npos)
        << readAll(dir / "out.txt");
}

// Folders of the data folder linked to folders elsewhere keep every file there through a start: none is
// the game's, whatever its name.
TEST(HostMain, FoldersLinkedFromElsewhereKeepTheirFilesThroughAStart) {
    ScratchFolder dir;
    const char* others[] = {".photos.backup", ".bashrc.old123", "123-x.mp4", ".abc.xml.a1B2c3"};
    std::filesystem::create_directories(dir / "data");
    for (const std::string folder : {"Documents", "tmp", "PhotoAlbum"}) {
        const std::string outside = dir / ("elsewhere/" + folder);
        std::filesystem::create_directories(outside);
        for (const char* name : others) std::ofstream(outside + "/" + name) << name;
        std::filesystem::create_directory_symlink(outside, dir / ("data/" + folder));
    }
    const int status = runProgram({PURRWICK_EXE, "--headless", "--frames", "1", "--data-dir", dir / "data"}, {},
                                  dir / "out.txt");
    EXPECT_EQ(status, 0) << readAll(dir / "out.txt");
    for (const std::string folder : {"Documents", "tmp", "PhotoAlbum"})
        for (const char* name : others)
            EXPECT_TRUE(std::filesystem::exists(dir / ("elsewhere/" + folder + "/" + name))) << folder << "/" << name;
}

// Without a display the game says so and ends; the video system would otherwise draw nowhere and the game
// run unseen (here until --quit-after).
TEST(HostMain, WithoutADisplayItEndsSayingSo) {
    // A console the video system can draw on directly is a display too.
    if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "this machine has a direct rendering device";
    ScratchFolder dir;
    std::filesystem::create_directories(dir / "run");
    const int status = runProgram({PURRWICK_EXE, "--data-dir", dir / "data", "--quit-after", "3"},
                                  {"SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + (dir / "run"),
                                   "DBUS_SESSION_BUS_ADDRESS=disabled:"},
                                  dir / "out.txt");
    const std::string out = readAll(dir / "out.txt");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("no display to open a window on"), std::string::npos) << out;
}

TEST(HostMain, StartsInARealWindowUnderXvfb) {
    if (!onPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    ScratchFolder dir;
    const std::string shot = dir / "window.png";
    // The program stays off the session bus of whoever runs the tests.
    int status = runProgram({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", PURRWICK_EXE, "--device", "iphone-8",
                             "--data-dir", dir / "data", "--screenshot", shot, "--quit-after", "1"},
                            {"SDL_VIDEODRIVER=x11", "DBUS_SESSION_BUS_ADDRESS=disabled:"}, dir / "out.txt");
    ASSERT_EQ(status, 0) << readAll(dir / "out.txt");
    ASSERT_GT(std::filesystem::file_size(shot), 0u);
    auto image = platform::Image::decodeFile(shot);
    ASSERT_TRUE(image);
    // The window is the profile's size in points (it fits the virtual desktop).
    EXPECT_EQ(image->width(), 667);
    EXPECT_EQ(image->height(), 375);
    if (const char* keep = std::getenv("PURRWICK_KEEP_SCREENSHOT")) std::filesystem::copy_file(
        shot, keep, std::filesystem::copy_options::overwrite_existing);
}
