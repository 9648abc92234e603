// Window tests run again in a process of their own: on a virtual X display (SDL keeps the video
// driver it started with, and the other tests of the binary may have started the dummy one), or with an
// environment the process must start with (the GL display is made once per process).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/platform/host/HostTestSupport.h"

namespace windowtest {

// Set in the process that runs the test for real.
constexpr const char* kInChild = "PURRWICK_WINDOW_TEST_IN_XVFB";

inline bool inChild() { return std::getenv(kInChild) != nullptr; }

// Runs the current test again with `environment` ("NAME=value" words) in front, on a virtual display when
// `window`, and checks that it passed.
inline void rerunInChild(const std::string& environment = "", bool window = true) {
    if (window && std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string out = ::testing::TempDir() + "child-" + std::to_string(::getpid()) + "-" + info->name() + ".txt";
    const std::string display = window ? "SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "
                                         "'-screen 0 1280x1024x24' "
                                       : "";
    const std::string command = "env " + std::string(kInChild) + "=1 " + environment + " " + display + "/proc/" +
                                std::to_string(::getpid()) + "/exe --gtest_filter=" + info->test_suite_name() + "." +
                                info->name() + " > '" + out + "' 2>&1";
    int status = 0;
    std::string log;
    // The leak checker can itself fail as the process ends (its tracer crashing while threads go): that says
    // nothing of the test, which then runs once more. Leaks it finds still fail the test.
    for (int run = 0; run < 2; ++run) {
        status = std::system(command.c_str());
        log = hosttest::readAll(out);
        std::remove(out.c_str());
        if (status == 0 || log.find("LeakSanitizer has encountered a fatal error") == std::string::npos) break;
    }
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test."), std::string::npos) << log;
}

// Keeps a copy of a screenshot for people to look at (PURRWICK_KEEP_SCREENSHOTS=<folder>).
inline void keep(const std::string& path, const std::string& name) {
    if (const char* folder = std::getenv("PURRWICK_KEEP_SCREENSHOTS"))
        std::filesystem::copy_file(path, std::string(folder) + "/" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
}

}  // namespace windowtest
