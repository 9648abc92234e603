#include <gtest/gtest.h>

#include "LayerTestSupport.h"
#include "platform/layers/LayerDrawing.h"

namespace layertest {
namespace {

// Each frame draws a square through a picture of its own: flattened before the warp when tilted under
// perspective (even when the warp is kept), grouped when it fades. Frames of the same scene reuse the thread's
// block; a change of size allocates it once more (grown at once, fitted after the smaller pictures have served a
// while), never once per frame.
TEST(ScratchPicture, FramesReuseTheThreadsBlockAndRefitItOnceWhenTheSizeChanges) {
    const Transform3D tilt = Transform3D::concat(Transform3D::rotation(0.5, 1, 0, 0), Transform3D::perspective(500));
    struct Case {
        const char* name;
        Transform3D transform;
        double side;  // of the square in the frames after the first
        long newBlocks;
    };
    for (const Case& k : {Case{"tilted, same picture fading", tilt, 160, 0},
                          Case{"tilted, picture ten times smaller", tilt, 16, 1},
                          Case{"tilted, picture twice as large", tilt, 320, 1},
                          Case{"flat, fading", Transform3D(), 160, 0},
                          Case{"flat, fading, ten times smaller", Transform3D(), 16, 1}}) {
        SCOPED_TRACE(k.name);
        auto root = makeRoot(400, 400);
        auto square = Layer::create();
        square->setFrame({120, 120, 160, 160});
        square->setBackgroundColor(Color(0.2, 0.5, 0.9, 1));
        square->setTransform(k.transform);
        square->setOpacity(0.7);
        root->addSublayer(square);
        Compositor c;
        c.setBandCount(1);
        c.render(*root, {400, 400});
        const long first = pictureAllocations();
        square->setBounds({0, 0, k.side, k.side});
        for (int frame = 0; frame < 300; ++frame) {
            square->setOpacity(frame % 2 ? 0.5 : 0.6);
            c.render(*root, {400, 400});
        }
        EXPECT_EQ(pictureAllocations() - first, k.newBlocks);
    }
}

}  // namespace
}  // namespace layertest
