// Building an OpenGL ES 2 program from GLSL ES source texts on the current context, with diagnostics in the
// platform log.
//
// Rules:
// - Statuses are GL integers: 0 for failure, non-zero for success. createShaderProgram returns the product
//   of the two compile statuses, the link status and the validate status.
// - Both shaders are attached whatever their compile status; attributes are bound before the link. A name
//   that is empty (first character NUL) is skipped in the attribute and in the uniform list, and its slot in
//   the caller's location array keeps its value.
// - On failure neither the uniform locations nor the program name are written, and the program object is
//   left to the caller (glIsProgram still knows it).
// - Log lines: "Shader compile log:\n%s", "Failed to compile shader:" followed by each source text,
//   "Program link log:\n%s", "Failed to link program %d", "Program validate log:\n%s",
//   "Failed to validate program %d", and "glError: %04x caught at shaderUtil:<line>" when the GL error state
//   is set after a step.
#pragma once

#include <GLES2/gl2.h>

GLint compileShaderSource(GLenum type, GLsizei count, const GLchar* const* sources, GLuint* shader);
GLint linkShaderProgram(GLuint program);
GLint validateShaderProgram(GLuint program);
GLint createShaderProgram(const GLchar* vertexSource, const GLchar* fragmentSource, GLsizei attributeCount,
                          const GLchar* const* attributeNames, const GLint* attributeLocations, GLsizei uniformCount,
                          const GLchar* const* uniformNames, GLint* uniformLocations, GLuint* program);

// Logs "glError: %04x caught at <file>:<line>" when the GL error state is set (and clears it).
void logGLError(const char* file, unsigned line);
