/*
 * Exercises TempFile in its two modes, one that keeps a path and one reachable only through the
 * descriptor, and then its failure report. The tests set AppContainer's root to their own
 * ScratchFolder before calling create, because the root is static and decides where the files go.
 * The last test breaks that root on purpose and looks at both the Error and the log.
 */
#include "platform/foundation/TempFile.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "tests/platform/foundation/ScratchFolder.h"

using platform::AppContainer;
using platform::TempFile;

TEST(TempFile, CreatesPrivateFilesUnderUniqueNames) {
    ScratchFolder folder;
    AppContainer::setRoot(folder.path());
    std::set<std::string> names;
    std::vector<TempFile> files;
    for (int i = 0; i < 20; ++i) {
        auto file = TempFile::create("clip/cache", TempFile::Mode::Named);
        ASSERT_TRUE(file);
        // rfind with position 0 is a prefix test. The slash of "clip/cache" has to come out as an
        // underscore, or the name would point into a subfolder.
        EXPECT_EQ(file->path().rfind(AppContainer::temporaryPath() + "/clip_cache.", 0), 0u) << file->path();
        struct stat st {};
        ASSERT_EQ(::fstat(file->fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_nlink, 1u);
        names.insert(file->path());
        files.push_back(std::move(*file));
    }
    EXPECT_EQ(names.size(), 20u);

    // The destructor removes a named file.
    const std::string path = files.front().path();
    // Erasing the front of a vector move-assigns the later files down one place, so the first file
    // is let go by move assignment.
    files.erase(files.begin());
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(TempFile, AnUnlinkedFileHasNoNameButWorks) {
    ScratchFolder folder;
    AppContainer::setRoot(folder.path());
    auto file = TempFile::create("frames", TempFile::Mode::Unlinked);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->path().empty());
    struct stat st {};
    ASSERT_EQ(::fstat(file->fd(), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    ASSERT_EQ(::pwrite(file->fd(), "abc", 3, 0), 3);
    char back[3] = {};
    ASSERT_EQ(::pread(file->fd(), back, 3, 0), 3);
    EXPECT_EQ(std::string(back, 3), "abc");

    // The source must give up its descriptor, so that only one object closes it.
    TempFile moved = std::move(*file);
    EXPECT_EQ(file->fd(), -1);
    EXPECT_GE(moved.fd(), 0);
}

TEST(TempFile, ReportsAnUnusableFolder) {
    ScratchFolder folder;
    ASSERT_TRUE(platform::AtomicFile::write(folder / "file", "x"));
    AppContainer::setRoot(folder / "file");  // tmp cannot be made under a regular file
    platform::LogCapture log;
    platform::Error error;
    EXPECT_FALSE(TempFile::create("x", TempFile::Mode::Unlinked, &error));
    EXPECT_EQ(error.domain, TempFile::kErrorDomain);
    EXPECT_TRUE(log.contains("TempFile"));
}
