// The catch game under the headless host: presented by its identifier over the hallway, a clock measured
// from its first level screen, scripted random draws and a record of the drop messages.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/scenes/catbox/CatInTheBoxViewController.h"
#include "app/scenes/catbox/UIImageView_Pause.h"
#include "app/shell/SoundManager.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/Random.h"
#include "platform/layers/Layer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "tests/app/scenes/WalkThroughSupport.h"

// The sand clock's image shown now (-1: none of its images).
inline int sandFrame(const UIImageView_Pause& clock) {
    const auto shown = clock.displayedImage();
    const auto& frames = clock.animationImages();
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i] == shown) return int(i);
    return -1;
}

class CatBoxTest : public WalkThroughTest {
protected:
    void SetUp() override {
        WalkThroughTest::SetUp();
        SoundManager::sharedManager().stopMusic(false);
        platform::Random::shared().setSource([this] {
            if (draws.empty()) return std::uint32_t{0};
            const std::uint32_t v = draws.front();
            draws.pop_front();
            return v;
        });
    }
    void TearDown() override {
        box.reset();
        SoundManager::sharedManager().stopMusic(false);
        WalkThroughTest::TearDown();
    }

    // "catBoxView" over the hallway; t0 is when its first level screen starts.
    void openBox(const char* device = "ipad") {
        enterHallway(device);
        hallway()->channel().tearDown();
        box = std::dynamic_pointer_cast<CatInTheBoxViewController>(
            platform::Storyboard::main()->instantiateViewControllerWithIdentifier("catBoxView"));
        ASSERT_TRUE(box) << "catBoxView is registered";
        hallway()->presentViewController(box, false);
        run(0);
        t0 = now();
        box->setDropMessageObserver([this](DropMessage m) { drops.emplace_back(m, now() - t0); });
    }
    static double now() { return platform::MediaClock::now(); }
    // Runs the loop until `t` seconds after t0.
    void runTo(double t) {
        const double dt = t0 + t - now();
        run(dt > 0 ? dt : 0);
    }
    // Runs through a level screen: from playLevel to its level start (7.15 s).
    void startLevelFrom(double screenStart) { runTo(screenStart + 7.15); }
    // Taps a point of the iPad zone map (the root view's points on an iPad).
    void tapAt(platform::Point p) { host->tap(p); }
    int objects() const { return int(box->column(0).size() + box->column(1).size() + box->column(2).size()); }

    std::shared_ptr<CatInTheBoxViewController> box;
    double t0 = 0;
    std::deque<std::uint32_t> draws;  // the random source's words (k gives k % n); 0 when empty
    std::vector<std::pair<DropMessage, double>> drops;
};
