// A bed-bounce visit under the headless host: fixture clips re-encoded once per test program from the
// bundle's movies into the app delegate's eleven clip properties, the scene presented by its identifier
// over a plain root, and helpers that run the loop to a given frame tick and send strokes at one instant.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/scenes/bedbounce/BedBounceViewController.h"
#include "app/shell/FrameLoop.h"
#include "platform/foundation/MediaClock.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/WalkThroughSupport.h"

class BedBounceTest : public WalkThroughTest {
protected:
    static constexpr double kTick = FrameLoop::kVideoFrameDuration;

    // A clip of the bundle re-encoded small, by default in the shape of the kitten's layer (a name the
    // bundle lacks gives an empty clip).
    static std::shared_ptr<DecodedVideoFrames> fixtureClip(const std::string& movie, platform::Size size = {48, 116}) {
        static std::map<std::string, std::shared_ptr<DecodedVideoFrames>> made;
        auto& clip = made[movie];
        if (!clip) {
            clip = std::make_shared<DecodedVideoFrames>();
            std::thread([&] { clip->recodeMedia(movie, FrameLoop::kVideoFrameDuration, size, 400000); }).join();
        }
        return clip;
    }
    static std::string kittenMovie(const char* name) {
        return std::string("B_subGame_bedBounce_") + name + "_KITTEN_COMP_2048.m4v";
    }
    // The eleven clips; with `empty` none has a frame. The cheer is the longest (60 frames), so a trick made
    // during the bounce after a new trick waits for it.
    void fillClips(SceneTestDelegate& d, bool empty = false) {
        auto clip = [empty](const std::string& movie, platform::Size size = {48, 116}) {
            return fixtureClip(empty ? "missing.m4v" : movie, size);
        };
        d.setBedbounceIntroToIdleLoopFrames(clip(kittenMovie("onBed")));
        d.setBedbounceIdleLoopFrames(clip(kittenMovie("waitingLoop")));
        d.setBedbounceLittleJumpFrames(clip(kittenMovie("littleJump")));
        d.setBedbounceBigJumpLoopFrames(clip(kittenMovie("bigJumpLoop")));
        d.setBedbounceAirSleepFrames(clip(kittenMovie("airSleep")));
        d.setBedbounceAirWalkFrames(clip(kittenMovie("airWalk")));
        d.setBedbounceBombFrames(clip(kittenMovie("bomb")));
        d.setBedbounceDrillFrames(clip(kittenMovie("drill")));
        d.setBedbounceSomersaultFrames(clip(kittenMovie("somersault")));
        d.setRabbitUpFrames(clip("B_subGame_bedBounce_RABBIT_signUP_COMP_2048.m4v", {96, 106}));
        d.setRabbitCheersFrames(clip("subGame_feeding_EyesOuter_2048_27.m4v", {96, 106}));
        d.setBedbounceMediaLoaded(true);
    }

    // Launches, fills the clips, presents "bedBounceView" over a plain root and waits for the clips' hand-over.
    void openScene(const char* device = "ipad", bool emptyClips = false) {
        launchGame(device);
        fillClips(*delegate, emptyClips);
        scene = presentOverPlainRoot<BedBounceViewController>(BedBounceViewController::kIdentifier);
        ASSERT_TRUE(scene) << "registered under its identifier";
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return scene->kittenRunning(); }, kWorkerPatience));
        start = platform::MediaClock::now();
    }
    void TearDown() override {
        scene.reset();
        WalkThroughTest::TearDown();
    }

    // Runs the loop until just after frame tick k of the clip loop (tick 0: the kick at the start).
    void runToTick(int k) {
        const double target = start + k * static_cast<double>(kTick) + 1e-4;
        const double now = platform::MediaClock::now();
        if (target > now) run(target - now);
    }
    // Runs the loop until `seconds` after the clips were handed over.
    void runToTime(double seconds) {
        const double now = platform::MediaClock::now();
        if (start + seconds > now) run(start + seconds - now);
    }
    int tickNow() const { return static_cast<int>((platform::MediaClock::now() - start) / kTick); }
    // Runs to the next tick at which the kitten shows frame 0 of a clip in `state` (at most `limit` ticks).
    bool runToClipStart(int state, int limit = 400) {
        for (int k = tickNow() + 1, end = k + limit; k < end; ++k) {
            runToTick(k);
            if (scene->state() == state && scene->kittenLoop().lastShownIndex() == 0) return true;
        }
        return false;
    }
    // A stroke at one instant: down, nine moves, up, by (dx, dy) from the middle of the scene.
    void stroke(double dx, double dy) {
        const platform::Rect b = scene->view()->bounds();
        const platform::Point from{b.midX(), b.midY()};
        host->sendTouches(platform::TouchPhase::Began, {from}, scene->view().get());
        for (int i = 1; i < 10; ++i)
            host->sendTouches(platform::TouchPhase::Moved, {{from.x + dx * i / 10, from.y + dy * i / 10}},
                              scene->view().get());
        host->sendTouches(platform::TouchPhase::Ended, {{from.x + dx, from.y + dy}}, scene->view().get());
    }
    void tap() {
        const platform::Rect b = scene->view()->bounds();
        host->tap({b.midX(), b.midY()}, scene->view().get());
    }
    std::string lastSound() const {
        const auto& player = scene->sounds().audioPlayer();
        if (!player) return "";
        const std::string& path = player->path();
        return path.substr(path.find_last_of('/') + 1);
    }
    int64_t fish() const { return delegate->gameInfo()->nrOfFishes(); }

    std::shared_ptr<BedBounceViewController> scene;
    double start = 0;
};
