// The room's 24 zone words with what each does (log text, found-object id, state, clip, sound, placement)
// and the toy clips' rectangles per device class. Data only; BedroomViewController acts on it.
#pragma once

#include <cstdint>
#include <span>

#include "app/shell/SceneLayout.h"
#include "platform/graphics/Geometry.h"

enum class BedroomZoneAction {
    Toy,          // clip at its placement, sound, restack
    FullView,     // clip over the whole view, sound, restack
    FadedFullView,  // the same after the background fade
    Scene,        // presents a game straight away
    BedBounce,    // a game once its clips are ready
    Skateboard,   // full-view clip whose end leaves the room
    CloseUp,      // full-view switch clip into the close-up game
    Radio,
    Doll,
    BallRing,
    Lamp,
};

struct BedroomZone {
    std::uint32_t word;
    const char* log;
    int objectId;  // found-object id, 0 for none
    int state;
    BedroomZoneAction action;
    const char* clip;        // base name (formatMedia), or the scene identifier for Scene and BedBounce
    const char* sound;       // or null
    const PerDeviceClass<platform::Rect>* placement;  // Toy zones
    bool design1920 = false;  // the 6-Plus class places this clip in the 1920 × 1080 design
};

namespace bedroom {

std::span<const BedroomZone> zones();
const BedroomZone* findZone(std::uint32_t word);
extern const PerDeviceClass<platform::Rect> kDollPlacement;

// A toy rectangle on screen: the iPad Pro in points, the other classes through the design mappings (the
// 6-Plus class in its 2208-pixel design scaled by scaleForZoomed unless design1920).
platform::Rect placeToy(const SceneLayout& layout, const PerDeviceClass<platform::Rect>& rects, bool design1920 = false);

// The found-object flag of an id (1 to 22) in the saved record.
class GameInfoFlags {
public:
    static bool isFound(int objectId);
    static void setFound(int objectId);  // and saves the record
};

}  // namespace bedroom
