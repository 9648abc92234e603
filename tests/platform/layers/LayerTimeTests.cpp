/*
 * Checks that layers and animations tell time by nested local clocks: a layer's time is (parent
 * time − begin) × speed + offset, where the parent is the superlayer, the mask's owner or, for a
 * root, the media clock. The tests move the clock with runTo, then read local times or the
 * presentation. Pausing, resuming, seeking and reversing come down to rewriting those three
 * values, in an order that matters because a conversion uses the ones in force at that moment.
 */
#include "AnimationTestSupport.h"

#include <algorithm>

namespace animtest {
namespace {

class LayerTime : public AnimationTestBase {};
// This fixture hides the animation class of the same name, so the test below has to write
// platform::AnimationGroup.
class AnimationGroup : public AnimationTestBase {};

TEST_F(AnimationGroup, ChildrenUseTheGroupsTime) {
    auto layer = Layer::create();
    auto group = platform::AnimationGroup::create();
    auto late = basic("opacity", 0.0, 1.0, 1);
    late->setBeginTime(1);  // one second into the group
    // Filling backwards holds opacity at 0 during the group's first second; without it the sample
    // at 0.5 would show the model's 1.
    late->setFillMode(FillMode::Both);
    auto slow = basic("zPosition", 0.0, 10.0, 10);  // longer than the group: cut at its end
    // The null entry must not disturb its neighbours: the samples below hold for both real
    // children.
    group->setAnimations({late, slow, nullptr});
    group->setDuration(3);
    group->setFillMode(FillMode::Forwards);
    group->setRemovedOnCompletion(false);
    bool finished = false;
    group->setCompletion([&](bool f) { finished = f; });
    layer->addAnimation(group);
    // At 4 the group is past its end and holds its time at 3, so the ten-second child shows 3, not
    // 4.
    struct { double at, opacity, z; } samples[] = {{0.5, 0.0, 0.5}, {1.5, 0.5, 1.5}, {2.5, 1.0, 2.5}, {4, 1.0, 3}};
    for (const auto& s : samples) {
        runTo(s.at);
        EXPECT_DOUBLE_EQ(shown(layer).opacity(), s.opacity) << "at " << s.at;
        EXPECT_DOUBLE_EQ(shown(layer).zPosition(), s.z) << "at " << s.at;
    }
    EXPECT_TRUE(finished);
}

TEST_F(LayerTime, FrameAnimationOnContentsFreezesWithItsLayer) {
    // A flip-book of images as a discrete "contents" animation, started on a paused layer: it stays at its
    // first image until the layer runs again, then goes on from there.
    std::vector<LayerValue> frames;
    // The low byte of each pixel is the frame's index, which image() reads back.
    for (int i = 0; i < 4; ++i) frames.push_back(std::shared_ptr<const Image>(Image::fromPixels(1, 1, {0xFF000000u | uint32_t(i)}, 1)));
    auto layer = Layer::create();
    // At speed 0 the local time is the offset alone, so the current time has to be stored there or
    // the layer would jump as it stops.
    layer->setTimeOffset(layer->localTime());
    layer->setSpeed(0);
    auto book = keyframes("contents", frames, 4);
    book->setCalculationMode("discrete");
    book->setRepeatCount(INFINITY);
    layer->addAnimation(book, "frames");
    auto image = [&] { return shown(layer).contents()->pixelARGB(0, 0) & 0xFFu; };
    runTo(2.5);
    EXPECT_EQ(image(), 0u);
    double paused = layer->timeOffset();
    layer->setSpeed(1);
    layer->setTimeOffset(0);
    layer->setBeginTime(0);
    // With begin 0, speed 1 and offset 0 the conversion gives the plain clock. Subtracting the
    // paused time makes local time equal it now, so 3.5 is one second into the book (image 1) and
    // 7.5 is five seconds in, 5 mod 4 = 1.
    layer->setBeginTime(layer->convertTime(MediaClock::now(), nullptr) - paused);
    runTo(3.5);
    EXPECT_EQ(image(), 1u);
    runTo(7.5);
    EXPECT_EQ(image(), 1u) << "repeats";
}

TEST_F(LayerTime, TimeFlowsThroughTheHierarchyAndConvertsBetweenLayers) {
    auto root = Layer::create();
    auto child = Layer::create();
    root->addSublayer(child);
    root->setSpeed(2);
    root->setBeginTime(kStart);
    child->setTimeOffset(5);
    child->setBeginTime(1);
    EXPECT_DOUBLE_EQ(root->localTime(), 0);
    runTo(3);
    EXPECT_DOUBLE_EQ(root->localTime(), 6);
    EXPECT_DOUBLE_EQ(child->localTime(), 10);  // (6 − 1) × 1 + 5
    EXPECT_DOUBLE_EQ(child->convertTime(6, root.get()), 10);
    // The inverse of the child's mapping: (10 − 5) / 1 + 1 = 6.
    EXPECT_DOUBLE_EQ(root->convertTime(10, child.get()), 6);
    EXPECT_DOUBLE_EQ(root->convertTime(kStart + 3, nullptr), 6);
    root->setSpeed(std::nan(""));
    EXPECT_DOUBLE_EQ(root->speed(), 2) << "non-finite timing refused";
    // An animation on the child runs in the child's time: twice as fast.
    auto a = basic("opacity", 0.0, 1.0, 4);
    // Added at child time 10. One clock second later the root reads 8 and the child 12, two
    // seconds into four.
    child->addAnimation(a);
    runTo(4);
    EXPECT_DOUBLE_EQ(shown(child).opacity(), 0.5);
}

TEST_F(LayerTime, MasksAndTheirSublayersPlayInTheOwnersTime) {
    auto owner = Layer::create();
    auto mask = Layer::create();
    auto inner = Layer::create();
    mask->addSublayer(inner);
    owner->setMask(mask);
    owner->setSpeed(0);  // paused: its mask stands still with it
    owner->setTimeOffset(7);
    runTo(3);
    EXPECT_DOUBLE_EQ(mask->localTime(), 7);
    EXPECT_DOUBLE_EQ(inner->localTime(), 7);
    owner->setMask(nullptr);
    // Once unlinked, the mask has no owner to take time from and reads the clock directly.
    EXPECT_DOUBLE_EQ(mask->localTime(), kStart + 3);
}

TEST_F(LayerTime, PauseAndResumeContinueFromTheSameFrame) {
    // Freezing by layer time: speed 0 with the paused time as offset; resuming re-bases the begin time.
    auto layer = Layer::create();
    layer->addAnimation(basic("opacity", 0.0, 1.0, 4));
    runTo(1);
    double paused = layer->convertTime(MediaClock::now(), nullptr);
    layer->setSpeed(0);
    layer->setTimeOffset(paused);
    runTo(3);
    EXPECT_DOUBLE_EQ(shown(layer).opacity(), 0.25);
    double pausedTime = layer->timeOffset();
    layer->setSpeed(1);
    layer->setTimeOffset(0);
    // A begin time left from an earlier resume would be counted in the conversion below and shift
    // the resumed time by that amount.
    layer->setBeginTime(0);
    layer->setBeginTime(layer->convertTime(MediaClock::now(), nullptr) - pausedTime);
    runTo(3);
    EXPECT_DOUBLE_EQ(shown(layer).opacity(), 0.25) << "same frame on resume";
    runTo(4);
    EXPECT_DOUBLE_EQ(shown(layer).opacity(), 0.5);
}

// The layer-time manager of the Core Animation player, as its algorithm is written: it plays, pauses,
// reverses and seeks by rewriting the root layer's timing.
struct TimeManager {
    std::shared_ptr<Layer> root;
    // begin is in the root's local time; duration must be above zero, as progress() and setTime()
    // divide by it.
    double begin, duration;
    bool limit = true;

    // Repeats the root's own time mapping with the clock as parent time, so it holds only for a
    // root without a superlayer. The limit keeps the result within 0 and duration.
    double timeToBeginning() const {
        double now = MediaClock::now();
        double t = root->speed() * (now - root->beginTime()) + root->timeOffset() - begin;
        return limit ? std::max(std::min(duration, t), 0.0) : t;
    }
    double progress() const { return timeToBeginning() / duration; }
    void setSpeed(double s) {
        // The position is read before the timing is reset, since it depends on the old values.
        // Beginning at the present clock time with offset begin + a then gives exactly a at any
        // speed. A position past an end is taken as clamped, so a reversed run that overshot to −1
        // restarts from 0.
        double a = timeToBeginning();
        root->setSpeed(1);
        root->setBeginTime(0);
        root->setTimeOffset(0);
        double b = root->convertTime(MediaClock::now(), nullptr);
        root->setSpeed(static_cast<float>(s));
        root->setBeginTime(b);
        root->setTimeOffset(begin + a);
    }
    // Beginning now makes the elapsed term zero, so the offset alone sets the position, whether
    // the root is paused or running, and the speed stays as it was.
    void setProgress(double p) {
        root->setBeginTime(MediaClock::now());
        root->setTimeOffset(begin + duration * p);
    }
    void setTime(double t) { setProgress(std::clamp(t / duration, 0.0, 1.0)); }
    // 0 is paused, or standing exactly at the start with a forward speed; 1 is running forwards, 2
    // forwards at the end, 3 backwards, 4 backwards at the start. Without the limit, times beyond
    // either end fall under 2 and 4.
    int state() const {
        double s = root->speed(), t = timeToBeginning();
        if (s == 0) return 0;
        if (t > 0 && s > 0 && t < duration) return 1;
        if (s > 0 && t >= duration) return 2;
        if (t > 0 && s < 0) return 3;
        if (s < 0 && t <= 0) return 4;
        return 0;
    }
};

TEST_F(LayerTime, TimeManagerSeeksPlaysPausesAndReverses) {
    auto root = Layer::create();
    auto content = Layer::create();
    root->addSublayer(content);
    // The player's build: a monitor animation 0 → D over D, then the manager's visibility animation begun at
    // the origin, then paused.
    runTo(0.25);
    const double origin = MediaClock::now(), D = 10;
    auto monitor = keyframes("monitor", {0.0, D}, D);
    monitor->setKeyTimes({0, 1});
    monitor->setFillMode(FillMode::Both);
    // The animation must outlive its end, or seeking back from there would find nothing to show.
    monitor->setRemovedOnCompletion(false);
    root->addAnimation(monitor);
    auto visible = keyframes("hidden", {0.0, 0.0}, D);
    visible->setBeginTime(origin);
    visible->setFillMode(FillMode::Both);
    visible->setRemovedOnCompletion(false);
    root->addAnimation(visible);
    auto fade = basic("opacity", 0.0, 1.0, D);  // content follows the root's time
    fade->setBeginTime(origin);
    fade->setFillMode(FillMode::Both);
    fade->setRemovedOnCompletion(false);
    content->addAnimation(fade);
    TimeManager m{root, origin, D};
    runTo(1.25);
    m.setSpeed(0);
    auto monitorValue = [&] { return *shown(root).valueAs<double>("monitor"); };

    struct Step {
        const char* name;
        std::function<void()> act;
        double until;  // seconds after kStart to run to
        double time;
        int state;
    };
    // Each step starts from the state the previous one left, so their order matters. Repeated
    // times of 7 show that a seek takes effect without the clock moving.
    const Step steps[] = {
        {"attached: stands at the elapsed time", [] {}, 3, 1, 0},
        {"play", [&] { m.setSpeed(1); }, 5, 3, 1},
        {"pause", [&] { m.setSpeed(0); }, 6, 3, 0},
        {"play again from the same position", [&] { m.setSpeed(1); }, 7, 4, 1},
        {"setTime 12 of 10 seeks to the end", [&] { m.setTime(12); }, 7, 10, 2},
        {"setTime −2 seeks to the start", [&] { m.setTime(-2); }, 7, 0, 0},
        {"seek to 3, then backwards", [&] { m.setTime(3); m.setSpeed(-1); }, 8, 2, 3},
        {"backwards reaches the start", [] {}, 11, 0, 4},
        {"forwards at speed 1 after backwards", [&] { m.setSpeed(1); }, 13, 2, 1},
        {"runs to the end", [] {}, 30, 10, 2},
    };
    for (const auto& step : steps) {
        step.act();
        runTo(step.until);
        EXPECT_NEAR(m.timeToBeginning(), step.time, 1e-6) << step.name;
        EXPECT_NEAR(m.progress(), step.time / D, 1e-6) << step.name;
        EXPECT_EQ(m.state(), step.state) << step.name;
        EXPECT_NEAR(monitorValue(), step.time, 1e-5) << step.name;
        EXPECT_NEAR(shown(content).opacity(), step.time / D, 1e-6) << step.name;
        EXPECT_FALSE(shown(root).isHidden()) << step.name;
    }
    // Without the limit the time keeps growing past D while playing.
    m.limit = false;
    // Forward play restarted from 0 at second 11, so by second 30 it has run 19 seconds, which the
    // limit had shown as 10.
    EXPECT_NEAR(m.timeToBeginning(), 2 + 17, 1e-6);
}

TEST_F(LayerTime, SetTimeOfTwoOnFourIsHalfProgressWhilePaused) {
    auto root = Layer::create();
    TimeManager m{root, MediaClock::now(), 4};
    m.setSpeed(0);
    // The seek writes offset begin + 4 × 0.5, and at speed 0 the five seconds that follow add
    // nothing.
    m.setTime(2);
    runTo(5);
    EXPECT_DOUBLE_EQ(m.progress(), 0.5);
    EXPECT_DOUBLE_EQ(m.timeToBeginning(), 2);
}

}  // namespace
}  // namespace animtest
