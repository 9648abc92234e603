/*
 * Holds the fixed data of the hiding places and turns a place index into names and rectangles for
 * the current device class. The three tables are parallel: entry i of each describes the same
 * place, so a place must be added, removed or moved in all of them at once. A tap's zone word is
 * turned into an index by placeForWord, and that index then picks the clip, the still image and
 * their rectangles. Indices are clamped rather than rejected, so callers that need to know whether
 * a place is real must check the range themselves.
 */
#include "app/scenes/hideandseek/HideAndSeekPlaces.h"

#include "app/shell/SceneLayout.h"

using platform::Rect;

namespace {

// The position in this table is the place's index, which the controller also compares with its
// hidden place. Every word differs from the others in the full 32 bits: 0xFFFF0000 is place 0,
// while 0xFFC00000 is place 9.
const HideAndSeekPlace kPlaces[HideAndSeekPlaces::kCount] = {
    {0xFFFF0000, "ambulance", "subGame_hideSeek_ambulanceHidden_CROP", "subGame_hideSeek_ambulanceFound_CROP",
     "hideSeekAmbulanceHidden"},
    {0xFF00C000, "bear", "subGame_hideSeek_bearHidden_CROP", "subGame_hideSeek_bearFound_CROP", "hideSeekBearHidden"},
    {0xFF00BFC0, "bed", "subGame_hideSeek_bedHidden_CROP", "subGame_hideSeek_bedFound_CROP", "hideSeekBedHidden"},
    {0xFFFFFF00, "box", "subGame_hideSeek_boxHidden_CROP", "subGame_hideSeek_boxFound_CROP", "hideSeekBoxHidden"},
    {0xFF404000, "bunny", "subGame_hideSeek_bunnyHidden_CROP", "subGame_hideSeek_bunnyFound_CROP",
     "hideSeekBunnyHidden"},
    {0xFFFFFFFF, "draw", "subGame_hideSeek_drawHidden_CROP", "subGame_hideSeek_drawFound_CROP", "hideSeekDrawHidden"},
    {0xFFC000BF, "frog", "subGame_hideSeek_frogHidden_CROP", "subGame_hideSeek_frogFound_CROP", "hideSeekFrogHidden"},
    {0xFF00FFFF, "giraffe", "subGame_hideSeek_giraffeHidden_CROP", "subGame_hideSeek_giraffeFound_CROP",
     "hideSeekGiraffeHidden"},
    {0xFFBFC000, "koala", "subGame_hideSeek_koalaHidden_CROP", "subGame_hideSeek_koalaFound_CROP",
     "hideSeekKoalaHidden"},
    {0xFFC00000, "lamp", "subGame_hideSeek_lampHidden_CROP", "subGame_hideSeek_lampFound_CROP", "hideSeekLampHidden"},
    {0xFF0000FF, "ring", "subGame_hideSeek_ringHidden_CROP", "subGame_hideSeek_ringFound_CROP", "hideSeekRingHidden"},
    {0xFF0000C0, "skateboard", "subGame_hideSeek_skateboardHidden_CROP", "subGame_hideSeek_skateboardFound_CROP",
     "hideSeekSkateboardHidden"},
    {0xFFFF00FF, "left window", "subGame_hideSeek_windowLeftHidden_CROP", "subGame_hideSeek_windowLeftFound_CROP",
     "hideSeekWindowLeftHidden"},
    {0xFF00FF00, "mid window", "subGame_hideSeek_windowMidHidden_CROP", "subGame_hideSeek_windowMidFound_CROP",
     "hideSeekWindowMidHidden"},
    {0xFFC0C0C0, "right window", "subGame_hideSeek_windowRightHidden_CROP", "subGame_hideSeek_windowRightFound_CROP",
     "hideSeekWindowRightHidden"},
};

// iPad Pro, iPad, 6-Plus still image, other iPhones (the iPad-only places have no iPhone cells).
const PerDeviceClass<Rect> kRects[HideAndSeekPlaces::kCount] = {
    {{0, 824, 252, 200}, {0, 618, 189, 150}, {0, 880, 300, 200}, {0, 522, 178, 118}},
    {{650, 522, 152, 152}, {487, 391.5, 114, 114}, {913, 464, 214, 214}, {541, 276, 126, 126}},
    {{1100, 625, 152, 100}, {824.5, 469, 114, 75}, {1546, 610, 214, 138}, {915, 361, 126, 82}},
    {{0, 174, 200, 200}, {0, 130.5, 150, 150}, {0, 0, 400, 280}, {0, 0, 236, 166}},
    {{700, 372, 200, 152}, {524.5, 279, 150, 114}, {984, 254, 280, 214}, {582, 151, 166, 126}},
    {{350, 424, 300, 200}, {262.5, 318, 225, 150}, {492, 328, 422, 280}, {291, 194, 248, 166}},
    {{750, 522, 200, 152}, {562, 391.5, 150, 114}, {1054, 464, 280, 214}, {624, 276, 166, 126}},
    {{350, 272, 200, 152}, {262.5, 204, 150, 114}, {492, 113, 280, 214}, {291, 67, 166, 126}},
    {{900, 522, 200, 152}, {674.5, 391.5, 150, 114}, {1265, 464, 280, 214}, {749, 276, 166, 126}},
    {{550, 376, 152, 248}, {412.5, 282, 114, 186}, {773, 260, 214, 348}, {458, 154, 126, 206}},
    {{0, 0, 300, 180}, {0, 0, 225, 135}, {}, {}},
    {{1050, 872, 316, 152}, {787, 654, 237, 114}, {1504, 880, 416, 200}, {890, 522, 246, 118}},
    {{350, 72, 200, 152}, {262.5, 54, 150, 114}, {}, {}},
    {{550, 72, 152, 152}, {412.5, 54, 114, 114}, {}, {}},
    {{1100, 324, 152, 200}, {824.5, 243, 114, 150}, {1546, 186, 214, 280}, {915, 111, 126, 166}},
};

// The 6-Plus clip grid: a 2208 × 1242 canvas of 736 × 414 cells (place 7's cell is 1470 wide).
const Rect kSixPlusClips[HideAndSeekPlaces::kCount] = {
    {0, 828, 736, 414},    {736, 414, 736, 414}, {1472, 414, 736, 414}, {0, 0, 736, 414},
    {736, 0, 736, 828},    {0, 414, 1472, 414},  {736, 414, 736, 414},  {0, 0, 1470, 414},
    {1472, 414, 736, 414}, {736, 0, 736, 828},   {},                    {1472, 828, 736, 414},
    {},                    {},                   {1472, 0, 736, 828},
};

// Both tables below list their rectangles in the order of kRects: iPad Pro, iPad, 6-Plus, other
// iPhones.
const PerDeviceClass<Rect> kExitButton{
    {609.5, 751.5, 129, 195.5}, {457, 563.5, 97, 146.5}, {855, 786, 181, 275}, {506, 465, 107, 163}};
const PerDeviceClass<Rect> kCard{{65, 443, 146, 146}, {48.5, 332, 109.5, 109.5}, {92, 396, 205, 205}, {54, 235, 121, 121}};

// Keeps table reads in bounds by taking the nearest end: −1 becomes 0 and 15 becomes 14.
int clamp(int index) { return index < 0 ? 0 : index >= HideAndSeekPlaces::kCount ? HideAndSeekPlaces::kCount - 1 : index; }

}  // namespace

// The reference points into the static table, so it stays valid for the whole run.
const HideAndSeekPlace& HideAndSeekPlaces::place(int index) { return kPlaces[clamp(index)]; }

// The comparison is exact, with no tolerance for colour: 0xFF00BFC0 gives place 2, but 0xFF00C0C0
// gives nothing. The device class plays no part, so an iPad-only word would be found on an iPhone
// too.
std::optional<int> HideAndSeekPlaces::placeForWord(uint32_t word) {
    for (int i = 0; i < kCount; ++i)
        if (kPlaces[i].word == word) return i;
    return std::nullopt;
}

std::vector<int64_t> HideAndSeekPlaces::placesFor(const SceneLayout& layout) {
    if (layout.isIpad()) {
        std::vector<int64_t> all;
        for (int i = 0; i < kCount; ++i) all.push_back(i);
        return all;
    }
    // Written out by hand, unlike the iPad loop that follows kCount, so a new iPhone place must be
    // added here. Places 10, 12 and 13 have empty iPhone rectangles and would show nothing.
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 14};
}

std::string HideAndSeekPlaces::mediaSuffix(const SceneLayout& layout) {
    static const PerDeviceClass<const char*> suffix{"2732_2_3_2", "2048_1_2_2", "1920", "1136_05_1_2"};
    return suffix.pick(layout.deviceClass());
}

// For place 1 this gives "hideSeekBearHidden" on iPads and "hideSeekBearHidden_1136" on iPhones,
// the 6-Plus class included.
std::string HideAndSeekPlaces::stillImageName(int index, const SceneLayout& layout) {
    std::string name = place(index).still;
    return layout.isIpad() ? name : name + "_1136";
}

Rect HideAndSeekPlaces::stillRect(int index, const SceneLayout& layout) {
    return layout.screenRect(kRects[clamp(index)]);
}

// Outside the 6-Plus class a clip covers exactly its still image. On that class the clip is a
// larger grid cell: place 1 has a 214 × 214 still but a 736 × 414 clip.
Rect HideAndSeekPlaces::clipRect(int index, const SceneLayout& layout) {
    if (!layout.isSixPlus()) return stillRect(index, layout);
    const Rect& cell = kSixPlusClips[clamp(index)];
    const double sZ = layout.scaleForZoomed();
    const double X = layout.factors().iphoneXWidth;
    // The horizontal offset is added before scaling, so it counts in canvas units. With a scale of
    // 0.5 and an offset of 0, place 1's cell {736, 414, 736, 414} becomes {368, 207, 368, 207}.
    return {sZ * (X + cell.origin.x), sZ * cell.origin.y, sZ * cell.size.width, sZ * cell.size.height};
}

std::string HideAndSeekPlaces::tutorialAsset(const SceneLayout& layout) {
    switch (layout.deviceClass()) {
        case DeviceClass::IpadPro: return "hideseek_tut_COMP_2732";
        case DeviceClass::Ipad: return "hideseek_tut_COMP_2048";
        case DeviceClass::SixPlus: return "hideseek_tut_COMP_1920";
        case DeviceClass::Iphone: break;
    }
    // Ordinary iPhones are told apart by pixel width, so the bounds must be the landscape ones:
    // 812 points at scale 3 give 2436, 667 at scale 2 give 1334, and both take the 1920 movie. 568
    // at scale 2 gives 1136 and takes the smaller one.
    const double pixelsWide = layout.device().bounds.width * layout.device().scale;
    return pixelsWide == 2436 || pixelsWide == 1334 ? "hideseek_tut_COMP_1920" : "hideseek_tut_COMP_1136";
}

// The letter goes into the name unchecked; the controller passes 'A', 'B' or 'C'.
std::string HideAndSeekPlaces::card(char letter, const SceneLayout& layout) {
    return std::string("winCard_HideAndSeek_") + letter + "_" + layout.resolutionKey() + ".png";
}

Rect HideAndSeekPlaces::exitButtonRect(const SceneLayout& layout) { return layout.screenRect(kExitButton); }

Rect HideAndSeekPlaces::cardRect(const SceneLayout& layout) { return layout.screenRect(kCard); }
