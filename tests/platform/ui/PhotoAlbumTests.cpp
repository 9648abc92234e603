/*
 * Saves pictures into an album under a scratch root and inspects the files that result: their
 * numbering, their contents and what failed or interrupted saves leave. The save() helper starts a
 * write, runs the main loop until the completion has reported, and returns the outcome as a
 * number. Tests then compare the folder itself with what the album claims, since the rule at stake
 * is that files already there survive.
 */
#include "platform/ui/PhotoAlbum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "UiTestSupport.h"
#include "platform/foundation/AppContainer.h"
#include "tests/platform/foundation/InterruptedWrite.h"
#include "tests/platform/foundation/ScratchFolder.h"

using platform::Image;
using platform::PhotoAlbum;

namespace {

class PhotoAlbumTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        platform::AppContainer::setRoot(folder.path());
    }
    // Saves and returns what the completion saw: -1 not called, 0 success, else the error code.
    long save(std::shared_ptr<const Image> image, bool* calledInline = nullptr) {
        // The completion writes to this local by reference, so it has to run before save()
        // returns; settle() gives it the chance.
        long result = -1;
        PhotoAlbum::writeImage(std::move(image), [&result](const std::shared_ptr<const Image>&, const platform::Error* error) {
            result = error ? error->code : 0;
        });
        // Must be read before settle(): a result already changed here means the completion ran
        // inside writeImage().
        if (calledInline) *calledInline = result != -1;
        settle();
        return result;
    }
    ScratchFolder folder;
};

}  // namespace

TEST_F(PhotoAlbumTest, SavesNumberedPNGsAndCompletesOnTheMainLoop) {
    auto red = Image::fromPixels(3, 2, std::vector<uint32_t>(6, 0xFFFF0000u));
    // Starts true, so the check below passes only if save() really cleared it.
    bool inline_ = true;
    EXPECT_EQ(save(red, &inline_), 0);
    EXPECT_FALSE(inline_) << "the completion waits for the main loop";
    EXPECT_EQ(save(red), 0);
    const auto pictures = PhotoAlbum::pictures();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0], PhotoAlbum::folderPath() + "/IMG_0001.png");
    EXPECT_EQ(pictures[1], PhotoAlbum::folderPath() + "/IMG_0002.png");
    auto back = Image::decodeFile(pictures[1]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 3);
    // The last pixel of the last row shows that the full 3 by 2 picture survived the round trip.
    EXPECT_EQ(back->pixelARGB(2, 1), 0xFFFF0000u);
}

TEST_F(PhotoAlbumTest, ASaveCutShortLeavesNothingBehindTheNextSave) {
    auto red = Image::fromPixels(1, 1, std::vector<uint32_t>{0xFFFF0000u});
    EXPECT_EQ(save(red), 0);
    ASSERT_TRUE(killMidWrite(PhotoAlbum::folderPath() + "/IMG_0002.png"));
    EXPECT_EQ(save(red), 0);
    std::vector<std::string> names;
    // Lists each entry rather than asking pictures(), so a partial file under another name would
    // show up too.
    for (const auto& entry : std::filesystem::directory_iterator(PhotoAlbum::folderPath()))
        names.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.png", "IMG_0002.png"}));
}

TEST_F(PhotoAlbumTest, FailuresReachTheCompletionAndWriteNothing) {
    EXPECT_EQ(save(nullptr), 1) << "no picture";
    // A file where the album's folder should be.
    std::ofstream(PhotoAlbum::folderPath()) << "not a folder";
    // This relies on the refused null save not having created the folder, as a stream cannot open
    // a directory for writing.
    EXPECT_EQ(save(Image::fromPixels(1, 1, std::vector<uint32_t>{0xFF000000u})), 2);
    EXPECT_TRUE(PhotoAlbum::pictures().empty());
}

// A picture already in the album, whatever its number, is never replaced: numbers are read whole, a name
// past the largest number does not count, and past the largest the lowest free number is taken.
TEST_F(PhotoAlbumTest, ASaveNeverReplacesAPicture) {
    struct Case {
        std::vector<std::string> planted;
        std::vector<std::string> saved;  // the names of the next two saves
    };
    // 2147483647 is the largest int, so no number follows it and the gaps fill: with 1 and 3
    // taken, the saves get 2 and 4. 4294967297 is 2^32 + 1 and would read as 1 if cut to 32 bits,
    // moving the first save to 2. Twenty nines overflow even 64 bits. In the last row 7 counts but
    // the signed and spaced names do not, so 8 comes next; counting +9 would give 10.
    const Case cases[] = {
        {{"IMG_2147483647.png"}, {"IMG_0001.png", "IMG_0002.png"}},
        {{"IMG_0001.png", "IMG_0003.png", "IMG_2147483647.png"}, {"IMG_0002.png", "IMG_0004.png"}},
        {{"IMG_2147483648.png"}, {"IMG_0001.png", "IMG_0002.png"}},
        {{"IMG_6442450943.png"}, {"IMG_0001.png", "IMG_0002.png"}},
        {{"IMG_4294967297.png"}, {"IMG_0001.png", "IMG_0002.png"}},
        {{"IMG_99999999999999999999.png"}, {"IMG_0001.png", "IMG_0002.png"}},
        {{"IMG_0007.png", "IMG_-5.png", "IMG_+9.png", "IMG_ 8.png"}, {"IMG_0008.png", "IMG_0009.png"}},
    };
    auto red = Image::fromPixels(1, 1, std::vector<uint32_t>{0xFFFF0000u});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted.back());
        // The cases share one scratch root, so each begins with an empty album.
        std::filesystem::remove_all(PhotoAlbum::folderPath());
        std::filesystem::create_directory(PhotoAlbum::folderPath());
        // Each planted file holds its own name as text, so an overwrite shows up as changed
        // contents.
        for (const auto& name : c.planted) std::ofstream(PhotoAlbum::folderPath() + "/" + name) << name;
        EXPECT_EQ(save(red), 0);
        EXPECT_EQ(save(red), 0);
        for (const auto& name : c.planted) {
            std::ifstream in(PhotoAlbum::folderPath() + "/" + name);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), name) << "planted picture kept";
        }
        // Planted text does not decode as an image, so a successful decode means a save wrote this
        // file.
        for (const auto& name : c.saved)
            EXPECT_TRUE(Image::decodeFile(PhotoAlbum::folderPath() + "/" + name)) << name;
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(PhotoAlbum::folderPath()))
            ++entries;
        // Two saves add exactly two entries, leaving no room for temporary files.
        EXPECT_EQ(entries, c.planted.size() + 2);
    }
}

// An album linked to a folder elsewhere (a parent's pictures) takes the saves and loses nothing of its own
// files to the clean-up of saves cut short, at start or at a save.
TEST_F(PhotoAlbumTest, ALinkedAlbumKeepsTheFilesAlreadyThere) {
    const std::string outside = folder / "pictures";
    std::filesystem::create_directory(outside);
    std::filesystem::create_directory_symlink(outside, PhotoAlbum::folderPath());
    const char* others[] = {".photos.backup", ".bashrc.old123", "123-x.mp4"};
    for (const char* name : others) std::ofstream(outside + "/" + name) << name;
    // Runs the clean-up by itself first; the save that follows is the second occasion on which
    // these files could be lost.
    PhotoAlbum::removeLeftovers();
    EXPECT_EQ(save(Image::fromPixels(1, 1, std::vector<uint32_t>{0xFF00FF00u})), 0);
    for (const char* name : others) EXPECT_TRUE(std::filesystem::exists(outside + "/" + name)) << name;
    // The file appears in the outside folder, so the save went through the link instead of
    // replacing it.
    EXPECT_TRUE(std::filesystem::exists(outside + "/IMG_0001.png"));
}
