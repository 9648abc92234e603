/*
 * Builds GL programs from source strings held here and checks the returned status, the names
 * written out and the log, then checks the helpers that read a file and find a bundle resource.
 * The program tests share a fixture that makes a GL context current first and fills the outputs
 * with marker values before each build. A failed build can thus be seen to leave them alone. The
 * file tests need no GL and use a scratch folder.
 */
#include "app/scenes/painting/shaderUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "app/scenes/painting/fileUtil.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/gl/GLContext.h"
#include "tests/platform/foundation/ScratchFolder.h"

namespace {

const char* const kVertex =
    "attribute vec2 inVertex;\n"
    "uniform mat4 MVP;\n"
    "uniform float pointSize;\n"
    "void main() { gl_Position = MVP * vec4(inVertex, 0.0, 1.0); gl_PointSize = pointSize; }\n";
// In this GLSL ES version "texture" is an ordinary identifier, so it can name the sampler;
// sampling goes through texture2D.
const char* const kFragment =
    "precision mediump float;\n"
    "uniform vec4 vertexColor;\n"
    "uniform sampler2D texture;\n"
    "void main() { gl_FragColor = vertexColor * texture2D(texture, gl_PointCoord); }\n";
// The comma after inVertex is missing, so the compiler rejects it. The closing newline matters to
// the log comparison below.
const char* const kBrokenVertex = "attribute vec2 inVertex;\nvoid main() { gl_Position = vec4(inVertex 0.0, 1.0); }\n";

// GL itself returns -1 for a uniform it cannot find, so a different negative number is needed to
// tell "not written" from "not found".
constexpr GLint kSentinel = -77;
// Not zero, so that a failed build writing 0 would be noticed as well.
constexpr GLuint kNoProgram = 4242;

class shaderUtil : public ::testing::Test {
protected:
    // GL calls need a current context, so a failure here is fatal and the test body does not run.
    void SetUp() override {
        context = platform::GLContext::create();
        ASSERT_TRUE(context && context->makeCurrent()) << "an ES 2 context on EGL surfaceless";
    }
    void TearDown() override { platform::GLContext::clearCurrent(); }

    // Builds with the uniforms "MVP", "", "vertexColor", "texture" and the attribute "inVertex" at 3.
    GLint build(const char* vertex, const char* fragment) {
        // The arrays run in parallel with their counts, 2 and 4, in the call. An empty name keeps
        // its slot, so "vertexColor" stays at index 2 of the locations.
        const GLchar* attributes[] = {"inVertex", ""};
        const GLint attributeLocations[] = {3, 5};
        const GLchar* uniforms[] = {"MVP", "", "vertexColor", "texture"};
        // Resets the outputs on each call, so a test that builds several times does not see values
        // left from the build before.
        std::fill(std::begin(locations), std::end(locations), kSentinel);
        program = kNoProgram;
        return createShaderProgram(vertex, fragment, 2, attributes, attributeLocations, 4, uniforms, locations,
                                   &program);
    }

    std::shared_ptr<platform::GLContext> context;
    GLint locations[4];
    GLuint program = kNoProgram;
};

}  // namespace

TEST_F(shaderUtil, BuildsAProgramAndSkipsEmptyNames) {
    platform::LogCapture log;
    ASSERT_NE(build(kVertex, kFragment), 0);
    ASSERT_NE(program, kNoProgram);
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_EQ(glGetAttribLocation(program, "inVertex"), 3);
    EXPECT_EQ(locations[0], glGetUniformLocation(program, "MVP"));
    EXPECT_GE(locations[0], 0);
    EXPECT_EQ(locations[1], kSentinel) << "an empty uniform name is not looked up";
    EXPECT_GE(locations[2], 0);
    EXPECT_GE(locations[3], 0) << "a sampler named \"texture\" is a valid uniform";
    EXPECT_FALSE(log.contains("Failed"));
    EXPECT_FALSE(log.contains("glError"));
    // The shaders went with the build; the linked program keeps working without them.
    GLint attached = -1;
    // GL only marks an attached shader when it is deleted and keeps it attached until the program
    // goes, so the count is still 2.
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 2);
    glDeleteProgram(program);
}

TEST_F(shaderUtil, ACompileErrorIsLoggedAndWritesNothing) {
    platform::LogCapture log;
    EXPECT_EQ(build(kBrokenVertex, kFragment), 0);
    EXPECT_EQ(program, kNoProgram) << "no program name is written";
    for (GLint location : locations) EXPECT_EQ(location, kSentinel) << "no uniform location is written";
    const auto lines = log.lines();
    // Finds the first entry that starts with the text. One entry may hold several lines of text,
    // as the newline in the compile log prefix shows.
    auto at = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) == 0; });
    };
    const auto compileLog = at("Shader compile log:\n");
    const auto failed = at("Failed to compile shader:");
    ASSERT_NE(compileLog, lines.end());
    ASSERT_NE(failed, lines.end());
    EXPECT_LT(compileLog, failed) << "the driver's log comes first";
    // Must come before failed[1], which reads the entry after the match.
    ASSERT_NE(failed + 1, lines.end());
    // The logged source lacks its final newline, so one is added before comparing.
    EXPECT_EQ(failed[1] + "\n", std::string(kBrokenVertex)) << "then the source text";
    // The link failure is reported as well, on top of the compile failure.
    EXPECT_TRUE(log.contains("Failed to link program"));
}

TEST_F(shaderUtil, CorruptSourceTextsFailWithoutHarm) {
    platform::LogCapture log;
    // The same text serves as vertex and fragment source, so neither stage is valid. The space
    // after \xff also ends the hex escape.
    const char* const texts[] = {"", "\x01\x02\xff garbage {{{", "void main() {"};
    for (const char* text : texts) {
        EXPECT_EQ(build(text, text), 0) << text;
        EXPECT_EQ(program, kNoProgram);
    }
}

TEST(fileUtil, ReadWholeFileEndsTheBytesWithNul) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        const char* content;  // null: no file
        bool exists;
    };
    const Case cases[] = {{"empty", "", true}, {"text", "void main() {}\n", true}, {"missing", nullptr, false}};
    for (const auto& c : cases) {
        const std::string path = folder / c.name;
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the file is read.
        if (c.content) std::ofstream(path, std::ios::binary) << c.content;
        auto buffer = readWholeFile(path.c_str());
        // An empty file must give a buffer and a missing one null, so callers can tell them apart.
        ASSERT_EQ(buffer != nullptr, c.exists) << c.name;
        if (buffer) {
            // Compares up to the first NUL, so it holds only if the buffer is ended right after
            // the file's bytes.
            EXPECT_STREQ(buffer.get(), c.content) << c.name;
        }
    }
    EXPECT_EQ(readWholeFile(folder.path().c_str()), nullptr) << "a folder opens but cannot be read";
}

TEST(fileUtil, BundleResourcePathNeedsTheExactName) {
    ScratchFolder folder;
    platform::AppContainer::setBundlePath(folder.path());
    std::ofstream(folder / "point.vsh") << "x";
    EXPECT_EQ(bundleResourcePath("point.vsh"), folder / "point.vsh");
    // The file exists only as "point.vsh"; no extension is filled in.
    EXPECT_EQ(bundleResourcePath("point"), std::nullopt);
    EXPECT_EQ(bundleResourcePath("missing.fsh"), std::nullopt);
    // The bundle path is process-wide and there is no fixture to restore it. The checks above are
    // EXPECTs, so a failed one still reaches this line.
    platform::AppContainer::setBundlePath("");
}
