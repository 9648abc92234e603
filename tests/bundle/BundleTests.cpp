// Checks the generated bundle against its manifest and against the names the game asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "bundle/Manifest.h"
#include "bundle/PlaceholderArt.h"
#include "platform/foundation/AppContainer.h"
#include "platform/graphics/Image.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioFileDecoder.h"
#include "platform/media/TrackReader.h"
#include "platform/text/Font.h"
#include "platform/ui/LocalizedStrings.h"
#include "platform/video/PixelBuffer.h"
#include "tests/bundle/RequiredResources.h"

namespace fs = std::filesystem;
using bundle::Kind;
using bundle::ManifestEntry;

namespace {

// The manifest is parsed once, on first use, and shared by the tests. If loading fails, the test
// that asked first records the error and the rest see an empty manifest. A loop over an empty list
// passes, which is why several tests first assert that they have entries.
const bundle::Manifest& manifest() {
    static const bundle::Manifest m = [] {
        std::string error;
        auto loaded = bundle::Manifest::load(PURRWICK_MANIFEST, &error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded.value_or(bundle::Manifest{});
    }();
    return m;
}

std::string pathOf(const ManifestEntry& e) { return std::string(PURRWICK_BUNDLE_DIR) + "/" + e.relativePath(); }

// Returns entries in manifest order, whatever the order of the kinds. The pointers refer to the
// static manifest's own list and stay usable for the whole run.
std::vector<const ManifestEntry*> entriesOf(std::initializer_list<Kind> kinds) {
    std::vector<const ManifestEntry*> out;
    for (const auto& e : manifest().entries())
        for (Kind k : kinds)
            if (e.kind == k) out.push_back(&e);
    return out;
}

// Decodes every picture of the movie's video track; -1 when it cannot be read.
int decodedFrames(const std::shared_ptr<platform::Asset>& asset, const platform::AssetTrack& track) {
    auto reader = platform::TrackReader::create(asset, track, platform::kPixelFormat32BGRA);
    if (!reader || !reader->startReading()) return -1;
    int frames = 0;
    while (reader->copyNextSampleBuffer()) ++frames;
    // copyNextSampleBuffer() returns null at the end and also on an error; only the status tells a
    // complete movie from one that broke off.
    return reader->status() == platform::TrackReader::Status::Completed ? frames : -1;
}

}  // namespace

TEST(Bundle, EveryMovieDecodesAtItsSizeWithItsFrameCount) {
    const auto movies = entriesOf({Kind::Movie, Kind::Asset, Kind::EyeCrop});
    ASSERT_FALSE(movies.empty());
    for (const auto* e : movies) {
        SCOPED_TRACE(e->name);
        auto asset = platform::Asset::create(pathOf(*e));
        ASSERT_TRUE(asset->isReadable());
        auto video = asset->tracksWithMediaType(platform::MediaType::Video);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].codecName, "h264");
        EXPECT_EQ(std::make_pair(video[0].width, video[0].height), e->size());
        // An eye crop stores each pair as a colour frame followed by an alpha frame, so 3 pairs
        // make 6 frames.
        const int frames = e->kind == Kind::EyeCrop ? 2 * e->intParam("pairs", 0) : e->intParam("frames", 0);
        EXPECT_EQ(video[0].duration.timescale, 600);
        // Duration counts ticks of 1/600 second: 6 frames at 24 fps last 6 * 600 / 24 = 150 ticks.
        EXPECT_EQ(video[0].duration.value, int64_t(frames) * 600 / e->intParam("fps", 24));
        // Decoding to the end checks the pictures themselves; the duration above comes from the
        // track's description alone.
        EXPECT_EQ(decodedFrames(asset, video[0]), frames);
    }
}

TEST(Bundle, CodedFramesShowTheirIndex) {
    // Counts the frames compared, so that the test cannot pass merely because no entry has
    // codes=yes.
    int checked = 0;
    for (const auto* e : entriesOf({Kind::Movie, Kind::EyeCrop})) {
        if (e->param("codes").value_or("") != "yes") continue;
        SCOPED_TRACE(e->name);
        auto asset = platform::Asset::create(pathOf(*e));
        auto video = asset->tracksWithMediaType(platform::MediaType::Video);
        ASSERT_EQ(video.size(), 1u);
        auto reader = platform::TrackReader::create(asset, video[0], platform::kPixelFormat32BGRA);
        ASSERT_TRUE(reader && reader->startReading());
        const bool crop = e->kind == Kind::EyeCrop;
        for (int i = 0; auto sample = reader->copyNextSampleBuffer(); ++i) {
            auto pixels = sample->imageBuffer();
            ASSERT_TRUE(pixels);
            // The base address is read under this lock, which lasts until the end of the loop body
            // and so covers the calls to luma.
            platform::PixelBuffer::Lock lock(*pixels);
            const uint8_t* base = pixels->baseAddress();
            const size_t stride = pixels->bytesPerRow();
            // Averages blue, green and red and skips alpha. Rows are stepped by bytesPerRow, since
            // a row may be padded beyond width * 4 bytes.
            auto luma = [&](int x, int y) {
                const uint8_t* p = base + size_t(y) * stride + size_t(x) * 4;
                return (p[0] + p[1] + p[2]) / 3;
            };
            // The patch holds the frame's index as light and dark areas. In a crop the values run
            // 0, 0xFF, 1, 0xFF: colour frames carry the pair number, and alpha frames read 0xFF.
            const int value = bundle::PlaceholderArt::readIndexPatch(pixels->width(), pixels->height(), luma);
            if (crop && i % 2 == 1)
                ASSERT_EQ(value, 0xFF) << "the alpha frame lets pair " << i / 2 << "'s patch through";
            else
                ASSERT_EQ(value, crop ? i / 2 : i) << "frame " << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(Bundle, EyeCropsAlternateColourAndAlphaFrames) {
    const auto crops = entriesOf({Kind::EyeCrop});
    ASSERT_FALSE(crops.empty());
    // One crop stands for the others here; its first four frames cover two colour and alpha pairs.
    auto asset = platform::Asset::create(pathOf(*crops.front()));
    auto video = asset->tracksWithMediaType(platform::MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    auto reader = platform::TrackReader::create(asset, video[0], platform::kPixelFormat32BGRA);
    ASSERT_TRUE(reader && reader->startReading());
    // Alpha frames are grey (equal channels) and black at the corner; colour frames are not grey there.
    for (int i = 0; i < 4; ++i) {
        auto sample = reader->copyNextSampleBuffer();
        ASSERT_TRUE(sample);
        auto pixels = sample->imageBuffer();
        ASSERT_TRUE(pixels);
        platform::PixelBuffer::Lock lock(*pixels);
        const uint8_t* corner = pixels->baseAddress();
        const bool alphaFrame = i % 2 == 1;
        if (alphaFrame) {
            // The three channels are summed, so the limit is an average of 24 per channel. It is
            // not zero because lossy video coding can shift black slightly.
            EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 24) << "frame " << i;
        } else {
            // A colour frame must average more than 100 at the same corner, far enough from the
            // alpha limit that swapped frames fail.
            EXPECT_GT(corner[0] + corner[1] + corner[2], 3 * 100) << "frame " << i;
        }
    }
}

TEST(Bundle, ImagesDecodeAtTheirSize) {
    for (const auto* e : entriesOf({Kind::Image})) {
        auto image = platform::Image::decodeFile(pathOf(*e));
        ASSERT_TRUE(image) << e->name;
        EXPECT_EQ(std::make_pair(image->width(), image->height()), e->size()) << e->name;
    }
}

TEST(Bundle, ZoneMapsHoldOnlyTheirExactFlatColours) {
    const auto maps = entriesOf({Kind::ZoneMap});
    ASSERT_FALSE(maps.empty());
    for (const auto* e : maps) {
        SCOPED_TRACE(e->name);
        auto image = platform::Image::decodeFile(pathOf(*e));
        ASSERT_TRUE(image);
        ASSERT_EQ(std::make_pair(image->width(), image->height()), e->size());
        // Base 0 lets stoul read the 0x prefix. Without a background parameter, opaque black is
        // the allowed filler.
        std::set<uint32_t> allowed = {uint32_t(std::stoul(e->param("background").value_or("0xFF000000"), nullptr, 0))};
        // For a zone at 0,0 of 4 by 8 the points are (2, 4), (0, 0) and (3, 7); the far corner is
        // one less than the size because the edge itself lies outside. A later zone painted over
        // any of these points would fail here.
        for (const auto& z : e->zones()) {
            allowed.insert(z.color);
            // Each zone can be hit: its centre and its inner corners read its own word.
            for (auto [x, y] : {std::pair{z.x + z.width / 2, z.y + z.height / 2}, std::pair{z.x, z.y},
                                std::pair{z.x + z.width - 1, z.y + z.height - 1}})
                EXPECT_EQ(image->pixelARGB(x, y), z.color) << z.label << " at " << x << "," << y;
        }
        // No blended edges: every pixel is the background or a zone word.
        int stray = 0;
        // Strays are counted and reported once, since an expectation per pixel could flood the
        // output.
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) stray += !allowed.count(image->pixelARGB(x, y));
        EXPECT_EQ(stray, 0);
    }
}

TEST(Bundle, SoundsDecodeForTheirLength) {
    for (const auto* e : entriesOf({Kind::Sound})) {
        platform::Error error;
        // Everything is decoded to 44100 Hz mono, whatever the file holds, so the duration is
        // measured the same way for each sound.
        auto pcm = platform::AudioFileDecoder::decode(pathOf(*e), 44100, 1, &error);
        ASSERT_TRUE(pcm) << e->name << ": " << error.message;
        // Lossy audio formats pad the start and end of a sound, so the length may differ by up to
        // a tenth of a second.
        EXPECT_NEAR(pcm->duration(), e->doubleParam("seconds", 0), 0.1) << e->name;
    }
}

TEST(Bundle, FontStandInsLoad) {
    for (const auto* e : entriesOf({Kind::Font})) {
        platform::Error error;
        EXPECT_TRUE(platform::Font::registerFile(pathOf(*e), &error)) << e->name << ": " << error.message;
    }
}

TEST(Bundle, StringTableGivesEveryKeyItsValue) {
    platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    // The reload must follow the path change, so that the lookups read the generated bundle's
    // table.
    platform::LocalizedStrings::reload();
    const auto strings = entriesOf({Kind::String});
    ASSERT_FALSE(strings.empty());
    // The loop uses EXPECT, not ASSERT: a wrong string must not leave the test early and skip the
    // restoring lines below.
    for (const auto* e : strings)
        EXPECT_EQ(platform::LocalizedStrings::localizedString(e->name, e->param("table").value_or("Localizable")),
                  e->param("value").value_or(""))
            << e->name;
    // Both the path and the loaded strings are process-wide, so they are put back for the tests
    // that follow.
    platform::AppContainer::setBundlePath("");
    platform::LocalizedStrings::reload();
}

TEST(Bundle, HasEveryResourceTheGameAsksFor) {
    for (const auto& r : bundletest::requiredResources()) {
        // Name and kind must both match; a resource of the right name but another kind does not
        // serve the request.
        const ManifestEntry* e = nullptr;
        for (const auto& candidate : manifest().entries())
            if (candidate.name == r.name && candidate.kind == r.kind) e = &candidate;
        ASSERT_TRUE(e) << r.user << " asks for " << bundle::Manifest::kindName(r.kind) << " \"" << r.name
                       << "\", which the manifest lacks";
        // The manifest may list a file that was not made, so the file is checked as well.
        EXPECT_TRUE(fs::is_regular_file(pathOf(*e))) << pathOf(*e);
    }
}

TEST(Bundle, HasEveryFileNamedLiterallyInTheGameSources) {
    // Names the code writes out in full ("intro_musicAndSfx.mp3"); files the game makes itself at run time
    // are not resources.
    const std::set<std::string> madeAtRunTime = {"test.png",    "movie.mp4",   "movie1.mp4", "movie2.mp4",
                                                 "movie3.mp4",  "movie5.mp4",  "movie6.mp4", "movie7.mp4",
                                                 "movie15.mp4", "movie66.mp4", "movieIntro.mp4"};
    // A file name that ends a string literal, whole or after a '/' ("%s/Hallway_Music_Loop.mp3"); format
    // patterns ("%s_%s.mp4") and name tails appended to a clip name ("_27.m4v") are composed at run time
    // and checked through requiredResources().
    const std::regex literal(R"re(["/]([A-Za-z0-9+\-][A-Za-z0-9_+.\-]*\.(mp3|mp4|m4v|png|jpg|caf|otf))")re");
    int found = 0;
    for (const auto& file : fs::recursive_directory_iterator(std::string(PURRWICK_SOURCE_DIR) + "/app")) {
        const auto ext = file.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        // The regex iterators point into this string, so it must be a named variable that outlives
        // the loop.
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it) {
            // Group 1 leaves out the leading quote or slash: "%s/Hallway_Music_Loop.mp3" yields
            // Hallway_Music_Loop.mp3, which is then looked up at the top of the bundle.
            const std::string name = (*it)[1];
            if (madeAtRunTime.count(name)) continue;
            ++found;
            EXPECT_TRUE(fs::is_regular_file(std::string(PURRWICK_BUNDLE_DIR) + "/" + name))
                << file.path().filename() << " names \"" << name << "\", which the bundle lacks";
        }
    }
    // The count goes into the test report for information; no minimum is required.
    RecordProperty("literal_names", found);
}

TEST(Bundle, BrushPicturesAreWhiteOnTransparent) {
    int checked = 0;
    for (const auto* e : entriesOf({Kind::Image})) {
        const std::string art = e->param("art").value_or("card");
        // Cards, also the default when art is not given, and art with "line" in its name do not
        // follow the white-shape rule.
        if (art == "card" || art.find("line") != std::string::npos) continue;
        auto image = platform::Image::decodeFile(pathOf(*e));
        ASSERT_TRUE(image) << e->name;
        // The whole word must be zero, not only its alpha.
        EXPECT_EQ(image->pixelARGB(0, 0), 0u) << e->name << ": a transparent corner";
        const uint32_t middle = image->pixelARGB(image->width() / 2, image->height() / 2);
        EXPECT_EQ(middle, 0xFFFFFFFFu) << e->name << ": opaque white inside";
        ++checked;
    }
    // Fails if the filter above let nothing through.
    EXPECT_GT(checked, 0);
}
