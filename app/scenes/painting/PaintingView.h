// The paper of the painting scene: a transparent view on which the child draws with a finger. It renders
// with OpenGL ES 2 into a colour renderbuffer that is its layer's drawable (GLLayer), kept between frames, so
// every stroke stays until the scene closes. A stroke is a row of point sprites of the brush texture, one at
// least every 3 pixels of the finger's path, in the brush colour; in paw mode the sprite is a paw print
// chosen at random for each stroke.
//
// Rules:
// - create() gives null when no ES 2 context can be made current. The content scale is the screen's scale.
// - First layout: initGL (isPaw YES, framebuffer with the layer's renderbuffer, vertex buffer, brush
//   "Particle.png", shaders "point.vsh"/"point.fsh", blend ONE / ONE_MINUS_SRC_ALPHA, clear), then erase.
//   Later layouts: resizeFromLayer. A failed initGL is tried again at the next layout.
// - Incomplete framebuffer: "failed to make complete framebuffer object %x" (initGL) or "Failed to make
//   complete framebuffer objectz %x" (resize); nothing else is drawn by that step.
// - Process-wide (all canvases, main thread, no locks): the program record (shader names, the locations of
//   "MVP", "pointSize", "vertexColor", "texture", the program) and the vertex memory (64 vertices at the first
//   stroke, doubled when full, never shrunk). A program the shader set-up replaces is deleted when it belongs
//   to the same context. A shader file that is missing or unreadable is logged with its name and no program
//   is built; without a program strokes draw nothing.
// - Segment A → B (points, y from the bottom): n = max(1, ceil(|B − A| in pixels / 3)) sprites at A + (B − A)·i/n
//   for i < n (B itself is not drawn), then a present. Point size: the brush width in points (pixels divided
//   by the native scale, truncated) / 2.
// - Touches: down picks the brush (paw mode: stencil A, C or C for draws 1, 2, 3; brush mode "Particle.png"),
//   rebuilds the program, tells the delegate playTheSound(isPaw) and keeps the point; the first move draws
//   the down point as a dot, later moves draw from the previous point to the new one; an end or cancel with no
//   move draws the dot.
// - The delegate is not owned. Main thread only.
#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

namespace platform {
class GLContext;
class GLLayer;
}  // namespace platform

class PaintingViewDelegate {
public:
    virtual ~PaintingViewDelegate() = default;
    virtual void playTheSound(bool paw) = 0;
};

class PaintingView : public platform::View {
public:
    static constexpr const char* kBrushImage = "Particle.png";
    static constexpr std::array<const char*, 3> kPawStencils = {"paw_stencil_A_1136.png", "paw_stencil_C_1136.png",
                                                                "paw_stencil_C_1136.png"};

    enum Uniform { kUniformMVP, kUniformPointSize, kUniformVertexColor, kUniformTexture, kUniformCount };
    struct ProgramRecord {
        std::string vertexShader = "point.vsh";
        std::string fragmentShader = "point.fsh";
        GLint uniforms[kUniformCount] = {0, 0, 0, 0};
        GLuint program = 0;
    };
    struct BrushTexture {
        GLuint id = 0;
        GLint width = 0;   // points
        GLint height = 0;  // points
    };

    // initWithCoder: a canvas with a context of its own, or null.
    static std::shared_ptr<PaintingView> create(const platform::Rect& frame);
    static std::shared_ptr<PaintingView> create(const platform::Rect& frame, std::shared_ptr<platform::GLContext> context);
    ~PaintingView() override;

    void layoutSubviews() override;
    bool initGL();
    bool resizeFromLayer(platform::GLLayer& layer);
    void setupShaders();
    BrushTexture textureFromName(const std::string& name);
    void setTexture(const std::string& name);
    void deleteBrushTexture();
    void erase();
    void renderLineFromPoint(platform::Point start, platform::Point end);
    void setBrushColorWithRed(double red, double green, double blue, double alpha);

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;
    bool canBecomeFirstResponder() const { return true; }

    bool isPaw() const { return isPaw_; }
    void setIsPaw(bool paw) { isPaw_ = paw; }
    std::shared_ptr<PaintingViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PaintingViewDelegate> delegate) { delegate_ = std::move(delegate); }
    platform::Point location() const { return location_; }
    void setLocation(platform::Point p) { location_ = p; }
    platform::Point previousLocation() const { return previousLocation_; }
    void setPreviousLocation(platform::Point p) { previousLocation_ = p; }

    const std::shared_ptr<platform::GLContext>& context() const { return context_; }
    std::shared_ptr<platform::GLLayer> glLayer() const;
    bool initialized() const { return initialized_; }
    GLint backingWidth() const { return backingWidth_; }
    GLint backingHeight() const { return backingHeight_; }
    const BrushTexture& brushTexture() const { return brushTexture_; }
    const std::array<GLfloat, 4>& brushColor() const { return brushColor_; }
    double contentScaleFactor() const { return contentScale_; }

    static const ProgramRecord& programRecord();
    // Vertices the process-wide vertex memory has room for (0 before the first stroke).
    static size_t vertexCapacity();

private:
    PaintingView(std::shared_ptr<platform::GLLayer> layer, std::shared_ptr<platform::GLContext> context);
    bool attachStorage();
    platform::Point touchPoint(const platform::TouchSet& touches, bool previous) const;
    void present();

    std::shared_ptr<platform::GLContext> context_;
    GLuint viewFramebuffer_ = 0;
    GLuint viewRenderbuffer_ = 0;
    GLuint depthRenderbuffer_ = 0;
    GLint backingWidth_ = 0;
    GLint backingHeight_ = 0;
    BrushTexture brushTexture_;
    std::array<GLfloat, 4> brushColor_ = {0, 0, 0, 0};
    GLuint vboId_ = 0;
    bool initialized_ = false;
    bool needsErase_ = true;
    bool firstTouch_ = false;
    platform::Point location_;
    platform::Point previousLocation_;
    bool isPaw_ = false;
    double contentScale_ = 1;
    std::weak_ptr<PaintingViewDelegate> delegate_;
};
