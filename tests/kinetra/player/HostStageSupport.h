// A headless host with a white root view for playing animations, the picture of a place in its frame, and
// the comparison of pictures with stored references.
//
// Tolerance: a pixel matches when no channel differs by more than 8 levels; at most 0.5 % of the pixels may
// miss (anti-aliased edges vary slightly between drawing library versions).
// KPLAYER_WRITE_REFERENCES=1 writes the references instead of comparing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace kphost {

const std::string kFixtures = PURRWICK_FIXTURES_DIR "/kna";

class StageDelegate : public platform::ApplicationDelegate {
public:
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;

    bool applicationDidFinishLaunchingWithOptions(platform::Application&, const platform::LaunchOptions&) override {
        window = platform::Window::create();
        root = platform::ViewController::create();
        root->view()->setBackgroundColor(platform::Color(1, 1, 1, 1));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return true;
    }
};

class Stage {
public:
    // On the iPad profile.
    bool launch() { return platform::DeviceProfile::setCurrent("ipad") && host.launch(delegate); }
    const std::shared_ptr<platform::Layer>& rootLayer() const { return delegate->root->view()->layer(); }

    // The place (in points of the window) cut out of the next frame.
    std::shared_ptr<platform::Image> picture(const platform::Rect& place) {
        std::shared_ptr<platform::Image> frame = host.snapshot();
        // Pixels per point of the window's frame.
        const double scale = frame->width() / host.window()->bounds().width();
        const int x0 = static_cast<int>(place.origin.x * scale), y0 = static_cast<int>(place.origin.y * scale);
        const int w = static_cast<int>(place.size.width * scale), h = static_cast<int>(place.size.height * scale);
        std::vector<uint32_t> pixels;
        pixels.reserve(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels.push_back(frame->pixelARGB(x0 + x, y0 + y));
        return platform::Image::fromPixels(w, h, std::move(pixels));
    }

    platform::HeadlessHost host;
    std::shared_ptr<StageDelegate> delegate = std::make_shared<StageDelegate>();
};

inline void expectMatchesReference(const std::shared_ptr<platform::Image>& image, const std::string& name) {
    const std::string path = kFixtures + "/" + name;
    if (std::getenv("KPLAYER_WRITE_REFERENCES")) {
        ASSERT_TRUE(image->writePNG(path));
        return;
    }
    std::shared_ptr<platform::Image> reference = platform::Image::decodeFile(path);
    ASSERT_TRUE(reference) << path;
    ASSERT_EQ(reference->width(), image->width());
    ASSERT_EQ(reference->height(), image->height());
    int misses = 0;
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            const uint32_t a = image->pixelARGB(x, y), b = reference->pixelARGB(x, y);
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
                if (d > 8 || d < -8) {
                    ++misses;
                    break;
                }
            }
        }
    }
    EXPECT_LE(misses, image->width() * image->height() / 200) << name;
    if (misses > image->width() * image->height() / 200) image->writePNG(testing::TempDir() + name);
}

}  // namespace kphost
