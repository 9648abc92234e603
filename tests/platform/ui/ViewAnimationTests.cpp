/*
 * Checks view animations and transitions on the manual clock, where the model takes its new values
 * at once and the render layer shows the ones in between. A test changes a view inside a block,
 * advances to a known moment, compares what is shown with a value worked out by hand, and then
 * looks at the finished flags passed to the completions. Transition tests also count the
 * superview's sublayers, where a picture of the old content stands during an effect, and read
 * pixels from the window's compositor. Completions come from the run loop, so they are expected
 * only after advance or settle.
 */
#include <gmock/gmock.h>

#include "UiTestSupport.h"
#include "platform/layers/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimation.h"

namespace uitest {
namespace {

using ::testing::ElementsAre;

// The fixture has the same name as the class under test, so the tests must write
// platform::ViewAnimation to reach the real one.
class ViewAnimation : public UiTest {
protected:
    std::shared_ptr<platform::View> makeView(const Rect& frame) {
        auto v = platform::View::create(frame);
        window->addSubview(v);
        return v;
    }
    // Gives what is on screen at the current media time; the view's own getters already give the
    // end values.
    static const Layer& shown(const std::shared_ptr<platform::View>& v) { return v->layer()->renderLayer(); }
};

TEST_F(ViewAnimation, AnimatesFrameAlphaAndTransformFromTheShownValues) {
    auto v = makeView(Rect(0, 0, 100, 100));
    std::vector<bool> finished;
    platform::ViewAnimation::animate(
        1.0, 0, AnimationOptionCurveLinear,
        [&] {
            // The frame is set while the transform is still the identity, so the bounds become 200
            // x 100. Under a scale of 2 the frame and the bounds would no longer have the same
            // size.
            v->setFrame(Rect(100, 0, 200, 100));
            v->setAlpha(0.5);
            v->setTransform(AffineTransform::scale(2, 2));
        },
        [&](bool f) { finished.push_back(f); });
    EXPECT_DOUBLE_EQ(v->alpha(), 0.5) << "the model takes the new values at once";
    advance(0.5);
    // Half way on a linear curve: the centre goes from (50, 50) to (200, 50), so x is 125; the
    // width goes from 100 to 200, the opacity from 1 to 0.5 and the scale from 1 to 2.
    EXPECT_EQ(shown(v).position(), Point(125, 50));
    EXPECT_EQ(shown(v).bounds().size, Size(150, 100));
    EXPECT_DOUBLE_EQ(shown(v).opacity(), 0.75);
    EXPECT_NEAR(*shown(v).valueAs<double>("transform.scale.x"), 1.5, 1e-9);
    EXPECT_TRUE(finished.empty());
    advance(0.5);
    EXPECT_THAT(finished, ElementsAre(true));
    // With the animations over there is no separate presentation layer left.
    EXPECT_EQ(v->layer()->presentation(), nullptr);
}

TEST_F(ViewAnimation, DelayHoldsTheOldValueAndATakeOverEndsTheFirstUnfinished) {
    auto v = makeView(Rect(0, 0, 10, 10));
    std::vector<std::string> log;
    platform::ViewAnimation::animate(1.0, 0.5, AnimationOptionCurveLinear, [&] { v->setAlpha(0); },
                                     [&](bool f) { log.push_back(f ? "first:true" : "first:false"); });
    advance(0.25);
    EXPECT_DOUBLE_EQ(shown(v).opacity(), 1.0);
    advance(0.5);
    // 0.75 s have passed, 0.5 of them delay, so a quarter of the fade from 1 to 0 is done.
    EXPECT_DOUBLE_EQ(shown(v).opacity(), 0.75);
    platform::ViewAnimation::animate(1.0, 0, AnimationOptionCurveLinear, [&] { v->setAlpha(1); },
                                     [&](bool f) { log.push_back(f ? "second:true" : "second:false"); });
    // The first animation has lost its property, but its completion waits for the next pass
    // instead of running inside the second animate call.
    EXPECT_TRUE(log.empty());
    settle();
    EXPECT_THAT(log, ElementsAre("first:false"));
    advance(0.5);
    // The second fade starts at 0.75 and goes to 1, so half way it shows 0.75 + 0.25 / 2 = 0.875.
    EXPECT_DOUBLE_EQ(shown(v).opacity(), 0.875) << "from the value shown when taken over";
    advance(0.5);
    EXPECT_THAT(log, ElementsAre("first:false", "second:true"));
}

TEST_F(ViewAnimation, NothingToAnimateCompletesOnTheNextPass) {
    auto v = makeView(Rect(0, 0, 10, 10));
    std::vector<bool> finished;
    auto record = [&](bool f) { finished.push_back(f); };
    // Three ways to have nothing to animate: no duration, a value that is already set, and a NaN
    // duration with no block. Each must still call its completion, with true, and not before the
    // next pass.
    platform::ViewAnimation::animate(0, 0, 0, [&] { v->setAlpha(0.2); }, record);
    platform::ViewAnimation::animate(1, 0, 0, [&] { v->setAlpha(0.2); }, record);  // no change
    platform::ViewAnimation::animate(std::nan(""), 0, 0, nullptr, record);
    EXPECT_DOUBLE_EQ(v->alpha(), 0.2);
    EXPECT_FALSE(v->layer()->hasAnimations());
    EXPECT_TRUE(finished.empty());
    settle();
    EXPECT_THAT(finished, ElementsAre(true, true, true));
}

TEST_F(ViewAnimation, FlipShowsTheOldPictureThenTheNewContent) {
    auto v = makeView(Rect(100, 100, 100, 100));
    v->setBackgroundColor(Color(1, 0, 0));
    auto superlayer = window->layer();
    size_t layers = superlayer->sublayers().size();
    std::vector<bool> finished;
    platform::ViewAnimation::transition(v, 1.0, AnimationOptionTransitionFlipFromLeft | AnimationOptionCurveLinear,
                                        [&] { v->setBackgroundColor(Color(0, 0, 1)); },
                                        [&](bool f) { finished.push_back(f); });
    EXPECT_EQ(superlayer->sublayers().size(), layers + 1) << "the picture stands over the view";
    double scale = Screen::mainScreen().scale();
    // The view covers 100 to 200 in both directions, so (150, 150) is its middle and stays covered
    // while the sides turn. The compositor counts pixels, hence the scale.
    auto centre = [&] {
        window->renderFrame();
        return window->compositor().pixel(static_cast<int>(150 * scale), static_cast<int>(150 * scale));
    };
    // The samples are taken at a quarter and three quarters of the turn, clear of the middle,
    // where the sides change over and are seen edge on.
    advance(0.25);
    EXPECT_EQ(centre(), 0xFFFF0000u) << "the old content, turning away";
    advance(0.5);
    EXPECT_EQ(centre(), 0xFF0000FFu) << "the new content, turning in";
    EXPECT_TRUE(finished.empty());
    advance(0.25);
    EXPECT_THAT(finished, ElementsAre(true));
    EXPECT_EQ(superlayer->sublayers().size(), layers);
    EXPECT_EQ(centre(), 0xFF0000FFu);
}

TEST_F(ViewAnimation, TransitionPictureIsReleasedWhenItEndsOrItsSuperviewGoes) {
    struct Case {
        const char* name;
        unsigned effect;
        bool dropSuperviewMidway;
        bool finished;
    };
    for (const Case& c : {Case{"cross dissolve", AnimationOptionTransitionCrossDissolve, false, true},
                          Case{"flip", AnimationOptionTransitionFlipFromRight, false, true},
                          Case{"cross dissolve, superview gone", AnimationOptionTransitionCrossDissolve, true, false},
                          Case{"flip, superview gone", AnimationOptionTransitionFlipFromTop, true, false}}) {
        SCOPED_TRACE(c.name);
        auto container = makeView(Rect(0, 0, 200, 200));
        auto v = platform::View::create(Rect(10, 10, 50, 50));
        container->addSubview(v);
        std::vector<bool> finished;
        platform::ViewAnimation::transition(v, 1.0, c.effect, [&] { v->setAlpha(0.5); },
                                            [&](bool f) { finished.push_back(f); });
        // One layer is the view's and the other the picture. This has to hold before back() is
        // taken, or the weak pointer could watch the view's own layer, which v keeps alive.
        ASSERT_EQ(container->layer()->sublayers().size(), 2u);
        std::weak_ptr<Layer> picture = container->layer()->sublayers().back();
        advance(0.5);
        if (c.dropSuperviewMidway) {
            // Both the window's reference and the local one must go, or the container would live
            // on and the case would not test its loss.
            container->removeFromSuperview();
            container.reset();
        }
        advance(0.5);
        settle();
        EXPECT_THAT(finished, ElementsAre(c.finished));
        EXPECT_TRUE(picture.expired()) << "the picture of the old content is held after the transition";
    }
}

// A cross dissolve restarted every 2 s while each runs 5 s (as the room's idle clips restart its painting's).
TEST_F(ViewAnimation, RestartedCrossDissolvesTakeOverFromWhatIsShownInsteadOfPilingUpPictures) {
    auto container = makeView(Rect(0, 0, 200, 200));
    auto v = platform::View::create(Rect(50, 50, 100, 100));
    v->setBackgroundColor(Color(1, 0, 0));
    container->addSubview(v);
    double scale = Screen::mainScreen().scale();
    auto centre = [&] {
        window->renderFrame();
        return window->compositor().pixel(static_cast<int>(100 * scale), static_cast<int>(100 * scale));
    };
    const Color colours[] = {Color(0, 0, 1), Color(0, 1, 0), Color(1, 1, 0), Color(0, 1, 1), Color(1, 0, 1)};
    std::vector<std::string> log;
    for (int i = 0; i < 5; ++i) {
        uint32_t before = centre();
        // The colour block reads i by reference because it is applied during the call. The
        // completion runs in a later round of the loop, so it needs its own copy of i.
        platform::ViewAnimation::transition(
            v, 5.0, AnimationOptionTransitionCrossDissolve | AnimationOptionCurveLinear,
            [&] { v->setBackgroundColor(colours[i]); },
            [&log, i](bool f) { log.push_back(std::to_string(i) + (f ? ":true" : ":false")); });
        EXPECT_EQ(container->layer()->sublayers().size(), 2u) << "one picture over the view after restart " << i;
        uint32_t after = centre();
        // No media time passes between the two readings, so each 8-bit channel must agree, within
        // 2 steps for rounding.
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(static_cast<int>((after >> shift) & 0xFF), static_cast<int>((before >> shift) & 0xFF), 2)
                << "the restart starts from what is shown, restart " << i;
        advance(2.0);
    }
    // The fifth dissolve began at 8 s and lasts until 13 s. It is now 10 s, so only the four that
    // were taken over have reported.
    EXPECT_THAT(log, ElementsAre("0:false", "1:false", "2:false", "3:false"));
    advance(3.0);
    settle();
    EXPECT_THAT(log, ElementsAre("0:false", "1:false", "2:false", "3:false", "4:true"));
    EXPECT_EQ(container->layer()->sublayers().size(), 1u);
    EXPECT_EQ(centre(), 0xFFFF00FFu);
}

// Each step of a cross dissolve redraws the dissolving view's pixels and no others.
TEST_F(ViewAnimation, CrossDissolveStepsRedrawOnlyTheViewsArea) {
    auto container = makeView(Rect(0, 0, 300, 300));
    auto v = platform::View::create(Rect(40, 60, 100, 80));
    v->setBackgroundColor(Color(1, 0, 0));
    container->addSubview(v);
    // Draws the new views first, so that the frames measured below hold only what the dissolve
    // changes.
    window->renderFrame();
    platform::ViewAnimation::transition(v, 1.0, AnimationOptionTransitionCrossDissolve,
                                        [&] { v->setBackgroundColor(Color(0, 0, 1)); }, nullptr);
    double scale = Screen::mainScreen().scale();
    // In pixels, with 2 more on every side: the origin moves back by 2 and the size grows by 4.
    Rect area(40 * scale - 2, 60 * scale - 2, 100 * scale + 4, 80 * scale + 4);  // with the antialiasing margin
    // Four steps of 0.2 s end at 0.8 s, inside the 1 s dissolve.
    for (int step = 0; step < 4; ++step) {
        advance(0.2);
        ASSERT_TRUE(window->renderFrame());
        for (const Rect& r : window->compositor().lastDrawn())
            EXPECT_EQ(r.intersection(area), r) << "step " << step << " redrew " << r.minX() << "," << r.minY() << " "
                                               << r.width() << "x" << r.height();
    }
}

TEST_F(ViewAnimation, TransitionWithoutASuperviewJustApplies) {
    auto v = platform::View::create(Rect(0, 0, 10, 10));
    std::vector<bool> finished;
    platform::ViewAnimation::transition(v, 1.0, AnimationOptionTransitionCrossDissolve, [&] { v->setAlpha(0.5); },
                                        [&](bool f) { finished.push_back(f); });
    // Without a superview there is no layer to hold the picture, so the change is applied directly
    // and the completion follows on the next pass.
    EXPECT_DOUBLE_EQ(v->alpha(), 0.5);
    settle();
    EXPECT_THAT(finished, ElementsAre(true));
}

TEST_F(ViewAnimation, TransitionWithoutAnEffectMovesTheChangesOnTheCurveAndEndsUnfinishedWhenRemoved) {
    auto v = makeView(Rect(0, -100, 50, 100));
    std::vector<bool> finished;
    platform::ViewAnimation::transition(v, 4.0, AnimationOptionTransitionNone, [&] { v->setFrame(Rect(0, 700, 50, 100)); },
                                        [&](bool f) { finished.push_back(f); });
    EXPECT_EQ(v->frame().origin.y, 700) << "the model takes the end at once";
    advance(2.0);  // half way on the ease-in-out curve
    // The centre runs from -100 + 50 = -50 to 700 + 50 = 750, so its half way point is 350.
    EXPECT_NEAR(shown(v).position().y, 350, 1e-6);
    advance(1.0);
    // 550 is where a linear curve would be after 3 of 4 seconds; ease-in-out must be ahead of it
    // in its second half.
    EXPECT_GT(shown(v).position().y, 350 + 400 * 0.5);
    v->layer()->removeAllAnimations();
    EXPECT_TRUE(finished.empty()) << "a removed animation's completion never runs inside the removal";
    settle();
    EXPECT_THAT(finished, ElementsAre(false));
}

}  // namespace
}  // namespace uitest
