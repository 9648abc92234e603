// A private app container for one video test: its own root (tmp folder) and a bundle folder into which
// tests write small movies with libavformat, and helpers to run work on a worker thread, since the
// re-encoding tool refuses the main thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/video/H264FrameDecoder.h"
#include "platform/foundation/AppContainer.h"
#include "tests/platform/media/TestMovies.h"

// Lives for one test: TEST(Class, Case) { VideoClipFolder folder; ... } keeps test names on the class.
class VideoClipFolder {
public:
    VideoClipFolder(const VideoClipFolder&) = delete;
    VideoClipFolder& operator=(const VideoClipFolder&) = delete;
    VideoClipFolder() {
        previousRoot_ = platform::AppContainer::root();
        root_ = std::filesystem::temp_directory_path() /
                ("video-tests-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "bundle");
        platform::AppContainer::setRoot(root_.string());
        platform::AppContainer::setBundlePath((root_ / "bundle").string());
    }
    ~VideoClipFolder() {
        platform::AppContainer::setBundlePath("");
        platform::AppContainer::setRoot(previousRoot_);
        std::filesystem::remove_all(root_);
    }

    std::string temporaryFolder() const { return (root_ / "tmp").string(); }
    std::string bundleFile(const std::string& name) const { return (root_ / "bundle" / name).string(); }

    // Writes a movie into the bundle (see testmovies::writeMovie).
    void addMovie(const std::string& name, const testmovies::MovieSpec& spec = {}) {
        EXPECT_TRUE(testmovies::writeMovie(bundleFile(name), spec)) << name;
    }

    // Runs work on a thread of its own and waits for it.
    static void onWorker(const std::function<void()>& work) { std::thread(work).join(); }

    // Decodes compressed frames back to BGRA pictures, one per frame that decoded.
    static std::vector<platform::PixelBufferRef> decodeToBGRA(const std::vector<platform::SampleBufferRef>& frames) {
        std::mutex mutex;
        std::vector<platform::PixelBufferRef> pictures;
        H264FrameDecoder decoder;
        decoder.setPixelBufferBlock([&](platform::PixelBufferRef p) {
            std::lock_guard<std::mutex> lock(mutex);
            pictures.push_back(std::move(p));
        });
        for (const auto& f : frames) decoder.decodeH264CoreMediaFrame(f);
        decoder.endSession();
        return pictures;
    }

private:
    std::filesystem::path root_;
    std::string previousRoot_;
};
