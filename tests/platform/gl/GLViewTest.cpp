/*
 * Drives GLView through a subclass that paints a prepared list of rectangles, one per draw, and
 * checks the result in the layer's contents or after compositing over red. The tests cover when a
 * draw happens, what survives from one draw to the next, how the drawable's size follows frame and
 * scale, and what happens without a context or a size. The counter and the texture binding
 * recorded in drawRect show what the view did around the draw.
 */
#include "platform/gl/GLView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/gl/GLContext.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using layertest::pixelNear;

namespace {

// Paints rectangles (in GL pixels, bottom-left origin) with scissored clears: each draw paints the next
// one of the list, so what earlier draws left shows whether the view kept it.
class PaintingGLView : public GLView {
public:
    struct Fill {
        int x, y, w, h;
        float r, g, b, a;
    };
    // Gives the view a context of its own and leaves no draw requested, so a test decides itself
    // when the first one happens.
    static std::shared_ptr<PaintingGLView> make(const Rect& frame, std::vector<Fill> fills) {
        std::shared_ptr<PaintingGLView> view(new PaintingGLView());
        view->setFrame(frame);
        view->setContext(GLContext::create());
        view->fills_ = std::move(fills);
        return view;
    }
    int draws = 0;
    GLint textureAtDraw = 0;  // the 2D texture bound when the last draw began

protected:
    // Takes fill number `draws` from the list. Once the list is used up a draw still counts but
    // paints nothing, so the framebuffer shows what was there before.
    void drawRect(const Rect&) override {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &textureAtDraw);
        if (draws < static_cast<int>(fills_.size())) {
            const Fill& f = fills_[draws];
            glEnable(GL_SCISSOR_TEST);
            glScissor(f.x, f.y, f.w, f.h);
            glClearColor(f.r, f.g, f.b, f.a);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        ++draws;
    }

private:
    std::vector<Fill> fills_;
};

std::shared_ptr<Layer> redBackground(double w, double h) { return layertest::makeRoot(w, h, Color(1, 0, 0, 1)); }

}  // namespace

TEST(GLContext, MakesAnES2ContextWithoutADisplay) {
    auto context = GLContext::create();
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->makeCurrent());
    EXPECT_TRUE(context->isCurrent());
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_TRUE(version);
    // Position 0 makes rfind a prefix test, so the version behind "OpenGL ES" may be anything.
    EXPECT_EQ(std::string(version).rfind("OpenGL ES", 0), 0u) << version;
    EXPECT_FALSE(context->hasExtension("GL_no_such_extension"));
    GLContext::clearCurrent();
    EXPECT_FALSE(context->isCurrent());
}

TEST(GLView, DrawsOnlyAtTheDisplayPassAfterARequestAndKeepsEarlierPixels) {
    // 20 × 10 points: first draw paints the top half green at half alpha (premultiplied), the second the
    // bottom-right quarter blue; nothing clears in between.
    auto view = PaintingGLView::make(Rect(0, 0, 20, 10),
                                     {{0, 5, 20, 5, 0, 0.5f, 0, 0.5f}, {10, 0, 10, 5, 0, 0, 1, 1}});
    auto root = redBackground(20, 10);
    root->addSublayer(view->layer());
    Compositor compositor;

    // Renders once with no request, so that a draw made merely because the layer is new would be
    // noticed.
    compositor.render(*root, Size(20, 10));
    EXPECT_EQ(view->draws, 0) << "no draw before a request";
    view->setNeedsDisplay();
    view->setNeedsDisplay();
    compositor.render(*root, Size(20, 10));
    EXPECT_EQ(view->draws, 1) << "two requests, one draw";
    compositor.render(*root, Size(20, 10));
    EXPECT_EQ(view->draws, 1);
    // Half-transparent green over red at the top; red shows through the transparent bottom.
    EXPECT_TRUE(pixelNear(compositor.pixel(5, 2), 0xFF7F8000));
    EXPECT_TRUE(pixelNear(compositor.pixel(5, 8), 0xFFFF0000));

    view->setNeedsDisplay();
    compositor.render(*root, Size(20, 10));
    EXPECT_EQ(view->draws, 2);
    // The half-covered green adds 0.5 to red × (1 − 0.5), which gives 0x7F red and 0x80 green. The
    // second fill does not touch this half, so pure red here would mean the drawable was cleared
    // between draws.
    EXPECT_TRUE(pixelNear(compositor.pixel(5, 2), 0xFF7F8000)) << "the first draw's pixels stay";
    // GL's rows 0 to 4 from the bottom are rows 5 to 9 from the top, so (15, 8) lies in the second
    // fill, while (5, 8) lies in neither.
    EXPECT_TRUE(pixelNear(compositor.pixel(15, 8), 0xFF0000FF));
    EXPECT_TRUE(pixelNear(compositor.pixel(5, 8), 0xFFFF0000));
}

TEST(GLView, DrawableFollowsContentScaleAndContentsStayPremultiplied) {
    struct Case {
        const char* name;
        double scale;
        bool opaque;
        float r, g, b, a;
        uint32_t expected;  // the contents' pixel
    };
    const Case cases[] = {
        {"scale 1", 1, false, 0.2f, 0.4f, 0.6f, 1.0f, 0xFF336699},
        {"scale 2", 2, false, 0.0f, 0.0f, 0.5f, 0.5f, 0x80000080},
        {"colour above alpha is limited", 1, false, 1.0f, 1.0f, 1.0f, 0.5f, 0x80808080},
        {"opaque", 2, true, 0.0f, 0.5f, 0.0f, 0.0f, 0xFF008000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 100 × 100 fill is larger than any drawable here, at most 20 × 12 pixels, so it
        // covers the whole of it at both scales.
        auto view = PaintingGLView::make(Rect(3, 4, 10, 6), {{0, 0, 100, 100, c.r, c.g, c.b, c.a}});
        view->setContentScaleFactor(c.scale);
        view->setOpaque(c.opaque);
        EXPECT_EQ(view->drawableWidth(), static_cast<int>(10 * c.scale));
        EXPECT_EQ(view->drawableHeight(), static_cast<int>(6 * c.scale));
        view->display();
        auto contents = view->layer()->contents();
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->width(), view->drawableWidth());
        EXPECT_EQ(contents->height(), view->drawableHeight());
        EXPECT_DOUBLE_EQ(contents->scale(), c.scale);
        // The first case gives 0.2, 0.4 and 0.6 × 255 = 0x33, 0x66 and 0x99. In the third, colour
        // 1.0 is cut to the alpha of 0.5, since a premultiplied channel cannot exceed it. The
        // opaque case reads alpha 0xFF although 0 was cleared. The tolerance of 1 allows 127.5 to
        // round either way.
        EXPECT_TRUE(pixelNear(contents->pixelARGB(1, 1), c.expected, 1));
    }
}

TEST(GLView, ANewSizeStartsTransparentAndKeepsTheDrawersTexture) {
    auto view = PaintingGLView::make(Rect(0, 0, 8, 8), {{0, 0, 8, 8, 0, 0, 1, 1}});
    view->display();
    GLuint brush = 0;
    glGenTextures(1, &brush);
    // Binds the texture in the view's context, which has to be still current after display(), as a
    // drawer would leave it between two draws.
    glBindTexture(GL_TEXTURE_2D, brush);
    view->setFrame(Rect(0, 0, 16, 8));
    view->display();  // no fill left: the new framebuffer shows only its initial state
    // Setting up a framebuffer of the new size must not disturb the texture binding that the
    // drawer left.
    EXPECT_EQ(static_cast<GLuint>(view->textureAtDraw), brush);
    auto contents = view->layer()->contents();
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->width(), 16);
    EXPECT_EQ(contents->pixelARGB(2, 2), 0u);
    glDeleteTextures(1, &brush);
}

TEST(GLView, WithoutContextOrSizeNothingIsDrawn) {
    auto bare = PaintingGLView::make(Rect(0, 0, 8, 8), {{0, 0, 8, 8, 0, 0, 1, 1}});
    bare->setContext(nullptr);
    bare->display();
    EXPECT_EQ(bare->draws, 0);
    EXPECT_FALSE(bare->layer()->contents());
    // One zero side is enough to leave the view without a drawable.
    auto empty = PaintingGLView::make(Rect(0, 0, 0, 8), {});
    EXPECT_FALSE(empty->bindDrawable());
}
