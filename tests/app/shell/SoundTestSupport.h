// Shared set-up of the music-channel tests: a container and bundle with short tones, the manual clock,
// a clean main loop, and a record of the finish notifications.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/GameInfo.h"
#include "app/shell/Sound.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/platform/foundation/ManualLoopFixture.h"
#include "tests/platform/foundation/ScratchFolder.h"
#include "tests/platform/media/TestSounds.h"

// Gives each test a scratch bundle of tones, manual time and a log of finish notifications. A
// derived test reads the log through finishCount() and the real loudness through playerVolume().
class SoundTestBase : public ManualLoopFixture {
protected:
    void SetUp() override {
        ManualLoopFixture::SetUp();
        platform::AppContainer::setRoot(folder.path());
        platform::AppContainer::setBundlePath(bundle());
        // The bundle folder has to exist before the tones are written into it.
        platform::AppContainer::makeFolders(bundle());
        GameInfo::resetCurrentGameInfo();
        writeTone("musicA.mp3", 1.0);
        writeTone("musicB.mp3", 1.0);
        writeTone("musicC.mp3", 1.0);
        writeTone("short_sfx.wav", 0.5);
        writeTone("chime.caf", 0.5);
        // The callback captures this, so TearDown() removes the observer before the fixture goes
        // away. It stores the bare address and keeps no sound alive, hence a later sound can get
        // an address already in the log.
        finished = platform::NotificationCenter::defaultCenter().addObserver(
            kSoundDidFinishPlayingNotification,
            [this](const platform::Notification& note) { finishedObjects.push_back(note.object.get()); });
    }
    void TearDown() override {
        finished.remove();
        GameInfo::resetCurrentGameInfo();
        platform::AppContainer::setBundlePath("");
        ManualLoopFixture::TearDown();
    }

    std::string bundle() const { return folder / "bundle"; }
    void writeTone(const std::string& name, double seconds) {
        ASSERT_TRUE(testsounds::writeTone(bundle() + "/" + name, {seconds}));
    }
    void setMusicOn(bool on) { GameInfo::currentGameInfo()->setMusicOn(on); }
    void run(double seconds) { loop().runFor(seconds); }
    // How many finish notifications this sound has posted.
    int finishCount(const Sound* sound) const {
        return int(std::count(finishedObjects.begin(), finishedObjects.end(), static_cast<const void*>(sound)));
    }
    // Reads the player itself, because Sound::volume() gives the target while a fade runs. Without
    // a player it returns -1, which no volume clamped to 0 to 1 can equal.
    static float playerVolume(const std::shared_ptr<Sound>& sound) {
        return sound->sound() ? sound->sound()->volume() : -1.0f;
    }

    ScratchFolder folder;
    platform::NotificationCenter::Token finished;
    std::vector<const void*> finishedObjects;
};
