// The falling items' files and the balloons' size and place per device class. Data only;
// BedroomViewController plays the items and keeps the balloons.
#pragma once

#include <string>

#include "app/shell/SceneLayout.h"
#include "platform/graphics/Geometry.h"

namespace bedroom {

// What a table number is multiplied by.
enum class BalloonFactor { One, ScaleForIphone, ScaleForIphoneHeight, ScaleForZoomed };

struct BalloonPlace {
    const char* word;  // device word of the falling items' files
    platform::Size size;
    BalloonFactor width, height;
    platform::Point centre;
    BalloonFactor x, y;
    bool ipadOffset;  // the centre's y is taken less ipad11Y first
};

constexpr int kBalloonTag = 98;
constexpr int kBalloonLimit = 10;
constexpr int kFallingItemCount = 15;  // 0 the bunny, 1-14 the eggs

const BalloonPlace& balloonPlace(const SceneLayout& layout);
// "bunny"/"egg<n>" + device word + ".kna".
std::string fallingItemFile(int n, const SceneLayout& layout);
// "ballon_easterBunny_ipad", "ballon_easterEgg<n>_iPhone", ...
std::string balloonImage(int n, const SceneLayout& layout);
// The balloon's frame in scene-view points.
platform::Rect balloonFrame(const SceneLayout& layout);

}  // namespace bedroom
