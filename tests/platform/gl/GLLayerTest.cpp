/*
 * Follows a GL picture from a renderbuffer, whose storage GLContext takes from a GLLayer, into the
 * layer's contents. Presenting only marks the layer; the pixels are read back when a Compositor
 * pass, a ViewSnapshot or displayIfNeeded asks for them, and readBackCount shows how often that
 * happened. The fixture leaves its context current and both GL objects bound, and the tests draw
 * and present through those bindings.
 */
#include "platform/gl/GLLayer.h"

#include <gtest/gtest.h>

#include "platform/gl/GLContext.h"
#include "platform/layers/Compositor.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewSnapshot.h"

using namespace platform;

namespace {

// A GL layer of 4 × 2 points at scale 2 whose renderbuffer storage comes from the layer, on a framebuffer.
class GLLayerTest : public ::testing::Test {
protected:
    // The order matters: GL calls need the current context, and the layer needs its frame and
    // scale before renderbufferStorage, which sizes the storage from them: 4 × 2 points at scale 2
    // give 8 × 4 pixels.
    void SetUp() override {
        context = GLContext::create();
        ASSERT_TRUE(context && context->makeCurrent());
        layer = GLLayer::create();
        layer->setFrame(Rect(0, 0, 4, 2));
        layer->setContentsScale(2);
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &renderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layer));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    }
    void TearDown() override { GLContext::clearCurrent(); }
    // Clears the pixel rows [y, y + h) of the renderbuffer (bottom-left origin) to a colour.
    void paintRows(int y, int h, float r, float g, float b, float a) {
        // glClear ignores the viewport but obeys the scissor box, so the box alone picks the rows;
        // 8 is the full pixel width of the layer.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, y, 8, h);
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }

    std::shared_ptr<GLContext> context;
    std::shared_ptr<GLLayer> layer;
    GLuint framebuffer = 0, renderbuffer = 0;
};

}  // namespace

TEST_F(GLLayerTest, StorageHasTheLayersPixelSize) {
    GLint w = 0, h = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(layer->renderbuffer(), renderbuffer);
    EXPECT_FALSE(context->renderbufferStorage(GL_FRAMEBUFFER, layer)) << "only renderbuffers";
}

TEST_F(GLLayerTest, APresentIsReadBackOnceAtTheNextDisplayPassTopRowFirst) {
    paintRows(0, 2, 0, 0, 1, 1);        // bottom half blue
    paintRows(2, 2, 0, 0.5f, 0, 0.5f);  // top half half-covered green, premultiplied
    EXPECT_FALSE(layer->contents());
    // Five presents before a display pass must cost one read back, not five.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(layer->readBackCount(), 0u) << "a present only marks the layer";
    auto root = Layer::create();
    root->setFrame(Rect(0, 0, 4, 2));
    root->addSublayer(layer);
    Compositor compositor;
    compositor.render(*root, Size(4, 2), 2);
    EXPECT_EQ(layer->readBackCount(), 1u);
    ASSERT_TRUE(layer->contents());
    // GL's top row y = 3 must become row 0 of the contents. Its alpha of 0.5 is stored as about
    // 127.5, hence 0x80, while row 3 holds the blue painted at GL's y = 0.
    EXPECT_EQ(layer->contents()->pixelARGB(0, 0) >> 24, 0x80u);
    EXPECT_EQ(layer->contents()->pixelARGB(0, 3), 0xFF0000FFu);
    EXPECT_EQ(compositor.pixel(7, 3), 0xFF0000FFu);
    compositor.render(*root, Size(4, 2), 2);
    EXPECT_EQ(layer->readBackCount(), 1u) << "nothing presented since";
    // A snapshot of a view holding the layer reads a later present back too.
    paintRows(0, 4, 1, 0, 0, 1);
    context->presentRenderbuffer(GL_RENDERBUFFER);
    auto holder = View::create(Rect(0, 0, 4, 2));
    holder->layer()->addSublayer(layer);
    auto picture = ViewSnapshot::image(*holder, 2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelARGB(1, 1), 0xFFFF0000u);
    EXPECT_EQ(layer->readBackCount(), 2u);
}

TEST_F(GLLayerTest, AnEmptyLayerGivesAnIncompleteFramebufferAndAGoneRenderbufferKeepsTheContents) {
    // Zero bounds give storage without pixels, which GL does not accept as a complete attachment.
    layer->setBounds(Rect(0, 0, 0, 0));
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layer));
    EXPECT_NE(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    layer->setBounds(Rect(0, 0, 4, 2));
    // The storage has to be requested again after a size change, and it must be painted anew
    // because fresh storage has no defined pixels.
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layer));
    paintRows(0, 4, 0, 1, 0, 1);
    context->presentRenderbuffer(GL_RENDERBUFFER);
    layer->displayIfNeeded();
    ASSERT_TRUE(layer->contents());
    glDeleteRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER)) << "no layer's drawable is bound";
    // Forces another display although the renderbuffer is gone; with nothing to read, the green
    // picture from before must stay.
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
    ASSERT_TRUE(layer->contents());
    EXPECT_EQ(layer->contents()->pixelARGB(0, 0), 0xFF00FF00u);
}
