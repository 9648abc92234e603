// The spotlight overlay: its picture by distance from the spot, the fade-in, stacking and removal, taps
// passing through, and a radius taken from the screen rather than the host.
#include <gtest/gtest.h>

#include "app/scenes/hideandseek/MLPSpotlight.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "tests/app/scenes/SceneTestSupport.h"

using platform::Point;
using platform::Rect;

namespace {

class MLPSpotlightTest : public SceneTestBase {
protected:
    // The root view of the launched app serves as host, so the spotlights are laid over a full
    // screen.
    void SetUp() override {
        SceneTestBase::SetUp();
        auto delegate = launchScenes();
        host = delegate->window()->rootViewController()->view();
    }
    // Alpha of the picture at pixel (x, y) of a freshly drawn spotlight.
    static double alphaAt(MLPSpotlight& spotlight, int x, int y) {
        // Drawing is forced first, as the contents are read straight afterwards. Alpha is the top
        // byte of the pixel, so 255 becomes 1.0. The -1 for a missing picture is far from every
        // expected alpha.
        spotlight.layer()->displayIfNeeded();
        const auto& picture = spotlight.layer()->contents();
        return picture ? double(picture->pixelARGB(x, y) >> 24) / 255.0 : -1;
    }
    // The opacity on display at this moment of a running fade, as opposed to the view's own
    // alpha().
    static double shownAlpha(const std::shared_ptr<platform::View>& v) { return v->layer()->renderLayer().opacity(); }

    std::shared_ptr<platform::View> host;
};

}  // namespace

TEST_F(MLPSpotlightTest, PictureDarkensByDistanceFromTheSpot) {
    const double W = platform::Screen::mainScreen().bounds().width();
    // The case at 1280 is a fixed number worked out for this width, so another width stops the
    // test.
    ASSERT_EQ(W, 1024);
    // The spot sits at the left edge on row 2, so the x of a pixel on that row is its distance
    // from the spot. The strip is 1400 wide to reach past 1280.
    auto spotlight = MLPSpotlight::spotlightWithFrame(Rect{0, 0, 1400, 4}, Point{0, 2});
    struct Case {
        double distance;
        double alpha;
        double tolerance;
    };
    const Case cases[] = {
        {0, 0, 0.01},            // clear at the centre
        {0.075 * W, 0.5, 0.03},  // half dark
        {0.15 * W, 0.995, 0.006},
        {0.5 * W, 0.9, 0.1},
        {1280, 0.773, 0.005},    // a far corner of a 1024-wide screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(alphaAt(*spotlight, int(c.distance), 2), c.alpha, c.tolerance);
    }
    // Samples from x = 154 outwards, as int(0.15 * 1024) is 153, to show that the dark never drops
    // below 0.77 between the listed distances.
    for (int x = int(0.15 * W) + 1; x < 1280; x += 37) EXPECT_GE(alphaAt(*spotlight, x, 2), 0.77) << x;
    const auto gradient = MLPSpotlight::newSpotlightGradient();
    // This is 0.97 held as a float and widened to double, hence the exact comparison.
    EXPECT_EQ(gradient.locations[1], 0.9700000286102295);
}

TEST_F(MLPSpotlightTest, RadiusFollowsTheScreenNotTheHost) {
    auto small = platform::View::create(Rect{0, 0, 100, 100});
    host->addSubview(small);
    auto spotlight = MLPSpotlight::addSpotlightInView(small, {50, 50}, 0);
    EXPECT_EQ(spotlight->frame(), small->bounds());
    // A radius taken from the 100-point host would be 500 and not 5120.
    EXPECT_EQ(spotlight->spotlightStartRadius(), 5 * 1024.0f);
    EXPECT_EQ(spotlight->spotlightEndRadius(), 1.0f);
    // 40 points from the spot: as dark as 40 points from a spot on the full screen.
    auto full = MLPSpotlight::spotlightWithFrame(host->bounds(), {50, 50});
    // x = 90 is 40 points from either spot, so equal pixels show that the size of the host plays
    // no part.
    EXPECT_EQ(alphaAt(*spotlight, 90, 50), alphaAt(*full, 90, 50));
}

TEST_F(MLPSpotlightTest, FadesInOverItsDuration) {
    auto slow = MLPSpotlight::addSpotlightInView(host, {500, 400});
    EXPECT_EQ(slow->animationDuration(), 30.0);
    EXPECT_EQ(host->subviews().back(), slow) << "on top of the host";
    // Half of the default 30 s. An alpha of 0.5 here means the fade is linear.
    run(15.0);
    EXPECT_NEAR(shownAlpha(slow), 0.5, 1e-6);
    run(15.0);
    EXPECT_EQ(shownAlpha(slow), 1.0);

    auto at_once = MLPSpotlight::addSpotlightInView(host, {500, 400}, 0);
    run(0);
    EXPECT_EQ(shownAlpha(at_once), 1.0);
}

TEST_F(MLPSpotlightTest, StackRemoveTogetherAndLeaveNestedOnes) {
    auto inner = platform::View::create(Rect{0, 0, 200, 200});
    host->addSubview(inner);
    // Sits one level down in `inner`, so neither the listing nor the removal for `host` may reach
    // it.
    auto nested = MLPSpotlight::addSpotlightInView(inner, {10, 10}, 0);
    auto first = MLPSpotlight::addSpotlightInView(host, {100, 100}, 10);
    auto second = MLPSpotlight::addSpotlightInView(host, {300, 100}, 10);
    EXPECT_EQ(MLPSpotlight::spotlightsInView(host), (std::vector<std::shared_ptr<MLPSpotlight>>{first, second}));
    // Halfway through the 10 s fades, so the removal meets spotlights that are still appearing.
    run(5.0);

    MLPSpotlight::removeSpotlightsInView(host);
    // alpha() is 0 straight after the call, before any run(); that both views have left the host
    // is checked after run(0).
    EXPECT_EQ(first->alpha(), 0.0) << "from the current alpha to 0 at once";
    run(0);
    EXPECT_TRUE(MLPSpotlight::spotlightsInView(host).empty());
    EXPECT_FALSE(first->superview());
    EXPECT_FALSE(second->superview());
    EXPECT_EQ(nested->superview(), inner);
    MLPSpotlight::removeSpotlightsInView(host);  // none left: nothing happens
    run(0);
    EXPECT_EQ(nested->superview(), inner);
}

TEST_F(MLPSpotlightTest, TapsReachTheViewsBelow) {
    auto button = platform::View::create(Rect{400, 300, 100, 100});
    host->addSubview(button);
    // Added after the button and so above it; a spotlight that took touches would be the answer to
    // both hit tests.
    MLPSpotlight::addSpotlightInView(host, {450, 350}, 0);
    run(0);
    EXPECT_EQ(host->hitTest({450, 350}), button);
    EXPECT_EQ(host->hitTest({10, 10}), host);
}
