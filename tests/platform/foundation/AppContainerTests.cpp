/*
 * Checks where an application's folders lie, when they are created and how failures are reported.
 * Root and bundle path are process-wide settings, so each test sets the root it needs before
 * asking for paths; an empty string goes back to the default. Asking for the documents or
 * temporary path creates the folder, while asking for the root or the bundle path creates nothing.
 * The failure cases plant files or take away permissions and then compare the reported problem
 * word for word.
 */
#include "platform/foundation/AppContainer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "tests/platform/foundation/ScratchFolder.h"

using platform::AppContainer;

namespace {
// Gives the permission bits of a folder, or 0 if nothing is there or it is not a folder. A result
// of 0 thus serves as "no such folder" in the tests.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? (st.st_mode & 0777) : 0;
}
}  // namespace

TEST(AppContainer, CreatesPrivateFoldersUnderTheRootOnDemand) {
    ScratchFolder folder;
    const std::string root = folder / "data/purrwick";
    // The trailing slash must go, or the paths built from the root would hold a double one.
    AppContainer::setRoot(root + "/");
    EXPECT_EQ(AppContainer::root(), root);
    EXPECT_EQ(modeOf(root), 0u);  // nothing made before it is needed

    EXPECT_EQ(AppContainer::documentsPath(), root + "/Documents");
    EXPECT_EQ(AppContainer::temporaryPath(), root + "/tmp");
    for (const char* sub : {"", "/Documents", "/tmp"}) EXPECT_EQ(modeOf(root + sub), 0700u) << sub;
    // The folder above the root did not exist either, and gets the same private mode.
    EXPECT_EQ(modeOf(folder / "data"), 0700u);
}

TEST(AppContainer, BundleDefaultsToTheRootAndCanBeMoved) {
    ScratchFolder folder;
    AppContainer::setRoot(folder.path());
    EXPECT_EQ(AppContainer::bundlePath(), folder / "bundle");
    EXPECT_EQ(modeOf(folder / "bundle"), 0u);  // read-only resources: never created
    AppContainer::setBundlePath("/opt/resources/");
    EXPECT_EQ(AppContainer::bundlePath(), "/opt/resources");
    AppContainer::setBundlePath("");
    EXPECT_EQ(AppContainer::bundlePath(), folder / "bundle");
}

TEST(AppContainer, DefaultRootFollowsTheDataHome) {
    ScratchFolder folder;
    // Clears the root an earlier test may have set, so that the environment decides again.
    AppContainer::setRoot("");
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    EXPECT_EQ(AppContainer::root(), folder / "purrwick");
}

TEST(AppContainer, WithoutADataHomeThereIsNoRoot) {
    const char* savedHome = std::getenv("HOME");
    // Copied before the variable is removed, because the pointer from getenv need not outlive
    // unsetenv.
    const std::string home = savedHome ? savedHome : "";
    AppContainer::setRoot("");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    platform::LogCapture log;
    EXPECT_EQ(AppContainer::root(), "");
    // Empty as well: joining "/Documents" to an empty root would name a folder at the top of the
    // file system.
    EXPECT_EQ(AppContainer::documentsPath(), "");
    EXPECT_TRUE(log.contains("no data folder"));
    EXPECT_EQ(AppContainer::fileCreationProblem(), "no data folder: neither XDG_DATA_HOME nor HOME is set");
    if (savedHome) ::setenv("HOME", home.c_str(), 1);
}

TEST(AppContainer, LogsAFolderItCannotCreate) {
    ScratchFolder folder;
    // A plain file stands where the root should be, so no folder can be made below it, whoever
    // runs the test.
    ASSERT_TRUE(platform::AtomicFile::write(folder / "plain", "x"));
    AppContainer::setRoot(folder / "plain");
    platform::LogCapture log;
    // The path comes back even though the folder is missing; just the log tells of the failure.
    EXPECT_EQ(AppContainer::documentsPath(), folder / "plain/Documents");
    EXPECT_TRUE(log.contains("cannot create folder"));
}

// Root ignores folder modes, so the folders refuse here by being files; a read-only folder is checked only
// for a user it stops.
TEST(AppContainer, NamesTheFolderWhereNoFileCanBeMade) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        const char* fileInPlaceOf;  // under the root
        std::string refused;        // under the root, "" for none
        const char* reason;
    };
    const Case cases[] = {{"writable", nullptr, "", ""},
                          {"documents-is-a-file", "Documents", "/Documents", "Not a directory"},
                          {"tmp-is-a-file", "tmp", "/tmp", "Not a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = folder / c.name;
        // Just the root is made here, which leaves the names below it free for the planted file.
        ASSERT_TRUE(AppContainer::makeFolders(root));
        if (c.fileInPlaceOf) {
            ASSERT_TRUE(platform::AtomicFile::write(root + "/" + c.fileInPlaceOf, "x"));
        }
        AppContainer::setRoot(root);
        const std::string problem = AppContainer::fileCreationProblem();
        if (c.refused.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_EQ(problem, root + c.refused + ": " + c.reason);
        }
        // Finding out whether files can be made involves a probe file. None may remain, whether
        // the check passed or failed.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            EXPECT_EQ(entry.path().filename().string().rfind(".probe", 0), std::string::npos) << "the probe is gone";
    }

    const std::string locked = folder / "read-only";
    ASSERT_TRUE(AppContainer::makeFolders(locked));
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    AppContainer::setRoot(locked);
    // Asks the system instead of comparing user ids, so either branch matches what this user can
    // really do.
    if (::access(locked.c_str(), W_OK) == 0) {
        EXPECT_EQ(AppContainer::fileCreationProblem(), "") << "this user writes anywhere";
    } else {
        EXPECT_EQ(AppContainer::fileCreationProblem(), locked + ": Permission denied");
    }
    ::chmod(locked.c_str(), 0700);
}
