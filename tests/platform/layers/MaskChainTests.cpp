// Masks that alternate adding and subtracting nest as a document's builder nests them: each add after a subtract
// holds everything before it as its one sublayer, each subtract masks the add before it. However many, the mask
// is folded into one picture of alpha, and it is the alpha the tree draws as content.
#include <functional>
#include <string>

#include "platform/layers/LayerDrawing.h"
#include "platform/layers/MaskChain.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

constexpr double kWidth = 48, kHeight = 40;

struct Tree {
    int masks;                   // adds and subtracts alternating, an add first
    double subtractOpacity = 1;  // every other subtract at this opacity
    double addOpacity = 1;       // every other add at this opacity (adds that are masked)
    int hiddenAdd = -1;          // the add of this number (0 first) is hidden
    bool firstAddOutOfView = false;
};

// The tree of masks, under a holder of the whole frame that paints nothing.
std::shared_ptr<Layer> alternatingMasks(const Tree& tree) {
    std::shared_ptr<Layer> chain;
    for (int i = 0; i < tree.masks; ++i) {
        if (i % 2 == 0) {
            const double inset = (i / 2 % 3) * 1.3;
            auto add = makeBox({inset, inset * 0.7, kWidth - 2 * inset - 0.5, kHeight - inset - 0.25}, Color::black());
            if (i == 0 && tree.firstAddOutOfView) add->setFrame({kWidth * 3, 0, 10, 10});
            if (i / 2 == tree.hiddenAdd) add->setHidden(true);
            if (chain) add->addSublayer(chain);
            chain = add;
        } else {
            auto cut = makeBox({(i * 7) % 37 + 0.4, (i * 5) % 29 + 0.6, 6.5, 9.25}, Color::black());
            if (i % 4 == 3) cut->setOpacity(tree.subtractOpacity);
            if (i % 4 == 1) chain->setOpacity(tree.addOpacity);
            chain->setMask(cut);
        }
    }
    auto holder = makeBox({0, 0, kWidth, kHeight}, std::nullopt);
    holder->addSublayer(chain);
    return holder;
}

// A frame with nothing under the layer.
std::shared_ptr<Layer> clearRoot() { return makeRoot(kWidth, kHeight, std::nullopt); }

TEST(MaskChain, AlternatingMasksAreTheAlphaTheirTreeDrawsAsContent) {
    const Tree trees[] = {
        {3},
        {8},
        {41},
        {9, 0.6},
        {12, 0.55, 0.7},
        {10, 1, 1, 2},
        {10, 0.6, 1, 0},
        {7, 1, 1, -1, true},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(std::to_string(tree.masks) + " masks, subtracts at " + std::to_string(tree.subtractOpacity) +
                     ", adds at " + std::to_string(tree.addOpacity) + ", hidden add " +
                     std::to_string(tree.hiddenAdd) + (tree.firstAddOutOfView ? ", first add out of view" : ""));
        for (double scale : {1.0, 2.0}) {
            auto masked = clearRoot();
            auto red = makeBox({0, 0, kWidth, kHeight}, Color(1, 0, 0));
            red->setMask(alternatingMasks(tree));
            masked->addSublayer(red);
            auto content = clearRoot();
            content->addSublayer(alternatingMasks(tree));

            Compositor folded, drawn;
            folded.render(*masked, {kWidth, kHeight}, scale);
            drawn.render(*content, {kWidth, kHeight}, scale);
            int covered = 0, differ = 0;
            for (int y = 0; y < folded.height(); ++y)
                for (int x = 0; x < folded.width(); ++x) {
                    const uint32_t alpha = drawn.pixel(x, y) >> 24;
                    covered += alpha != 0;
                    if (folded.pixel(x, y) >> 24 != alpha && differ++ < 3)
                        ADD_FAILURE() << "at (" << x << ", " << y << ") scale " << scale << ": alpha "
                                      << (folded.pixel(x, y) >> 24) << ", drawn as content " << alpha;
                }
            EXPECT_EQ(differ, 0);
            EXPECT_GT(covered, 0);
        }
    }
}

TEST(MaskChain, AlternatingMasksHoldAFewFrameSurfacesWhateverTheirCount) {
    for (int masks : {41, 401}) {
        SCOPED_TRACE(masks);
        auto root = clearRoot();
        auto red = makeBox({0, 0, kWidth, kHeight}, Color(1, 0, 0));
        red->setMask(alternatingMasks({masks}));
        root->addSublayer(red);
        Compositor c;
        c.setBandCount(1);
        resetPicturePeakBytes();
        c.render(*root, {kWidth, kHeight}, 4);
        const size_t frameBytes = static_cast<size_t>(c.width()) * c.height() * 4;
        EXPECT_LE(picturePeakBytes(), 4 * frameBytes);
    }
}

}  // namespace
