/*
 * Takes DecodedVideoFrames through its life cycle: re-encode a movie into sample buffers, archive
 * them to a file, then drop and reload them as needed. Archiving must come before a flush or
 * reload can succeed, and a reload succeeds only while no frames are loaded. The tests compare
 * payload bytes across these steps, call the steps in the wrong order, make them fail and run them
 * on two threads. Others look at how frames are grouped into pairs and at what the archive leaves
 * in the file system.
 */
#include "app/video/DecodedVideoFrames.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/foundation/Log.h"
#include "tests/app/video/VideoClipFolder.h"

using namespace platform;

namespace {

constexpr float kFrameDuration = 0.041666668f;

// Re-encodes a bundle movie of `frames` frames (64x48) into a new cache object, on a worker thread.
std::unique_ptr<DecodedVideoFrames> encodedClip(VideoClipFolder& folder, int frames = 5,
                                                const std::string& name = "clip_2048.m4v") {
    testmovies::MovieSpec spec;
    spec.frames = frames;
    folder.addMovie(name, spec);
    auto clip = std::make_unique<DecodedVideoFrames>();
    // The lambda borrows the clip and the name by reference, so the worker has to be done before
    // this function returns. The result of the re-encode is dropped here; tests look at the clip
    // itself.
    VideoClipFolder::onWorker([&] { clip->recodeMedia(name, kFrameDuration, {64, 48}, 2000000); });
    return clip;
}

// Copies the bytes out, so they can still be compared after the clip has dropped its frames.
std::vector<std::vector<uint8_t>> payloads(const std::vector<SampleBufferRef>& frames) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& f : frames) out.push_back(DecodedVideoFrames::sampleBufferToData(f));
    return out;
}

// Counts direct entries only. A folder that cannot be opened sets ec and counts as 0.
int entriesIn(const std::string& folder) {
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         ++it)
        ++n;
    return n;
}

// The count includes the entries for the folder itself and its parent, and the descriptor opendir
// holds. These are the same in each call, so only the difference between two counts means
// anything.
int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST(DecodedVideoFrames, ArchivedClipReloadsFrameForFrame) {
    VideoClipFolder folder;
    auto clip = encodedClip(folder);
    ASSERT_TRUE(clip->decoded());
    const auto original = clip->frames();
    ASSERT_EQ(original.size(), 5u);
    const auto bytes = payloads(original);
    EXPECT_EQ(clip->suffixResName(), "clip_2048.m4v");

    ASSERT_TRUE(clip->archiveToDisk());
    EXPECT_TRUE(clip->archived());
    EXPECT_TRUE(clip->frames().empty());
    EXPECT_EQ(clip->getNumCachedBytes(), 0);
    // The sizes outlive the frames.
    EXPECT_EQ(clip->archivedBufferSizes().size(), 5u);

    ASSERT_TRUE(clip->reloadFromDisk());
    const auto first = clip->frames();
    EXPECT_EQ(payloads(first), bytes);
    ASSERT_TRUE(clip->flushToDisk());
    EXPECT_TRUE(clip->frames().empty());
    ASSERT_TRUE(clip->reloadFromDisk());
    const auto second = clip->frames();
    EXPECT_EQ(payloads(second), bytes);

    int64_t total = 0;
    for (const auto& f : second) {
        // Reloaded frames all start at 0 and last 600/600, one second, whatever their place in the
        // clip.
        EXPECT_EQ(f->presentationTimeStamp(), MediaTime::make(0, 600));
        EXPECT_EQ(f->duration(), MediaTime::make(600, 600));
        EXPECT_FALSE(f->decodeTimeStamp().isValid());
        // Frame 0's attachments: a key frame, depending on no other.
        EXPECT_TRUE(f->hasSampleAttachment(kSampleAttachmentDependsOnOthers));
        EXPECT_FALSE(f->sampleAttachment(kSampleAttachmentDependsOnOthers));
        EXPECT_EQ(f->formatDescription(), original[0]->formatDescription());
        total += static_cast<int64_t>(f->totalSampleSize());
    }
    // The cached byte count covers just the loaded sample data: 0 after archiving, the sum of the
    // frame sizes after a reload.
    EXPECT_EQ(clip->getNumCachedBytes(), total);

    // The reloaded frames decode to the same pictures as the originals.
    auto before = VideoClipFolder::decodeToBGRA(original);
    auto after = VideoClipFolder::decodeToBGRA(second);
    ASSERT_EQ(after.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_LT(videotest::compareWithPattern(*after[i], i).mean, 3.5);
    ASSERT_EQ(before.size(), after.size());
}

TEST(DecodedVideoFrames, OperationsOutOfOrderChangeNothing) {
    VideoClipFolder folder;
    auto clip = encodedClip(folder);
    EXPECT_FALSE(clip->reloadFromDisk());  // not archived
    EXPECT_FALSE(clip->flushToDisk());     // flush before archive keeps the frames
    EXPECT_EQ(clip->frames().size(), 5u);
    ASSERT_TRUE(clip->archiveToDisk());
    ASSERT_TRUE(clip->reloadFromDisk());
    const auto loaded = clip->frames();
    EXPECT_FALSE(clip->reloadFromDisk());  // second reload in a row
    // The references are compared, so this holds only if the refused reload left the very same
    // buffers in place.
    EXPECT_EQ(clip->frames(), loaded);
    EXPECT_TRUE(clip->archiveToDisk());  // archived: drops the frames, writes nothing again
    EXPECT_TRUE(clip->frames().empty());
    EXPECT_TRUE(clip->reloadFromDisk());
    // The local list still owns the frames loaded earlier, which makes them a reference for the
    // newly read ones.
    EXPECT_EQ(payloads(clip->frames()), payloads(loaded));
}

TEST(DecodedVideoFrames, AFailedReencodeArchivesNothing) {
    VideoClipFolder folder;
    auto clip = std::make_unique<DecodedVideoFrames>();
    LogCapture logs;
    // Starts as true so that the check below fails if the call never stores its result.
    bool worked = true;
    VideoClipFolder::onWorker([&] { worked = clip->recodeMedia("missing_2048.m4v", kFrameDuration, {64, 48}, 0); });
    EXPECT_FALSE(worked);
    EXPECT_FALSE(clip->decoded());
    EXPECT_TRUE(logs.contains("recodeMedia \"missing_2048.m4v\""));
    EXPECT_TRUE(logs.contains("movieFilePath is nil"));
    // With no frames there is nothing to write, which counts as success, yet the clip is not
    // marked archived and opens no file.
    EXPECT_TRUE(clip->archiveToDisk());
    EXPECT_FALSE(clip->archived());
    EXPECT_FALSE(clip->hasArchiveFD());
    EXPECT_FALSE(clip->flushToDisk());
    EXPECT_FALSE(clip->reloadFromDisk());
    EXPECT_EQ(clip->description(), "DecodedVideoFrames: num frames   0 : decoded 0 : archived 0");
}

TEST(DecodedVideoFrames, PairsWrapAsTheScenesIndexThem) {
    VideoClipFolder folder;
    auto clip = encodedClip(folder);
    const auto frames = clip->frames();
    const auto single = clip->wrapFrame0Pairs();
    ASSERT_EQ(single.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(single[i][0], frames[i]);
        // The second half of a single-frame pair stays null.
        EXPECT_FALSE(single[i][1]);
    }
    const auto pairs = clip->wrapFrame01Pairs();
    ASSERT_EQ(pairs.size(), 2u);  // frame 4 has no partner and is dropped
    EXPECT_EQ(pairs[0][0], frames[0]);
    EXPECT_EQ(pairs[0][1], frames[1]);
    EXPECT_EQ(pairs[1][0], frames[2]);
    EXPECT_EQ(pairs[1][1], frames[3]);
    // Integer division gives the expected counts: 0 and 1 frames make no pair, 2 make one, 4 make
    // two.
    for (size_t n : {0u, 1u, 2u, 4u}) {
        std::vector<SampleBufferRef> some(frames.begin(), frames.begin() + static_cast<long>(n));
        EXPECT_EQ(DecodedVideoFrames::compatWrapFrame01Pairs(some).size(), n / 2);
    }
    ASSERT_TRUE(clip->archiveToDisk());
    EXPECT_TRUE(clip->wrapFrame0Pairs().empty());
    EXPECT_EQ(clip->description(), "DecodedVideoFrames: num frames   0 : decoded 1 : archived 1");
}

TEST(DecodedVideoFrames, TheArchiveLeavesNoTrace) {
    VideoClipFolder folder;
    auto clip = encodedClip(folder);
    // Taken after the re-encode, so whatever that step leaves in the folder is part of the
    // baseline.
    const int folderBefore = entriesIn(folder.temporaryFolder());
    ASSERT_TRUE(clip->archiveToDisk());
    EXPECT_EQ(entriesIn(folder.temporaryFolder()), folderBefore);  // unlinked as soon as it was made
    // An unlinked file lives on for as long as a descriptor is open on it. Destroying the clip
    // must close exactly that one, which also frees the disk space.
    const int descriptors = openDescriptors();
    clip.reset();
    EXPECT_EQ(openDescriptors(), descriptors - 1);
}

TEST(DecodedVideoFrames, AFailedArchiveKeepsTheFramesAndTriesAgain) {
    VideoClipFolder folder;
    auto clip = encodedClip(folder);
    const auto bytes = payloads(clip->frames());
    {
        // A file size limit below the clip makes the write come up short.
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write
        // just fails and the clip can handle it.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = old;
        // Only the soft limit is lowered, so it can be raised again without privileges.
        tiny.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &tiny);
        LogCapture logs;
        const bool archived = clip->archiveToDisk();
        // The limit applies to the whole process, so it is restored before any check that might
        // write output. That is why the result is kept in a variable first.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(archived);
        EXPECT_TRUE(logs.contains("DecodedVideoFrames: cannot write frame"));
    }
    EXPECT_FALSE(clip->archived());
    EXPECT_FALSE(clip->hasArchiveFD());
    EXPECT_EQ(payloads(clip->frames()), bytes);

    // The failed attempt left the frames loaded and no descriptor behind, so a second one can
    // start from the beginning.
    ASSERT_TRUE(clip->archiveToDisk());
    ASSERT_TRUE(clip->reloadFromDisk());
    EXPECT_EQ(payloads(clip->frames()), bytes);
}

// A memory-warning flush on one thread against reloads and pair wrapping on another.
TEST(DecodedVideoFrames, FlushAndReloadMayOverlap) {
    VideoClipFolder folder;
    auto clip = encodedClip(folder, 8);
    ASSERT_TRUE(clip->archiveToDisk());
    std::atomic<bool> stop{false};
    std::thread flusher([&] {
        while (!stop.load()) clip->flushToDisk();
    });
    for (int i = 0; i < 300; ++i) {
        // The result is ignored, since the reload is refused whenever the flusher has not yet
        // dropped the previous frames.
        clip->reloadFromDisk();
        const auto pairs = clip->wrapFrame0Pairs();
        // A flush must take effect as a whole: a reader sees all 8 frames or none, never a part of
        // them.
        EXPECT_TRUE(pairs.empty() || pairs.size() == 8u);
        for (const auto& p : pairs) EXPECT_TRUE(p[0]);
    }
    stop = true;
    flusher.join();
    // With the flusher joined, this makes sure no frames are loaded; otherwise the last reload
    // would be refused.
    clip->flushToDisk();
    ASSERT_TRUE(clip->reloadFromDisk());
    EXPECT_EQ(clip->frames().size(), 8u);
}

TEST(DecodedVideoFramesDeathTest, MakingAFrameBeforeAnyFormatIsAProgrammingError) {
    DecodedVideoFrames clip;
    // The death test runs the statement in a child process and matches the text against its error
    // output.
    EXPECT_DEATH(clip.createSampleBuffer(10),
                 "videoFromatDescriptionRef must be set by earlier call to copyCoreMediaVideoFormatDescriptor");
}
