/*
 * Tests KTCoreAnimation from build to playback on small JSON documents. A test seeks the player or
 * advances the manual MediaClock, calls the main AnimationEngine's update, and then reads what the
 * render layers show; time, rate and progress are read from the player directly. Other tests look
 * at what the build makes: the visibility animation, the static child layers, and the groups
 * offered to a build delegate. A delegate and a playback type must be set before the build and
 * before play respectively.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "PlayerTestSupport.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTCoreAnimationBuildDelegate.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/tools/BKCATimeManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/AnimationEngine.h"
#include "platform/layers/AnimationGroup.h"
#include "platform/layers/KeyframeAnimation.h"

namespace {

using platform::MediaClock;

// A transform group whose position and opacity move over the animation.
std::string movingAndFading(double duration) {
    // Both properties run over the whole duration, so halfway the position is (50, 25) and the
    // opacity 50 of 100, which a render layer reports as 0.5.
    const std::string d = std::to_string(duration);
    return "{\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[0,0,0]},{\"n\":\"p\",\"t\":1,\"k\":[{\"t\":0,\"v\":[0,0,0]},"
           "{\"t\":" + d + ",\"v\":[100,50,0]}]},{\"n\":\"o\",\"t\":5,\"k\":[{\"t\":0,\"v\":0},{\"t\":" + d +
           ",\"v\":100}]}]}";
}

// Gives bare properties with no outer comma, so callers add one themselves when they join more.
std::string points(double in, double out) { return kptest::number("iP", in) + "," + kptest::number("oP", out); }

// Key paths of a group's direct children, in the group's order. An animation that is not a group
// gives an empty list, and children without a key path are skipped.
std::vector<std::string> keyPaths(const platform::Animation& animation) {
    std::vector<std::string> out;
    const auto* group = dynamic_cast<const platform::AnimationGroup*>(&animation);
    if (!group) return out;
    for (const auto& child : group->animations())
        if (auto* p = dynamic_cast<const platform::PropertyAnimation*>(child.get())) out.push_back(p->keyPath());
    return out;
}

class KTCoreAnimationTest : public kptest::ManualClockTest {
protected:
    std::shared_ptr<KTCoreAnimation> build(const std::string& json) {
        auto player = KTCoreAnimation::create();
        player->buildWithInformation(kptest::parse(json));
        return player;
    }
    // Frames of 1/60 s: the engine presents each and redisplays the player while its time moves.
    void frames(int count) {
        // The clock moves before the update, so the engine works with the new time; 3 frames end
        // 0.05 s later.
        for (int i = 0; i < count; ++i) {
            MediaClock::advance(1.0 / 60);
            platform::AnimationEngine::main().update();
        }
    }
    // In these documents index 1 is the first layer below the root. The reference points into the
    // player's model, so keep the player alive while using it; at() throws for an index out of
    // range.
    KNLayerInformation& layer(KTCoreAnimation& player, size_t index) {
        return *player.animationInformation()->layers().at(index);
    }
};

// Even without child layers the player itself carries animations, while its root layer carries
// none. A freshly built player stands still at rate 0.
TEST_F(KTCoreAnimationTest, RootOnlyExportsTheMonitorAndTheTimeManagersAnimation) {
    auto player = build(kptest::document(4, 100, 100, ""));
    EXPECT_TRUE(player->hasAnimations());
    EXPECT_FALSE(player->rootLayer()->hasAnimations());
    ASSERT_TRUE(player->timeManager());
    EXPECT_EQ(player->timeManager()->timeManagedRootLayer(), player);
    EXPECT_EQ(player->rate(), 0);
}

TEST_F(KTCoreAnimationTest, VisibilityByInAndOutPoints) {
    struct Case {
        double in, out;
        bool animated;
        std::vector<double> values, keyTimes;
    };
    // Values are those of "hidden": 1 hides, 0 shows. Key times are fractions of a 1e8 s
    // animation, so an in point of 1.5 s lies at 1.5 / 1e8 = 1.5e-8. A layer that covers the whole
    // 4 s gets no animation, even when it starts early or ends 0.004 s short. A layer that ends at
    // 3 s is hidden from there up to key time 1.
    const std::vector<Case> cases = {
        {0, 4, false, {}, {}},
        {0, 4 - 0.004, false, {}, {}},
        {-1, 4, false, {}, {}},
        {1.5, 4, true, {1, 0, 0}, {0, 1.5e-8, 4e-8}},
        {1.5, 3, true, {1, 0, 1, 1}, {0, 1.5e-8, 3e-8, 1}},
        {0, 3, true, {0, 1, 1}, {0, 3e-8, 1}},
    };
    auto player = build(kptest::document(4, 100, 100, ""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The layer comes from a second document of the same 4 s length, since the player's own
        // has only the root.
        auto properties = kptest::parse(kptest::document(4, 100, 100, kptest::layer(1, "L", points(c.in, c.out))))
                              ->layers()
                              .at(1)
                              ->getProperties();
        auto animation = player->buildVisibilityAnimation(properties);
        ASSERT_EQ(animation != nullptr, c.animated);
        if (!animation) continue;
        EXPECT_EQ(animation->keyPath(), "hidden");
        EXPECT_EQ(animation->duration(), 1e8);
        std::vector<double> values;
        // std::get throws if a value holds another type, so this also checks that the keys are
        // doubles.
        for (const auto& v : animation->values()) values.push_back(std::get<double>(v));
        EXPECT_EQ(values, c.values);
        // Sizes must match first, because the loop below indexes both lists.
        ASSERT_EQ(animation->keyTimes().size(), c.keyTimes.size());
        // Over 1e8 s a tolerance of 1e-15 is 1e-7 s of animation time.
        for (size_t i = 0; i < c.keyTimes.size(); ++i) EXPECT_NEAR(animation->keyTimes()[i], c.keyTimes[i], 1e-15);
    }
}

TEST_F(KTCoreAnimationTest, LateLayerIsHiddenUntilItsInPoint) {
    auto player = build(kptest::document(4, 100, 100, kptest::layer(1, "L", points(1.5, 4) + "," + kptest::size(10, 10))));
    auto drawn = layer(*player, 1).getLayer();
    player->setTime(1);
    // The render layer is read only after the engine has updated for the new time.
    platform::AnimationEngine::main().update();
    EXPECT_TRUE(drawn->renderLayer().isHidden());
    player->setTime(2);
    platform::AnimationEngine::main().update();
    EXPECT_FALSE(drawn->renderLayer().isHidden());
}

TEST_F(KTCoreAnimationTest, TimeThroughTheTimeManager) {
    auto player = build(kptest::document(4, 100, 100, kptest::layer(1, "L", movingAndFading(4))));
    player->setTime(2);
    EXPECT_DOUBLE_EQ(player->progress(), 0.5);
    // The player was sought but never played, so 3 s of clock time leave it at 2.
    MediaClock::advance(3);
    EXPECT_DOUBLE_EQ(player->time(), 2);
    platform::AnimationEngine::main().update();
    auto drawn = layer(*player, 1).getLayer();
    EXPECT_NEAR(drawn->renderLayer().opacity(), 0.5, 1e-9);
    EXPECT_NEAR(drawn->renderLayer().position().x, 50, 1e-9);

    // The later call wins: the rate becomes 1, and as the clock stands still between the calls,
    // playback goes on from 2 s and reaches 3 after one second.
    player->playBackwards();
    player->play();
    EXPECT_EQ(player->rate(), 1);
    EXPECT_EQ(player->timeManager()->speed(), 1);
    MediaClock::advance(1);
    EXPECT_DOUBLE_EQ(player->time(), 3);

    // Nothing moves before the build, and a second build changes nothing.
    auto empty = KTCoreAnimation::create();
    empty->play();
    empty->setProgress(0.5);
    EXPECT_EQ(empty->rate(), 0);
    EXPECT_EQ(empty->progress(), 0);
    EXPECT_EQ(empty->time(), 0);
    auto first = player->animationInformation();
    player->buildWithInformation(kptest::parse(kptest::document(9, 10, 10, "")));
    EXPECT_EQ(player->animationInformation(), first);
    EXPECT_EQ(player->maxTime(), 4);
}

// With a length of 0, progress cannot be time divided by length; both must read 0 after a seek to
// 2.
TEST_F(KTCoreAnimationTest, AnimationWithoutLengthStandsAtZero) {
    auto player = build(kptest::document(0, 100, 100, ""));
    player->setTime(2);
    EXPECT_EQ(player->progress(), 0);
    EXPECT_EQ(player->time(), 0);
}

// A child takes its parent's movement but not its fading: at 2 s the static layer that holds the
// child is at x 50 with opacity 1, while the parent's own layer is at 0.5.
TEST_F(KTCoreAnimationTest, StaticChildrenFollowOnlyTheTransformAnimations) {
    auto player = build(kptest::document(
        4, 100, 100,
        kptest::layer(1, "Parent", movingAndFading(4)) + "," + kptest::layer(2, "Child", kptest::parent(1))));
    KNLayerInformation& parent = layer(*player, 1);
    // Checked with ASSERT, since front() on an empty list would be undefined behaviour.
    ASSERT_EQ(parent.getStaticChildLayers().size(), 1u);
    auto childLayer = parent.getStaticChildLayers().front()->internalLayer();
    player->setTime(2);
    platform::AnimationEngine::main().update();
    EXPECT_NEAR(childLayer->renderLayer().position().x, 50, 1e-9);
    EXPECT_EQ(childLayer->renderLayer().opacity(), 1);
    EXPECT_NEAR(parent.getLayer()->renderLayer().opacity(), 0.5, 1e-9);
}

// Records each group the build offers and replies with the chosen answer: the same group, a new
// empty one, or null. The key paths are taken before the reply, so the record is the same for all
// three answers.
class RecordingDelegate : public KTCoreAnimationBuildDelegate {
public:
    enum class Answer { Same, Empty, None };
    explicit RecordingDelegate(Answer answer) : answer_(answer) {}
    std::shared_ptr<platform::AnimationGroup> shouldAddAnimations(std::shared_ptr<platform::AnimationGroup> group,
                                                                  const std::shared_ptr<platform::Layer>&,
                                                                  const std::string& name) override {
        names.push_back(name);
        groups.push_back(keyPaths(*group));
        if (answer_ == Answer::Same) return group;
        if (answer_ == Answer::Empty) return platform::AnimationGroup::create();
        return nullptr;
    }
    // Filled together, so names[i] and groups[i] belong to the same offer.
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> groups;

private:
    Answer answer_;
};

TEST_F(KTCoreAnimationTest, BuildDelegateDecidesWhatIsAdded) {
    struct Case {
        RecordingDelegate::Answer answer;
        double opacityAt2;
    };
    // When the group is replaced by an empty one or refused with null, nothing animates the layer,
    // and its opacity stays at the first key's 0 instead of reaching 0.5 at 2 s.
    for (const Case& c : {Case{RecordingDelegate::Answer::Same, 0.5}, Case{RecordingDelegate::Answer::Empty, 0},
                          Case{RecordingDelegate::Answer::None, 0}}) {
        auto delegate = std::make_shared<RecordingDelegate>(c.answer);
        auto player = KTCoreAnimation::create();
        // The delegate is asked during the build, so it has to be set before it.
        player->setBuildDelegate(delegate);
        player->buildWithInformation(kptest::parse(kptest::document(4, 100, 100, kptest::layer(1, "Mover", movingAndFading(4)))));
        // Only the moving layer is offered, and once; the root has no group to offer.
        ASSERT_EQ(delegate->names, std::vector<std::string>{"Mover"});
        EXPECT_EQ(delegate->groups.at(0), (std::vector<std::string>{"position", "opacity"}));
        player->setTime(2);
        platform::AnimationEngine::main().update();
        EXPECT_NEAR(layer(*player, 1).getLayer()->renderLayer().opacity(), c.opacityAt2, 1e-9);
    }
}

TEST_F(KTCoreAnimationTest, RefusedBuildHandsTheDelegateNothing) {
    // 2,000 moving layers, each parented to the one before: far more static parent layers than a build makes.
    std::string layers;
    for (int id = 1; id <= 2000; ++id)
        layers += (id > 1 ? "," : "") + kptest::layer(id, "L" + std::to_string(id),
                                                      movingAndFading(4) + (id > 1 ? "," + kptest::parent(id - 1) : ""));
    platform::LogCapture log;
    auto delegate = std::make_shared<RecordingDelegate>(RecordingDelegate::Answer::Same);
    auto player = KTCoreAnimation::create();
    player->setBuildDelegate(delegate);
    player->buildWithInformation(kptest::parse(kptest::document(4, 100, 100, layers)));
    EXPECT_NE(player->buildError(), "");
    // The refusal has to come before the first group is offered, not partway through the chain.
    EXPECT_TRUE(delegate->names.empty()) << delegate->names.size() << " groups handed over";
    EXPECT_EQ(player->buildDelegate(), delegate);
}

TEST_F(KTCoreAnimationTest, EventSequencesAtTheEnd) {
    struct Case {
        unsigned type;
        std::vector<unsigned> atEnd;  // events from the first end on, repeated events collapsed
        double rateAfter;
    };
    const std::vector<Case> cases = {
        {KTPlaybackTypeOnce, {1, 3}, 0},
        {KTPlaybackTypeLoop, {1, 0, 2}, 1},
        {KTPlaybackTypePingPong, {1, 3, 2}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto player = build(kptest::document(1, 100, 100, kptest::layer(1, "L", movingAndFading(1))));
        player->setPlaybackType(c.type);
        std::vector<unsigned> events;
        // Drops an event equal to the one before it, so 2, 2, 3, 3, 2 is kept as 2, 3, 2 and the
        // lists do not depend on the number of frames.
        player->setOnAnimationEvent([&events](unsigned e) {
            if (events.empty() || events.back() != e) events.push_back(e);
        });
        player->play();
        frames(3);
        // The first displayed frame is already inside the animation: playing, then the new rate.
        EXPECT_EQ(events, (std::vector<unsigned>{2, 3, 2})) << "playing";
        events.clear();
        // With the 3 frames before, this makes 63/60 = 1.05 s, just past the first end of the 1 s
        // animation and well before a second one.
        frames(60);
        auto firstEnd = std::find(events.begin(), events.end(), 1u);
        ASSERT_NE(firstEnd, events.end());
        std::vector<unsigned> tail(firstEnd, events.end());
        // Cuts off later events but never lengthens the list: resize would pad with 0, which is
        // itself an event number expected when looping.
        tail.resize(std::min(tail.size(), c.atEnd.size()));
        EXPECT_EQ(tail, c.atEnd);
        EXPECT_EQ(player->rate(), c.rateAfter);
    }
}

}  // namespace
