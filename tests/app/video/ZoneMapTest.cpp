/*
 * Pins down which map pixel a touch reads. The tests load pictures whose colours spell out each
 * pixel's own coordinates, ask the map for the word under a touch and decode that word back into x
 * and y, so a wrong scale, rounding or clamp shows as a wrong coordinate. Further cases cover
 * reads outside the map, the flat colours left after scaling, and the empty answer before a load,
 * after a refused load and after clear().
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "app/video/ZoneMap.h"
#include "platform/foundation/Log.h"

using platform::Image;
using platform::Point;
using platform::Size;

namespace {

// Each pixel names its own coordinates: red = x & 0xFF, green = y & 0xFF, blue = x >> 8 | (y >> 8) << 4.
std::shared_ptr<Image> coordinateImage(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    // Blue carries the high bits of both coordinates, four each, so either side may reach 4096
    // before they collide. Pixel (1023, 767) is (0x3FF, 0x2FF) and becomes 0xFFFFFF23.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 |
                                    uint32_t(x >> 8 | (y >> 8) << 4);
    return Image::fromPixels(w, h, std::move(px));
}

struct XY {
    int x, y;
    bool operator==(const XY&) const = default;
};

// Undoes coordinateImage: 0xFFFFFF23 gives x = 0xFF + 3 * 256 = 1023 and y = 0xFF + 2 * 256 = 767.
// Alpha must still be 0xFF.
XY decode(uint32_t word) {
    EXPECT_EQ(word >> 24, 0xFFu);
    return {int((word >> 16) & 0xFF) | int(word & 0x0F) << 8, int((word >> 8) & 0xFF) | int((word >> 4) & 0x0F) << 8};
}

// The process id keeps test processes running side by side off each other's files. The caller
// deletes the file.
std::string writeTemp(const std::shared_ptr<Image>& image, const char* name) {
    std::string path = ::testing::TempDir() + "zonemap_" + std::to_string(getpid()) + "_" + name;
    EXPECT_TRUE(image->writePNG(path));
    return path;
}

}  // namespace

TEST(ZoneMap, IpadProTouchesAreScaledIntoTheDesignMap) {
    ZoneMap map;
    std::string path = writeTemp(coordinateImage(1024, 768), "ipadpro.png");
    ASSERT_TRUE(map.load(path, Size{1024, 768}));
    // The picture is gone from disk before the first lookup, so the answers below must come from
    // what load() kept.
    std::remove(path.c_str());
    struct Case {
        Point touch;
        XY pixel;
    };
    // The touch space is 1366 by 1024, the map 1024 by 768. A touch is truncated, scaled, rounded,
    // then clamped: 136.6 becomes 136, then 101.95, then 102, while 1366 scales to 1024 and is
    // held at 1023.
    const Case cases[] = {
        {{683, 512}, {512, 384}},     {{1366, 0}, {1023, 0}},       {{5000, 1024}, {1023, 767}},
        {{0, 1024}, {0, 767}},        {{1365.9, 1023.9}, {1023, 767}}, {{-30, -0.5}, {0, 0}},
        {{0, 6}, {0, 5}},             // 4.5 rounds away from zero
        {{0, 2}, {0, 2}},             // 1.5 likewise
        {{1.9, 0}, {1, 0}},           // truncated to 1 first: 1024 / 1366 rounds to 1
        {{136.6, 102.4}, {102, 77}},  // 76.5 up
    };
    for (const Case& c : cases) {
        auto word = map.wordAt(c.touch, true);
        ASSERT_TRUE(word.has_value());
        EXPECT_EQ(decode(*word), c.pixel) << c.touch.x << "," << c.touch.y;
    }
}

TEST(ZoneMap, OtherDevicesTruncateAndClamp) {
    ZoneMap map;
    ASSERT_TRUE(map.load(coordinateImage(300, 200), Size{300.7, 200.2}));
    // The fraction of the requested size is dropped: 300.7 gives 300 columns.
    EXPECT_EQ(map.buffer()->width(), 300u);
    struct Case {
        Point touch;
        XY pixel;
    };
    // No scaling here, only truncation and clamping to 0..299 and 0..199. Values such as 1e300 and
    // NaN have no defined conversion to int, so they must be dealt with before any cast; the far
    // edge and 0 are expected.
    const Case cases[] = {
        {{10.9, 20.7}, {10, 20}}, {{-0.9, -5}, {0, 0}},     {{-400, 100}, {0, 100}},
        {{299.99, 0}, {299, 0}},  {{300, 200}, {299, 199}}, {{1e300, -1e300}, {299, 0}},
        {{std::nan(""), 5}, {0, 5}},
    };
    for (const Case& c : cases) {
        auto word = map.wordAt(c.touch, false);
        ASSERT_TRUE(word.has_value());
        EXPECT_EQ(decode(*word), c.pixel) << c.touch.x << "," << c.touch.y;
    }
}

TEST(ZoneMap, WithNoZoneOutsidePointsReadNothing) {
    ZoneMap map;
    ASSERT_TRUE(map.load(coordinateImage(300, 200), Size{300, 200}));
    struct Case {
        Point touch;
        bool isIpadPro;
        std::optional<XY> pixel;  // nothing outside the map
    };
    // Truncation is toward zero and comes before the bounds check, so -0.9 still reads column 0
    // while -1 is outside.
    const Case cases[] = {
        {{10.9, 20.7}, false, XY{10, 20}}, {{299.9, 199.9}, false, XY{299, 199}}, {{-0.9, 5}, false, XY{0, 5}},
        {{300, 5}, false, std::nullopt},   {{5, 200}, false, std::nullopt},       {{-1, 5}, false, std::nullopt},
        {{5, -1e300}, false, std::nullopt},
        // 1366 × 1024 scales to 1024 × 768: beyond a 300 × 200 map.
        {{1366, 1024}, true, std::nullopt}, {{100, 100}, true, XY{75, 75}},
    };
    for (const Case& c : cases) {
        auto word = map.wordAt(c.touch, c.isIpadPro, ZoneMap::Outside::NoZone);
        ASSERT_EQ(word.has_value(), c.pixel.has_value()) << c.touch.x << "," << c.touch.y;
        if (word) {
            EXPECT_EQ(decode(*word), *c.pixel) << c.touch.x << "," << c.touch.y;
        }
    }
}

TEST(ZoneMap, ZoneWordsAreExactFlatColours) {
    // Left third blue, middle red, right transparent; drawn at twice the map size.
    std::vector<uint32_t> px(60 * 20);
    // The picture's borders at 20 and 40 land on 10 and 20 in the 30-wide map. The touches below
    // stay at least two map pixels from a border, where no blending reaches.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) px[y * 60 + x] = x < 20 ? 0xFF0000FFu : x < 40 ? 0xFFFF0000u : 0u;
    ZoneMap map;
    ASSERT_TRUE(map.load(Image::fromPixels(60, 20, px), Size{30, 10}));
    EXPECT_EQ(map.wordAt({2, 5}, false), 0xFF0000FFu);
    EXPECT_EQ(map.wordAt({15, 5}, false), 0xFFFF0000u);
    // Transparent source pixels come out as opaque black.
    EXPECT_EQ(map.wordAt({28, 5}, false), 0xFF000000u);
    EXPECT_TRUE(ZoneMap::isBlueFull(*map.wordAt({2, 5}, false)));
    EXPECT_TRUE(ZoneMap::isRedFull(*map.wordAt({15, 5}, false)));
}

TEST(ZoneMap, ChannelTests) {
    struct Case {
        uint32_t word;
        bool red, blue;
    };
    // Full means exactly 0xFF in that channel: 0xFE fails, white counts as both, and alpha plays
    // no part.
    const Case cases[] = {
        {0xFFFF0000u, true, false}, {0xFFFE0000u, false, false}, {0xFF0000FFu, false, true},
        {0xFF0000FEu, false, false}, {0xFFFFFFFFu, true, true},  {0x00FF00FFu, true, true},
        {0xFF000000u, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZoneMap::isRedFull(c.word), c.red) << std::hex << c.word;
        EXPECT_EQ(ZoneMap::isBlueFull(c.word), c.blue) << std::hex << c.word;
    }
}

TEST(ZoneMap, WithoutAMapTouchesReadNothing) {
    ZoneMap map;
    EXPECT_FALSE(map.wordAt({1, 1}, false).has_value());
    {
        platform::LogCapture log;
        EXPECT_FALSE(map.load(::testing::TempDir() + "zonemap_missing.png", Size{10, 10}));
        EXPECT_FALSE(log.lines().empty());
    }
    EXPECT_FALSE(map.hasMap());
    EXPECT_FALSE(map.wordAt({1, 1}, true).has_value());

    ASSERT_TRUE(map.load(coordinateImage(4, 4), Size{4, 4}));
    EXPECT_TRUE(map.wordAt({1, 1}, false).has_value());
    map.clear();
    EXPECT_FALSE(map.hasMap());
    EXPECT_FALSE(map.wordAt({1, 1}, false).has_value());

    // Zero and NaN sizes are each refused with one log line, and the map stays empty after them.
    platform::LogCapture log;
    EXPECT_FALSE(map.load(coordinateImage(4, 4), Size{0, 10}));
    EXPECT_FALSE(map.load(coordinateImage(4, 4), Size{std::nan(""), 10}));
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_FALSE(map.wordAt({1, 1}, false).has_value());
}
