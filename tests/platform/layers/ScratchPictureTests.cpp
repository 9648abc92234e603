#include <gtest/gtest.h>

#include "LayerTestSupport.h"
#include "platform/layers/LayerDrawing.h"

namespace layertest {
namespace {

// A tilted square under perspective is flattened into a scratch picture every frame (even when its warp is
// kept). Frames of the same scene reuse the thread's block; a change of size allocates it once more (grown at
// once, fitted after the smaller pictures have served a while), never once per frame.
TEST(ScratchPicture, FramesReuseTheThreadsBlockAndRefitItOnceWhenTheSizeChanges) {
    struct Case {
        const char* name;
        double side;  // of the square in the frames after the first
        long newBlocks;
    };
    for (const Case& k : {Case{"same picture fading", 160, 0}, Case{"picture ten times smaller", 16, 1},
                          Case{"picture twice as large", 320, 1}}) {
        SCOPED_TRACE(k.name);
        auto root = makeRoot(400, 400);
        auto square = Layer::create();
        square->setFrame({120, 120, 160, 160});
        square->setBackgroundColor(Color(0.2, 0.5, 0.9, 1));
        square->setTransform(
            Transform3D::concat(Transform3D::rotation(0.5, 1, 0, 0), Transform3D::perspective(500)));
        root->addSublayer(square);
        Compositor c;
        c.setBandCount(1);
        c.render(*root, {400, 400});
        const long first = scratchPictureAllocations();
        square->setBounds({0, 0, k.side, k.side});
        for (int frame = 0; frame < 300; ++frame) {
            square->setOpacity(frame % 2 ? 0.5 : 0.6);
            c.render(*root, {400, 400});
        }
        EXPECT_EQ(scratchPictureAllocations() - first, k.newBlocks);
    }
}

}  // namespace
}  // namespace layertest
