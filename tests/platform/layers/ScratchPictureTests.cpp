#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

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

// A group drawn over the scratch block is, pixel for pixel, the group Cairo pushes: the same clip, transform and
// placement, whatever the target's device offset, and whatever the group holds (antialiased edges, a scaled
// picture, a group inside the group).
TEST(ScratchPicture, AScratchGroupDrawsWhatCairosGroupDraws) {
    struct Case {
        const char* name;
        double offset;  // the target's device offset
        std::vector<cairo_rectangle_t> clip;
        cairo_matrix_t matrix;
    };
    const cairo_matrix_t identity{1, 0, 0, 1, 0, 0}, turned{0.83, 0.31, -0.29, 0.91, 7.4, -3.2};
    const Case cases[] = {
        {"whole clip", 0, {{0, 0, 80, 60}}, identity},
        {"two clip rectangles, turned", 0, {{3, 4, 30, 20}, {40, 10, 25, 40}}, turned},
        {"device offset, turned", -7, {{-2, 5, 50, 40}}, turned},
    };
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 9, 7);
    {
        cairo_t* p = cairo_create(picture);
        cairo_set_source_rgba(p, 0.9, 0.3, 0.1, 0.8);
        cairo_arc(p, 4, 3, 3.5, 0, 6.3);
        cairo_fill(p);
        cairo_destroy(p);
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint32_t> drawn[2];
        for (int scratch = 0; scratch < 2; ++scratch) {
            cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 60);
            cairo_surface_set_device_offset(target, k.offset, k.offset);
            cairo_t* cr = cairo_create(target);
            cairo_set_source_rgb(cr, 0.2, 0.6, 0.3);
            cairo_paint(cr);
            for (const cairo_rectangle_t& r : k.clip) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            cairo_clip(cr);
            cairo_set_matrix(cr, &k.matrix);
            auto begin = [&](cairo_t* c) -> cairo_t* {
                if (scratch) return beginGroup(c);
                cairo_push_group(c);
                return nullptr;
            };
            cairo_t* group = begin(cr);
            EXPECT_EQ(group != nullptr, scratch == 1) << "Cairo pushed the group";
            cairo_t* g = group ? group : cr;
            cairo_set_source_rgba(g, 0.1, 0.2, 0.9, 0.7);
            cairo_arc(g, 30.3, 20.6, 17.2, 0, 6.3);
            cairo_fill(g);
            cairo_save(g);
            cairo_scale(g, 3.3, 2.7);
            cairo_set_source_surface(g, picture, 4.2, 3.1);
            cairo_pattern_set_filter(cairo_get_source(g), CAIRO_FILTER_GOOD);
            cairo_paint(g);
            cairo_restore(g);
            cairo_t* inner = begin(g);
            cairo_t* i = inner ? inner : g;
            cairo_set_source_rgba(i, 1, 0.9, 0.2, 1);
            cairo_rectangle(i, 20.5, 30.25, 33.3, 9.9);
            cairo_fill(i);
            cairo_pattern_t* innerPattern = scratch ? endGroup(g, inner) : cairo_pop_group(g);
            cairo_set_source(g, innerPattern);
            cairo_paint_with_alpha(g, 0.6);
            cairo_pattern_destroy(innerPattern);
            cairo_pattern_t* pattern = scratch ? endGroup(cr, group) : cairo_pop_group(cr);
            cairo_set_source(cr, pattern);
            cairo_paint_with_alpha(cr, 0.55);
            cairo_pattern_destroy(pattern);
            cairo_destroy(cr);
            cairo_surface_flush(target);
            const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
            drawn[scratch].assign(data, data + 80 * 60);
            cairo_surface_destroy(target);
        }
        EXPECT_TRUE(drawn[0] == drawn[1]) << "the scratch group draws other pixels than Cairo's";
    }
    cairo_surface_destroy(picture);
}

}  // namespace
}  // namespace layertest
