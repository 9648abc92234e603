#include "platform/gl/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <mutex>

#include "platform/foundation/Log.h"

namespace platform {

namespace {

// The one display of the process: initialised at first use and kept for its lifetime.
EGLDisplay sharedDisplay() {
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::once_flag once;
    std::call_once(once, [] {
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        std::string names = clientExtensions ? clientExtensions : "";
        if (names.find("EGL_MESA_platform_surfaceless") != std::string::npos) {
            auto getPlatformDisplay =
                reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
            if (getPlatformDisplay) {
                EGLDisplay candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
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
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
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
    std::shared_ptr<GLContext> result(new GLContext());
    result->context_ = context;
    return result;
}

GLContext::~GLContext() {
    EGLDisplay display = sharedDisplay();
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

void GLContext::clearCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GLContext::hasExtension(const std::string& name) {
    if (!extensionsRead_) {
        if (!makeCurrent()) return false;
        const GLubyte* text = glGetString(GL_EXTENSIONS);
        extensions_ = text ? " " + std::string(reinterpret_cast<const char*>(text)) + " " : "";
        extensionsRead_ = true;
    }
    return extensions_.find(" " + name + " ") != std::string::npos;
}

}  // namespace platform
