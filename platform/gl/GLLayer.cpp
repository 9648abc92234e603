/*
 * Copies a renderbuffer's pixels into the layer's contents, but only when a present is pending.
 * attach() records the renderbuffer and its size, markPresented() sets the flag and asks for a
 * display, and display() then reads through a private framebuffer made on first need.
 */
#include "platform/gl/GLLayer.h"

#include <algorithm>
#include <cmath>

#include "platform/gl/GLContext.h"
#include "platform/gl/GLPixels.h"

namespace platform {

namespace {

int pixelsFor(double points, double scale) {
    const double pixels = points * scale;
    if (!std::isfinite(pixels) || pixels <= 0) return 0;
    // Subtracting 1e-9 keeps rounding noise from adding a pixel: 320.0000000001 gives 320, while
    // 15.3 gives 16. The cap also keeps the cast within int.
    return static_cast<int>(std::min(std::ceil(pixels - 1e-9), 16384.0));
}

}  // namespace

GLLayer::~GLLayer() {
    auto context = context_.lock();
    if (!context || !readFramebuffer_) return;
    context->withCurrent([this] { glDeleteFramebuffers(1, &readFramebuffer_); });
}

int GLLayer::drawableWidth() const { return pixelsFor(bounds().standardized().width(), contentsScale()); }
int GLLayer::drawableHeight() const { return pixelsFor(bounds().standardized().height(), contentsScale()); }

void GLLayer::attach(const std::shared_ptr<GLContext>& context, GLuint renderbuffer, int width, int height) {
    // A framebuffer name belongs to one context, so it is deleted there and zeroed, and display()
    // makes a new one in the new context.
    if (context_.lock() != context && readFramebuffer_) {
        if (auto old = context_.lock()) old->withCurrent([this] { glDeleteFramebuffers(1, &readFramebuffer_); });
        readFramebuffer_ = 0;
    }
    context_ = context;
    renderbuffer_ = renderbuffer;
    width_ = width;
    height_ = height;
}

void GLLayer::markPresented() {
    presented_ = true;
    setNeedsDisplay();
}

void GLLayer::display() {
    if (!presented_) return;
    auto context = context_.lock();
    if (!context || !renderbuffer_ || width_ <= 0 || height_ <= 0) return;
    std::shared_ptr<const Image> image;
    context->withCurrent([&] {
        if (!glIsRenderbuffer(renderbuffer_)) return;
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        if (!readFramebuffer_) glGenFramebuffers(1, &readFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer_);
        // Attached at every read, since attach() can change the renderbuffer while the framebuffer
        // is kept.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            image = GLPixels::readFramebuffer(width_, height_, opaque_, contentsScale());
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    });
    // The flag stays set when nothing was read, so a later display() tries again.
    if (!image) return;
    presented_ = false;
    ++readBacks_;
    setContents(image);
}

}  // namespace platform
