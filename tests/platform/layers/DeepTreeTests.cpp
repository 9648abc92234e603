// Trees as deep as a document may nest them (chains of masks on masks, of layers each holding the next, of
// translucent groups), drawn in one pass and in bands on the render workers.
#include <chrono>
#include <functional>
#include <thread>

#include "platform/layers/LayerDrawing.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/ReplicatorLayer.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

constexpr double kWidth = 4, kHeight = 64;

std::shared_ptr<Layer> fullBox(std::optional<Color> color) { return makeBox({0, 0, kWidth, kHeight}, color); }

// Chains are built from their far end: each link then joins a layer with no ancestors to check.

// A red layer under `levels` masks, each masking the one before.
std::shared_ptr<Layer> masksOnMasks(int levels) {
    std::shared_ptr<Layer> chain;
    for (int i = 0; i < levels; ++i) {
        auto mask = fullBox(Color::black());
        mask->setMask(chain);
        chain = mask;
    }
    auto red = fullBox(Color(1, 0, 0));
    red->setMask(chain);
    return red;
}

// A red layer under a chain of `levels` mattes: each matte a holder whose mask is the next holder, the way
// track mattes hold each other.
std::shared_ptr<Layer> matteChain(int levels) {
    std::shared_ptr<Layer> chain;
    for (int i = 0; i < levels; ++i) {
        auto holder = fullBox(std::nullopt);
        holder->addSublayer(fullBox(Color::black()));
        holder->setMask(chain);
        chain = holder;
    }
    auto red = fullBox(Color(1, 0, 0));
    red->setMask(chain);
    return red;
}

// A red layer under `levels` masks the way subtractive masks chain: each mask masked by a holder of the next.
std::shared_ptr<Layer> heldMasks(int levels) {
    std::shared_ptr<Layer> chain = fullBox(Color::black());
    for (int i = 1; i < levels; ++i) {
        auto holder = fullBox(std::nullopt);
        holder->addSublayer(chain);
        auto mask = fullBox(Color::black());
        mask->setMask(holder);
        chain = mask;
    }
    auto holder = fullBox(std::nullopt);
    holder->addSublayer(chain);
    auto red = fullBox(Color(1, 0, 0));
    red->setMask(holder);
    return red;
}

// `levels` layers each holding the next, the innermost red; all but the outermost at `opacity`.
std::shared_ptr<Layer> nestedGroups(int levels, double opacity) {
    auto chain = fullBox(Color(1, 0, 0));
    for (int i = 1; i < levels; ++i) {
        chain->setOpacity(opacity);
        auto holder = fullBox(std::nullopt);
        holder->addSublayer(chain);
        chain = holder;
    }
    return chain;
}

TEST(Compositor, DrawsChainsDeeperThanTheStackOnEveryThread) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Layer>()> make;
    };
    const Case cases[] = {
        {"6,000 masks on masks", [] { return masksOnMasks(6000); }},
        {"8,000 mattes", [] { return matteChain(8000); }},
        {"12,000 nested layers", [] { return nestedGroups(12000, 1); }},
    };
    for (const Case& k : cases) {
        for (int bands : {1, 4}) {
            SCOPED_TRACE(std::string(k.name) + ", bands " + std::to_string(bands));
            auto root = makeRoot(kWidth, kHeight);
            root->addSublayer(k.make());
            Compositor c;
            c.setBandCount(bands);
            c.render(*root, {kWidth, kHeight});
            expectPixels(c, {{1, 1, 0xFFFF0000}, {2, 62, 0xFFFF0000}});
        }
    }
}

// However long a chain of masks or mattes, its layer holds a few surfaces the size of the frame at once.
TEST(Compositor, MaskChainsHoldAFewFrameSurfacesWhateverTheirLength) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Layer>(int)> make;
        int levels;
        double scale;
    };
    const Case cases[] = {
        {"mattes", matteChain, 100, 4},       {"held masks", heldMasks, 100, 4},
        {"held masks", heldMasks, 2000, 1},   {"masks on masks", masksOnMasks, 2000, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.levels) + " at scale " + std::to_string(static_cast<int>(k.scale)));
        auto root = makeRoot(kWidth, kHeight);
        root->addSublayer(k.make(k.levels));
        Compositor c;
        c.setBandCount(1);
        resetPicturePeakBytes();
        c.render(*root, {kWidth, kHeight}, k.scale);
        const size_t frameBytes = static_cast<size_t>(c.width()) * c.height() * 4;
        EXPECT_LE(picturePeakBytes(), 4 * frameBytes);
        expectPixels(c, {{1, 1, 0xFFFF0000}, {c.width() - 2, c.height() - 2, 0xFFFF0000}});
    }
}

// Content any depth below translucent groups is drawn: each group of 99 % takes about 1 % of the red, down to
// where rounding keeps what is left.
TEST(Compositor, DrawsContentAnyDepthBelowTranslucentGroups) {
    for (int levels : {17, 40, 4096}) {
        SCOPED_TRACE(levels);
        auto root = makeRoot(kWidth, kHeight, Color(0, 0, 0));
        root->addSublayer(nestedGroups(levels, 0.99));
        Compositor c;
        c.render(*root, {kWidth, kHeight});
        EXPECT_GT((c.pixel(2, 30) >> 16) & 0xFF, 40u);
    }
}

// Copies past those drawn, or all invisible, cost nothing: the frame ends at once.
TEST(ReplicatorLayer, InvisibleCopiesCostNothingHoweverMany) {
    struct Case {
        const char* name;
        Color color;
        double alphaOffset;
    };
    for (const Case& k : {Case{"clear", Color(1, 1, 1, 0), 0}, Case{"fading out at once", Color::white(), -1},
                          Case{"fading in too late", Color(1, 1, 1, 0), 1e-300}}) {
        SCOPED_TRACE(k.name);
        auto root = makeRoot(64, 64);
        auto replicator = ReplicatorLayer::create();
        replicator->setFrame({0, 0, 64, 64});
        replicator->setInstanceCount(1'000'000'000'000'000L);
        replicator->setInstanceColor(k.color);
        replicator->setInstanceAlphaOffset(k.alphaOffset);
        replicator->setInstanceTransform(Transform3D::translation(1, 0, 0));
        replicator->addSublayer(makeBox({0, 0, 8, 8}, Color(1, 0, 0)));
        root->addSublayer(replicator);
        const auto start = std::chrono::steady_clock::now();
        Compositor c;
        c.render(*root, {64, 64});
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
        expectPixels(c, {{4, 4, k.alphaOffset < 0 ? 0xFFFF0000 : 0xFFFFFFFF}});
    }
}

}  // namespace

namespace {

// A layer too large for its warp to be kept is warped only where the frame is drawn: in the band, or in the
// damage of a redraw. Drawn on a thread of its own, whose scratch picture goes with it: other tests count the
// main thread's.
TEST(Compositor, TiltedLayersAreWarpedOnlyWhereTheFrameIsDrawn) {
    std::thread([] {
        auto root = makeRoot(400, 400);
        root->setSublayerTransform(Transform3D::perspective(800));
        auto tilted = makeBox({0, 0, 400, 400}, Color(0.2, 0.4, 0.9));
        tilted->setTransform(Transform3D::rotation(0.3, 1, 0, 0));
        root->addSublayer(tilted);
        auto spot = makeBox({190, 190, 20, 20}, Color(1, 0, 0));
        root->addSublayer(spot);
        const double frame = 400.0 * 2 * 400 * 2;
        for (int bands : {1, 4}) {
            SCOPED_TRACE(bands);
            Compositor c;
            c.setBandCount(bands);
            long before = LayerRenderer::pixelsWarped();
            c.render(*root, {400, 400}, 2);
            EXPECT_LE(LayerRenderer::pixelsWarped() - before, frame);
            spot->setBackgroundColor(bands == 1 ? Color(0, 1, 0) : Color(1, 0, 0));
            before = LayerRenderer::pixelsWarped();
            c.render(*root, {400, 400}, 2);
            EXPECT_LE(LayerRenderer::pixelsWarped() - before, 50 * 50);
            expectPixels(c, {{400, 400, bands == 1 ? 0xFF00FF00 : 0xFFFF0000}});
        }
    }).join();
}

// Each band draws only the part of a tilted layer's flat picture that its warp reads, and warps the same pixels
// as one band does from the whole picture.
TEST(Compositor, BandsDrawOnlyThePartOfATiltedPictureTheyWarp) {
    std::thread([] {
        auto root = makeRoot(400, 400);
        root->setSublayerTransform(Transform3D::perspective(600));
        auto tilted = makeBox({-50, -50, 500, 500}, Color(0.2, 0.4, 0.9));
        for (int i = 0; i < 100; ++i)
            tilted->addSublayer(makeBox({i * 5.0, i * 3.0, 2.5, 500 - i * 3.0}, Color(i % 2, 0.5, 0.2, 0.8)));
        tilted->setTransform(Transform3D::concat(Transform3D::rotation(0.5, 1, 0, 0), Transform3D::rotation(0.3, 0, 1, 0)));
        root->addSublayer(tilted);
        Compositor one, eight;
        one.setBandCount(1);
        eight.setBandCount(8);
        long before = LayerRenderer::flatPicturePixels();
        one.render(*root, {400, 400}, 2);
        const long flat = LayerRenderer::flatPicturePixels() - before;
        before = LayerRenderer::flatPicturePixels();
        eight.render(*root, {400, 400}, 2);
        EXPECT_LT(LayerRenderer::flatPicturePixels() - before, 2 * flat);  // each band its share, boxes overlapping
        int differing = 0;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 800; ++x) differing += one.pixel(x, y) != eight.pixel(x, y);
        EXPECT_EQ(differing, 0);
        EXPECT_NE(one.pixel(400, 400), 0xFFFFFFFFu);
    }).join();
}

}  // namespace
