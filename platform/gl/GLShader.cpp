/*
 * Compiles single stages and links programs, reading the info log before the status in both cases.
 * The log has to be fetched first in compile, because a failed shader is deleted before the
 * function returns.
 */
#include "platform/gl/GLShader.h"

#include <vector>

#include "platform/foundation/Log.h"

namespace platform {

namespace {

// Reads the object's info log, logs it under the heading when there is one and hands it to the caller.
template <typename GetLength, typename GetLog>
void reportInfoLog(GLuint object, GetLength getLength, GetLog getLog, const char* heading, std::string* infoLog) {
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    std::string message;
    // The length counts the terminating null, so 1 means an empty log.
    if (length > 1) {
        std::vector<char> text(static_cast<size_t>(length));
        getLog(object, length, nullptr, text.data());
        message = text.data();
        log("%s\n%s", heading, message.c_str());
    }
    // Written even when there is no log, so text from an earlier call does not linger in the
    // caller's string.
    if (infoLog) *infoLog = std::move(message);
}

}  // namespace

GLuint GLShader::compile(GLenum type, const std::string& source, std::string* infoLog) {
    GLuint shader = glCreateShader(type);
    // No shader object exists here, so infoLog is left untouched.
    if (!shader) return 0;
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    reportInfoLog(shader, glGetShaderiv, glGetShaderInfoLog, "Shader compile log:", infoLog);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (!status) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool GLShader::link(GLuint program, std::string* infoLog) {
    glLinkProgram(program);
    reportInfoLog(program, glGetProgramiv, glGetProgramInfoLog, "Program link log:", infoLog);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    // The program is kept on failure too, and its info log has already been handed over.
    return status != 0;
}

}  // namespace platform
