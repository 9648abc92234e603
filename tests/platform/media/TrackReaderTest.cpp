// Asset information and the track reader over movies written here by libavformat directly.
#include "platform/media/TrackReader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Log.h"
#include "tests/platform/media/TestMovies.h"

namespace fs = std::filesystem;
using platform::Error;
using platform::LogCapture;
using platform::MediaType;
using platform::SampleBufferRef;
using platform::kPixelFormat32BGRA;
using platform::kPixelFormat420VideoRange;

namespace {

// Generates movies in a temporary folder per test and checks what the asset and the track reader
// report about them. The fixture creates the folder before a test and deletes it afterwards, so
// tests name files freely and leave nothing behind. Most reader tests go through one helper that
// opens an asset, takes its first video track, drains the reader and returns samples, final status
// and error together. Expected values follow from the movie spec, since frame i carries pattern i,
// and damaged files are made by altering the bytes of a good movie.
class MovieFolder : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("media-tests-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string movie(const std::string& name, const testmovies::MovieSpec& spec) const {
        const std::string p = path(name);
        // A fatal ASSERT can't be used in a function that returns a value, so a failed write is
        // recorded and the test goes on with the path.
        EXPECT_TRUE(testmovies::writeMovie(p, spec)) << p;
        return p;
    }

    fs::path dir_;
};

// The status stays Unknown when no reader was made, which sets that case apart from a reader that
// completed or failed.
struct ReadResult {
    std::vector<SampleBufferRef> samples;
    platform::TrackReader::Status status = platform::TrackReader::Status::Unknown;
    std::string error;
};

// There are three ways out: without a video track the result is untouched, without a reader it
// holds just the error message, and otherwise it has the samples and the reader's final state.
ReadResult readVideo(const std::string& path, uint32_t format = kPixelFormat32BGRA) {
    ReadResult result;
    auto asset = platform::Asset::create(path);
    auto tracks = asset->tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) return result;
    Error error;
    auto reader = platform::TrackReader::create(asset, tracks[0], format, &error);
    if (!reader) {
        result.error = error.message;
        return result;
    }
    EXPECT_TRUE(reader->startReading());
    while (auto sample = reader->copyNextSampleBuffer()) result.samples.push_back(sample);
    // A null sample ends the loop both at the end of the movie and on an error, so the status is
    // needed to tell them apart.
    result.status = reader->status();
    result.error = reader->error().message;
    return result;
}

}  // namespace

// Fixtures named after the classes under test, so the test names start with them.
class Asset : public MovieFolder {};
class TrackReader : public MovieFolder {};

TEST_F(Asset, DescribesMoviesOfOtherCodecsAndContainers) {
    struct Case {
        const char* name;
        const char* codec;
        const char* codecName;
    };
    // The codec name expected is that of the format and not of the encoder, so a movie made with
    // libx264 reports h264.
    const Case cases[] = {{"clip.m4v", "mpeg4", "mpeg4"}, {"clip.mp4", "libx264", "h264"}, {"clip.mov", "mpeg4", "mpeg4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testmovies::MovieSpec spec;
        spec.codec = c.codec;
        // The size differs from the spec's default of 64 × 48, so the numbers checked below have
        // to come from the file.
        spec.width = 48;
        spec.height = 32;
        auto asset = platform::Asset::create(movie(c.name, spec));
        ASSERT_TRUE(asset->isReadable());
        auto video = asset->tracksWithMediaType(MediaType::Video);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].codecName, c.codecName);
        EXPECT_EQ(video[0].width, 48);
        EXPECT_EQ(video[0].height, 32);
        EXPECT_EQ(video[0].frameCount, 5);
        EXPECT_NEAR(video[0].nominalFrameRate, 24.0, 0.01);
        // The spec's defaults are 5 frames at 24 per second, about 0.208 s.
        EXPECT_NEAR(asset->duration().seconds(), 5.0 / 24, 0.01);
        EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Audio).empty());
    }
}

TEST_F(Asset, UnreadableFilesHaveNoTracks) {
    const std::string good = movie("good.m4v", {});
    const auto bytes = testmovies::readFile(good);
    testmovies::writeFile(path("empty.mp4"), {});
    // Forty bytes are the start of a real movie but far too few to describe a track.
    testmovies::writeFile(path("head.m4v"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
    testmovies::writeFile(path("text.mp4"), std::vector<uint8_t>(2000, 'x'));
    for (const char* name : {"missing.mp4", "empty.mp4", "head.m4v", "text.mp4"}) {
        SCOPED_TRACE(name);
        // A fresh capture for each file keeps an earlier file's message from satisfying the check.
        LogCapture logs;
        // Creation still returns an asset for a bad file; the failure shows in isReadable and
        // loadError.
        auto asset = platform::Asset::create(path(name));
        EXPECT_FALSE(asset->isReadable());
        EXPECT_TRUE(asset->tracks().empty());
        EXPECT_FALSE(asset->loadError().message.empty());
        EXPECT_TRUE(logs.contains("Asset: cannot read movie"));
    }
}

TEST_F(Asset, AudioOnlyMoviesHaveNoVideoTrack) {
    testmovies::MovieSpec spec;
    spec.audioOnly = true;
    auto asset = platform::Asset::create(movie("sound.mp4", spec));
    ASSERT_TRUE(asset->isReadable());
    EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Video).empty());
    auto audio = asset->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    LogCapture logs;
    Error error;
    // The asset is readable here, so the refusal comes from the reader, which reports it three
    // ways: a null result, the error and the log.
    EXPECT_FALSE(platform::TrackReader::create(asset, audio[0], kPixelFormat32BGRA, &error));
    EXPECT_EQ(error.message, "not a video track");
    EXPECT_TRUE(logs.contains("TrackReader: not a video track"));
}

TEST_F(TrackReader, YieldsEveryFrameInOrder) {
    struct Case {
        const char* name;
        const char* codec;
        uint32_t format;
    };
    const Case cases[] = {{"a.m4v", "mpeg4", kPixelFormat32BGRA},
                          {"b.mp4", "libx264", kPixelFormat32BGRA},
                          {"c.m4v", "mpeg4", kPixelFormat420VideoRange}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testmovies::MovieSpec spec;
        spec.codec = c.codec;
        spec.frames = 6;
        auto result = readVideo(movie(c.name, spec), c.format);
        EXPECT_EQ(result.status, platform::TrackReader::Status::Completed);
        ASSERT_EQ(result.samples.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const auto& image = result.samples[i]->imageBuffer();
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixelFormat(), c.format);
            EXPECT_EQ(image->width(), 64);
            EXPECT_EQ(image->height(), 48);
            // Frames are about 0.042 s apart, so a tolerance of 0.001 s can't take one frame for
            // its neighbour.
            EXPECT_NEAR(result.samples[i]->presentationTimeStamp().seconds(), i / 24.0, 1e-3);
            // The pattern is compared in BGRA only; the 4:2:0 case checks format, size and time.
            if (c.format == kPixelFormat32BGRA) {
                // The codecs are lossy, so a small mean difference from the pattern is allowed.
                EXPECT_LT(videotest::compareWithPattern(*image, i).mean, 3.0);
            }
        }
    }
}

TEST_F(TrackReader, YieldsOnlyTheFramesTheEditListPresents) {
    // The frames before the edit are in the file and needed to decode the rest, but never shown.
    struct Case {
        const char* name;
        const char* codec;
        int lead;
    };
    const Case cases[] = {{"a.mp4", "libx264", 4}, {"b.mov", "mpeg4", 3}, {"c.mp4", "mpeg4", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testmovies::MovieSpec spec;
        spec.codec = c.codec;
        spec.frames = 12;
        spec.leadFrames = c.lead;
        LogCapture logs;
        auto result = readVideo(movie(c.name, spec));
        EXPECT_EQ(result.status, platform::TrackReader::Status::Completed) << result.error;
        // Decoding and dropping the lead frames is normal work and must not be logged as a
        // problem.
        EXPECT_FALSE(logs.contains("TrackReader: "));
        // With 12 frames and a lead of 4, 8 samples remain. The assertion also protects the
        // indexing in the loop.
        ASSERT_EQ(result.samples.size(), size_t(12 - c.lead));
        for (int i = 0; i < 12 - c.lead; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(result.samples[i]->presentationTimeStamp().seconds(), i / 24.0, 1e-3);
            // Times restart at zero while pictures keep their index in the file: with a lead of 4,
            // sample 0 is pattern 4 at 0 s and sample 7 is pattern 11 at 7/24 s.
            EXPECT_LT(videotest::compareWithPattern(*result.samples[i]->imageBuffer(), c.lead + i).mean, 3.0);
        }
    }
}

TEST_F(TrackReader, AMovieWithoutFramesEndsAtOnce) {
    testmovies::MovieSpec spec;
    spec.frames = 0;
    auto result = readVideo(movie("none.avi", spec));
    // Completed also proves that a video track was found, as readVideo would otherwise leave the
    // status Unknown.
    EXPECT_EQ(result.status, platform::TrackReader::Status::Completed);
    EXPECT_TRUE(result.samples.empty());
}

TEST_F(TrackReader, DamagedMoviesFailInsteadOfEndingEarly) {
    const auto bytes = testmovies::readFile(movie("good.m4v", {}));
    // The damage below works with offsets into the file, so a movie that came out tiny would make
    // the test meaningless.
    ASSERT_GT(bytes.size(), 500u);
    // The first nine tenths stay intact and the end is missing.
    auto cut = std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 9 / 10));
    testmovies::writeFile(path("cut.m4v"), cut);
    auto scrambled = bytes;
    // Every seventh byte from offset 60 up to the middle is changed; XOR with a nonzero value is
    // sure to alter it. The first 60 bytes stay as they were.
    for (size_t i = 60; i < bytes.size() / 2; i += 7) scrambled[i] ^= 0x5A;
    testmovies::writeFile(path("scrambled.m4v"), scrambled);
    for (const char* name : {"cut.m4v", "scrambled.m4v"}) {
        SCOPED_TRACE(name);
        LogCapture logs;
        auto result = readVideo(path(name));
        // Failed, and not Unknown, means the asset still opened and a reader was made, so the
        // damage came to light while reading.
        EXPECT_EQ(result.status, platform::TrackReader::Status::Failed);
        EXPECT_FALSE(result.error.empty());
        EXPECT_TRUE(logs.contains("TrackReader: "));
    }
}

TEST_F(TrackReader, ReadsOnlyOnceStartedAndStopsWhenCancelled) {
    auto asset = platform::Asset::create(movie("a.m4v", {}));
    auto reader = platform::TrackReader::create(asset, asset->tracks()[0], kPixelFormat32BGRA);
    ASSERT_TRUE(reader);
    // Before the start there is no sample to be had, and asking must not start the reader by
    // itself.
    EXPECT_FALSE(reader->copyNextSampleBuffer());
    EXPECT_TRUE(reader->startReading());
    // A reader starts once; the second call is refused, yet the next line shows that reading goes
    // on undisturbed.
    EXPECT_FALSE(reader->startReading());
    EXPECT_TRUE(reader->copyNextSampleBuffer());
    // One of the movie's 5 frames has been taken, so the null below comes from the cancellation
    // and not from reaching the end.
    reader->cancelReading();
    EXPECT_EQ(reader->status(), platform::TrackReader::Status::Cancelled);
    EXPECT_FALSE(reader->copyNextSampleBuffer());
}
