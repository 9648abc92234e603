/*
 * Draws video whose colour and opacity come from two separate pixel buffers, cropped to fill the
 * view, using shaders that turn YCbCr into premultiplied RGB. A delivery stores both buffers and
 * requests a redraw; drawRect builds the GL program on its first run and then calls displayFrame,
 * which picks a conversion matrix, wraps three planes as textures and draws one quad. The program,
 * uniform locations and texture layout stay with the view, while textures last for one frame. The
 * view's GL context must be current while drawing.
 */
#include "app/video/CompositionView.h"

#include <algorithm>

#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/gl/GLShader.h"
#include "platform/ui/Screen.h"

using namespace platform;

// Stored by columns: the first three numbers weight Y, the next three Cb and the last three Cr,
// each for red, green and blue. 1.164 stretches video-range luma to full range: white at 235 gives
// (235 - 16) / 255 x 1.164, about 1.0. The shader scales alpha by the same first entry.
const GLfloat CompositionView::kColorConversion601[9] = {
    1.164f, 1.164f, 1.164f, 0.0f, -0.392f, 2.017f, 1.596f, -0.813f, 0.0f,
};
const GLfloat CompositionView::kColorConversion709[9] = {
    1.164f, 1.164f, 1.164f, 0.0f, -0.213f, 2.112f, 1.793f, -0.533f, 0.0f,
};

namespace {

// Attribute slots shared by compileShaders, which binds the names to them, and
// renderWithSquareVertices, which feeds them.
enum { kAttribVertex, kAttribTexCoord };

const char* const kVertexShader = R"(
attribute vec4 position;
attribute vec4 textureCoordinate;
varying vec2 texCoordVarying;
void main()
{
    gl_Position = position;
    texCoordVarying = textureCoordinate.xy;
}
)";

// CHROMA names the channels that hold Cb and Cr in the chroma texture (see PlaneTexture).
const char* const kFragmentShader = R"(
varying highp vec2 texCoordVarying;
precision mediump float;
uniform sampler2D SamplerY;
uniform sampler2D SamplerUV;
uniform sampler2D SamplerA;
uniform mat3 colorConversionMatrix;
void main()
{
    mediump vec3 yuv;
    yuv.x = texture2D(SamplerY, texCoordVarying).r - (16.0 / 255.0);
    yuv.yz = texture2D(SamplerUV, texCoordVarying).CHROMA - vec2(0.5, 0.5);
    mediump vec3 rgb = colorConversionMatrix * yuv;
    mediump float a = (texture2D(SamplerA, texCoordVarying).r - (16.0 / 255.0)) * colorConversionMatrix[0][0];
    gl_FragColor = vec4(rgb * a, a);
}
)";

}  // namespace

// First half of the setup, run before a view exists, so that a failure can be reported as a null
// view.
std::shared_ptr<GLContext> CompositionView::genericInitEAGLContext1() {
    auto context = GLContext::create();
    if (!context || !context->makeCurrent()) {
        log("Problem with init of OpenGL ES2 context.");
        return nullptr;
    }
    return context;
}

// Second half of the setup, on the new view. It only resets the GL state; the program is built at
// the first draw.
void CompositionView::genericInitEAGLContext2(std::shared_ptr<GLContext> context) {
    setContext(std::move(context));
    // Not opaque and without a background, so whatever lies behind the view shows through the
    // transparent parts of the video.
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    setContentScaleFactor(Screen::mainScreen().scale());
    passThroughProgram_ = 0;
    textureCacheReady_ = false;
    didSetupOpenGLMembers_ = false;
    preferredConversion_ = kColorConversion709;
}

std::shared_ptr<CompositionView> CompositionView::compositionViewWithFrame(const Rect& frame) {
    auto context = genericInitEAGLContext1();
    if (!context) return nullptr;
    std::shared_ptr<CompositionView> view(new CompositionView());
    view->setFrame(frame);
    view->genericInitEAGLContext2(std::move(context));
    return view;
}

std::shared_ptr<CompositionView> CompositionView::compositionView() {
    return compositionViewWithFrame(Screen::mainScreen().bounds());
}

CompositionView::~CompositionView() {
    rgbBuffer_.reset();
    alphaBuffer_.reset();
    // A GL program can only be deleted with its own context current, so the call is skipped when
    // the context is gone or cannot be made current.
    if (passThroughProgram_ && context() && context()->makeCurrent()) glDeleteProgram(passThroughProgram_);
    passThroughProgram_ = 0;
}

// Draws nothing itself. If either buffer is null, the next draw clears the view to transparent.
void CompositionView::deliverRGBAndAlphaFrames(int32_t frameNum, PixelBufferRef rgbFrame, PixelBufferRef alphaFrame) {
    setRgbBuffer(std::move(rgbFrame));
    setAlphaBuffer(std::move(alphaFrame));
    setCurrentFrame(frameNum);
    setNeedsDisplay();
}

void CompositionView::drawRect(const Rect& rect) {
    (void)rect;
    if (!didSetupOpenGLMembers_) {
        // Raised before the attempt, so setup runs once per view and is not repeated on later
        // draws.
        didSetupOpenGLMembers_ = true;
        const bool ok = setupOpenGLMembers();
        PF_ASSERT_MSG(ok, "setupOpenGLMembers failed");
    }
    displayFrame();
}

bool CompositionView::setupOpenGLMembers() {
    if (!context() || !context()->isCurrent()) {
        log("Error at CVOpenGLESTextureCacheCreate %d", kPixelBufferError);
        return false;
    }
    // Must be known before the shaders are compiled, because the fragment shader's source depends
    // on it.
    textureLayout_ = PlaneTexture::preferredLayout();
    textureCacheReady_ = true;
    return compileShaders();
}

bool CompositionView::compileShaders() {
    passThroughProgram_ = glCreateProgram();
    if (!passThroughProgram_) {
        log("Failed to create vertex/fragment shader program");
        return false;
    }
    GLuint vertShader = 0, fragShader = 0;
    if (!compileShader(&vertShader, GL_VERTEX_SHADER, kVertexShader)) {
        log("Failed to compile vertex shader");
        return false;
    }
    // The choice becomes a #define in front of the source: with RedGreen the shader reads Cb and
    // Cr from .rg, otherwise from .ra.
    const std::string chroma = textureLayout_ == TextureLayout::RedGreen ? "rg" : "ra";
    if (!compileShader(&fragShader, GL_FRAGMENT_SHADER, "#define CHROMA " + chroma + "\n" + kFragmentShader)) {
        log("Failed to compile fragment shader");
        glDeleteShader(vertShader);
        return false;
    }
    glAttachShader(passThroughProgram_, vertShader);
    glAttachShader(passThroughProgram_, fragShader);
    // Attribute bindings take effect only at link time, so both must come before linkProgram.
    glBindAttribLocation(passThroughProgram_, kAttribVertex, "position");
    glBindAttribLocation(passThroughProgram_, kAttribTexCoord, "textureCoordinate");
    if (!linkProgram(passThroughProgram_)) {
        log("Failed to link program: %d", passThroughProgram_);
        glDeleteShader(vertShader);
        glDeleteShader(fragShader);
        glDeleteProgram(passThroughProgram_);
        passThroughProgram_ = 0;
        return false;
    }
    // Uniform locations are defined only once a program has linked, and they are kept for use in
    // every draw.
    uniforms_[kUniformY] = glGetUniformLocation(passThroughProgram_, "SamplerY");
    uniforms_[kUniformUV] = glGetUniformLocation(passThroughProgram_, "SamplerUV");
    uniforms_[kUniformA] = glGetUniformLocation(passThroughProgram_, "SamplerA");
    uniforms_[kUniformColorConversionMatrix] = glGetUniformLocation(passThroughProgram_, "colorConversionMatrix");
    // The linked program keeps its own executable, so the shader objects are no longer needed.
    glDetachShader(passThroughProgram_, vertShader);
    glDeleteShader(vertShader);
    glDetachShader(passThroughProgram_, fragShader);
    glDeleteShader(fragShader);
    return true;
}

// Zero in the output handle means failure. With empty source the handle is not written at all.
bool CompositionView::compileShader(GLuint* shader, GLenum type, const std::string& source) {
    if (source.empty()) {
        log("Failed to load vertex shader");
        return false;
    }
    *shader = GLShader::compile(type, source);
    return *shader != 0;
}

bool CompositionView::linkProgram(GLuint prog) { return GLShader::link(prog); }

// Finds the centred part of the texture, in 0 to 1 coordinates, that fills the view without
// distortion. For a 1920 x 1080 texture in a 1024 x 768 view, sx is 0.533 and sy 0.711, so the
// full height is used and the width is 1024 / (1920 x 0.711) = 0.75, starting at x = 0.125. Only
// the proportions matter, so pixels and points can be mixed. The texture's sides are divisors and
// must not be zero.
Rect CompositionView::textureSamplingRectForCroppingTextureWithAspectRatio(Size textureAspectRatio,
                                                                           Size croppingAspectRatio) {
    const double sx = croppingAspectRatio.width / textureAspectRatio.width;
    const double sy = croppingAspectRatio.height / textureAspectRatio.height;
    const double s = std::max(sx, sy);
    Rect r;
    if (sy > sx) {
        r.size.width = croppingAspectRatio.width / (textureAspectRatio.width * s);
        r.size.height = 1;
    } else {
        r.size.width = 1;
        r.size.height = croppingAspectRatio.height / (textureAspectRatio.height * s);
    }
    r.origin.x = (1 - r.size.width) / 2;
    r.origin.y = (1 - r.size.height) / 2;
    return r;
}

void CompositionView::displayFrame() {
    // Both halves are needed; with one missing, the view goes fully transparent instead of keeping
    // the old picture.
    if (!rgbBuffer_ || !alphaBuffer_) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const int frameWidth = rgbBuffer_->width();
    const int frameHeight = rgbBuffer_->height();

    // Chosen again for every frame, so clips with different colour tags can follow each other in
    // one view. Untagged frames are treated as BT.601.
    switch (rgbBuffer_->colorMatrix()) {
        case ColorMatrix::Unspecified:
        case ColorMatrix::BT601:
            preferredConversion_ = kColorConversion601;
            break;
        case ColorMatrix::BT709:
            preferredConversion_ = kColorConversion709;
            break;
        default:
            // An unknown tag on frame data is not worth stopping the app for: show it as BT.601.
            log("unsupported colorspace attachment \"%d\"", static_cast<int>(rgbBuffer_->colorMatrix()));
            preferredConversion_ = kColorConversion601;
            break;
    }

    if (textureCacheReady_) {
        struct Plane {
            PixelBuffer* buffer;
            int plane, width, height;
            GLenum unit;
        };
        // The colour frame supplies full-size luma and half-size chroma, for example 1280 x 720
        // and 640 x 360. Opacity is the luma plane of the alpha frame, whose chroma is ignored.
        // That plane is read at the colour frame's size, so the two frames have to match.
        const Plane planes[3] = {
            {rgbBuffer_.get(), 0, frameWidth, frameHeight, GL_TEXTURE0},
            {rgbBuffer_.get(), 1, frameWidth / 2, frameHeight / 2, GL_TEXTURE1},
            {alphaBuffer_.get(), 0, frameWidth, frameHeight, GL_TEXTURE2},
        };
        std::unique_ptr<PlaneTexture> textures[3];
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(planes[i].unit);
            VideoStatus err = kPixelBufferOk;
            textures[i] = PlaneTexture::create(*planes[i].buffer, planes[i].plane, planes[i].width, planes[i].height,
                                               textureLayout_, &err);
            // Without all three textures nothing is drawn. Those already made are freed by the
            // array, and the active unit goes back to 0 as on the normal path.
            if (!textures[i]) {
                log("CVOpenGLESTextureCacheCreateTextureFromImage failed and returned NULL (error: %d)", err);
                glActiveTexture(GL_TEXTURE0);
                return;
            }
        }

        const Size viewSize = bounds().standardized().size;
        const Rect crop = textureSamplingRectForCroppingTextureWithAspectRatio(Size(frameWidth, frameHeight), viewSize);
        // Triangle strip order: bottom left, bottom right, top left, top right. The texture
        // coordinates below must follow the same order.
        static const GLfloat squareVertices[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
        // The bottom corners take maxY because the first row of a frame is its top, while GL's y
        // axis points up; without this swap the picture would be upside down.
        const GLfloat textureVertices[] = {
            static_cast<GLfloat>(crop.minX()), static_cast<GLfloat>(crop.maxY()),
            static_cast<GLfloat>(crop.maxX()), static_cast<GLfloat>(crop.maxY()),
            static_cast<GLfloat>(crop.minX()), static_cast<GLfloat>(crop.minY()),
            static_cast<GLfloat>(crop.maxX()), static_cast<GLfloat>(crop.minY()),
        };
        renderWithSquareVertices(squareVertices, textureVertices);
        glActiveTexture(GL_TEXTURE0);
        // The textures go here, at the end of the frame.
    }
}

void CompositionView::renderWithSquareVertices(const GLfloat* squareVertices, const GLfloat* textureVertices) {
    glUseProgram(passThroughProgram_);
    // The quad covers the whole view, so its premultiplied colour and alpha replace the old
    // contents instead of mixing with them.
    glDisable(GL_BLEND);
    // With no buffer bound, the pointers below are read as addresses in client memory, not as
    // offsets. The arrays must therefore stay alive until glDrawArrays.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(kAttribVertex, 2, GL_FLOAT, GL_FALSE, 0, squareVertices);
    glEnableVertexAttribArray(kAttribVertex);
    glVertexAttribPointer(kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, 0, textureVertices);
    glEnableVertexAttribArray(kAttribTexCoord);
    // The samplers take unit numbers: 0, 1 and 2 correspond to GL_TEXTURE0 to GL_TEXTURE2 in
    // displayFrame's plane table.
    glUniform1i(uniforms_[kUniformY], 0);
    glUniform1i(uniforms_[kUniformUV], 1);
    glUniform1i(uniforms_[kUniformA], 2);
    // GL_FALSE means no transposing, which fits the tables' column order and is the only value
    // OpenGL ES 2 accepts.
    glUniformMatrix3fv(uniforms_[kUniformColorConversionMatrix], 1, GL_FALSE, preferredConversion_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
