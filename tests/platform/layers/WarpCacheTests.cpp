/*
 * Checks that the warped picture of a tilted layer is kept and reused without changing a pixel.
 * The cache is one shared object, so each test clears it before its first frame, and its warp
 * counter is compared between two moments rather than read as a total. One test sets reused frames
 * against frames drawn from an emptied cache; the other follows a fade across several bands and
 * then checks that the memory is given back once the layer is gone.
 */
#include "platform/layers/WarpCache.h"

#include <gtest/gtest.h>

#include "LayerTestSupport.h"
#include "platform/graphics/Image.h"

namespace layertest {
namespace {

// A picture with colour and alpha varying from pixel to pixel, so any change of filtering shows.
std::shared_ptr<Image> pattern(uint32_t seed) {
    const int w = 40, h = 30;
    std::vector<uint32_t> pixels(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha runs from 128 to 255, and each colour is scaled by it, so no channel exceeds
            // its alpha, as premultiplied pixels require. For x 20, y 0, seed 0: alpha is 128 +
            // 140 % 128 = 140, red 127 × 140 / 255 = 69, blue 228 × 140 / 255 = 125.
            uint32_t a = 128 + ((x * 7 + y * 3 + seed) % 128);
            uint32_t r = (x * 255 / w) * a / 255, g = (y * 255 / h) * a / 255;
            uint32_t b = ((x + y + seed) * 37 % 256) * a / 255;
            pixels[y * w + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return Image::fromPixels(w, h, std::move(pixels));
}

// Lists the frame row by row, so two frames of one size can be compared as plain vectors.
std::vector<uint32_t> pixelsOf(const Compositor& c) {
    std::vector<uint32_t> out;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) out.push_back(c.pixel(x, y));
    return out;
}

// A still picture turned under perspective while its opacity changes, placed by each transform of the table:
// a frame that reuses the kept warp is, pixel for pixel, the frame drawn afresh.
TEST(WarpCache, KeptWarpDrawsExactlyWhatAFreshWarpDraws) {
    // The placement is joined on after this tilt, so it moves or scales the picture already in
    // perspective.
    const Transform3D tilt = Transform3D::concat(Transform3D::rotation(0.6, 0, 1, 0), Transform3D::perspective(300));
    struct Case {
        const char* name;
        Transform3D placement;
    };
    for (const Case& k : {Case{"identity", Transform3D()},
                          Case{"integer translate", Transform3D::translation(11, -7, 0)},
                          Case{"fractional translate", Transform3D::translation(10.37, 7.61, 0)},
                          Case{"scale", Transform3D::scale(1.5, 0.75, 1)}}) {
        SCOPED_TRACE(k.name);
        WarpCache::shared().clear();
        auto root = makeRoot(200, 200);
        auto picture = Layer::create();
        picture->setFrame({50, 60, 100, 80});
        picture->setContents(pattern(0));
        picture->setTransform(Transform3D::concat(tilt, k.placement));
        root->addSublayer(picture);
        Compositor kept;
        kept.setBandCount(1);
        kept.render(*root, {200, 200});
        const long warps = WarpCache::shared().warpsRun();

        // A change to the layer and the number of warps the next frame may run. The changes add
        // up: the opacity of 0.4 set first still holds in the later steps.
        struct Step {
            const char* name;
            std::function<void()> change;
            long newWarps;
        };
        // Opacity is applied to the finished warp, so fading needs none. A new picture, a shift of
        // a quarter and a half pixel, or another tilt changes the warp itself and costs exactly
        // one.
        for (const Step& s : {Step{"fading", [&] { picture->setOpacity(0.4); }, 0},
                              Step{"new picture", [&] { picture->setContents(pattern(9)); }, 1},
                              Step{"moved a fraction", [&] { picture->setPosition({100.25, 100.5}); }, 1},
                              Step{"turned the other way",
                                   [&] {
                                       picture->setTransform(Transform3D::concat(
                                           Transform3D::concat(Transform3D::rotation(-0.6, 0, 1, 0),
                                                               Transform3D::perspective(300)),
                                           k.placement));
                                   },
                                   1}}) {
            SCOPED_TRACE(s.name);
            const long before = WarpCache::shared().warpsRun();
            s.change();
            kept.render(*root, {200, 200});
            EXPECT_EQ(WarpCache::shared().warpsRun() - before, s.newWarps);
            // Without this the fresh compositor would pick up the warp just used by the other one,
            // and the comparison would prove nothing. Its own warp then stays in the cache for the
            // next step.
            WarpCache::shared().clear();
            Compositor fresh;
            fresh.setBandCount(1);
            fresh.render(*root, {200, 200});
            // Compared as one truth value, so a failure does not print 40000 pixels twice.
            EXPECT_TRUE(pixelsOf(kept) == pixelsOf(fresh)) << "the kept warp draws other pixels than a fresh one";
        }
        EXPECT_GT(warps, 0) << "the picture is drawn through the warp";
    }
}

// Bands crossing the same tilted picture and later frames of a fade warp it once.
TEST(WarpCache, AFadingTiltedPictureIsWarpedOnceAcrossBandsAndFrames) {
    WarpCache::shared().clear();
    auto root = makeRoot(256, 256);
    auto picture = Layer::create();
    picture->setFrame({28, 28, 200, 200});
    picture->setContents(pattern(3));
    picture->setTransform(Transform3D::concat(Transform3D::rotation(0.5, 1, 0, 0), Transform3D::perspective(400)));
    root->addSublayer(picture);
    Compositor c;
    c.setBandCount(1);
    c.render(*root, {256, 256});
    const long first = WarpCache::shared().warpsRun();
    // The warp made with one band has to serve four bands as well: four frames of four bands, and
    // the counter stands still.
    c.setBandCount(4);
    for (double opacity : {0.9, 0.7, 0.5, 0.3}) {
        picture->setOpacity(opacity);
        c.render(*root, {256, 256});
    }
    EXPECT_EQ(WarpCache::shared().warpsRun(), first);
    // Something must be held here for the zero at the end to mean anything.
    EXPECT_GT(WarpCache::shared().keptBytes(), 0u);
    picture->removeFromSuperlayer();
    // The tree and this pointer both own the layer. Only after both have let go is it destroyed
    // and its warp released, although the compositor is still alive.
    picture.reset();
    EXPECT_EQ(WarpCache::shared().keptBytes(), 0u) << "the warp of a layer that is gone is still held";
}

}  // namespace
}  // namespace layertest
