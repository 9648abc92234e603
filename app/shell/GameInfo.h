// The game's one saved record: fish, sleep-timer minutes, the music switch, the 22 found-object flags
// and the last painting. Main thread only; not locked.
//
// Rules:
// - "abc.xml" in the container's Documents folder is an XML property list whose root dictionary holds the
//   25 keys below; save() writes all of them atomically, so the file is always either the old or the new
//   record, whole. "test.png" beside it holds the last painting.
// - Loading takes what it can: a missing, unreadable or malformed file gives the defaults (fish 0,
//   minutes 0, music on, nothing found); a missing key gives its default; a key of the wrong type (a
//   number or a switch is read from an integer, a real, a boolean or a string, the string converted as the
//   platform's string conversions do; anything else is wrong) gives its default. Each load that falls back
//   logs one line. The next save() writes a whole, valid file.
// - Loading first removes the temporary files that interrupted saves left in the record's folder.
// - A save that fails (a full disk) leaves the old file whole and loses nothing of the session: the record
//   and lastDraw stay in memory. One line names what only lasts until the game ends: once per painting,
//   once per record content (saving the same record again adds no line).
// - The object ids of glowOjects() follow the order of the flags in GAME_INFO_FLAGS (1 to 22).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

// name, setter, object id; the name is also the flag's key in the record file.
#define GAME_INFO_FLAGS(X)                    \
    X(bedbounceBool, setBedbounceBool, 1)     \
    X(hideSeekBool, setHideSeekBool, 2)       \
    X(aeroplaneBool, setAeroplaneBool, 3)     \
    X(alarmClockBool, setAlarmClockBool, 4)   \
    X(ambulanceBool, setAmbulanceBool, 5)     \
    X(animalMixBool, setAnimalMixBool, 6)     \
    X(ballRingBool, setBallRingBool, 7)       \
    X(bowlBool, setBowlBool, 8)               \
    X(boxBool, setBoxBool, 9)                 \
    X(chestBearBool, setChestBearBool, 10)    \
    X(chickBool, setChickBool, 11)            \
    X(dollBool, setDollBool, 12)              \
    X(easelBool, setEaselBool, 13)            \
    X(firetruckBool, setFiretruckBool, 14)    \
    X(giraffeBool, setGiraffeBool, 15)        \
    X(jackBool, setJackBool, 16)              \
    X(lampBool, setLampBool, 17)              \
    X(mouseBool, setMouseBool, 18)            \
    X(rabbitBool, setRabbitBool, 19)          \
    X(radioBool, setRadioBool, 20)            \
    X(skateboardBool, setSkateboardBool, 21)  \
    X(TumbloWallBool, setTumbloWallBool, 22)

class GameInfo {
public:
    static constexpr int kFlagCount = 22;

    // The one record; the first call creates it and loads the file.
    static std::shared_ptr<GameInfo> currentGameInfo();
    // The full path of "abc.xml", worked out on the first call and kept.
    static std::string filePath();
    // Tests: forgets the record and the path, so the next currentGameInfo() loads afresh from the
    // container's current root.
    static void resetCurrentGameInfo();

    GameInfo() = default;  // the defaults of a new record

    void save();
    // Writes the picture to "test.png" as PNG; null is ignored. lastDraw is not changed.
    void saveImage(const std::shared_ptr<platform::Image>& image);
    // The picture in "test.png", or null when there is none (or it cannot be read).
    std::shared_ptr<platform::Image> loadImage();
    // Rebuilds glowOjects() with the ids of the objects not yet found.
    void createGlowObjectsArray();

    std::int64_t nrOfFishes() const { return nrOfFishes_; }
    void setNrOfFishes(std::int64_t value) { nrOfFishes_ = value; }
    std::int64_t timeForSleep() const { return timeForSleep_; }
    void setTimeForSleep(std::int64_t value) { timeForSleep_ = value; }
    bool musicOn() const { return musicOn_; }
    void setMusicOn(bool value) { musicOn_ = value; }

#define GAME_INFO_DECLARE_FLAG(name, setter, id)      \
    bool name() const { return flags_[(id) - 1]; }    \
    void setter(bool value) { flags_[(id) - 1] = value; }
    GAME_INFO_FLAGS(GAME_INFO_DECLARE_FLAG)
#undef GAME_INFO_DECLARE_FLAG

    const std::shared_ptr<platform::Image>& lastDraw() const { return lastDraw_; }
    void setLastDraw(std::shared_ptr<platform::Image> image) { lastDraw_ = std::move(image); }
    std::vector<int>& glowOjects() { return glowOjects_; }
    void setGlowOjects(std::vector<int> ids) { glowOjects_ = std::move(ids); }

private:
    void load();

    std::int64_t nrOfFishes_ = 0;
    std::int64_t timeForSleep_ = 0;
    bool musicOn_ = true;
    std::array<bool, kFlagCount> flags_{};
    std::shared_ptr<platform::Image> lastDraw_;
    std::vector<int> glowOjects_;
    std::optional<std::string> unsavedRecord_;  // the text of the last record that failed to save
};
