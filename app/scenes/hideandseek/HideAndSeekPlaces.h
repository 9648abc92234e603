// The hide-and-seek room's fifteen hiding places (twelve on iPhones): the zone word that finds each, the
// word logged, its peek and found clips, its still image and the rectangles they take per device class.
//
// Rules:
// - Places 10, 12 and 13 exist on iPads only.
// - Still images: the listed name on iPads, the name + "_1136" on every iPhone.
// - Rectangles: the class's design rectangle mapped by the scene layout; on the 6-Plus class the clips use
//   the scene's own grid instead: x = scaleForZoomed × (iphoneXWidth + x), y, width and height × scaleForZoomed.
// - Clip names get the class's suffix ("2732_2_3_2", "2048_1_2_2", "1920", "1136_05_1_2") as "%@_%@".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

class SceneLayout;

struct HideAndSeekPlace {
    uint32_t word;
    const char* logged;
    const char* peekClip;
    const char* foundClip;
    const char* still;
};

class HideAndSeekPlaces {
public:
    static constexpr int kCount = 15;

    static const HideAndSeekPlace& place(int index);
    // The place whose zone word this is.
    static std::optional<int> placeForWord(uint32_t word);
    // The places of one cycle, in order: 0 to 14 on iPads; 0 to 9, 11 and 14 on iPhones.
    static std::vector<int64_t> placesFor(const SceneLayout& layout);

    static std::string mediaSuffix(const SceneLayout& layout);
    static std::string stillImageName(int index, const SceneLayout& layout);
    static platform::Rect stillRect(int index, const SceneLayout& layout);
    static platform::Rect clipRect(int index, const SceneLayout& layout);
    // The tutorial movie's data asset.
    static std::string tutorialAsset(const SceneLayout& layout);
    // Reward card A, B or C of the class.
    static std::string card(char letter, const SceneLayout& layout);
    static platform::Rect exitButtonRect(const SceneLayout& layout);
    static platform::Rect cardRect(const SceneLayout& layout);
};
