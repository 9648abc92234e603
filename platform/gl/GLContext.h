// An OpenGL ES 2 rendering context over EGL.
//
// Rules:
// - Contexts live on the process's one EGL display: Mesa's surfaceless platform when it exists (no window
//   system, no display and no environment variable needed; llvmpipe renders in software), else the default
//   display. Nothing is drawn to a window surface: every context draws into framebuffer objects (GLView),
//   made current with no surface at all.
// - A context is current on one thread at a time; the app uses them on the main thread only.
// - create() gives null, with a log line, when no ES 2 context can be made.
#pragma once

#include <memory>
#include <string>

namespace platform {

class GLContext {
public:
    static std::shared_ptr<GLContext> create();
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes this context current on the calling thread; false (logged) on failure.
    bool makeCurrent();
    bool isCurrent() const;
    // Leaves the calling thread with no current context.
    static void clearCurrent();

    // Whether the context's GL implementation names the extension (read once; the first call makes the
    // context current).
    bool hasExtension(const std::string& name);

private:
    GLContext() = default;

    void* context_ = nullptr;  // EGLContext
    bool extensionsRead_ = false;
    std::string extensions_;
};

}  // namespace platform
