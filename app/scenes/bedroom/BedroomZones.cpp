/*
 * Maps a zone word to what tapping that part of the room does, and works out where its clip goes
 * on screen. A word goes through findZone to a row of one constant table; for a toy, the row's
 * placement and design1920 flag are what placeToy needs to produce a screen rectangle. The row's
 * objectId is the key for GameInfoFlags, which reads or sets one flag in the saved record. The
 * tables are constant, so the changing state is that record, fetched anew on each call and
 * possibly absent.
 */
#include "app/scenes/bedroom/BedroomZones.h"

#include <algorithm>
#include <array>

#include "app/shell/AppDelegate.h"

using platform::Rect;
using A = BedroomZoneAction;

namespace bedroom {
namespace {

const PerDeviceClass<Rect> kJack{{150, 524, 900, 500}, {112.5, 392.5, 675, 375}, {0, 414, 2208, 828}, {124, 284, 748, 356}};
const PerDeviceClass<Rect> kRabbit{{575, 274, 325, 250}, {431, 205.5, 244, 187}, {736, 0, 736, 828}, {478, 76, 270, 206}};
// The alarm clock shares the giraffe's rectangles.
const PerDeviceClass<Rect> kGiraffe{{350, 149, 250, 275}, {258.5, 111.75, 192, 204}, {0, 0, 1472, 414}, {288, 0, 212, 198}};
const PerDeviceClass<Rect> kMouse{{75, 344, 280, 180}, {56, 258, 210, 135}, {0, 0, 736, 828}, {64, 134, 232, 150}};
// The third rectangle is laid out in the 1920 × 1080 design, as its bottom edge shows: 512 + 568 =
// 1080. The animal mix row therefore ends in true, and the rectangle and that flag have to change
// together.
const PerDeviceClass<Rect> kAnimalMix{{250, 549, 800, 475}, {187.5, 412, 600, 356}, {351, 512, 1124, 568}, {207, 304, 666, 336}};
const PerDeviceClass<Rect> kBear{{1150, 524, 216, 200}, {862, 393, 162, 150}, {1472, 413.25, 736, 414}, {956, 283, 180, 166}};
const PerDeviceClass<Rect> kTreeHouse{{880, 224, 120, 150}, {659.5, 168, 90, 111}, {736, 0, 1472, 414}, {730, 2, 100, 136}};
const PerDeviceClass<Rect> kFiretruck{{200, 624, 1166, 400}, {150, 468, 875, 300}, {0, 414, 2208, 828}, {166, 360, 970, 280}};
const PerDeviceClass<Rect> kChick{{150, 174, 212, 175.3}, {112.5, 130.5, 159, 131}, {0, 0, 736, 414}, {125, 0, 176, 138}};
const PerDeviceClass<Rect> kAmbulance{{0, 564, 1366, 460}, {0, 423, 1024, 345}, {0, 414, 2208, 828}, {0, 316, 1136, 324}};

// Rows are in rising order of word, but the search is linear and doesn't rely on it. Two words may
// share one behaviour, as both ball ring rows do with id 7 and state 7. Words must stay unique,
// because the first match wins.
const std::array<BedroomZone, 24> kZones{{
    {0xFF000040, "jack in the box", 16, 16, A::Toy, "toyAnims_jackScare_CROP", "toyAnims_jackScare_sfx.mp3", &kJack},
    {0xFF000080, "rabbit", 19, 26, A::Toy, "toyAnims_RABBIT_COMP", "toyAnims_RABBIT_sfx.mp3", &kRabbit},
    {0xFF0000C0, "giraffe", 15, 18, A::Toy, "toyAnims_GIRAFFE_COMP", "toyAnims_GIRAFFE_sfx.mp3", &kGiraffe},
    {0xFF0000FF, "mouse", 18, 10, A::Toy, "toyAnims_MOUSE_COMP", "toyAnims_MOUSE_sfx.mp3", &kMouse},
    {0xFF004040, "feeding", 8, 5, A::Scene, "feedingView", nullptr, nullptr},
    {0xFF007F80, "bedbounce", 1, 1, A::BedBounce, "bedBounceView", nullptr, nullptr},
    {0xFF008000, "hallway", 21, 22, A::Skateboard, "toyAnims_skateboard_COMPfade", "toyAnims_skateboard_sfx.mp3", nullptr},
    {0xFF00BFC0, "cat in the box", 9, 8, A::FullView, "toyAnims_box_COMP", "toyAnims_box_sfx.mp3", nullptr},
    {0xFF00C000, "hide and seek", 2, 20, A::Scene, "hideandseekView", nullptr, nullptr},
    {0xFF00FF00, "painting", 13, 15, A::Scene, "paintingView", nullptr, nullptr},
    {0xFF00FFFF, "radio", 20, 11, A::Radio, nullptr, nullptr, nullptr},
    {0xFF400040, "animal mix", 6, 2, A::Toy, "toyAnims_animalMix_CROP", "toyAnims_animalMix_sfx.mp3", &kAnimalMix, true},
    {0xFF404040, "closeup", 0, 3, A::CloseUp, "WIDE_CU_switchCam_COMP", nullptr, nullptr},
    {0xFF800000, "chestbear", 10, 23, A::Toy, "toyAnims_BEAR_COMP", "toyAnims_BEAR_sfx.mp3", &kBear},
    {0xFF80007F, "treehouse", 22, 25, A::Toy, "W_treeHouse_CROP", "toyAnims_TumbloWallMotif_sfx.mp3", &kTreeHouse},
    {0xFF808080, "firetruck", 14, 21, A::Toy, "toyAnims_firetruck_CROP", "toyAnims_firetruck_sfx.mp3", &kFiretruck},
    {0xFFBFC000, "chick", 11, 9, A::Toy, "toyAnims_CHICK_COMP", "toyAnims_CHICK_sfx.mp3", &kChick},
    {0xFFC00000, "ball ring", 7, 7, A::BallRing, nullptr, nullptr, nullptr},
    {0xFFC000BF, "alarm clock", 4, 19, A::Toy, "toyAnims_CLOCK_COMP", "toyAnims_CLOCK_sfx.mp3", &kGiraffe},
    {0xFFC0C0C0, "aeroplane", 3, 24, A::FadedFullView, "toyAnims_aeroplane_COMP", "toyAnims_aeroplane_sfx.mp3", nullptr},
    {0xFFFF0000, "ambulance", 5, 17, A::Toy, "toyAnims_ambulance_CROP", "toyAnims_ambulance_sfx.mp3", &kAmbulance},
    {0xFFFF00FF, "ball ring", 7, 7, A::BallRing, nullptr, nullptr, nullptr},
    {0xFFFFFF00, "doll", 12, 14, A::Doll, nullptr, nullptr, nullptr},
    {0xFFFFFFFF, "bedtime", 17, 0, A::Lamp, "bedtimeView", nullptr, nullptr},
}};

// Null both when there is no delegate and when the delegate has no record, so callers need just
// one check.
std::shared_ptr<GameInfo> record() {
    auto delegate = AppDelegate::shared();
    return delegate ? delegate->gameInfo() : nullptr;
}

}  // namespace

// The doll's row has no placement, so its rectangles are exported on their own.
const PerDeviceClass<Rect> kDollPlacement{{125, 574, 225, 200}, {93.5, 430.5, 169, 150}, {0, 414, 736.75, 414}, {104, 324, 188, 166}};

std::span<const BedroomZone> zones() { return kZones; }

// The whole 32-bit word has to match, and null means no zone. The pointer leads into the constant
// table, so it stays valid and must not be freed.
const BedroomZone* findZone(std::uint32_t word) {
    auto it = std::find_if(kZones.begin(), kZones.end(), [word](const BedroomZone& z) { return z.word == word; });
    return it == kZones.end() ? nullptr : &*it;
}

Rect placeToy(const SceneLayout& layout, const PerDeviceClass<Rect>& rects, bool design1920) {
    if (layout.isSixPlus() && !design1920) {
        const Rect r = rects.sixPlus;
        const double s = layout.scaleForZoomed();
        // The offset is added before scaling, so it counts in design pixels like the rectangle.
        // With an offset of 0 and a scale of 0.5, the rabbit's {736, 0, 736, 828} becomes {368, 0,
        // 368, 414}.
        return {(r.origin.x + layout.factors().iphoneXWidth) * s, r.origin.y * s, r.size.width * s, r.size.height * s};
    }
    return layout.screenRect(rects);
}

bool GameInfoFlags::isFound(int objectId) {
    auto info = record();
    if (!info) return false;
    switch (objectId) {
// GAME_INFO_FLAGS expands to one case per flag, so a new flag in that list reaches both the getter
// and the setter. Id 0, used by the close-up row, falls to the default and reads as not found.
#define BEDROOM_FLAG_GET(name, setter, id) \
    case id: return info->name();
        GAME_INFO_FLAGS(BEDROOM_FLAG_GET)
#undef BEDROOM_FLAG_GET
        default: return false;
    }
}

void GameInfoFlags::setFound(int objectId) {
    auto info = record();
    if (!info) return;
    switch (objectId) {
#define BEDROOM_FLAG_SET(name, setter, id) \
    case id: info->setter(true); break;
        GAME_INFO_FLAGS(BEDROOM_FLAG_SET)
#undef BEDROOM_FLAG_SET
        default: return;
    }
    // Reached only after a known id has set its flag; an unknown id returns from the default, so
    // nothing is written for it.
    info->save();
}

}  // namespace bedroom
