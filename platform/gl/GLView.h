// A view whose content is drawn with OpenGL ES 2.
//
// Rules:
// - The view draws into a framebuffer object of its own (an RGBA texture of drawableWidth × drawableHeight
//   pixels: the bounds times contentScaleFactor, rounded up), never into a window surface.
// - It draws only when asked: setNeedsDisplay() marks it, and at the next display pass of the layer
//   compositor display() runs drawRect with the context current and the framebuffer bound (viewport set).
//   Several requests before one pass give one draw. display() may also be called directly.
// - Nothing is cleared between draws: the framebuffer keeps what was drawn until the drawer changes it.
//   A framebuffer made anew (first draw, size change) starts transparent.
// - After drawing, the framebuffer's pixels become the contents image of the view's layer: rows turned to
//   top-left origin, taken as premultiplied RGBA (colour channels limited to alpha so the image stays
//   valid premultiplied), so the compositor blends them over the views behind. An opaque view makes every
//   pixel's alpha 1.
// - A view with no context (or a context that cannot be made current) draws nothing and keeps its contents.
// - Main thread only; the view is its layer's delegate.
#pragma once

#include <GLES2/gl2.h>

#include <memory>

#include "platform/gl/GLContext.h"
#include "platform/layers/Layer.h"
#include "platform/ui/View.h"

namespace platform {

class GLView : public View, public LayerDelegate {
public:
    static std::shared_ptr<GLView> create(const Rect& frame, std::shared_ptr<GLContext> context);
    ~GLView() override;

    const std::shared_ptr<GLContext>& context() const { return context_; }
    void setContext(std::shared_ptr<GLContext> context);
    double contentScaleFactor() const { return contentScaleFactor_; }
    void setContentScaleFactor(double scale);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

    int drawableWidth() const;
    int drawableHeight() const;
    GLuint framebuffer() const { return framebuffer_; }

    // Makes the context current and binds the framebuffer (made or resized to the drawable size), with the
    // viewport covering it. False when there is no context or the drawable is empty.
    bool bindDrawable();
    // Turns the framebuffer's pixels into the layer's contents (the context must be current).
    void presentDrawable();
    // Draws now: bindDrawable, drawRect, presentDrawable.
    void display();

    bool displayLayer(Layer& layer) override;

protected:
    GLView();
    // The drawing; rect is the bounds.
    virtual void drawRect(const Rect& rect) { (void)rect; }

private:
    void deleteDrawable();

    std::shared_ptr<GLContext> context_;
    double contentScaleFactor_ = 1;
    bool opaque_ = false;
    GLuint framebuffer_ = 0;
    GLuint colorTexture_ = 0;
    int framebufferWidth_ = 0;
    int framebufferHeight_ = 0;
};

}  // namespace platform
