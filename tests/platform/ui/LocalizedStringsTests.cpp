/*
 * Looks strings up in property lists written to a temporary bundle folder, and checks that the key
 * itself comes back when no text can be found. The fixture points the application's bundle path at
 * a folder per test and reloads, so the tables a test writes must be read at lookup, after set-up
 * is over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/ui/LocalizedStrings.h"

using platform::AppContainer;

namespace {

class LocalizedStrings : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("ui-strings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        AppContainer::setBundlePath(dir.string());
        // Follows each change of bundle path, so that strings read from an earlier folder cannot
        // answer.
        platform::LocalizedStrings::reload();
    }
    void TearDown() override {
        AppContainer::setBundlePath("");
        platform::LocalizedStrings::reload();
        std::filesystem::remove_all(dir);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // lookup reads it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    std::filesystem::path dir;
};

}  // namespace

TEST_F(LocalizedStrings, LooksKeysUpInTheBundlesTable) {
    // The first value differs from its key by a colon alone, enough to tell a found string from
    // the fallback.
    write("Localizable.plist",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>Answer to continue</key><string>Answer to continue:</string>"
          "<key>intro_title</key><string>intro_title_en</string>"
          "<key>count</key><integer>3</integer></dict></plist>");
    EXPECT_EQ(platform::LocalizedStrings::localizedString("Answer to continue"), "Answer to continue:");
    EXPECT_EQ(platform::LocalizedStrings::localizedString("intro_title"), "intro_title_en");
    EXPECT_EQ(platform::LocalizedStrings::localizedString("music on"), "music on");  // missing key: the key
    EXPECT_EQ(platform::LocalizedStrings::localizedString("count"), "count");        // not text: the key
}

TEST_F(LocalizedStrings, AMissingOrMalformedTableGivesKeysAndIsLoggedOnce) {
    write("Broken.plist", "<plist><dict><key>a</key></dict>");
    write("Array.plist", "<plist version=\"1.0\"><array><string>a</string></array></plist>");
    platform::LogCapture log;
    // No file, a key without a value, and a valid list whose root is an array.
    for (const char* table : {"Missing", "Broken", "Array"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(platform::LocalizedStrings::localizedString("Sleep timer on", table), "Sleep timer on");
        EXPECT_EQ(platform::LocalizedStrings::localizedString("Sleep timer off", table), "Sleep timer off");
    }
    // Six lookups, three lines: the second lookup in a table does not log again.
    EXPECT_EQ(log.lines().size(), 3u);
}
