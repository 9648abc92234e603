// Shows one video picture with transparency: a colour frame and an alpha frame of the same size, both
// bi-planar video-range 4:2:0, converted to RGB in the fragment stage with the alpha frame's luma as the
// opacity, drawn premultiplied and scaled to fill the view with its aspect ratio kept (the excess is cut
// equally from both sides). The view is not opaque: the picture is blended over whatever lies behind it.
//
// Main thread only. A delivered pair is drawn at the next display pass; only the latest pair delivered
// before that pass is drawn. Without a complete pair the view is transparent.
#pragma once

#include <GLES2/gl2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gl/GLView.h"
#include "platform/gl/PlaneTexture.h"
#include "platform/video/PixelBuffer.h"

class CompositionView : public platform::GLView {
public:
    // YCbCr → RGB, video range, column by column (luma, Cb, Cr columns).
    static const GLfloat kColorConversion601[9];
    static const GLfloat kColorConversion709[9];

    // Null (logged) when no ES 2 context can be made.
    static std::shared_ptr<CompositionView> compositionViewWithFrame(const platform::Rect& frame);
    // The same for the main screen's bounds.
    static std::shared_ptr<CompositionView> compositionView();
    ~CompositionView() override;

    // Keeps both pictures and the frame number, and asks for a redraw.
    void deliverRGBAndAlphaFrames(int32_t frameNum, platform::PixelBufferRef rgbFrame,
                                  platform::PixelBufferRef alphaFrame);

    void displayFrame();
    bool setupOpenGLMembers();
    bool compileShaders();
    bool compileShader(GLuint* shader, GLenum type, const std::string& source);
    bool linkProgram(GLuint prog);
    void renderWithSquareVertices(const GLfloat* squareVertices, const GLfloat* textureVertices);
    // The normalised part of a picture of size textureAspectRatio that fills a view of size
    // croppingAspectRatio with the aspect kept, centred.
    static platform::Rect textureSamplingRectForCroppingTextureWithAspectRatio(platform::Size textureAspectRatio,
                                                                               platform::Size croppingAspectRatio);
    // An ES 2 context made current, or null (logged).
    static std::shared_ptr<platform::GLContext> genericInitEAGLContext1();
    void genericInitEAGLContext2(std::shared_ptr<platform::GLContext> context);

    GLuint passThroughProgram() const { return passThroughProgram_; }
    const GLfloat* preferredConversion() const { return preferredConversion_; }
    bool didSetupOpenGLMembers() const { return didSetupOpenGLMembers_; }
    int32_t currentFrame() const { return currentFrame_.load(); }
    void setCurrentFrame(int32_t frame) { currentFrame_.store(frame); }
    const platform::PixelBufferRef& rgbBuffer() const { return rgbBuffer_; }
    void setRgbBuffer(platform::PixelBufferRef buffer) { rgbBuffer_ = std::move(buffer); }
    const platform::PixelBufferRef& alphaBuffer() const { return alphaBuffer_; }
    void setAlphaBuffer(platform::PixelBufferRef buffer) { alphaBuffer_ = std::move(buffer); }

protected:
    CompositionView() = default;
    void drawRect(const platform::Rect& rect) override;

private:
    enum { kUniformY, kUniformUV, kUniformA, kUniformColorConversionMatrix, kUniformCount };

    GLuint passThroughProgram_ = 0;
    // Stands where a texture cache would: made at the first draw, it fixes how planes become textures.
    bool textureCacheReady_ = false;
    platform::TextureLayout textureLayout_ = platform::TextureLayout::RedGreen;
    const GLfloat* preferredConversion_ = kColorConversion709;
    bool didSetupOpenGLMembers_ = false;
    std::atomic<int32_t> currentFrame_{0};
    platform::PixelBufferRef rgbBuffer_;
    platform::PixelBufferRef alphaBuffer_;
    GLint uniforms_[kUniformCount] = {};
};
