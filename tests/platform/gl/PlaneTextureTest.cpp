/*
 * Uploads the planes of a picture with known sample values through PlaneTexture and draws them
 * back texel by texel to compare. TexelReader supplies the context, shader and render target for
 * this, so a reader must exist before the texture it is to read is created. Further tests check
 * the status given for each kind of refused request and the log text of failed shader compiles and
 * links.
 */
#include "platform/gl/PlaneTexture.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/Log.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLShader.h"

using namespace platform;

namespace {

// Draws a texture over a framebuffer of the texture's size, one fragment per texel, writing the texel's
// first channel to red and the channel named by `second` to green; returns the (R, G) bytes per texel.
class TexelReader {
public:
    // Leaves its new context current, so textures made after this belong to it. The check is an
    // EXPECT because gtest's ASSERT macros return from the function, which a constructor does not
    // allow.
    TexelReader() {
        context_ = GLContext::create();
        EXPECT_TRUE(context_ && context_->makeCurrent());
    }
    ~TexelReader() {
        if (program_) glDeleteProgram(program_);
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (target_) glDeleteTextures(1, &target_);
    }

    // Rendering is needed because OpenGL ES 2 cannot read a texture directly. The names made here
    // go into the members that the destructor frees, so one reader serves one read.
    std::vector<std::pair<int, int>> read(const PlaneTexture& texture, const char* second) {
        build(second);
        const int w = texture.width(), h = texture.height();
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        // The null pointer reserves storage without filling it; the draw below covers every pixel.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        // With the viewport equal to the texture's size, the centre of fragment x falls at (x +
        // 0.5) / w, exactly the centre of texel x, so no neighbour is mixed in.
        glViewport(0, 0, w, h);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture.name());
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "tex"), 0);
        // The four corners form a strip of two triangles over the whole target. The array stays in
        // client memory, so the pointer must be valid until glDrawArrays.
        static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glEnableVertexAttribArray(0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Rows of w × 4 bytes already meet GL's default pack alignment of 4, so no padding has to
        // be skipped.
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<std::pair<int, int>> texels;
        // Coordinate t = 0 lies at the bottom of the target, where glReadPixels starts, so entry y
        // * w + x is the texel of uploaded row y.
        for (size_t i = 0; i < rgba.size(); i += 4) texels.emplace_back(rgba[i], rgba[i + 1]);
        return texels;
    }

private:
    void build(const char* second) {
        const std::string vertex =
            "attribute vec2 p; varying vec2 t; void main() { t = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }";
        // The channel letter is pasted into the source, so one shader text serves both layouts.
        const std::string fragment = std::string("precision mediump float; varying vec2 t; uniform sampler2D tex;") +
                                     "void main() { vec4 c = texture2D(tex, t); gl_FragColor = vec4(c.r, c." +
                                     second + ", 0.0, 1.0); }";
        GLuint vs = GLShader::compile(GL_VERTEX_SHADER, vertex);
        GLuint fs = GLShader::compile(GL_FRAGMENT_SHADER, fragment);
        ASSERT_TRUE(vs && fs);
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        // An attribute location takes effect only at the next link, so it is bound before; 0
        // matches the index used in read().
        glBindAttribLocation(program_, 0, "p");
        ASSERT_TRUE(GLShader::link(program_));
        // Attached shaders are only marked here and go away with the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
    }

    std::shared_ptr<GLContext> context_;
    GLuint program_ = 0, framebuffer_ = 0, target_ = 0;
};

// A '420v' picture whose luma at (x, y) is 16 + 10x + y and whose chroma sample (x, y) is (100 + x, 200 - y).
PixelBufferRef gradientPicture(int w, int h) {
    auto buffer = PixelBuffer::create(w, h, kPixelFormat420VideoRange);
    PixelBuffer::Lock lock(*buffer);
    // Rows are addressed by the plane's stride, which may exceed its width. For 13 × 6 the largest
    // luma is 16 + 120 + 5 = 141, so no sample wraps in its byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) buffer->baseAddressOfPlane(0)[y * buffer->bytesPerRowOfPlane(0) + x] = 16 + 10 * x + y;
    for (int y = 0; y < buffer->heightOfPlane(1); ++y)
        for (int x = 0; x < buffer->widthOfPlane(1); ++x) {
            // The two chroma bytes are interleaved, so a sample takes 2 bytes and the next one
            // starts at 2 * (x + 1).
            uint8_t* p = buffer->baseAddressOfPlane(1) + y * buffer->bytesPerRowOfPlane(1) + 2 * x;
            p[0] = 100 + x;
            p[1] = 200 - y;
        }
    return buffer;
}

}  // namespace

TEST(PlaneTexture, UploadsLumaAndChromaPlanesInBothLayouts) {
    struct Case {
        TextureLayout layout;
        const char* secondChannel;
    };
    // 13 × 6: odd width, so rows are shorter than the plane's stride and the chroma texture (13 / 2 = 6
    // wide) is narrower than its plane (7).
    auto picture = gradientPicture(13, 6);
    // The second chroma byte arrives in green with the two-channel layout and in alpha with the
    // luminance one, so the reader must be told which to copy.
    for (const Case& c : {Case{TextureLayout::RedGreen, "g"}, Case{TextureLayout::Luminance, "a"}}) {
        SCOPED_TRACE(c.secondChannel);
        TexelReader reader;
        VideoStatus status = -1;
        auto luma = PlaneTexture::create(*picture, 0, 13, 6, c.layout, &status);
        ASSERT_TRUE(luma);
        EXPECT_EQ(status, kPixelBufferOk);
        auto texels = reader.read(*luma, "r");
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(texels[y * 13 + x].first, 16 + 10 * x + y) << x << "," << y;

        TexelReader chromaReader;  // each reader has a context of its own: make the texture in it
        auto chroma = PlaneTexture::create(*picture, 1, 6, 3, c.layout, &status);
        ASSERT_TRUE(chroma);
        texels = chromaReader.read(*chroma, c.secondChannel);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                // Texel (5, 2), for example, must read 105 and 198; a swapped byte pair or a wrong
                // stride would change both.
                ASSERT_EQ(texels[y * 6 + x].first, 100 + x) << x << "," << y;
                ASSERT_EQ(texels[y * 6 + x].second, 200 - y) << x << "," << y;
            }
    }
}

TEST(PlaneTexture, RefusesWhatIsNotAPlaneOfA420vPicture) {
    auto context = GLContext::create();
    ASSERT_TRUE(context && context->makeCurrent());
    auto bgra = PixelBuffer::create(8, 8, kPixelFormat32BGRA);
    auto yuv = PixelBuffer::create(8, 8, kPixelFormat420VideoRange);
    struct Case {
        const char* name;
        PixelBuffer* buffer;
        int plane, width, height;
        VideoStatus expected;
    };
    // Each request is wrong in one respect. The 8 × 8 picture has a 4 × 4 chroma plane, so 4 × 4
    // would fit and only the plane number 2 is bad, while a width of 5 is one too many.
    const Case cases[] = {
        {"BGRA", bgra.get(), 0, 8, 8, kPixelBufferInvalidPixelFormat},
        {"no plane 2", yuv.get(), 2, 4, 4, kPixelBufferInvalidArgument},
        {"wider than the plane", yuv.get(), 1, 5, 4, kPixelBufferInvalidSize},
        {"empty", yuv.get(), 0, 0, 8, kPixelBufferInvalidSize},
    };
    for (const Case& c : cases) {
        // Starts as success, so a refusal that forgets to set the status is noticed.
        VideoStatus status = kPixelBufferOk;
        EXPECT_FALSE(PlaneTexture::create(*c.buffer, c.plane, c.width, c.height, TextureLayout::Luminance, &status))
            << c.name;
        EXPECT_EQ(status, c.expected) << c.name;
    }
    // The preferred layout depends on the extensions of the context that is current.
    EXPECT_EQ(PlaneTexture::preferredLayout(),
              context->hasExtension("GL_EXT_texture_rg") ? TextureLayout::RedGreen : TextureLayout::Luminance);
}

TEST(GLShader, FailedCompileAndLinkAreReportedWithTheDriverLog) {
    auto context = GLContext::create();
    ASSERT_TRUE(context && context->makeCurrent());
    LogCapture capture;
    std::string infoLog;
    EXPECT_EQ(GLShader::compile(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = undefinedThing; }", &infoLog), 0u);
    EXPECT_FALSE(infoLog.empty());
    EXPECT_TRUE(capture.contains("Shader compile log:"));
    EXPECT_TRUE(capture.contains("undefinedThing"));

    // A vertex stage without main links with an error.
    GLuint vs = GLShader::compile(GL_VERTEX_SHADER, "attribute vec4 p; void notMain() { gl_Position = p; }");
    GLuint fs = GLShader::compile(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_TRUE(vs && fs);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Drops what was logged so far, so that the check below sees only the link's messages.
    capture.clear();
    EXPECT_FALSE(GLShader::link(program, &infoLog));
    EXPECT_FALSE(infoLog.empty());
    EXPECT_TRUE(capture.contains("Program link log:"));
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteProgram(program);
}
