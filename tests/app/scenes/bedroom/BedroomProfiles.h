// The device profiles on which the room's clips, idle window and balloons land differently, each with the
// numbers it should get: the media key, the column of the room's design tables it uses and how that column
// maps to scene-view points, the idle window, the falling items' file word and the balloon's frame.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/graphics/Geometry.h"

namespace bedroomtest {

using platform::Rect;

// x' = (x + dx)·sx, y' = (y − dy)·sy; sizes only scale.
struct DesignMapping {
    double dx = 0, dy = 0, sx = 1, sy = 1;
    Rect apply(const Rect& r) const {
        return {(r.origin.x + dx) * sx, (r.origin.y - dy) * sy, r.size.width * sx, r.size.height * sy};
    }
};

enum Column { kIpadProColumn, kIpadColumn, kSixPlusColumn, kIphoneColumn };

struct RoomProfile {
    const char* device;
    const char* key;  // of the clip names
    Column column;
    DesignMapping design;
    DesignMapping design1920;  // the animal mix on the 6-Plus class
    Rect idle;
    const char* eggWord;
    Rect balloon;
    bool ipadImages;
    bool notched = false;  // an action clip is fitted, not cropped
};

inline Rect scaled(const Rect& r, double sx, double sy) {
    return {r.origin.x * sx, r.origin.y * sy, r.size.width * sx, r.size.height * sy};
}
// A balloon of w × h centred at (cx, cy).
inline Rect around(double cx, double cy, double w, double h) { return {cx - w / 2, cy - h / 2, w, h}; }

// The factors the launch works out for each screen, written out.
constexpr double kPro11 = 1194.0 / 1024;        // ipad-pro-11: ipad11Y 27, one scale both ways
constexpr double kPlus = 1.0 / 3;               // iphone-8-plus: scaleForZoomed
constexpr double kPlus1920 = 1.15 / 3;          // iphone-8-plus: scaleForIphone1920
constexpr double kPlusZoomed = 0.3021;          // iphone-8-plus-zoomed: scaleForZoomed
constexpr double kPlusZoomed1920 = 1 / 2.88;    // iphone-8-plus-zoomed: scaleForIphone and its 1920 factor
constexpr double k8W = 1.17429577 / 2, k8H = 1.171875 / 2;   // iphone-8
constexpr double kXW = 0.58714789, kXH = 0.5859375;         // iphone-x, whose design starts 123.5 in

inline const RoomProfile kRoomProfiles[] = {
    {"ipad-pro-12.9", "2732", kIpadProColumn, {}, {}, {400, 724, 450, 300}, "ipadpro", around(1281, 94, 175, 190),
     true},
    {"ipad", "2048", kIpadColumn, {}, {}, {300, 543, 342, 225}, "ipad4", around(960, 70, 131, 142), true},
    {"ipad-pro-11", "2048", kIpadColumn, {0, 27, kPro11, kPro11}, {0, 27, kPro11, kPro11},
     scaled({300, 543 - 27, 342, 225}, kPro11, kPro11), "ipad4",
     around(960 * kPro11, 43 * kPro11, 131 * kPro11, 142 * kPro11), true},
    {"iphone-8-plus", "1920", kSixPlusColumn, {0, 0, kPlus, kPlus}, {0, 0, kPlus1920, kPlus1920},
     scaled({736, 828, 737.75, 414}, kPlus, kPlus), "iphone6plus", around(691, 51, 285 * kPlus, 309 * kPlus), false},
    {"iphone-8-plus-zoomed", "1920", kSixPlusColumn, {0, 0, kPlusZoomed, kPlusZoomed},
     {0, 0, kPlusZoomed1920, kPlusZoomed1920}, scaled({736, 828, 737.75, 414}, kPlusZoomed, kPlusZoomed),
     "iphone6zoom", around(632, 51, 285 * kPlusZoomed1920, 309 * kPlusZoomed1920), false},
    {"iphone-8", "1136", kIphoneColumn, {0, 0, k8W, k8H}, {0, 0, k8W, k8H}, scaled({332, 450, 378, 190}, k8W, k8H),
     "iphone6", around(626, 44, 146 * k8W, 159 * k8H), false},
    {"iphone-se", "1136", kIphoneColumn, {0, 0, 0.5, 0.5}, {0, 0, 0.5, 0.5}, scaled({332, 450, 378, 190}, 0.5, 0.5),
     "iphone5", around(532, 38, 73, 79.5), false},
    {"iphone-x", "1136", kIphoneColumn, {123.5, 0, kXW, kXH}, {123.5, 0, kXW, kXH},
     scaled({123.5 + 332, 450, 378, 190}, kXW, kXH), "iphone5", around(532, 38, 146 * kXW, 159 * kXH), false, true},
};

inline std::string profileTestName(const ::testing::TestParamInfo<RoomProfile>& info) {
    std::string name = info.param.device;
    for (char& c : name)
        if (c == '-' || c == '.') c = '_';
    return name;
}

inline void PrintTo(const RoomProfile& p, std::ostream* os) { *os << p.device; }

inline void expectFrame(const Rect& got, const Rect& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.origin.x, want.origin.x, 1e-3);
    EXPECT_NEAR(got.origin.y, want.origin.y, 1e-3);
    EXPECT_NEAR(got.size.width, want.size.width, 1e-3);
    EXPECT_NEAR(got.size.height, want.size.height, 1e-3);
}

}  // namespace bedroomtest
