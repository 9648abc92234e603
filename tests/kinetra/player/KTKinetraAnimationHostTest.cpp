// The shapes fixture played in the headless host: pictures at 0 %, 50 % and 100 % of its duration against
// stored references, and the event sequence of playing it once.
//
// Tolerance: a pixel matches when no channel differs by more than 8 levels; at most 0.5 % of the pixels may
// miss (anti-aliased edges vary slightly between drawing library versions).
// KPLAYER_WRITE_REFERENCES=1 writes the references instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/graphics/Image.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

const std::string kFixtures = PURRWICK_FIXTURES_DIR "/kna";
const platform::Rect kPlace(100, 100, 200, 200);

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

class KTKinetraAnimationHost : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::DeviceProfile::setCurrent("ipad"));
        ASSERT_TRUE(host_.launch(delegate_));
        player_ = KTKinetraAnimation::animationFromPath(kFixtures + "/player-shapes.kna");
        ASSERT_TRUE(player_);
        player_->setFrame(kPlace);
        delegate_->root->view()->layer()->addSublayer(player_);
    }

    // The player's place in the window's frame.
    std::shared_ptr<platform::Image> picture() {
        std::shared_ptr<platform::Image> frame = host_.snapshot();
        // Pixels per point of the window's frame.
        const double scale = frame->width() / host_.window()->bounds().width();
        const int x0 = static_cast<int>(kPlace.origin.x * scale), y0 = static_cast<int>(kPlace.origin.y * scale);
        const int w = static_cast<int>(kPlace.size.width * scale), h = static_cast<int>(kPlace.size.height * scale);
        std::vector<uint32_t> pixels;
        pixels.reserve(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels.push_back(frame->pixelARGB(x0 + x, y0 + y));
        return platform::Image::fromPixels(w, h, std::move(pixels));
    }

    void expectMatchesReference(const std::shared_ptr<platform::Image>& image, const std::string& name) {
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

    platform::HeadlessHost host_;
    std::shared_ptr<StageDelegate> delegate_ = std::make_shared<StageDelegate>();
    std::shared_ptr<KTKinetraAnimation> player_;
};

TEST_F(KTKinetraAnimationHost, PicturesAtStartMiddleAndEnd) {
    struct Case { double progress; const char* reference; };
    const Case cases[] = {{0.0, "player-shapes-000.png"}, {0.5, "player-shapes-050.png"},
                          {1.0, "player-shapes-100.png"}};
    std::vector<std::shared_ptr<platform::Image>> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        player_->setProgress(c.progress);
        pictures.push_back(picture());
        expectMatchesReference(pictures.back(), c.reference);
    }
    // The trim grows the outline: every picture differs from the one before.
    for (size_t i = 1; i < pictures.size(); ++i) {
        bool differs = false;
        for (int y = 0; y < pictures[i]->height() && !differs; ++y)
            for (int x = 0; x < pictures[i]->width() && !differs; ++x)
                differs = pictures[i]->pixelARGB(x, y) != pictures[i - 1]->pixelARGB(x, y);
        EXPECT_TRUE(differs) << i;
    }
}

TEST_F(KTKinetraAnimationHost, PlaysOnceToTheEnd) {
    std::vector<unsigned> events;
    player_->setOnAnimationEvent([&events](unsigned e) {
        if (!(e == 2 && !events.empty() && events.back() == 2)) events.push_back(e);
    });
    player_->play();
    host_.runFrames(150);
    EXPECT_EQ(events, (std::vector<unsigned>{3, 2, 1, 3}));
    EXPECT_EQ(player_->progress(), 1.0);
    expectMatchesReference(picture(), "player-shapes-100.png");
}

}  // namespace
