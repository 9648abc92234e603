// An OpenGL ES 2 rendering context over EGL.
//
// Rules:
// - Contexts live on the process's one EGL display: Mesa's surfaceless platform when it exists (no window
//   system, no display and no environment variable needed; llvmpipe renders in software), else the default
//   display. Nothing is drawn to a window surface: every context draws into framebuffer objects (GLView),
//   made current with no surface at all.
// - A context is current on one thread at a time; the app uses them on the main thread only.
// - A thread cannot hold a context of another GL binding (a window system's, say a window renderer's GLX
//   context) while one of these is current, nor the other way round: making either current then fails
//   (EGL_BAD_ACCESS). Code that draws with another binding on a thread that uses these contexts sets them
//   aside for the time (SetAside) and leaves its own context not current before they come back.
// - create() gives null, with a log line, when no ES 2 context can be made.
// - A layer's drawable (GLLayer): renderbufferStorage gives the renderbuffer bound to GL_RENDERBUFFER storage
//   of the layer's size and makes it the layer's picture; presentRenderbuffer marks the layer of the bound
//   renderbuffer for a read-back at the next display pass (see GLLayer.h).
#pragma once

#include <GLES2/gl2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

class GLLayer;

class GLContext : public std::enable_shared_from_this<GLContext> {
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

    // Runs work with this context current and makes the context that was current before current again.
    // False (work not run) when this context cannot be made current.
    bool withCurrent(const std::function<void()>& work);

    // While it lives, the calling thread has none of these contexts current; at its end the context that
    // was current before (if any) is current again.
    class SetAside {
    public:
        SetAside();
        ~SetAside();
        SetAside(const SetAside&) = delete;
        SetAside& operator=(const SetAside&) = delete;

    private:
        void* display_;  // EGLDisplay
        void* draw_;     // EGLSurface
        void* read_;     // EGLSurface
        void* context_;  // EGLContext
    };

    // target must be GL_RENDERBUFFER; the context must be current. False for another target or no bound
    // renderbuffer.
    bool renderbufferStorage(GLenum target, const std::shared_ptr<GLLayer>& drawable);
    // False when the bound renderbuffer is no layer's drawable.
    bool presentRenderbuffer(GLenum target);

private:
    GLContext() = default;

    void* context_ = nullptr;  // EGLContext
    bool extensionsRead_ = false;
    std::string extensions_;
    std::map<GLuint, std::weak_ptr<GLLayer>> drawables_;
};

}  // namespace platform
