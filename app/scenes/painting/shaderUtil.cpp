/*
 * Builds GL programs from source text: createShaderProgram compiles both shaders, attaches them,
 * links and validates, and each step logs the driver's messages and any pending GL error. Steps
 * report a status of 0 on failure, which the caller combines into one result. A GL context must be
 * current on the calling thread.
 */
#include "app/scenes/painting/shaderUtil.h"

#include <vector>

#include "platform/foundation/Log.h"

namespace {

constexpr const char* kFile = "shaderUtil";

// The driver's info log of a shader or program, logged under `title` when it is not empty.
template <typename GetLength, typename GetLog>
void logInfo(GLuint object, const char* title, GetLength getLength, GetLog getLog) {
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return;
    // The extra zeroed element keeps the text terminated whatever the driver writes.
    std::vector<GLchar> text(static_cast<size_t>(length) + 1, 0);
    getLog(object, length, &length, text.data());
    platform::log("%s\n%s", title, text.data());
}

}  // namespace

void logGLError(const char* file, unsigned line) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) platform::log("glError: %04x caught at %s:%u\n", error, file, line);
}

// The shader name is stored even when compiling fails, so deleting it is up to the caller. The
// sources must be NUL-terminated, as no lengths are passed to GL.
GLint compileShaderSource(GLenum type, GLsizei count, const GLchar* const* sources, GLuint* shader) {
    *shader = glCreateShader(type);
    glShaderSource(*shader, count, sources, nullptr);
    glCompileShader(*shader);
    logInfo(*shader, "Shader compile log:", glGetShaderiv, glGetShaderInfoLog);
    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (status == 0) {
        platform::log("Failed to compile shader:");
        for (GLsizei i = 0; i < count; ++i) platform::log("%s", sources[i]);
    }
    logGLError(kFile, 86);
    return status;
}

namespace {

// Links or validates: the step, its info log, its status and its failure line.
GLint runProgramStep(GLuint program, void (*step)(GLuint), GLenum statusName, const char* logTitle,
                     const char* failure, unsigned line) {
    step(program);
    logInfo(program, logTitle, glGetProgramiv, glGetProgramInfoLog);
    GLint status = 0;
    glGetProgramiv(program, statusName, &status);
    if (status == 0) platform::log(failure, static_cast<int>(program));
    logGLError(kFile, line);
    return status;
}

}  // namespace

GLint linkShaderProgram(GLuint program) {
    return runProgramStep(program, glLinkProgram, GL_LINK_STATUS, "Program link log:", "Failed to link program %d", 110);
}

GLint validateShaderProgram(GLuint program) {
    return runProgramStep(program, glValidateProgram, GL_VALIDATE_STATUS, "Program validate log:",
                          "Failed to validate program %d", 134);
}

// Statuses are multiplied, so a single 0 makes the whole result 0 although the later steps still
// run. In that case neither the program nor the uniform locations are written, and the caller's
// values stay as they were.
GLint createShaderProgram(const GLchar* vertexSource, const GLchar* fragmentSource, GLsizei attributeCount,
                          const GLchar* const* attributeNames, const GLint* attributeLocations, GLsizei uniformCount,
                          const GLchar* const* uniformNames, GLint* uniformLocations, GLuint* program) {
    const GLuint made = glCreateProgram();
    GLuint vertexShader = 0, fragmentShader = 0;
    GLint result = compileShaderSource(GL_VERTEX_SHADER, 1, &vertexSource, &vertexShader);
    result *= compileShaderSource(GL_FRAGMENT_SHADER, 1, &fragmentSource, &fragmentShader);
    glAttachShader(made, vertexShader);
    glAttachShader(made, fragmentShader);
    // Attribute locations take effect only at the next link, so they must be bound before it; an
    // empty name skips its slot.
    for (GLsizei i = 0; i < attributeCount; ++i)
        if (attributeNames[i][0] != '\0') glBindAttribLocation(made, static_cast<GLuint>(attributeLocations[i]), attributeNames[i]);
    result *= linkShaderProgram(made);
    result *= validateShaderProgram(made);
    if (result != 0) {
        // Uniform locations are assigned by linking and so can be asked for only now.
        for (GLsizei i = 0; i < uniformCount; ++i)
            if (uniformNames[i][0] != '\0') uniformLocations[i] = glGetUniformLocation(made, uniformNames[i]);
        *program = made;
    }
    // GL only marks an attached shader for deletion and keeps it until the program lets go of it,
    // so a linked program stays usable.
    if (vertexShader) glDeleteShader(vertexShader);
    if (fragmentShader) glDeleteShader(fragmentShader);
    logGLError(kFile, 190);
    return result;
}
