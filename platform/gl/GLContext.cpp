/*
 * Opens one EGL display for the process, makes surfaceless ES 2 contexts on it and keeps track of
 * which context the calling thread has current. The first create() initialises the display, and
 * later contexts and their destructors use that same one. withCurrent borrows the thread for one
 * piece of work and relies on SetAside to put the earlier context back. The map from renderbuffer
 * names to layers links storage to presentation: renderbufferStorage fills it, and
 * presentRenderbuffer looks up the bound name to mark its layer.
 */
#include "platform/gl/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <iterator>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/gl/GLLayer.h"

namespace platform {

namespace {

// The one display of the process: initialised at first use and kept for its lifetime.
EGLDisplay sharedDisplay() {
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::once_flag once;
    // Runs once even when several threads arrive together. A failure is remembered too: display
    // stays EGL_NO_DISPLAY and every later create() gives null without another attempt.
    std::call_once(once, [] {
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        // The query gives null where EGL has no client extensions. The list is then empty and the
        // default display is tried.
        std::string names = clientExtensions ? clientExtensions : "";
        if (names.find("EGL_MESA_platform_surfaceless") != std::string::npos) {
            auto getPlatformDisplay =
                reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
            if (getPlatformDisplay) {
                EGLDisplay candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
                // The candidate is stored only after eglInitialize succeeds, so a surfaceless
                // display that fails to start still leads to the default one below.
                if (candidate != EGL_NO_DISPLAY && eglInitialize(candidate, nullptr, nullptr)) display = candidate;
            }
        }
        if (display == EGL_NO_DISPLAY) {
            EGLDisplay candidate = eglGetDisplay(EGL_DEFAULT_DISPLAY);
            if (candidate != EGL_NO_DISPLAY && eglInitialize(candidate, nullptr, nullptr)) display = candidate;
        }
        if (display == EGL_NO_DISPLAY) log("EGL: no display could be initialised (error 0x%x)", eglGetError());
    });
    return display;
}

}  // namespace

std::shared_ptr<GLContext> GLContext::create() {
    EGLDisplay display = sharedDisplay();
    if (display == EGL_NO_DISPLAY) return nullptr;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        log("EGL: OpenGL ES is not available (error 0x%x)", eglGetError());
        return nullptr;
    }
    // EGL_SURFACE_TYPE defaults to EGL_WINDOW_BIT, which would rule out configurations without
    // window support. These contexts never use a surface, so any type will do.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed with no match, so the count is checked as well.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
        log("EGL: no OpenGL ES 2 configuration (error 0x%x)", eglGetError());
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        log("EGL: cannot create an OpenGL ES 2 context (error 0x%x)", eglGetError());
        return nullptr;
    }
    // The constructor is private, which rules out make_shared. The object must be owned by a
    // shared_ptr because renderbufferStorage calls shared_from_this().
    std::shared_ptr<GLContext> result(new GLContext());
    result->context_ = context;
    return result;
}

GLContext::~GLContext() {
    EGLDisplay display = sharedDisplay();
    // EGL puts off destroying a context that is still current, so it is released from this thread
    // first.
    if (isCurrent()) clearCurrent();
    eglDestroyContext(display, static_cast<EGLContext>(context_));
}

bool GLContext::makeCurrent() {
    if (isCurrent()) return true;
    if (!eglMakeCurrent(sharedDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_))) {
        log("EGL: cannot make the context current (error 0x%x)", eglGetError());
        return false;
    }
    return true;
}

bool GLContext::isCurrent() const { return eglGetCurrentContext() == static_cast<EGLContext>(context_); }

// Works on the display that is current now, so it releases whichever context the thread has, not
// just one made here, and does nothing when there is none.
void GLContext::clearCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GLContext::hasExtension(const std::string& name) {
    if (!extensionsRead_) {
        if (!makeCurrent()) return false;
        const GLubyte* text = glGetString(GL_EXTENSIONS);
        // The spaces at both ends let hasExtension match whole names, the first and last included:
        // a search for " GL_EXT_texture_rg " does not match a longer name that merely starts the
        // same way.
        extensions_ = text ? " " + std::string(reinterpret_cast<const char*>(text)) + " " : "";
        extensionsRead_ = true;
    }
    return extensions_.find(" " + name + " ") != std::string::npos;
}

bool GLContext::withCurrent(const std::function<void()>& work) {
    // Already current, so nested calls run the work directly and leave the context current for the
    // outer caller.
    if (isCurrent()) {
        work();
        return true;
    }
    // Its destructor brings the earlier context back on both returns below, also when makeCurrent
    // fails.
    SetAside previous;
    if (!makeCurrent()) return false;
    work();
    // When no context was current before, SetAside restores nothing, so this call is what leaves
    // the thread without one again.
    clearCurrent();
    return true;
}

GLContext::SetAside::SetAside()
    : display_(eglGetCurrentDisplay()),
      draw_(eglGetCurrentSurface(EGL_DRAW)),
      read_(eglGetCurrentSurface(EGL_READ)),
      context_(eglGetCurrentContext()) {
    // The four values are captured in the initialiser list before this call, since afterwards EGL
    // would report none of them.
    if (context_ != EGL_NO_CONTEXT) clearCurrent();
}

GLContext::SetAside::~SetAside() {
    if (context_ == EGL_NO_CONTEXT) return;
    if (!eglMakeCurrent(static_cast<EGLDisplay>(display_), static_cast<EGLSurface>(draw_),
                        static_cast<EGLSurface>(read_), static_cast<EGLContext>(context_)))
        log("EGL: cannot make the context current again (error 0x%x)", eglGetError());
}

bool GLContext::renderbufferStorage(GLenum target, const std::shared_ptr<GLLayer>& drawable) {
    if (target != GL_RENDERBUFFER || !drawable || !isCurrent()) return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (bound == 0) return false;
    const int w = drawable->drawableWidth(), h = drawable->drawableHeight();
    // GL_RGBA8_OES: the ES 2 name of an 8-bit-per-channel colour renderbuffer. A size the driver refuses
    // sets the GL error state and leaves the framebuffer incomplete, which the drawer checks.
    glRenderbufferStorage(GL_RENDERBUFFER, 0x8058, w, h);
    // Drops layers that are gone and any earlier entry of this layer, so it has at most one
    // renderbuffer in this context. A layer moving from renderbuffer 3 to 5 loses entry 3 before
    // entry 5 is written.
    for (auto it = drawables_.begin(); it != drawables_.end();)
        it = it->second.expired() || it->second.lock() == drawable ? drawables_.erase(it) : std::next(it);
    drawables_[static_cast<GLuint>(bound)] = drawable;
    drawable->attach(shared_from_this(), static_cast<GLuint>(bound), w, h);
    return true;
}

bool GLContext::presentRenderbuffer(GLenum target) {
    if (target != GL_RENDERBUFFER || !isCurrent()) return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    auto it = drawables_.find(static_cast<GLuint>(bound));
    if (it == drawables_.end()) return false;
    auto layer = it->second.lock();
    // The layer may since have been attached to another renderbuffer through a different context,
    // whose call does not touch this map. Such an old entry must not mark it.
    if (!layer || layer->renderbuffer() != static_cast<GLuint>(bound)) return false;
    layer->markPresented();
    return true;
}

}  // namespace platform
