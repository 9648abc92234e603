/*
 * Checks how a command line turns into HostOptions by calling the parser directly, without
 * starting the game. All tests but the last go through parse(), which returns the outcome, the
 * options and the error text together; the last calls HostOptions::parse itself because it needs
 * options that already hold a value. Error texts are matched as substrings, so a case pins only
 * the part it names.
 */
#include "platform/host/HostOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using platform::HostOptions;

namespace {

struct Parsed {
    bool ok;
    HostOptions options;
    std::string error;
};

// Puts a program name in front, as in a real argv, so an empty list still reaches the parser with
// a count of 1. The list is taken by value, so the insertion leaves the caller's cases unchanged.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "purrwick");
    Parsed p{false, {}, {}};
    p.ok = HostOptions::parse(static_cast<int>(args.size()), args.data(), p.options, &p.error);
    return p;
}

}  // namespace

TEST(HostOptions, DefaultsWithoutArguments) {
    Parsed p = parse({});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.device, "ipad");
    EXPECT_EQ(p.options.dataDir, "");
    EXPECT_EQ(p.options.bundleDir, "");
    EXPECT_FALSE(p.options.headless);
    EXPECT_EQ(p.options.frames, 60);
    EXPECT_EQ(p.options.quitAfter, 0);
    EXPECT_FALSE(p.options.help);
}

// Two command lines are needed: --frames and --snapshot require --headless, while --screenshot and
// --quit-after are refused beside it.
TEST(HostOptions, AcceptsEveryOptionInBothForms) {
    Parsed p = parse({"--device", "iphone-8", "--data-dir=/var/tmp/pw/", "--bundle", "/opt/b", "--headless",
                      "--frames=5", "--snapshot", "shot.png"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.device, "iphone-8");
    EXPECT_EQ(p.options.dataDir, "/var/tmp/pw/");
    EXPECT_EQ(p.options.bundleDir, "/opt/b");
    EXPECT_TRUE(p.options.headless);
    EXPECT_EQ(p.options.frames, 5);
    EXPECT_EQ(p.options.snapshotPath, "shot.png");

    Parsed w = parse({"--screenshot=w.png", "--quit-after", "1.5", "--help"});
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.options.screenshotPath, "w.png");
    EXPECT_DOUBLE_EQ(w.options.quitAfter, 1.5);
    EXPECT_TRUE(w.options.help);
}

// The test creates neither folder, so the path is resolved by its text: "data/../saves" becomes
// "saves" under the current folder.
TEST(HostOptions, RelativeFoldersBecomeAbsolute) {
    Parsed p = parse({"--data-dir", "data/../saves", "--bundle", "res"});
    ASSERT_TRUE(p.ok) << p.error;
    auto cwd = std::filesystem::current_path();
    EXPECT_EQ(p.options.dataDir, (cwd / "saves").string());
    EXPECT_EQ(p.options.bundleDir, (cwd / "res").string());
}

TEST(HostOptions, RejectsBadCommandLines) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    // A value starting with two dashes counts as missing, so --data-dir cannot swallow the
    // --headless after it; "-1" has one dash and gets as far as the range check. The twenty-digit
    // frame count overflows 64 bits, and nan needs its own case because it compares false with
    // every number.
    const Case cases[] = {
        {{"--device", "ipad-42"}, "unknown device \"ipad-42\"; known devices: ipad-pro-12.9, "},
        {{"--device"}, "option --device needs a value"},
        {{"--device="}, "option --device needs a value"},
        {{"--data-dir"}, "option --data-dir needs a value"},
        {{"--data-dir", "--headless"}, "option --data-dir needs a value"},
        {{"--bundle=--x"}, "option --bundle needs a value"},
        {{"--color"}, "unknown option \"--color\""},
        {{"ipad"}, "unknown option \"ipad\""},
        {{"--device", "ipad", "--device", "iphone-8"}, "option --device given twice"},
        {{"--headless=yes"}, "option --headless takes no value"},
        {{"--headless", "--frames", "0"}, "--frames needs a whole number from 1 to 1000000"},
        {{"--headless", "--frames", "12x"}, "--frames needs a whole number"},
        {{"--headless", "--frames", "99999999999999999999"}, "--frames needs a whole number"},
        {{"--quit-after", "-1"}, "--quit-after needs seconds >= 0"},
        {{"--quit-after", "nan"}, "--quit-after needs seconds >= 0"},
        {{"--quit-after", "inf"}, "--quit-after needs seconds >= 0"},
        {{"--snapshot", "a.png"}, "--frames and --snapshot need --headless"},
        {{"--headless", "--screenshot", "a.png"}, "--screenshot and --quit-after are for the window"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (auto* a : c.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
    }
}

// The rejected name "pad", which the error quotes, contains none of the names looked for, so a
// match has to come from the list.
TEST(HostOptions, UnknownDeviceErrorListsEveryProfile) {
    Parsed p = parse({"--device", "pad"});
    ASSERT_FALSE(p.ok);
    for (const char* name : {"ipad", "iphone-4s", "iphone-16-pro-max", "ipad-mini-6"})
        EXPECT_NE(p.error.find(name), std::string::npos) << name;
}

// The valid --device comes before the unknown option, so a parser that stored values as it went
// would leave "iphone-8" behind.
TEST(HostOptions, FailedParseLeavesOptionsUntouched) {
    HostOptions options;
    options.device = "iphone-x";
    const char* args[] = {"purrwick", "--device", "iphone-8", "--bogus"};
    EXPECT_FALSE(HostOptions::parse(4, args, options));
    EXPECT_EQ(options.device, "iphone-x");
}
