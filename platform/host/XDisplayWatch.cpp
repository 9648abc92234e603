/*
 * Detects the loss of an X11 window or its display through Xlib's process-wide error handlers and
 * the system messages passed to it. A lost window sets a shared flag that can be polled, while a
 * lost connection runs the host's callback and ends the process with the status it returns.
 * Starting saves the earlier handlers and stopping puts them back.
 */
#include "platform/host/XDisplayWatch.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IOErrorHandler = int (*)(Display*);

// Xlib's handlers are process-wide, and so is what they read.
struct Watched {
    Display* display = nullptr;
    Window window = 0;
    std::function<int()> onDisplayLost;
    std::atomic<bool> gone{false};
    ErrorHandler previousError = nullptr;
    IOErrorHandler previousIOError = nullptr;
    Uint8 previousSysWMState = SDL_DISABLE;
};

Watched& watched() {
    static Watched w;
    return w;
}

int onError(Display* display, XErrorEvent* error) {
    Watched& w = watched();
    if (w.gone) return 0;
    // Only errors about the watched window mark it gone; others go to the earlier handler.
    if (error->resourceid == w.window && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        w.gone = true;
        return 0;
    }
    return w.previousError ? w.previousError(display, error) : 0;
}

// Never returns: Xlib would end the process with status 1 the moment it did.
int onIOError(Display*) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) return 0;  // only if the host's quit itself used the dead display
    Watched& w = watched();
    log("WindowHost: the connection to the display is lost; quitting");
    const int status = w.onDisplayLost ? w.onDisplayLost() : 1;
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace

bool XDisplayWatch::start(SDL_Window* window, std::function<int()> onDisplayLost) {
    // Restores the handlers of an earlier watch first; otherwise onError would be saved as its own
    // predecessor and call itself without end.
    stop();
    SDL_SysWMinfo info;
    // SDL needs the version filled in before the query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Watched& w = watched();
    w.display = info.info.x11.display;
    w.window = info.info.x11.window;
    w.onDisplayLost = std::move(onDisplayLost);
    w.gone = false;
    w.previousError = XSetErrorHandler(onError);
    w.previousIOError = XSetIOErrorHandler(onIOError);
    // SDL leaves these messages off by default, and noteEvent depends on them.
    w.previousSysWMState = SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    watching_ = true;
    return true;
}

void XDisplayWatch::stop() {
    if (!watching_) return;
    watching_ = false;
    Watched& w = watched();
    // Waits for the server to answer all pending requests, so late errors about a destroyed window
    // still reach onError and not the restored handler.
    XSync(w.display, False);
    XSetErrorHandler(w.previousError);
    XSetIOErrorHandler(w.previousIOError);
    SDL_EventState(SDL_SYSWMEVENT, w.previousSysWMState);
    w.display = nullptr;
    w.window = 0;
    w.onDisplayLost = nullptr;
}

void XDisplayWatch::noteEvent(const SDL_SysWMmsg* message) {
    if (!watching_ || !message || message->subsystem != SDL_SYSWM_X11) return;
    const XEvent& event = message->msg.x11.event;
    if (event.type == DestroyNotify && event.xdestroywindow.window == watched().window) watched().gone = true;
}

bool XDisplayWatch::windowGone() const { return watching_ && watched().gone; }

}  // namespace platform
