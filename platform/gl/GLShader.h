// Compiling and linking GLSL ES shaders on the current context. The GL info log of a compile or link is
// logged whenever the driver wrote one (warnings too), so a failing shader is explained in the log.
#pragma once

#include <GLES2/gl2.h>

#include <string>

namespace platform {

class GLShader {
public:
    // One stage from its source; 0 when it does not compile (the shader is then deleted).
    static GLuint compile(GLenum type, const std::string& source, std::string* infoLog = nullptr);
    // Links a program whose stages are attached; false when the link fails (the caller deletes what it made).
    static bool link(GLuint program, std::string* infoLog = nullptr);
};

}  // namespace platform
