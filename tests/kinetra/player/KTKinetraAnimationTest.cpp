/*
 * Checks the playback rules of the player: the order of its event codes, what each playback type
 * does at either end, how times are clamped, and how its clock stops and is released. Generated
 * JSON or fixture files supply the animations, an Events object records the codes, and the main
 * run loop is advanced by a set number of seconds so that the outcome is repeatable. One test uses
 * real time instead, to cover the clock thread. Later tests cover loading errors, host layers
 * bound to animation layers, and the cost of long parent chains.
 */
#include "kinetra/render/KTKinetraAnimation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "kinetra/clock/BKiAnimationCall.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KTTools.h"
#include "kinetra/render/KTSyncedLayer.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "tests/kinetra/player/PlayerTestSupport.h"

namespace {

using kptest::document;
using kptest::layer;

// One frame at 60 per second, used as the unit of tolerance where a play call may cost a tick
// before time advances.
constexpr double kFrame = 1.0 / 60;
const std::string kFixtures = PURRWICK_FIXTURES_DIR "/kna";

using KTKinetraAnimationTest = kptest::ManualClockTest;

// A 0.25 s animation with one moving layer named "Mover".
std::string moverDocument(double duration = 0.25) {
    // The layer travels from (0, 0) to (80, 40) over the whole duration, so its position tells the
    // time: x is 40 halfway and 80 at the end.
    return document(duration, 100, 100,
                    layer(1, "Mover", kptest::size(10, 10) + "," + kptest::movingTransform(0, 0, 80, 40, duration)));
}

std::shared_ptr<KTKinetraAnimation> player(const std::string& json = moverDocument()) {
    auto animation = KTKinetraAnimation::create();
    animation->buildWithInformation(kptest::parse(json));
    return animation;
}

// The callback captures this object's address, so an Events must neither move nor go away while
// the animation can still send events.
struct Events {
    std::vector<unsigned> codes;
    void attach(KTAnimation& animation) {
        animation.setOnAnimationEvent([this](unsigned e) { codes.push_back(e); });
    }
    // The codes with runs of event 2 folded into one.
    std::vector<unsigned> folded() const {
        // Playing sends 2 again and again, and how often depends on the frames run. Folding turns
        // 3, 2, 2, 2, 1, 3 into 3, 2, 1, 3, while a 2 that follows another code is kept.
        std::vector<unsigned> out;
        for (unsigned c : codes)
            if (!(c == 2 && !out.empty() && out.back() == 2)) out.push_back(c);
        return out;
    }
};

TEST_F(KTKinetraAnimationTest, BuiltPlayerIsPausedAtZero) {
    auto animation = player();
    EXPECT_TRUE(animation->isPaused());
    EXPECT_EQ(animation->time(), 0);
    ASSERT_TRUE(animation->animationCall());
    EXPECT_TRUE(animation->animationCall()->paused());
    EXPECT_EQ(animation->animationCall()->duration(), 0.25);
    // A second build is ignored.
    auto first = animation->animationInformation();
    animation->buildWithInformation(kptest::parse(moverDocument(1.0)));
    EXPECT_EQ(animation->animationInformation(), first);
}

TEST_F(KTKinetraAnimationTest, EventSequencesOfThePlaybackTypes) {
    struct Case {
        unsigned type;
        double run;
        std::vector<unsigned> events;  // runs of 2 folded
    };
    // The run lengths are chosen against the 0.25 s duration. Loop passes the end once, at about
    // 0.25, and stops at 0.45, before the second end near 0.5. Ping-pong reaches the end near 0.25
    // and the start near 0.5, and stops at 0.7, before the next end near 0.75. A changed duration
    // needs new run lengths and event lists.
    const Case cases[] = {
        // First tick: rate 0 → 1; the end pauses: 1, then 3 for the rate going to 0.
        {KTPlaybackTypeOnce, 1.0, {3, 2, 1, 3}},
        // The end wraps: 1, then 0 from the nested pass; the next tick plays on.
        {KTPlaybackTypeLoop, 0.45, {3, 2, 1, 0, 2}},
        // The end turns round (3 for −1), the start turns round again (0, then 3 for +1).
        {KTPlaybackTypePingPong, 0.7, {3, 2, 1, 3, 2, 0, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        platform::RunLoop::main().reset();
        auto animation = player();
        Events events;
        events.attach(*animation);
        animation->setPlaybackType(c.type);
        animation->play();
        platform::RunLoop::main().runFor(c.run);
        EXPECT_EQ(events.folded(), c.events);
    }
}

TEST_F(KTKinetraAnimationTest, OncePlaybackStopsAtTheEnd) {
    auto animation = player();
    Events events;
    events.attach(*animation);
    animation->play();
    platform::RunLoop::main().runFor(1.0);
    EXPECT_TRUE(animation->isPaused());
    EXPECT_EQ(animation->time(), 0.25);
    EXPECT_EQ(animation->progress(), 1.0);
    EXPECT_EQ(animation->animationState(), 2u);
    // A copy taken before the second play, so that the checks below count just the events which
    // that play adds.
    const auto codes = events.codes;
    // A second play reaches the end again at once: only the rate change, and the clock cancels itself.
    animation->play();
    platform::RunLoop::main().runFor(0.2);
    EXPECT_EQ(events.codes.size(), codes.size() + 1);
    EXPECT_EQ(events.codes.back(), 3u);
    EXPECT_TRUE(animation->animationCall()->paused());
    // The rate stays at 1 although the clock is paused: with the end already reached there is no
    // new arrival, so nothing sets the rate back to 0. Rate and clock therefore have to be checked
    // separately.
    EXPECT_EQ(animation->rate(), 1.0);
    // From the start again.
    animation->setTime(0);
    animation->play();
    platform::RunLoop::main().runFor(0.1);
    // The bound is half of the 0.1 s run, which leaves room for the ticks at the start that do not
    // advance the time.
    EXPECT_GT(animation->time(), 0.05);
    EXPECT_FALSE(animation->animationCall()->paused());
}

TEST_F(KTKinetraAnimationTest, PlayingBackwardsOnceStopsAtTheStart) {
    auto animation = player();
    animation->setTime(0.25);
    Events events;
    events.attach(*animation);
    animation->playBackwards();
    platform::RunLoop::main().runFor(1.0);
    EXPECT_TRUE(animation->isPaused());
    // The start counts as reached slightly above 0, as the 0.0005 s case in StateMachineEdgeCases
    // shows, so the time is bounded here and not compared with 0.
    EXPECT_LE(animation->time(), 0.001);
    // Past the end at the first pass (1), backwards through the animation, then the start: 0 and 3.
    EXPECT_EQ(events.folded(), (std::vector<unsigned>{1, 3, 2, 0, 3}));
}

// With a duration of 0 the start and the end are the same moment. A loop or ping-pong that reacts
// to one by going to the other could then trigger itself without end, so the test limits the
// number of events over a forward and a backward play.
TEST_F(KTKinetraAnimationTest, LoopWithoutLengthDoesNotRecurse) {
    for (unsigned type : {KTPlaybackTypeLoop, KTPlaybackTypePingPong, KTPlaybackTypeOnce}) {
        SCOPED_TRACE(type);
        platform::RunLoop::main().reset();
        auto animation = player(moverDocument(0));
        Events events;
        events.attach(*animation);
        animation->setPlaybackType(type);
        animation->play();
        platform::RunLoop::main().runFor(0.2);
        ASSERT_FALSE(events.codes.empty());
        EXPECT_EQ(events.codes.front(), 1u);
        // Progress has to be a plain 0 here. Dividing the time by a zero duration would give NaN,
        // which is not equal to 0 and would fail this check.
        EXPECT_EQ(animation->progress(), 0);
        animation->playBackwards();
        platform::RunLoop::main().runFor(0.2);
        EXPECT_LE(events.codes.size(), 4u);
        EXPECT_TRUE(animation->animationCall()->paused());
    }
}

TEST_F(KTKinetraAnimationTest, StateMachineEdgeCases) {
    auto animation = player();
    Events events;
    events.attach(*animation);
    // 0.0005 s: from state 0 into state 1 (event 2); from state 1 back to state 0 (event 0).
    animation->KTAnimation::setTime(0.0005);
    animation->sendAnimationEvents();
    EXPECT_EQ(animation->animationState(), 1u);
    animation->sendAnimationEvents();
    EXPECT_EQ(animation->animationState(), 0u);
    EXPECT_EQ(events.codes, (std::vector<unsigned>{2, 0}));
    // At the end, paused: event 1 on arrival only.
    events.codes.clear();
    animation->setTime(0.25);
    animation->sendAnimationEvents();
    animation->sendAnimationEvents();
    EXPECT_EQ(events.codes, (std::vector<unsigned>{1}));
    // Without a callback the playback type still acts.
    animation->setOnAnimationEvent(nullptr);
    animation->setPlaybackType(KTPlaybackTypePingPong);
    // The pass at 0.1 moves the state off the end. Without it the state would still be the end
    // from the steps above, and the pass at 0.25 would not count as a new arrival that turns the
    // rate round.
    animation->setTime(0.1);
    animation->sendAnimationEvents();
    animation->setRate(1);
    animation->setTime(0.25);
    animation->sendAnimationEvents();
    EXPECT_EQ(animation->rate(), -1);
}

TEST_F(KTKinetraAnimationTest, AnimationWithoutInformationEndsAtZero) {
    auto animation = KTAnimation::create();
    Events events;
    events.attach(*animation);
    animation->sendAnimationEvents();
    // Without information there is no length, so time 0 is already the end and the first pass
    // sends 1 and nothing else.
    EXPECT_EQ(events.codes, (std::vector<unsigned>{1}));
    platform::LogCapture log;
    KTAnimation::printAnimationState(3);
    KTAnimation::printAnimationState(2);
    // Two calls give one line: 2 is the end state and prints its name, while 3 is expected to
    // print nothing.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("KTAnimationStateEnd"));
}

TEST_F(KTKinetraAnimationTest, SetTimeClampsTheFrameAndKeepsTheRawValue) {
    auto animation = player();
    const auto mover = animation->animationInformation()->layerByID().at(1)->getLayer();
    animation->setTime(5.0);
    // The qualified call reads the base class's value, which keeps the 5.0 as given. The player's
    // own time() limits it to the duration, 0.25.
    EXPECT_EQ(animation->KTAnimation::time(), 5.0);
    EXPECT_EQ(animation->time(), 0.25);
    EXPECT_EQ(animation->progress(), 1.0);
    EXPECT_EQ(animation->animationCall()->elapsed(), 0.25);
    EXPECT_NEAR(mover->convertPoint({0, 0}, animation->rootLayer().get()).x, 80, 1e-3);
    struct Case { double progress; double time; };
    // Progress is limited to 0 to 1 before it becomes a time: 1.5 gives 0.25, -1 gives 0, and 0.5
    // gives 0.5 × 0.25 = 0.125. The 0.5 case must stay last, because the position check after the
    // loop expects the layer halfway, at x = 40.
    for (const Case& c : {Case{1.5, 0.25}, Case{-1, 0}, Case{0.5, 0.125}}) {
        animation->setProgress(c.progress);
        EXPECT_EQ(animation->time(), c.time) << c.progress;
    }
    EXPECT_NEAR(mover->convertPoint({0, 0}, animation->rootLayer().get()).x, 40, 1e-3);
}

TEST_F(KTKinetraAnimationTest, PauseDoesNotCountThePausedTime) {
    auto animation = player(moverDocument(10));
    animation->play();
    platform::RunLoop::main().runFor(0.5);
    animation->pause();
    platform::RunLoop::main().runFor(3.0);
    animation->play();
    platform::RunLoop::main().runFor(0.5);
    // Two runs of 0.5 s make 1.0; if the pause counted, the time would be near 4.0. The 10 s
    // duration keeps the end out of reach in both cases, and the tolerance allows one frame for
    // each play call.
    EXPECT_NEAR(animation->time(), 1.0, 2 * kFrame);
}

TEST_F(KTKinetraAnimationTest, DestroyingThePlayerCancelsItsClock) {
    auto animation = player();
    animation->play();
    platform::RunLoop::main().runFor(0.05);
    // A weak pointer watches the clock without keeping it alive. It expires only if no other
    // owner, such as a run loop that still drives it, holds on to the clock after the player has
    // gone.
    std::weak_ptr<BKiAnimationCall> clock = animation->animationCall();
    animation.reset();
    EXPECT_TRUE(clock.expired());
}

TEST_F(KTKinetraAnimationTest, FactoriesReadFromBundleAndPath) {
    // The bundle path is static and outlives the test, so it is set again at the end.
    platform::AppContainer::setBundlePath(kFixtures);
    struct Case {
        std::string name;
        long code;  // 0: a player
    };
    const Case cases[] = {{"ball.kna", 0}, {"base64.kna", 0}, {"missing.kna", 2}, {"no-root.kna", 9},
                          {"old-version.kna", 7}, {"minimal.json", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each factory gets its own error object, so a result from one cannot hide a missing
        // result from the other.
        platform::Error fromBundle, fromPath;
        auto a = KTKinetraAnimation::animationFromBundle(c.name, &fromBundle);
        auto b = KTKinetraAnimation::animationFromPath(kFixtures + "/" + c.name, &fromPath);
        EXPECT_EQ(a != nullptr, c.code == 0);
        EXPECT_EQ(b != nullptr, c.code == 0);
        if (c.code == 2) {
            EXPECT_EQ(fromBundle.message, "File not found.");
        }
        if (c.code != 0) {
            EXPECT_EQ(fromBundle.code, c.code);
            EXPECT_EQ(fromBundle.domain, KTTools::errorDomain);
        }
        if (c.code == 0) {
            a->play();
            platform::RunLoop::main().runFor(0.1);
            EXPECT_GT(a->time(), 0);
        }
    }
    // The error argument may be left out, and a failed load then still returns null.
    EXPECT_EQ(KTKinetraAnimation::animationFromBundle("missing.kna"), nullptr);
    platform::AppContainer::setBundlePath("");
}

TEST_F(KTKinetraAnimationTest, AsyncFactoryBuildsOnTheMainQueue) {
    platform::AppContainer::setBundlePath(kFixtures);
    struct Result {
        bool called = false;
        std::shared_ptr<KTKinetraAnimation> player;
        long code = 0;
        bool onMain = false;
    };
    Result found, missing;
    // The returned callback writes through a reference, so the Result has to outlive the call. The
    // thread is recorded inside the callback because it can't be found out afterwards, and a null
    // error pointer is stored as code 0.
    auto record = [](Result& r) {
        return [&r](std::shared_ptr<KTKinetraAnimation> p, const platform::Error* e) {
            r.called = true;
            r.player = std::move(p);
            r.code = e ? e->code : 0;
            r.onMain = platform::isMainThread();
        };
    };
    KTKinetraAnimation::animationFromBundleAsync("ball.kna", record(found));
    KTKinetraAnimation::animationFromBundleAsync("missing.kna", record(missing));
    // The callbacks arrive through the main run loop, so the loop has to run until both have come.
    // The 10 s limit turns a lost callback into a failure instead of a hang.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return found.called && missing.called; }, 10.0));
    ASSERT_TRUE(found.player);
    EXPECT_EQ(found.player->maxTime(), 2);
    EXPECT_EQ(found.code, 0);
    EXPECT_TRUE(found.onMain);
    EXPECT_TRUE(missing.onMain);
    EXPECT_EQ(missing.player, nullptr);
    EXPECT_EQ(missing.code, 2);
    platform::AppContainer::setBundlePath("");
}

TEST_F(KTKinetraAnimationTest, BindingHostLayers) {
    auto animation = player();
    auto host = platform::Layer::create();
    auto floating = platform::Layer::create();
    auto stage = platform::Layer::create();
    stage->addSublayer(animation);
    stage->addSublayer(host);
    platform::Error error;
    // Each refused call has one thing wrong: here the name exists but the layer has no superlayer,
    // and below the layer is on the stage but the name is unknown. The two codes can therefore not
    // be mixed up.
    animation->parentLayerWithName("Mover", floating, &error);
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.message, "The layer needs to be part of the layer hierarchy.");
    error = {};
    animation->parentLayerWithName("Nobody", host, &error);
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.message, "Animation layer not found.");
    animation->parentLayerWithName("Mover", host);
    // Binding the same pair again must not add a second entry, as the count below shows.
    animation->parentLayerWithName("Mover", host);
    EXPECT_EQ(animation->syncedLayers().size(), 1u);
    EXPECT_TRUE(animation->isLayerAlreadySynced(host.get()));
    // The host layer follows the moving layer from the next frame on.
    animation->setTime(0.25);
    EXPECT_NEAR(host->transform().m41, 80, 1e-3);
    EXPECT_NEAR(host->transform().m42, 40, 1e-3);
    animation->removeParentFromLayer(host.get());
    EXPECT_FALSE(animation->isLayerAlreadySynced(host.get()));
    // Removing a layer that is no longer bound has to be accepted as a call without effect.
    animation->removeParentFromLayer(host.get());
}

// Real time: the clock thread drives the frames until the end.
using KTKinetraAnimationRealTimeTest = kptest::RealClockTest;

TEST_F(KTKinetraAnimationRealTimeTest, PlaysFromItsClockThread) {
    auto animation = player(moverDocument(0.2));
    Events events;
    events.attach(*animation);
    animation->play();
    // Starting also sends 3, for the rate going from 0 to 1, so a last code of 3 alone would end
    // the wait at once. Asking for more than one code makes it wait for the 3 that follows the
    // end.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return !events.codes.empty() && events.codes.back() == 3 && events.codes.size() > 1; }, 5.0));
    EXPECT_EQ(events.codes.front(), 3u);
    EXPECT_EQ(events.folded().back(), 3u);
    EXPECT_EQ(events.folded()[events.folded().size() - 2], 1u);
    EXPECT_EQ(animation->time(), animation->maxTime());
    // Destroyed while its clock is paused at the end: the clock thread ends and lets the clock go.
    std::weak_ptr<BKiAnimationCall> clock = animation->animationCall();
    animation.reset();
    EXPECT_TRUE(kptest::waitFor([&] { return clock.expired(); }));
}

}  // namespace

namespace {

TEST_F(KTKinetraAnimationTest, FactoryRefusesTooDeepParentingWithAnError) {
    // 300 layers, each parented to the one before: 44,850 static parent layers.
    std::string layers;
    for (int id = 1; id <= 300; ++id)
        layers += (id > 1 ? "," : "") + layer(id, "L", id > 1 ? kptest::parent(id - 1) : "");
    // The process id in the name keeps test processes that run at the same time from writing or
    // removing each other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("deep-parents-" + std::to_string(::getpid()) + ".kna");
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the factory reads it.
    std::ofstream(path) << document(1, 100, 100, layers);
    platform::LogCapture log;
    platform::Error error;
    EXPECT_EQ(KTKinetraAnimation::animationFromPath(path.string(), &error), nullptr);
    EXPECT_EQ(error.domain, KTTools::errorDomain);
    EXPECT_EQ(error.code, KTErrorUnsupportedFormat);
    EXPECT_NE(error.message.find("\"Parent\" layers nest too deep"), std::string::npos) << error.message;
    std::filesystem::remove(path);
}

}  // namespace

namespace {

// Layers 1..n, each parented to the one before and moving from 0 to 1 to the right over the second, written
// in the list parents first or children first.
std::string movingChain(int n, bool childrenFirst) {
    std::string layers;
    for (int k = 1; k <= n; ++k) {
        // With n = 3 and children first, k = 1, 2, 3 gives ids 3, 2, 1. Only the order in the list
        // changes; each layer keeps its id and its parent, so both orders describe the same
        // picture.
        int id = childrenFirst ? n + 1 - k : k;
        std::string properties = (id < n ? kptest::type("null") : kptest::size(5, 5)) + "," +
                                 kptest::movingTransform(0, 0, 1, 0, 1);
        if (id > 1) properties += "," + kptest::parent(id - 1);
        layers += (k > 1 ? "," : "") + layer(id, "L" + std::to_string(id), properties);
    }
    return document(1, 100, 100, layers);
}

// Composing every layer's whole chain of parents anew would grow with the square of n: 60 × 59 / 2
// = 1,770 parent steps a frame. The limit of 61 holds only if a parent's result is reused,
// whichever order the layers are listed in.
TEST_F(KTKinetraAnimationTest, AFrameComposesEachParentedLayerOnce) {
    constexpr int n = 60;  // 1,770 static parent layers
    for (bool childrenFirst : {false, true}) {
        SCOPED_TRACE(childrenFirst ? "children first" : "parents first");
        auto animation = player(movingChain(n, childrenFirst));
        ASSERT_TRUE(animation->animationInformation());
        const platform::Layer& last = *animation->animationInformation()->layerByID().at(n)->getLayer();
        for (double t : {0.25, 0.5, 1.0}) {
            // The counter is a running total shared by all animations, so only its growth during
            // setTime counts.
            const std::uint64_t before = KNLayerInformation::transformsComposed();
            animation->setTime(t);
            // The composition and each of the n layers at most once.
            EXPECT_LE(KNLayerInformation::transformsComposed() - before, static_cast<std::uint64_t>(n + 1)) << t;
            // Each layer adds its own move of t to that of its parents, so the last one is at 60 ×
            // t: 15 at 0.25 and 60 at 1.0. This shows that saving work did not leave a stale
            // parent in the chain.
            EXPECT_NEAR(last.convertPoint({0, 0}, animation->rootLayer().get()).x, n * t, 1e-6) << t;
        }
    }
}

}  // namespace
