/*
 * Delivers pairs of decoded pictures, one with colour and one whose luma serves as alpha, to a
 * CompositionView and checks the pixels that come out. The pictures are encoded and decoded first,
 * so colours are compared with a small tolerance. A Scene holds the view over a plain background;
 * the tests read either the composed scene or the view's own layer contents, which keep their
 * alpha. The crop arithmetic is checked on its own, without a scene.
 */
#include "app/video/CompositionView.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "tests/app/video/AlphaPairSupport.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using alphapair::YCbCr;
using layertest::pixelNear;

namespace {

constexpr YCbCr kColour{120, 90, 170};
constexpr Color kBlue(0, 0, 1, 1);

// Colour frame flat kColour; alpha frame in three bands from the top: luma 235, 126 and 16.
struct EncodedPair {
    // Both are null when decoding did not give two pictures, so tests assert them before use.
    PixelBufferRef colour, alpha;
};

// Colour is encoded first and alpha second, and the decoded list is read in that order. With h =
// 48 each band has 16 rows: 0 to 15 opaque, 16 to 31 about half, 32 to 47 transparent.
EncodedPair decodedBandedPair(int w, int h) {
    auto frames = alphapair::encode({alphapair::flat(w, h, kColour), alphapair::makeAlpha(w, h, [h](int, int y) {
                                         return static_cast<uint8_t>(y < h / 3 ? 235 : y < 2 * h / 3 ? 126 : 16);
                                     })});
    auto pictures = alphapair::decode(frames);
    // The ASSERT macros need a function that returns void, so the failure is recorded here and an
    // empty pair returned.
    EXPECT_EQ(pictures.size(), 2u);
    if (pictures.size() != 2) return {};
    return {pictures[0], pictures[1]};
}

}  // namespace

TEST(CompositionView, CompositesColourAndAlphaPremultipliedOverTheViewsBehind) {
    struct Case {
        const char* name;
        std::optional<ColorMatrix> tag;  // none: as decoded (our encoder tags BT.601)
        uint32_t contents[3];            // the view's own pixels in the three alpha bands
        uint32_t composite[3];           // over the blue background
    };
    // Middle band: luma 126 gives alpha (126 − 16) / 219 ≈ 0.502, or 0x80, and premultiplied red
    // 0xBD × 0.502 ≈ 0x5F. Over blue, the blue channel becomes 0x17 + 0xFF × 0.498 ≈ 0x96.
    const Case cases[] = {
        {"BT.601 as tagged by the encoder", std::nullopt,
         {0xFFBD652D, 0x805F3317, 0x00000000}, {0xFFBD652D, 0xFF5F3396, 0xFF0000FF}},
        {"no tag reads as BT.601", ColorMatrix::Unspecified,
         {0xFFBD652D, 0x805F3317, 0x00000000}, {0xFFBD652D, 0xFF5F3396, 0xFF0000FF}},
        {"BT.709", ColorMatrix::BT709,
         {0xFFC56A2A, 0x80633515, 0x00000000}, {0xFFC56A2A, 0xFF633594, 0xFF0000FF}},
    };
    EncodedPair pair = decodedBandedPair(64, 48);
    ASSERT_TRUE(pair.colour && pair.alpha);
    EXPECT_EQ(pair.colour->colorMatrix(), ColorMatrix::BT601);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one colour picture and a tag set here stays on it, so the case that
        // relies on the encoder's tag must come first.
        if (c.tag) pair.colour->setColorMatrix(*c.tag);
        alphapair::Scene scene(Rect(0, 0, 64, 48), kBlue);
        ASSERT_TRUE(scene.view);
        EXPECT_FALSE(scene.view->isOpaque());
        EXPECT_EQ(scene.view->preferredConversion(), CompositionView::kColorConversion709) << "before any frame";
        scene.view->deliverRGBAndAlphaFrames(12, pair.colour, pair.alpha);
        EXPECT_EQ(scene.view->currentFrame(), 12);
        // The middle row of each 16-row band, away from the edges that compression blurs.
        const double rows[3] = {8, 24, 40};
        for (int band = 0; band < 3; ++band) {
            EXPECT_TRUE(pixelNear(scene.pixelAt(32, rows[band]), c.composite[band], 4)) << "band " << band;
            auto contents = scene.view->layer()->contents();
            ASSERT_TRUE(contents);
            // Layer contents are addressed in pixels and the scene in points, hence the scale.
            const int px = static_cast<int>(32 * scene.scale()), py = static_cast<int>(rows[band] * scene.scale());
            EXPECT_TRUE(pixelNear(contents->pixelARGB(px, py), c.contents[band], 4)) << "band " << band;
        }
        // An empty optional compares unequal to BT709, so the case without a tag expects the 601
        // matrix.
        EXPECT_EQ(scene.view->preferredConversion(), c.tag == ColorMatrix::BT709
                                                         ? CompositionView::kColorConversion709
                                                         : CompositionView::kColorConversion601);
    }
}

TEST(CompositionView, AnUnknownColourTagIsLoggedAndDrawnAsBT601) {
    EncodedPair pair = decodedBandedPair(64, 48);
    ASSERT_TRUE(pair.colour && pair.alpha);
    // The cast makes a tag value that the view has no matrix for.
    pair.colour->setColorMatrix(static_cast<ColorMatrix>(7));
    alphapair::Scene scene(Rect(0, 0, 64, 48), kBlue);
    ASSERT_TRUE(scene.view);
    LogCapture capture;
    scene.view->deliverRGBAndAlphaFrames(1, pair.colour, pair.alpha);
    EXPECT_TRUE(pixelNear(scene.pixelAt(32, 8), 0xFFBD652D, 4));
    EXPECT_TRUE(capture.contains("unsupported colorspace attachment \"7\""));
    EXPECT_EQ(scene.view->preferredConversion(), CompositionView::kColorConversion601);
}

TEST(CompositionView, CropRectangleFillsTheViewAndCutsTheLongerSideEqually) {
    struct Case {
        Size picture, view;
        Rect expected;
    };
    // The result is in fractions of the picture. For 1920 × 1080 in a square view the width kept
    // is 1080 / 1920 = 0.5625, and each side loses (1 − 0.5625) / 2 = 0.21875.
    const Case cases[] = {
        {{1920, 1080}, {300, 300}, {0.21875, 0, 0.5625, 1}},
        {{498, 498}, {498, 498}, {0, 0, 1, 1}},
        {{1080, 1920}, {300, 300}, {0, 0.21875, 1, 0.5625}},
        {{1024, 768}, {2048, 768}, {0, 0.25, 1, 0.5}},
    };
    for (const Case& c : cases) {
        const Rect r = CompositionView::textureSamplingRectForCroppingTextureWithAspectRatio(c.picture, c.view);
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-9);
        EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-9);
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-9);
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-9);
    }
}

TEST(CompositionView, AWidePictureShowsItsCentreSquareTopRowAtTheTop) {
    // 1920 × 1080: red outside the centre 1080 columns; inside, green over the top half and grey below.
    const YCbCr red{81, 90, 240}, green{145, 54, 34}, grey{126, 128, 128};
    auto colour = alphapair::makePicture(1920, 1080, [&](int x, int y) {
        if (x < 420 || x >= 1500) return red;
        return y < 540 ? green : grey;
    });
    auto pictures = alphapair::decode(alphapair::encode({colour, alphapair::makeAlpha(1920, 1080, [](int, int) {
                                                            return static_cast<uint8_t>(235);
                                                        })}));
    ASSERT_EQ(pictures.size(), 2u);
    alphapair::Scene scene(Rect(0, 0, 108, 108), kBlue);
    ASSERT_TRUE(scene.view);
    scene.view->deliverRGBAndAlphaFrames(0, pictures[0], pictures[1]);
    // Picture points just inside the centre square's left and right edges, top and bottom.
    struct Probe {
        double x, y;
        uint32_t argb;
    };
    // Ten picture pixels fall on each view point and the centre square starts at column 420, so x
    // = 3 reads column 450 and x = 105 column 1470. Without the crop, x = 3 would land near column
    // 53, in the red.
    const uint32_t greenARGB = 0xFF00FF00, greyARGB = 0xFF808080;
    for (const Probe& p : {Probe{3, 20, greenARGB}, Probe{105, 20, greenARGB}, Probe{3, 90, greyARGB},
                           Probe{105, 90, greyARGB}, Probe{54, 2, greenARGB}, Probe{54, 106, greyARGB}})
        EXPECT_TRUE(pixelNear(scene.pixelAt(p.x, p.y), p.argb, 6)) << p.x << ", " << p.y;
}

TEST(CompositionView, DrawsTheLatestPairAndClearsWhenAHalfIsMissing) {
    const auto frames = alphapair::decode(alphapair::encode({
        alphapair::flat(32, 32, kColour),
        alphapair::flat(32, 32, {41, 240, 110}),  // blue
        alphapair::makeAlpha(32, 32, [](int, int) { return static_cast<uint8_t>(235); }),
    }));
    ASSERT_EQ(frames.size(), 3u);
    alphapair::Scene scene(Rect(0, 0, 32, 32), kBlue);
    ASSERT_TRUE(scene.view);
    // The second picture is blue, so it could not be told from the scene's usual blue background.
    scene.background->setBackgroundColor(Color(1, 1, 1, 1));

    scene.view->deliverRGBAndAlphaFrames(1, frames[0], frames[2]);
    scene.view->deliverRGBAndAlphaFrames(2, frames[1], frames[2]);
    EXPECT_TRUE(pixelNear(scene.pixelAt(16, 16), 0xFF0000FF, 8)) << "only the pair delivered last is drawn";
    EXPECT_EQ(scene.view->currentFrame(), 2);
    EXPECT_TRUE(scene.view->didSetupOpenGLMembers());
    EXPECT_NE(scene.view->passThroughProgram(), 0u);

    // The pair has colour but no alpha, and the picture drawn before must not stay on screen.
    scene.view->deliverRGBAndAlphaFrames(3, frames[0], nullptr);
    EXPECT_TRUE(pixelNear(scene.pixelAt(16, 16), 0xFFFFFFFF, 0)) << "cleared: the white background shows";
    EXPECT_EQ(scene.view->layer()->contents()->pixelARGB(5, 5), 0u);
}
