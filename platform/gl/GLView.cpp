/*
 * Renders into a texture-backed framebuffer and copies the result into the layer's contents. A
 * layer display request reaches display() through the delegate call, which binds the drawable,
 * runs drawRect and presents. The framebuffer is built lazily: bindDrawable compares the wanted
 * size with the recorded one and rebuilds on a difference, so changing the bounds or scale needs
 * no GL call at that moment.
 */
#include "platform/gl/GLView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/gl/GLPixels.h"
#include "platform/graphics/Image.h"

namespace platform {

namespace {

int pixelsFor(double points, double scale) {
    double pixels = points * scale;
    if (!std::isfinite(pixels) || pixels <= 0) return 0;
    return static_cast<int>(std::min(std::ceil(pixels - 1e-9), 16384.0));
}

}  // namespace

std::shared_ptr<GLView> GLView::create(const Rect& frame, std::shared_ptr<GLContext> context) {
    std::shared_ptr<GLView> view(new GLView());
    view->setFrame(frame);
    view->setContext(std::move(context));
    return view;
}

GLView::GLView() { layer()->setDelegate(this); }

GLView::~GLView() {
    // Detached first, so the layer no longer refers to a view that is being destroyed.
    layer()->setDelegate(nullptr);
    deleteDrawable();
}

void GLView::setContext(std::shared_ptr<GLContext> context) {
    if (context == context_) return;
    // Must come before the swap, because the framebuffer and texture names are valid only in the
    // old context.
    deleteDrawable();
    context_ = std::move(context);
}

void GLView::setContentScaleFactor(double scale) {
    // Zero, negative, infinite and NaN scales are ignored and the previous scale stays.
    if (!(std::isfinite(scale) && scale > 0)) return;
    contentScaleFactor_ = scale;
    layer()->setContentsScale(scale);
}

int GLView::drawableWidth() const { return pixelsFor(bounds().standardized().width(), contentScaleFactor_); }
int GLView::drawableHeight() const { return pixelsFor(bounds().standardized().height(), contentScaleFactor_); }

void GLView::deleteDrawable() {
    if (!framebuffer_ && !colorTexture_) return;
    if (context_ && context_->makeCurrent()) {
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &colorTexture_);
    }
    // Zeroed even when the context could not be made current, so bindDrawable starts anew and no
    // stale name is used.
    framebuffer_ = 0;
    colorTexture_ = 0;
    framebufferWidth_ = framebufferHeight_ = 0;
}

bool GLView::bindDrawable() {
    const int w = drawableWidth(), h = drawableHeight();
    if (!context_ || w == 0 || h == 0 || !context_->makeCurrent()) return false;
    // With bounds of 100 × 50, a scale going from 1 to 2 changes the wanted size from 100 × 50 to
    // 200 × 100 and forces a rebuild, which discards the earlier drawing.
    if (!framebuffer_ || w != framebufferWidth_ || h != framebufferHeight_) {
        deleteDrawable();
        context_->makeCurrent();
        // The drawer's own texture binding (a brush, say) survives a new framebuffer.
        GLint previousTexture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
        glGenTextures(1, &colorTexture_);
        glBindTexture(GL_TEXTURE_2D, colorTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Plain ES 2 can sample a texture whose sides are not powers of two only with
        // clamp-to-edge wrapping and a filter without mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            log("GLView: incomplete framebuffer 0x%x", status);
            // Clears the names and size, so the next call tries again from the start.
            deleteDrawable();
            return false;
        }
        framebufferWidth_ = w;
        framebufferHeight_ = h;
        // Texture storage given without data has undefined content. The clear colour remains
        // transparent black in the context afterwards.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Repeated for a kept framebuffer as well, since other drawing in the same context may have
    // changed the binding and viewport.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, w, h);
    return true;
}

void GLView::presentDrawable() {
    if (!framebuffer_ || !context_ || !context_->isCurrent()) return;
    // drawRect may have bound another framebuffer, and the read takes whichever is bound.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    layer()->setContents(GLPixels::readFramebuffer(framebufferWidth_, framebufferHeight_, opaque_, contentScaleFactor_));
}

void GLView::display() {
    if (!bindDrawable()) return;
    drawRect(bounds());
    presentDrawable();
}

bool GLView::displayLayer(Layer& layer) {
    (void)layer;
    display();
    return true;
}

}  // namespace platform
