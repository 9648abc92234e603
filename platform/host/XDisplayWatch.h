// Watches the X display of the host's window for the window or the display going away behind SDL's back:
// another client destroying the window (`xdotool windowclose`), the X server ending, the connection
// breaking. Xlib's default handlers end the process with status 1 on either; the watch turns them into the
// host's quit, so the app is terminated as when its window is closed.
//
// Rules:
// - start() on a window of SDL's X11 video driver installs process-wide Xlib error and IO error handlers and
//   turns on SDL's window-system events; on any other driver it does nothing and returns false.
// - The window is gone once the display says it was destroyed (DestroyNotify, passed in through noteEvent)
//   or once a request naming it fails with BadWindow or BadDrawable (the first sign may be either, as the
//   renderer and the input extension keep using the window). From then on every X error is expected and
//   ignored: the host's own teardown still names the window. windowGone() is read by the host's event pump.
// - Any other error goes to the handler that was there before (SDL's, then Xlib's, which ends the process).
// - The display lost: Xlib ends the process as soon as its IO error handler returns, so that handler does
//   not return. It calls onDisplayLost once, which must not use the display, and ends the process with the
//   status that gives (exit: the same way out Xlib itself takes). Should onDisplayLost use the display after
//   all, that second IO error returns to Xlib, which ends the process with status 1.
// - stop() lets the display answer every request sent so far, while their errors are still the watch's,
//   then puts the earlier handlers back. One watch at a time; main thread only.
#pragma once

#include <functional>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace platform {

class XDisplayWatch {
public:
    XDisplayWatch() = default;
    ~XDisplayWatch() { stop(); }
    XDisplayWatch(const XDisplayWatch&) = delete;
    XDisplayWatch& operator=(const XDisplayWatch&) = delete;

    bool start(SDL_Window* window, std::function<int()> onDisplayLost);
    void stop();
    bool isWatching() const { return watching_; }

    // An SDL_SYSWMEVENT's message.
    void noteEvent(const SDL_SysWMmsg* message);
    bool windowGone() const;

private:
    bool watching_ = false;
};

}  // namespace platform
