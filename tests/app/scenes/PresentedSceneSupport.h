// A game scene presented from the window's root by its storyboard identifier under the headless host, as the
// bedroom will present it; stand-ins for the screens it opens that are built elsewhere.
#pragma once

#include <memory>
#include <string>

#include "app/shell/SleepTimerReceiver.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/Storyboard.h"
#include "tests/app/scenes/WalkThroughSupport.h"

// Records what the sleep-timer hand-off told it.
class BedtimeRecorder : public platform::ViewController, public SleepTimerReceiver {
public:
    static std::shared_ptr<BedtimeRecorder> create() { return std::shared_ptr<BedtimeRecorder>(new BedtimeRecorder()); }
    void setSleepTimerOn(bool on) override { sleepTimerOn = on; }
    bool sleepTimerOn = false;
};

class PresentedSceneTest : public WalkThroughTest {
protected:
    // Launches on `device`, then presents the scene of `identifier` full screen from the root.
    template <typename T>
    std::shared_ptr<T> presentFromRoot(const std::string& identifier, const char* device = "ipad",
                                       const std::string& bundle = PURRWICK_BUNDLE_DIR) {
        launchGame(device, bundle);
        if (!platform::Storyboard::main()->hasScene("pounceView")) registerStub("pounceView");
        registerStub<BedtimeRecorder>("bedtimeView");
        auto scene = std::dynamic_pointer_cast<T>(
            platform::Storyboard::main()->instantiateViewControllerWithIdentifier(identifier));
        EXPECT_TRUE(scene) << identifier;
        if (!scene) return nullptr;
        scene->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        intro->presentViewController(scene, false);
        run(0);
        return scene;
    }
    static std::string soundPlaying(const SoundEffectPlayer& sounds) {
        const auto& player = sounds.audioPlayer();
        if (!player) return "";
        const std::string& path = player->path();
        return path.substr(path.rfind('/') + 1);
    }
};
