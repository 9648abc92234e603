// Shared pieces of the frame-accurate game scenes' tests: a launched app whose root is a plain screen (the
// scenes' presenters are other screens), tagged frames standing in for re-encoded clips (their bytes name the
// clip and the index, so a test reads which frame a tick showed), and a bundle with some files replaced by
// fixture zone maps.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/video/DecodedVideoFrames.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/host/HeadlessHost.h"
#include "platform/video/SampleBuffer.h"
#include "platform/video/VideoFormatDescription.h"
#include "tests/app/scenes/SceneTestSupport.h"

namespace gametest {

// A frame whose bytes are "<clip>#<index>" (not H.264: display layers and decoders refuse it, harmlessly).
inline platform::SampleBufferRef taggedFrame(const std::string& clip, int index) {
    static const auto format = platform::VideoFormatDescription::createForImage(2, 2, 0);
    const std::string tag = clip + "#" + std::to_string(index);
    return platform::SampleBuffer::createWithData(format, std::vector<uint8_t>(tag.begin(), tag.end()), {});
}

inline std::string tagOf(const platform::SampleBufferRef& frame) {
    if (!frame) return "";
    return std::string(reinterpret_cast<const char*>(frame->data()), frame->totalSampleSize());
}

// A clip of n tagged frames (for colour-and-alpha clips, n frames make n / 2 pairs).
inline std::shared_ptr<DecodedVideoFrames> taggedClip(const std::string& clip, int n) {
    std::vector<platform::SampleBufferRef> frames;
    for (int i = 0; i < n; ++i) frames.push_back(taggedFrame(clip, i));
    return DecodedVideoFrames::inMemory(std::move(frames));
}

// A zone map picture: a background and rectangles (x, y, w, h, word), painted in order.
struct FixtureZone {
    int x, y, w, h;
    uint32_t word;
};
inline bool writeZoneMap(const std::string& path, int width, int height, uint32_t background,
                         const std::vector<FixtureZone>& zones) {
    std::vector<uint32_t> pixels(size_t(width) * height, background);
    for (const auto& z : zones)
        for (int y = z.y; y < z.y + z.h && y < height; ++y)
            for (int x = z.x; x < z.x + z.w && x < width; ++x) pixels[size_t(y) * width + x] = z.word;
    auto image = platform::Image::fromPixels(width, height, std::move(pixels));
    return image && image->writePNG(path);
}

// The generated bundle seen through a folder of links, so single files can be replaced.
inline std::string linkBundle(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(folder) / "fixture-bundle";
    fs::remove_all(dir);  // the links only
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(PURRWICK_BUNDLE_DIR))
        fs::create_symlink(entry.path(), dir / entry.path().filename());
    return dir.string();
}
inline void replaceInBundle(const std::string& bundle, const std::string& name) {
    std::filesystem::remove(std::filesystem::path(bundle) / name);
}

// Lets the workers' loads and their hand-overs to the main loop finish: the loop runs on in steps of 10 ms
// until the global queue is idle (giving up after kWorkerPatience real seconds), then `after` seconds more.
inline void settleWorkers(double after) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWorkerPatience);
    while (!platform::DispatchQueue::global().waitUntilIdle(0.01) && std::chrono::steady_clock::now() < deadline)
        platform::RunLoop::main().runFor(0.01);
    platform::RunLoop::main().runFor(after);
}

// The app launched with a plain root screen, on the manual clock of a headless host.
class GameSceneTest : public SceneTestBase {
protected:
    void TearDown() override {
        host.reset();
        SceneTestBase::TearDown();
    }
    void launchWithPlainRoot(const char* device, const std::string& bundle = PURRWICK_BUNDLE_DIR) {
        platform::DeviceProfile::setCurrent(device);
        host = std::make_unique<platform::HeadlessHost>(100.0);
        platform::AppContainer::setRoot(folder.path());
        platform::AppContainer::setBundlePath(bundle);
        delegate = std::make_shared<SceneTestDelegate>();
        registerStub(kIntroSceneIdentifier);  // after the delegate registered the app's screens
        ASSERT_TRUE(host->launch(delegate));
        root = host->window()->rootViewController();
        ASSERT_TRUE(root);
    }
    // Presents the scene of that identifier from the root, without animation.
    template <typename T>
    std::shared_ptr<T> presentScene(const char* identifier) {
        auto scene = std::dynamic_pointer_cast<T>(platform::Storyboard::main()->instantiateViewControllerWithIdentifier(identifier));
        EXPECT_TRUE(scene) << identifier;
        if (!scene) return nullptr;
        scene->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        root->presentViewController(scene, false);
        return scene;
    }
    // Runs the loop for n frame intervals of 1/24 s.
    static void ticks(int n) {
        for (int i = 0; i < n; ++i) run(1.0 / 24);
    }

    std::unique_ptr<platform::HeadlessHost> host;
    std::shared_ptr<SceneTestDelegate> delegate;
    std::shared_ptr<platform::ViewController> root;
};

}  // namespace gametest
