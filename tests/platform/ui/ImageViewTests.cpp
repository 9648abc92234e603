/*
 * Plays frame animations on an image view against simulated time and checks which image is
 * displayed, along with template tinting. The fixture prepares a still image and four frames, and
 * turns the displayed image into a small number that tests can compare. Frames are chosen from the
 * time of the view's layer, so stopping or shifting that layer's clock holds or moves the
 * animation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/Layer.h"
#include "platform/ui/ImageView.h"

using platform::Image;
using platform::Rect;
using platform::RunLoop;
using platform::RunLoopMode;
using uitest::UiTest;

namespace {

class ImageView : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        still = solid(0xFF000000u);
        // Each frame is its own image object, so a pointer comparison is enough to tell which one
        // is on display.
        for (uint32_t i = 0; i < 4; ++i) frames.push_back(solid(0xFF000001u + i));
        view = platform::ImageView::create(still);
        view->setAnimationImages(frames);
        view->setAnimationDuration(0.5);  // 0.125 s a frame
    }
    static std::shared_ptr<const Image> solid(uint32_t word) {
        return Image::fromPixels(1, 1, std::vector<uint32_t>{word});
    }
    // Gives the index of the displayed frame, -1 for the still image, and -2 for anything else, so
    // an unexpected image cannot pass for the still one.
    int shown() const {
        for (size_t i = 0; i < frames.size(); ++i)
            if (view->displayedImage() == frames[i]) return static_cast<int>(i);
        return view->displayedImage() == still ? -1 : -2;
    }
    std::shared_ptr<const Image> still;
    std::vector<std::shared_ptr<const Image>> frames;
    std::shared_ptr<platform::ImageView> view;
};

}  // namespace

TEST_F(ImageView, PlaysFramesOnTheClockAndStopsAfterItsRepeats) {
    view->setAnimationRepeatCount(2);
    EXPECT_EQ(view->frame(), Rect(0, 0, 1, 1));
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
    // Starts with the frame shown before any time has passed. Eight steps of 0.125 s then make 1
    // s, which is two rounds of 0.5 s, and the ninth value is the still image again.
    std::vector<int> seen{shown()};
    for (int i = 0; i < 8; ++i) {
        advance(0.125);
        seen.push_back(shown());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, -1}));
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(ImageView, RunsUntilStoppedWithoutARepeatCountAndWhileTracking) {
    view->startAnimating();
    // The animation must keep running in this mode, or it would freeze while the user scrolls.
    RunLoop::main().setCurrentMode(RunLoopMode::Tracking);  // a finger on a scroll view
    advance(1.3);
    EXPECT_EQ(shown(), 2);  // 10 frames on: 0,1,2,3,0,1,2,3,0,1,2
    EXPECT_TRUE(view->isAnimating());
    view->stopAnimating();
    EXPECT_EQ(shown(), -1);
    // More time changes nothing after a stop.
    advance(1);
    EXPECT_EQ(shown(), -1);
}

TEST_F(ImageView, EdgeCases) {
    auto empty = platform::ImageView::create();
    empty->startAnimating();  // no frames
    EXPECT_FALSE(empty->isAnimating());
    EXPECT_FALSE(empty->isUserInteractionEnabled());

    view->startAnimating();
    std::weak_ptr<platform::ImageView> weak = view;
    // An animation is running at this point. If its timer held the view strongly, the weak pointer
    // would not expire. Advancing afterwards shows that time can pass without the view.
    view.reset();  // the timer does not keep the view
    EXPECT_TRUE(weak.expired());
    advance(1);
}

TEST_F(ImageView, TemplateTintKeepsOnlyCoverageInTheTint) {
    // Opaque red, half-covered green (premultiplied), and nothing.
    auto picture = Image::fromPixels(3, 1, std::vector<uint32_t>{0xFFFF0000u, 0x80008000u, 0x00000000u});
    view->setImage(picture);
    // Only the alpha of each pixel survives and the tint supplies the colour. Opaque red becomes
    // opaque blue, and the half-covered pixel gets blue 0x80 because colours are premultiplied by
    // alpha.
    view->setTemplateTint(platform::Color(0, 0, 1, 1));
    auto shown = view->displayedImage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelARGB(0, 0), 0xFF0000FFu);
    EXPECT_EQ(shown->pixelARGB(1, 0), 0x80000080u);
    EXPECT_EQ(shown->pixelARGB(2, 0), 0u);
    view->setTemplateTint(platform::Color(2, 0.5, -1, 1));  // components clamped
    // The components 2, 0.5 and -1 become 1, 0.5 and 0, which gives the bytes FF, 80 and 00.
    EXPECT_EQ(view->displayedImage()->pixelARGB(0, 0), 0xFFFF8000u);
    view->setTemplateTint(std::nullopt);
    // Without a tint the very same image object is shown again, not a recoloured copy.
    EXPECT_EQ(view->displayedImage(), picture);
}

TEST_F(ImageView, FramesFollowTheLayersTime) {
    view->layer()->setSpeed(0);  // a frozen layer (local time 0): a new animation holds its first frame
    view->startAnimating();
    advance(0.5);
    EXPECT_EQ(shown(), 0);
    view->layer()->setSpeed(1);
    // Starting the layer's time at the present moment keeps it from jumping ahead by the clock's
    // whole value. After 0.25 s at 0.125 s a frame, frame 2 is due.
    view->layer()->setBeginTime(platform::MediaClock::now());  // local time runs on from 0
    advance(0.25);
    EXPECT_EQ(shown(), 2);
    view->layer()->setSpeed(0);
    // At speed 0 the offset alone sets the local time, so 0.25 holds frame 2 however long the
    // clock runs.
    view->layer()->setTimeOffset(0.25);
    advance(1);
    EXPECT_EQ(shown(), 2);
    // A frozen animation still counts as running.
    EXPECT_TRUE(view->isAnimating());
}
