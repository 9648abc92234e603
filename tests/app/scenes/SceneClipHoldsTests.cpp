// The scenes that play the launch job's archived clips (pounce, feeding, bed bounce) reload their frames as
// they open; once a scene has closed, or its clips arrived after it had already gone, the frames are back in
// the archive, visit after visit, so a long session does not keep every clip it has played.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/scenes/bedbounce/BedBounceViewController.h"
#include "app/scenes/feeding/FeedingViewController.h"
#include "app/scenes/pounce/ViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/app/scenes/GameSceneSupport.h"

using gametest::taggedClip;

namespace {

using Setter = void (AppDelegate::*)(std::shared_ptr<DecodedVideoFrames>);

struct SceneClips {
    const char* identifier;
    std::vector<Setter> clips;
};

const SceneClips kScenes[] = {
    {ViewController::kIdentifier,
     {&AppDelegate::setIntroToIdleLoopFrames, &AppDelegate::setIdleLoopFrames, &AppDelegate::setEyeRollOuterLoopFrames}},
    {FeedingViewController::kIdentifier,
     {&AppDelegate::setEyeRollOuterLoopFramesFeeding, &AppDelegate::setEyeRollInnerLoopFramesFeeding}},
    {BedBounceViewController::kIdentifier,
     {&AppDelegate::setBedbounceIntroToIdleLoopFrames, &AppDelegate::setBedbounceIdleLoopFrames,
      &AppDelegate::setRabbitUpFrames}},
};

class SceneClipHolds : public gametest::GameSceneTest {
protected:
    // The scene's clips in the delegate, archived as the launch job leaves them.
    std::vector<std::shared_ptr<DecodedVideoFrames>> archivedClips(const SceneClips& scene) {
        std::vector<std::shared_ptr<DecodedVideoFrames>> clips;
        for (Setter set : scene.clips) {
            auto clip = taggedClip(scene.identifier, 6);
            EXPECT_TRUE(clip->archiveToDisk());
            ((*delegate).*set)(clip);
            clips.push_back(clip);
        }
        delegate->setBedbounceMediaLoaded(true);
        return clips;
    }
    static int64_t inMemory(const std::vector<std::shared_ptr<DecodedVideoFrames>>& clips) {
        int64_t bytes = 0;
        for (const auto& clip : clips) bytes += clip->getNumCachedBytes();
        return bytes;
    }
    static void settle() { gametest::settleWorkers(0.3); }
};

}  // namespace

TEST_F(SceneClipHolds, AClosedSceneLeavesItsClipsInTheArchiveVisitAfterVisit) {
    for (const auto& scene : kScenes) {
        SCOPED_TRACE(scene.identifier);
        launchWithPlainRoot("ipad");
        delegate->setPresentHelp(false);
        const auto clips = archivedClips(scene);
        ASSERT_EQ(inMemory(clips), 0);
        for (int visit = 0; visit < 3; ++visit) {
            SCOPED_TRACE(visit);
            presentScene<platform::ViewController>(scene.identifier);
            ASSERT_TRUE(platform::RunLoop::main().runUntil(
                [&] {
                    for (const auto& clip : clips)
                        if (clip->getNumCachedBytes() == 0) return false;
                    return true;
                },
                kWorkerPatience))
                << "the scene did not load its clips";
            root->dismissViewControllerAnimated(false);
            settle();
            EXPECT_EQ(inMemory(clips), 0) << "the closed scene's clips stayed in memory";
        }
        // Closed before its clips arrive: the late load lets go of them too.
        presentScene<platform::ViewController>(scene.identifier);
        root->dismissViewControllerAnimated(false);
        settle();
        EXPECT_EQ(inMemory(clips), 0) << "clips loaded for a scene that had gone stayed in memory";
        for (const auto& clip : clips) EXPECT_TRUE(clip->reloadFromDisk()) << "the archive still holds the frames";
        host.reset();
    }
}
