/*
 * Checks that a file is replaced whole or not at all, and that no temporary file stays behind
 * unless the process is killed in the middle of a write. Many tests count the entries of a scratch
 * folder as well as reading contents, since a forgotten temporary shows up just in the count.
 * Failures are provoked with a file size limit, with folders in the way and with permissions, and
 * the error, the log and the old content are compared afterwards. The later tests cover cleaning
 * up after killed writes, exclusive creation and bounded reading.
 */
#include "platform/foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Log.h"
#include "tests/platform/foundation/FileSizeLimit.h"
#include "tests/platform/foundation/InterruptedWrite.h"
#include "tests/platform/foundation/ScratchFolder.h"

using platform::AtomicFile;
using platform::Error;

namespace {

// Reads at most 1 MiB. The marker keeps a failed read apart from an empty file in the comparisons.
std::string contentOf(const std::string& path) {
    auto bytes = AtomicFile::read(path, 1 << 20);
    return bytes ? *bytes : "<unreadable>";
}

// Counts entries of every kind, hidden ones included, so a temporary file with a leading dot is
// seen too.
size_t entriesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    ScratchFolder folder;
    const std::string path = folder / "abc.xml";
    ASSERT_TRUE(AtomicFile::write(path, "first version, long enough"));
    // Shorter than the first text, so a write in place that did not truncate would leave a tail of
    // the old one.
    ASSERT_TRUE(AtomicFile::write(path, "second"));
    EXPECT_EQ(contentOf(path), "second");
    // The length is given because the text starts and ends with a NUL; taken as a plain C string
    // it would be empty.
    ASSERT_TRUE(AtomicFile::write(path, std::string_view("\0binary\0", 8)));
    EXPECT_EQ(contentOf(path), std::string("\0binary\0", 8));
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

// A new file gets what the umask leaves of 0666, as any new file does; a file replaced keeps its own mode
// whatever the umask, so a file others may read stays readable to them after the write.
TEST(AtomicFile, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
    ScratchFolder folder;
    struct Case {
        mode_t umask;
        mode_t newMode;
        mode_t existingMode;  // of a file already there, kept
    };
    // The new mode is 0666 without the umask's bits: 0666 with 022 removed is 0644. Each existing
    // mode differs from the new mode of its row, so a replaced file that took the default would be
    // noticed.
    const Case cases[] = {{022, 0644, 0640}, {077, 0600, 0640}, {002, 0664, 0604}, {0, 0666, 0600}};
    // The umask belongs to the whole process, so the old one is put back after the loop.
    const mode_t saved = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.umask);
        ::umask(c.umask);
        const std::string fresh = folder / ("new-" + std::to_string(c.umask));
        ASSERT_TRUE(AtomicFile::write(fresh, "new"));
        struct stat st {};
        ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.newMode);

        const std::string kept = folder / ("kept-" + std::to_string(c.umask));
        ASSERT_TRUE(AtomicFile::write(kept, "old"));
        // chmod is not subject to the umask, so the file has exactly this mode before it is
        // replaced.
        ASSERT_EQ(::chmod(kept.c_str(), c.existingMode), 0);
        ASSERT_TRUE(AtomicFile::write(kept, "replaced"));
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        // The mask 07777 takes in the set-id and sticky bits, so none of those may appear either.
        EXPECT_EQ(st.st_mode & 07777, c.existingMode);
        EXPECT_EQ(contentOf(kept), "replaced");
    }
    ::umask(saved);
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFileWhole) {
    ScratchFolder folder;
    const std::string path = folder / "abc.xml";
    ASSERT_TRUE(AtomicFile::write(path, "old content"));

    platform::LogCapture log;
    Error error;
    // Starts as true so that the false below has to come from the write.
    bool written = true;
    {
        // 100000 bytes do not fit under 4096, so the write breaks off part way. The limit lives in
        // its own block and is gone before the checks run.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        written = AtomicFile::write(path, std::string(100000, 'n'), &error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error.domain, AtomicFile::kErrorDomain);
    // One failure, one line in the log; the caller gets the same failure through `error`.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(contentOf(path), "old content");
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(AtomicFile, FailsCleanlyWhereItCannotWrite) {
    ScratchFolder folder;
    platform::LogCapture log;
    EXPECT_FALSE(AtomicFile::write(folder / "missing/abc.xml", "x"));
    // A path ending in a slash has no file name to write to.
    EXPECT_FALSE(AtomicFile::write(folder.path() + "/", "x"));

    // Renaming over a folder fails after the temporary file was written: it must not stay behind.
    ASSERT_EQ(::mkdir((folder / "taken").c_str(), 0700), 0);
    EXPECT_FALSE(AtomicFile::write(folder / "taken", "x"));
    // The one entry is the folder "taken" itself.
    EXPECT_EQ(entriesIn(folder.path()), 1u);
    // One line for each of the three failed writes above.
    EXPECT_EQ(log.lines().size(), 3u);

    if (::geteuid() != 0) {  // root writes into read-only folders
        ASSERT_TRUE(AtomicFile::write(folder / "kept", "old"));
        ::chmod(folder.path().c_str(), 0500);
        // Replacing a file needs write permission on its folder, not on the file, so the read-only
        // folder is what stops this. The mode is restored before reading so that the folder can be
        // used again.
        EXPECT_FALSE(AtomicFile::write(folder / "kept", "new"));
        ::chmod(folder.path().c_str(), 0700);
        EXPECT_EQ(contentOf(folder / "kept"), "old");
    }
}

TEST(AtomicFile, RemovesTheLeftoversOfWritesCutShortAndNothingElse) {
    ScratchFolder folder;
    ASSERT_TRUE(killMidWrite(folder / "IMG_0001.png"));
    ASSERT_TRUE(killMidWrite(folder / "12-movie.mp4"));
    EXPECT_EQ(entriesIn(folder.path()), 2u) << "a kill leaves the temporary files behind";
    // Names close to a temporary's but not made by a write: without a leading dot, with nothing
    // between the dots, with a dash in the ending or with a short one.
    const char* kept[] = {"abc.xml", ".abc.xml.keep", ".lock", ".a1B2c3", "..a1B2c3", ".abc.a1B2c-", "x.abc.a1B2c3"};
    for (const char* name : kept) ASSERT_TRUE(AtomicFile::write(folder / name, "x"));
    // A folder and a link, each with a temporary's kind of name, must stay as well: cleaning up
    // concerns regular files.
    ASSERT_EQ(::mkdir((folder / ".folder.a1B2c3").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("abc.xml", (folder / ".link.a1B2c3").c_str()), 0);

    AtomicFile::removeLeftovers(folder.path());
    for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".folder.a1B2c3"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / ".link.a1B2c3"));
    // The seven names, the folder and the link remain; the two leftovers are gone.
    EXPECT_EQ(entriesIn(folder.path()), std::size(kept) + 2);
    // A folder that does not exist must be passed over without an exception, which would fail the
    // test.
    AtomicFile::removeLeftovers(folder / "missing");
}

// Only the game's own temporaries go, and only from a folder of its own: a folder linked in from
// elsewhere keeps everything, the game's leftovers included, and names that merely look like one stay.
TEST(AtomicFile, LeftoversGoOnlyFromAFolderOfItsOwn) {
    ScratchFolder scratch;
    // `outside` holds the real files, `linked` is a symbolic link to it, and `own` is an ordinary
    // folder with the same contents.
    const std::string outside = scratch / "pictures", own = scratch / "own", linked = scratch / "linked";
    ASSERT_TRUE(std::filesystem::create_directory(outside) && std::filesystem::create_directory(own));
    ASSERT_EQ(::symlink(outside.c_str(), linked.c_str()), 0);
    const char* others[] = {".photos.backup", ".bashrc.old123", ".IMG_0001.png.a1B2c3"};
    // Both folders get the same files and one real leftover, so any difference at the end comes
    // from the link alone.
    for (const std::string& dir : {outside, own}) {
        for (const char* name : others) ASSERT_TRUE(AtomicFile::write(dir + "/" + name, "keep"));
        ASSERT_TRUE(killMidWrite(dir + "/IMG_0002.png"));
    }
    AtomicFile::removeLeftovers(linked);
    AtomicFile::removeLeftovers(own);
    for (const char* name : others) {
        EXPECT_EQ(contentOf(outside + "/" + name), "keep") << name;
        EXPECT_EQ(contentOf(own + "/" + name), "keep") << name;
    }
    // Three planted files and the leftover make four here; in the other folder just the three
    // remain.
    EXPECT_EQ(entriesIn(outside), std::size(others) + 1) << "the linked folder keeps even the game's leftover";
    EXPECT_EQ(entriesIn(own), std::size(others)) << "its own folder loses the leftover";
}

// create() makes a file only where no entry of that name is, and says so without a log line.
TEST(AtomicFile, CreateNeverReplacesWhatIsThere) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        // Puts the entry in place. The lambdas in the table capture nothing, so they convert to
        // this plain function pointer.
        void (*plant)(const std::string& path);
    };
    const Case cases[] = {
        {"file", [](const std::string& p) { ASSERT_TRUE(AtomicFile::write(p, "old")); }},
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
        {"dangling-link", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); }},
        {"link-to-file", [](const std::string& p) { ASSERT_EQ(::symlink("file", p.c_str()), 0); }},
    };
    // Table order matters little here, as a link may be made before its target, but the last row's
    // target is the entry planted by the first.
    for (const auto& c : cases) c.plant(folder / c.name);
    platform::LogCapture log;
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(AtomicFile::create(folder / c.name, "new", &error)) << c.name;
        // A dangling link counts as taken too. A check that follows links would find nothing there
        // and call the name free.
        EXPECT_EQ(error.code, EEXIST) << c.name;
    }
    // Also proves that nothing was written through "link-to-file", which points at this file.
    EXPECT_EQ(contentOf(folder / "file"), "old");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "dangling-link"));
    EXPECT_EQ(entriesIn(folder.path()), std::size(cases)) << "no temporary stays behind";
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());

    EXPECT_TRUE(AtomicFile::create(folder / "free", "new"));
    EXPECT_EQ(contentOf(folder / "free"), "new");
    EXPECT_EQ(entriesIn(folder.path()), std::size(cases) + 1);
}

TEST(AtomicFile, ReadsWholeRegularFilesWithinALimit) {
    ScratchFolder folder;
    ASSERT_TRUE(AtomicFile::write(folder / "f", "12345"));
    // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4, and no shortened
    // content is returned.
    EXPECT_EQ(AtomicFile::read(folder / "f", 5), "12345");
    Error error;
    EXPECT_FALSE(AtomicFile::read(folder / "f", 4, &error));
    EXPECT_EQ(error.code, EFBIG);
    EXPECT_FALSE(AtomicFile::read(folder / "none", 100, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(AtomicFile::read(folder.path(), 100, &error));
    // A FIFO that no one writes to is refused at once rather than waited on.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(AtomicFile::read(folder / "fifo", 100, &error));
    EXPECT_EQ(error.code, EINVAL);
    ASSERT_TRUE(AtomicFile::write(folder / "empty", ""));
    // An empty file is a success with empty content, even at limit 0. A failed read holds no value
    // and would not compare equal to "".
    EXPECT_EQ(AtomicFile::read(folder / "empty", 0), "");
}
