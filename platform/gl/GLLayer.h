// A layer whose picture is an OpenGL ES renderbuffer: the drawable a GL view renders into.
//
// Rules:
// - GLContext::renderbufferStorage gives the renderbuffer bound on that context storage of the layer's
//   bounds × contentsScale pixels (each side rounded up), RGBA8, and makes it this layer's drawable; a
//   later call (after a resize) gives new storage. Storage of an empty size is allowed (a framebuffer
//   with it is incomplete).
// - GLContext::presentRenderbuffer only marks the layer: the pixels are read back when a display pass of
//   the compositor (a frame or a snapshot) walks the layer, once for any number of presents before it.
//   They then become the layer's contents, rows turned to top-left origin, as premultiplied RGBA (with
//   `opaque`, every alpha is 1). readBackCount() counts those read-backs.
// - The drawable properties: retainedBacking (default false) and the colour format, RGBA8 only. Either way
//   the renderbuffer keeps its pixels between presents; the flag is kept for the drawer's own choice.
// - A renderbuffer the drawer deleted, or a context that went, leaves the last contents in place.
// - Main thread only.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>

#include "platform/layers/Layer.h"

namespace platform {

class GLContext;

class GLLayer : public Layer {
public:
    static std::shared_ptr<GLLayer> create() { return std::shared_ptr<GLLayer>(new GLLayer()); }
    ~GLLayer() override;

    bool retainedBacking() const { return retainedBacking_; }
    void setRetainedBacking(bool retained) { retainedBacking_ = retained; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

    // The drawable's size in pixels for the current bounds and scale.
    int drawableWidth() const;
    int drawableHeight() const;
    // The renderbuffer that is the drawable (0 before storage was given).
    GLuint renderbuffer() const { return renderbuffer_; }
    uint64_t readBackCount() const { return readBacks_; }

    void display() override;

private:
    friend class GLContext;
    GLLayer() = default;
    void attach(const std::shared_ptr<GLContext>& context, GLuint renderbuffer, int width, int height);
    void markPresented();

    bool retainedBacking_ = false;
    bool opaque_ = false;
    std::weak_ptr<GLContext> context_;
    GLuint renderbuffer_ = 0;
    GLuint readFramebuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool presented_ = false;
    uint64_t readBacks_ = 0;
};

}  // namespace platform
