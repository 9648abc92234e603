/*
 * Checks what layers show while animations run on them and when completions are called, with time
 * moved by hand. A typical test attaches animations to a layer, advances the manual clock through
 * runTo, which also runs the main loop, and compares the drawn state from shown() with a value
 * worked out from the timing. The layer's own properties are the model that additive animations
 * build on and that is seen again once an animation has gone. Completions are delivered by the
 * main loop, so tests let it run, if for zero seconds, before they look at the results. One test
 * draws through the compositor, and the last uses a layer that records its own redisplays.
 */
#include "AnimationTestSupport.h"

#include <vector>

#include "LayerTestSupport.h"
#include "platform/layers/AnimationValue.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/ReplicatorLayer.h"

namespace animtest {
namespace {

class Animation : public AnimationTestBase {};

// Reads the angle back from the matrix, in the range −π to π, so larger angles wrap: 3π/2 comes
// back as −π/2.
double rotationZ(const Transform3D& t) { return std::atan2(t.m12, t.m11); }

TEST_F(Animation, AdditiveRotationAddsToTheModelRotation) {
    // An exported "RotateZ" of 180 degrees is π, additive on the model's base transform.
    auto layer = Layer::create();
    layer->setTransform(Transform3D::rotation(M_PI / 2, 0, 0, 1));
    // The two values span one second, so at 0.5 s the animation gives π/2, which with the model's
    // π/2 makes π. At 2 s it has ended, but the fill mode and staying attached hold the last
    // value, π: the sum 3π/2 reads as −π/2.
    auto a = keyframes("transform.rotation.z", {0.0, 180 * 0.017453292519943295}, 1);
    a->setAdditive(true);
    a->setFillMode(FillMode::Both);
    a->setRemovedOnCompletion(false);
    layer->addAnimation(a);
    runTo(0.5);
    EXPECT_NEAR(rotationZ(shown(layer).transform()), M_PI, 1e-9);
    runTo(2);
    EXPECT_NEAR(rotationZ(shown(layer).transform()), -M_PI / 2, 1e-9) << "π/2 + π";
    EXPECT_NEAR(rotationZ(layer->transform()), M_PI / 2, 1e-12) << "the model keeps its rotation";
}

TEST_F(Animation, ScaleThroughTransformScaleXAddsTheExportedDelta) {
    // "Scale" keys (100, 50) export as scale.x 0.0 and scale.y −0.5 (value × 0.01 − 1), additive; a static
    // rotation in the model stays.
    auto layer = Layer::create();
    layer->setTransform(Transform3D::rotation(0.3, 0, 0, 1));
    // A single value holds for the whole duration. The additive sums are 1 + 0 = 1 for x and 1 −
    // 0.5 = 0.5 for y.
    auto x = keyframes("transform.scale.x", {100 * 0.01 - 1}, 1);
    auto y = keyframes("transform.scale.y", {50 * 0.01 - 1}, 1);
    for (auto& a : {x, y}) {
        a->setAdditive(true);
        a->setFillMode(FillMode::Both);
        a->setRemovedOnCompletion(false);
        layer->addAnimation(a);
    }
    runTo(0.5);
    const Layer& s = shown(layer);
    EXPECT_NEAR(*s.valueAs<double>("transform.scale.x"), 1.0, 1e-9);
    EXPECT_NEAR(*s.valueAs<double>("transform.scale.y"), 0.5, 1e-9);
    EXPECT_NEAR(*s.valueAs<double>("transform.rotation.z"), 0.3, 1e-9);
    // Without additive the number is the scale itself.
    auto plain = Layer::create();
    // Added when the clock is at 0.5 s, so at 0.6 s it is 0.1 s into its run. It has to be read
    // while still active, as nothing here holds its value after the end.
    plain->addAnimation(keyframes("transform.scale", {2.0}, 1));
    runTo(0.6);
    EXPECT_TRUE(shown(plain).transform().isEqual(Transform3D::scale(2, 2, 2), 1e-12));
}

TEST_F(Animation, SubPathsOfPointsTranslationsAndInstanceTransforms) {
    auto layer = Layer::create();
    layer->setPosition({10, 20});
    // x is additive, 10 + 5 = 15, while y below is not, so its 7 replaces the model's 20.
    auto x = keyframes("position.x", {5.0}, 1);
    x->setAdditive(true);
    layer->addAnimation(x);
    layer->addAnimation(keyframes("position.y", {7.0}, 1));
    auto z = keyframes("transform.translation.z", {-5.0}, 1);
    z->setAdditive(true);
    layer->addAnimation(z);
    auto replicator = ReplicatorLayer::create();
    auto turn = keyframes("instanceTransform.rotation.z", {M_PI / 2}, 1);
    turn->setAdditive(true);
    replicator->addAnimation(turn);
    auto move = keyframes("instanceTransform.translation", {std::vector<double>{3, 4, 0}}, 1);
    move->setAdditive(true);
    replicator->addAnimation(move);
    runTo(0.5);
    EXPECT_EQ(shown(layer).position(), (Point{15, 7}));
    EXPECT_DOUBLE_EQ(shown(layer).transform().m43, -5);
    auto& r = static_cast<const ReplicatorLayer&>(shown(replicator));
    // A rotation and a translation do not commute, so this also fixes the order in which the two
    // additive animations combine: the rotation comes first in the product, as it was added first.
    EXPECT_TRUE(r.instanceTransform().isEqual(
        Transform3D::concat(Transform3D::rotation(M_PI / 2, 0, 0, 1), Transform3D::translation(3, 4, 0)), 1e-12));
}

TEST_F(Animation, TransformPartsRoundTrip) {
    AnimationValue::TransformParts p;
    // Positive scales and a y angle well inside ±π/2 keep the split into parts unique. Otherwise
    // different angles could describe the same matrix and the comparison would fail without an
    // error in the maths.
    p.scale[0] = 2, p.scale[1] = 0.5, p.scale[2] = 3;
    p.rotation[0] = 0.2, p.rotation[1] = -0.4, p.rotation[2] = 1.1;
    p.translation[0] = 5, p.translation[1] = -6, p.translation[2] = 7;
    Transform3D t = AnimationValue::compose(p);
    AnimationValue::TransformParts q = AnimationValue::decompose(t);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(q.scale[i], p.scale[i], 1e-9);
        EXPECT_NEAR(q.rotation[i], p.rotation[i], 1e-9);
        EXPECT_NEAR(q.translation[i], p.translation[i], 1e-12);
    }
}

TEST_F(Animation, FillModesBeforeAndAfterTheActiveTime) {
    struct Case {
        FillMode fill;
        bool before, after;  // shows the animation's start / end outside its active time
    };
    const Case cases[] = {{FillMode::Removed, false, false},
                          {FillMode::Forwards, false, true},
                          {FillMode::Backwards, true, false},
                          {FillMode::Both, true, true}};
    for (const auto& c : cases) {
        // Puts the clock back to kStart for each case. runTo never goes backwards, so without this
        // the second case would begin at 3 s and its check at 0.5 s would look at the wrong
        // moment.
        SetUp();
        auto layer = Layer::create();
        auto a = basic("opacity", 0.2, 0.6, 1);
        // Active from 1 s to 2 s. The checks fall before it at 0.5 s, halfway at 1.5 s, where 0.2
        // + 0.5 × 0.4 = 0.4, and after it at 3 s. Where the fill mode shows nothing, the model's
        // opacity of 1.0 is seen.
        a->setBeginTime(kStart + 1);  // layer time: one second from now
        a->setFillMode(c.fill);
        // Keeps the animation on the layer past its end, so that the check at 3 s depends on the
        // fill mode and not on removal.
        a->setRemovedOnCompletion(false);
        layer->addAnimation(a);
        runTo(0.5);
        EXPECT_DOUBLE_EQ(shown(layer).opacity(), c.before ? 0.2 : 1.0) << int(c.fill);
        runTo(1.5);
        EXPECT_NEAR(shown(layer).opacity(), 0.4, 1e-9);
        runTo(3);
        EXPECT_DOUBLE_EQ(shown(layer).opacity(), c.after ? 0.6 : 1.0) << int(c.fill);
    }
}

TEST_F(Animation, RepeatCountAutoreverseSpeedAndTimeOffset) {
    struct Case {
        const char* name;
        double repeat;
        bool autoreverses;
        double speed, offset;
        double at, expected;
    };
    // The value runs from 0 to 1 in one second, so it equals the progress within a pass. A count
    // of 1.5 stops halfway through the second pass and stays at 0.5. With autoreverse, 1.25 s is
    // 0.25 into the way back, giving 0.75, and two round trips end after 4 s at 0. Speed 2 turns
    // 0.25 s into 0.5, and an offset of 0.5 turns it into 0.75.
    const Case cases[] = {
        {"second repetition", 3, false, 1, 0, 1.25, 0.25},
        {"fractional count stops part-way", 1.5, false, 1, 0, 5, 0.5},
        {"autoreverse runs back", 1, true, 1, 0, 1.25, 0.75},
        {"autoreverse ends at the start", 2, true, 1, 0, 9, 0.0},
        {"10000 repetitions still running", 10000, false, 1, 0, 500.5, 0.5},
        {"speed 2", 1, false, 2, 0, 0.25, 0.5},
        {"time offset", 1, false, 1, 0.5, 0.25, 0.75},
        {"NaN speed counts as 1", 1, false, std::nan(""), 0, 0.25, 0.25},
        {"NaN repeat count plays once", std::nan(""), false, 1, 0, 1.5, 1.0},
        {"NaN time offset counts as 0", 1, false, 1, std::nan(""), 0.25, 0.25},
    };
    for (const auto& c : cases) {
        SetUp();
        auto layer = Layer::create();
        auto a = basic("zPosition", 0.0, 1.0, 1);
        a->setRepeatCount(c.repeat);
        a->setAutoreverses(c.autoreverses);
        a->setSpeed(c.speed);
        a->setTimeOffset(c.offset);
        // Several cases are read after the animation has ended, such as the fractional count at 5
        // s; they need the final value held.
        a->setFillMode(FillMode::Forwards);
        a->setRemovedOnCompletion(false);
        layer->addAnimation(a);
        runTo(c.at);
        EXPECT_NEAR(shown(layer).zPosition(), c.expected, 1e-9) << c.name;
    }
}

TEST_F(Animation, CompletionRunsOnceWithFinishedFlag) {
    auto layer = Layer::create();
    std::vector<std::string> log;
    auto done = basic("opacity", 0.0, 1.0, 1);
    done->setCompletion([&](bool finished) { log.push_back(finished ? "done:true" : "done:false"); });
    auto cut = basic("zPosition", 0.0, 1.0, 1);
    cut->setCompletion([&](bool finished) { log.push_back(finished ? "cut:true" : "cut:false"); });
    layer->addAnimation(done, "done");
    layer->addAnimation(cut, "cut");
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"done", "cut"}));
    runTo(0.5);
    layer->removeAnimation("cut");
    EXPECT_TRUE(log.empty()) << "never inside the removing call";
    EXPECT_EQ(layer->animationForKey("cut"), nullptr);
    // Running for zero seconds delivers the waiting completion without moving the clock, so "done"
    // is still halfway.
    RunLoop::main().runFor(0);
    EXPECT_EQ(log, (std::vector<std::string>{"cut:false"}));
    // Exactly the end time: the end itself counts as finished, and the animation is taken off the
    // layer by default.
    runTo(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"cut:false", "done:true"}));
    EXPECT_FALSE(layer->hasAnimations());
    // Runs on past the end to show that neither completion is called a second time.
    runTo(2.0);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(Animation, CompletionRunsAtItsEndTimeWithinALongerRun) {
    // Ends at 1.5 s (a half-speed layer), 2.0 s and never (a frozen layer); one run of 10 s sees each end
    // at its own time.
    auto half = Layer::create();
    half->setSpeed(0.5);
    half->setBeginTime(kStart);
    auto plain = Layer::create();
    auto frozen = Layer::create();
    frozen->setSpeed(0);
    std::vector<std::pair<std::string, double>> log;
    // Makes a completion that logs the clock's time at the moment it is called, and ignores
    // unfinished ends. The name is captured by value because the returned lambda outlives this
    // call; the log is captured by reference and must outlive the animations' run.
    auto note = [&](const char* name) {
        return [&log, name](bool finished) { if (finished) log.emplace_back(name, MediaClock::now() - kStart); };
    };
    // 0.75 s of layer time at half speed takes 1.5 s on the clock. The plain layer's two
    // repetitions of 1 s end at 2.0 s.
    auto a = basic("opacity", 0.0, 1.0, 0.75);
    a->setCompletion(note("half"));
    half->addAnimation(a, "a");
    auto b = basic("opacity", 0.0, 1.0, 1.0);
    b->setRepeatCount(2);
    b->setCompletion(note("plain"));
    plain->addAnimation(b, "b");
    auto c = basic("opacity", 0.0, 1.0, 1.0);
    c->setCompletion(note("frozen"));
    frozen->addAnimation(c, "c");
    auto chained = Layer::create();  // a completion that starts the next animation: its end is on time too
    auto first = basic("opacity", 0.0, 1.0, 0.5);
    // Starts the second animation from inside the first one's completion at 0.5 s, so its 0.25 s
    // should end at 0.75 s. This holds if the loop calls the completion at the true end time and
    // also notices ends that were added during the run.
    first->setCompletion([&, chained](bool) {
        auto second = basic("opacity", 0.0, 1.0, 0.25);
        second->setCompletion(note("chained"));
        chained->addAnimation(second, "second");
    });
    chained->addAnimation(first, "first");
    // A single call on purpose: if the loop jumped straight to 10 s, the log would show 10 for all
    // of them.
    runTo(10);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].first, "chained");
    EXPECT_NEAR(log[0].second, 0.75, 1e-5);
    // Drops the checked entry so that the two others sit at indexes 0 and 1.
    log.erase(log.begin());
    EXPECT_EQ(log[0].first, "half");
    EXPECT_NEAR(log[0].second, 1.5, 1e-5);
    EXPECT_EQ(log[1].first, "plain");
    EXPECT_NEAR(log[1].second, 2.0, 1e-5);
}

// Covers three ways to end early: replaced under the same key, refused for a NaN value, and losing
// the layer. Each reports false, from the loop and not from inside the call that caused it, so the
// completion has to survive the destroyed layer.
TEST_F(Animation, ReplacedDestroyedAndRefusedAnimationsCompleteUnfinished) {
    std::vector<bool> results;
    auto record = [&](bool finished) { results.push_back(finished); };
    auto layer = Layer::create();
    auto first = basic("opacity", 0.0, 1.0, 1);
    first->setCompletion(record);
    layer->addAnimation(first, "fade");
    layer->addAnimation(basic("opacity", 1.0, 0.0, 1), "fade");  // replaces the first
    auto bad = basic("opacity", std::nan(""), 1.0, 1);
    bad->setCompletion(record);
    layer->addAnimation(bad);  // refused
    auto doomed = Layer::create();
    auto gone = basic("opacity", 0.0, 1.0, 1);
    gone->setCompletion(record);
    doomed->addAnimation(gone);
    doomed.reset();
    EXPECT_TRUE(results.empty());
    RunLoop::main().runFor(0);
    EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
    // The replacement is what remains; the refused animation was never attached.
    EXPECT_EQ(layer->animationKeys().size(), 1u);
}

// The layer works from the animation as it was when added. If the later changes reached it, both
// ends would be 0 and the opacity at 0.5 s would be 0 instead of 0.5.
TEST_F(Animation, ChangingTheGivenAnimationLaterChangesNothing) {
    auto layer = Layer::create();
    auto a = basic("opacity", 0.0, 1.0, 1);
    layer->addAnimation(a);
    a->setToValue(0.0);
    a->setDuration(100);
    runTo(0.5);
    EXPECT_DOUBLE_EQ(shown(layer).opacity(), 0.5);
}

TEST_F(Animation, BasicAnimationFromToByCombinations) {
    struct Case {
        const char* name;
        LayerValue from, to, by;
        double expected;  // at half time; the value beneath is 1
    };
    // The missing ends are filled in from the others or from the value beneath, 1. From 2 by 4
    // runs 2 to 6, halfway 4; by 2 to 4 runs 2 to 4, halfway 3; from 3 alone runs 3 to 1; to 3
    // alone runs 1 to 3; by 2 alone runs 1 to 3. Those last three are all 2 at half time.
    const Case cases[] = {
        {"from and to", 2.0, 4.0, {}, 3.0},
        {"from and by", 2.0, {}, 4.0, 4.0},
        {"by and to", {}, 4.0, 2.0, 3.0},
        {"from alone", 3.0, {}, {}, 2.0},
        {"to alone", {}, 3.0, {}, 2.0},
        {"by alone", {}, {}, 2.0, 2.0},
        {"nothing", {}, {}, {}, 1.0},
    };
    for (const auto& c : cases) {
        SetUp();
        auto layer = Layer::create();
        layer->setZPosition(1);
        // Built by hand because basic() takes no by value.
        auto a = platform::BasicAnimation::create("zPosition");
        a->setFromValue(c.from);
        a->setToValue(c.to);
        a->setByValue(c.by);
        a->setDuration(1);
        layer->addAnimation(a);
        runTo(0.5);
        EXPECT_DOUBLE_EQ(shown(layer).zPosition(), c.expected) << c.name;
    }
}

TEST_F(Animation, SnapshotMidAnimationShowsTheAnimatedState) {
    auto root = layertest::makeRoot(100, 20);
    auto box = layertest::makeBox({0, 0, 10, 10}, Color(1, 0, 0));
    root->addSublayer(box);
    // Halfway the centre is at x = 50, so the box covers x 45 to 55 and y 0 to 10. The pixel at
    // (50, 5) is inside it, while (5, 5), its model place, and (50, 15), below it, show the
    // background.
    box->addAnimation(basic("position", Point{5, 5}, Point{95, 5}, 1));
    Compositor compositor;
    MediaClock::advance(0.5);  // no pass of the loop: the render itself brings the animation up to date
    compositor.render(*root, {100, 20});
    EXPECT_TRUE(layertest::pixelNear(compositor.pixel(50, 5), 0xFFFF0000));
    EXPECT_TRUE(layertest::pixelNear(compositor.pixel(5, 5), 0xFFFFFFFF));
    EXPECT_TRUE(layertest::pixelNear(compositor.pixel(50, 15), 0xFFFFFFFF));
    runTo(1.0);
    compositor.render(*root, {100, 20});
    EXPECT_TRUE(layertest::pixelNear(compositor.pixel(5, 5), 0xFFFF0000)) << "back at the model position";
}

// Asks to be displayed again when "monitor" changes, and notes at each display the animated value
// it finds.
class MonitoredLayer : public Layer {
public:
    static std::shared_ptr<MonitoredLayer> create() { return std::shared_ptr<MonitoredLayer>(new MonitoredLayer()); }
    bool needsDisplayForKey(const std::string& key) const override { return key == "monitor"; }
    void display() override {
        ++displays;
        // −1 marks a display without a presentation layer or without a value for the key; it
        // matches none of the expected values.
        seen.push_back(presentation() ? presentation()->valueAs<double>("monitor").value_or(-1) : -1);
    }
    int displays = 0;
    std::vector<double> seen;
};

TEST_F(Animation, RedisplaysEveryFrameWhileTheMonitorKeyMoves) {
    auto layer = MonitoredLayer::create();
    // Rises by 1 per second, so the value equals the seconds since the start and frame n should
    // read n / 60.
    auto monitor = keyframes("monitor", {0.0, 4.0}, 4);
    monitor->setKeyTimes({0, 1});
    monitor->setFillMode(FillMode::Both);
    monitor->setRemovedOnCompletion(false);
    layer->addAnimation(monitor);
    // Gives the first display at time zero, before the six frames.
    RunLoop::main().runFor(0);
    for (int frame = 1; frame <= 6; ++frame) runTo(frame / 60.0);
    ASSERT_EQ(layer->displays, 7) << "once when it starts, then once per frame";
    for (int frame = 0; frame <= 6; ++frame)
        EXPECT_NEAR(layer->seen[frame], frame / 60.0, 1e-9) << "display reads the animated value";
    // Frozen (layer speed 0): the value stands still and nothing is displayed.
    layer->setTimeOffset(layer->localTime());
    // With speed 0 the layer's local time is just its time offset. That was set to the current
    // local time while the layer still ran, so the value stays at 6/60 instead of jumping.
    layer->setSpeed(0);
    runTo(0.5);
    EXPECT_EQ(layer->displays, 7);
    EXPECT_NEAR(*layer->presentation()->valueAs<double>("monitor"), 6 / 60.0, 1e-9);
    // Running again: displayed on the next frame.
    layer->setSpeed(1);
    // Local time now counts from this moment on top of the offset kept from the freeze, so the
    // pause is not caught up: one frame later the value is 7/60. Without the new begin time, the
    // clock's whole reading would be added to the offset.
    layer->setBeginTime(MediaClock::now());
    runTo(0.5 + 1 / 60.0);
    EXPECT_EQ(layer->displays, 8);
    EXPECT_NEAR(layer->seen.back(), 7 / 60.0, 1e-9);
}

}  // namespace
}  // namespace animtest
