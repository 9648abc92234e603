#include "platform/host/WindowHost.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/gl/GLContext.h"
#include "platform/graphics/Image.h"
#include "platform/host/CrashReporter.h"
#include "platform/host/XDisplayWatch.h"
#include "platform/media/AudioMixer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// With no display to reach, the video system falls back to a driver that draws nowhere, and the game would
// run unseen for good. Such a driver counts only when asked for by name, as tests and benchmarks do.
bool drawsNowhereUnasked() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return false;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return !asked || !std::strstr(asked, driver);
}

}  // namespace

struct WindowHost::State {
    Settings settings;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    XDisplayWatch displayWatch;
    int textureWidth = 0;
    int textureHeight = 0;
    // The compositor and frame the texture holds: the next frame of the same one uploads only what it drew.
    const Compositor* uploadedFrom = nullptr;
    uint64_t uploadedFrame = 0;
    Size points;

    bool frameDue = false;
    bool needsPresent = true;
    bool quitting = false;
    int status = 0;
    long presented = 0;

    // Touches that are down: the mouse (one finger, or two while pinching) and touch-screen fingers.
    std::vector<int> mouseIds;
    // Ctrl as of the events read so far: taken from the key events in the queue, not from SDL's current
    // modifier state, which may already be ahead of the mouse events still waiting.
    bool ctrlHeld = false;
    std::map<std::pair<SDL_TouchID, SDL_FingerID>, int> fingers;

    std::shared_ptr<Window> target() const {
        auto& app = Application::shared();
        if (auto key = app.keyWindow()) return key;
        return app.mainWindow();
    }

    int freeIdentifier() const {
        std::set<int> used(mouseIds.begin(), mouseIds.end());
        for (const auto& f : fingers) used.insert(f.second);
        int id = 0;
        while (used.count(id)) ++id;
        return id;
    }

    Point toPoints(double wx, double wy) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        Rect r = letterbox(points, Size(w, h));
        if (r.size.width <= 0 || r.size.height <= 0) return {};
        return {(wx - r.origin.x) / r.size.width * points.width, (wy - r.origin.y) / r.size.height * points.height};
    }

    void send(const std::vector<TouchInput>& inputs) {
        if (auto w = target()) w->sendTouchEvent(inputs);
    }

    void cancelTouches() {
        if (auto w = target()) w->cancelAllTouches();
        mouseIds.clear();
        fingers.clear();
    }

    void mouseTouches(TouchPhase phase, int x, int y) {
        Point p = toPoints(x, y);
        Point centre(points.width / 2, points.height / 2);
        std::vector<TouchInput> inputs;
        inputs.push_back({mouseIds[0], phase, p});
        if (mouseIds.size() > 1) inputs.push_back({mouseIds[1], phase, centre * 2 - p});
        send(inputs);
    }

    void handleMouse(const SDL_Event& e) {
        if (e.type == SDL_MOUSEBUTTONDOWN) {
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseIds.empty()) return;
            mouseIds.push_back(freeIdentifier());
            if (ctrlHeld) mouseIds.push_back(freeIdentifier());
            mouseTouches(TouchPhase::Began, e.button.x, e.button.y);
        } else if (e.type == SDL_MOUSEMOTION) {
            if (e.motion.which == SDL_TOUCH_MOUSEID || mouseIds.empty()) return;
            mouseTouches(TouchPhase::Moved, e.motion.x, e.motion.y);
        } else if (e.type == SDL_MOUSEBUTTONUP) {
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || mouseIds.empty()) return;
            mouseTouches(TouchPhase::Ended, e.button.x, e.button.y);
            mouseIds.clear();
        }
    }

    void handleFinger(const SDL_TouchFingerEvent& e) {
        auto key = std::make_pair(e.touchId, e.fingerId);
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        Point p = toPoints(e.x * w, e.y * h);
        auto it = fingers.find(key);
        if (e.type == SDL_FINGERDOWN) {
            if (it != fingers.end()) return;
            int id = freeIdentifier();
            fingers[key] = id;
            send({{id, TouchPhase::Began, p}});
            return;
        }
        if (it == fingers.end()) return;
        int id = it->second;
        if (e.type == SDL_FINGERUP) fingers.erase(it);
        send({{id, e.type == SDL_FINGERUP ? TouchPhase::Ended : TouchPhase::Moved, p}});
    }

    void handleWindowEvent(const SDL_WindowEvent& e) {
        auto& app = Application::shared();
        switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            cancelTouches();
            app.resignActive();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            app.becomeActive();
            break;
        // Only a minimised window is in the background; another window taking the focus is an interruption.
        case SDL_WINDOWEVENT_MINIMIZED:
            cancelTouches();
            app.enterBackground();
            break;
        case SDL_WINDOWEVENT_RESTORED:
            app.enterForeground();
            app.becomeActive();
            needsPresent = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            needsPresent = true;
            break;
        default:
            break;
        }
    }

    void pumpEvents() {
        SDL_Event e;
        while (!quitting && SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: quit(); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEMOTION: handleMouse(e); break;
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION: handleFinger(e.tfinger); break;
            case SDL_WINDOWEVENT: handleWindowEvent(e.window); break;
            case SDL_APP_LOWMEMORY: Application::shared().receiveMemoryWarning(); break;
            case SDL_SYSWMEVENT: displayWatch.noteEvent(e.syswm.msg); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (e.key.keysym.sym == SDLK_LCTRL || e.key.keysym.sym == SDLK_RCTRL) ctrlHeld = e.type == SDL_KEYDOWN;
                break;
            default: break;
            }
        }
        if (!quitting && displayWatch.windowGone()) {
            log("WindowHost: the window was destroyed from outside; quitting");
            quit();
        }
    }

    // The renderer may draw with a GL context of its own on this thread, and a thread cannot hold that and
    // one of the app's GL contexts at once: the app's are set aside for the renderer's turn, and the
    // renderer's is released after it (the renderer makes it current again when it next draws).
    template <typename Work>
    auto rendererTurn(Work work) {
        GLContext::SetAside appContexts;
        struct Release {
            SDL_Window* window;
            ~Release() {
                if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(window, nullptr);
            }
        } release{window};
        return work();
    }

    // Renders the app's frame (its GL views draw now) and gives it to the renderer's texture; true when the
    // texture changed.
    bool uploadFrame() {
        auto w = target();
        if (!w) return false;
        bool changed = w->renderFrame();
        const Compositor& c = w->compositor();
        if (c.width() <= 0 || c.height() <= 0 || !c.pixels()) return false;
        return rendererTurn([&] {
            if (!texture || textureWidth != c.width() || textureHeight != c.height()) {
                if (texture) SDL_DestroyTexture(texture);
                texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                            c.width(), c.height());
                if (!texture) {
                    log("WindowHost: cannot create a %dx%d texture: %s", c.width(), c.height(), SDL_GetError());
                    return false;
                }
                SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
                textureWidth = c.width();
                textureHeight = c.height();
                uploadedFrom = nullptr;
                changed = true;
            }
            if (changed) upload(c);
            return changed;
        });
    }

    void upload(const Compositor& c) {
        const int pitch = static_cast<int>(c.bytesPerRow());
        const bool next = uploadedFrom == &c && c.framesDrawn() == uploadedFrame + 1;
        if (!next) {
            SDL_UpdateTexture(texture, nullptr, c.pixels(), pitch);
        } else {
            for (const Rect& r : c.lastDrawn()) {
                const int x0 = std::clamp(static_cast<int>(std::floor(r.minX())), 0, c.width());
                const int y0 = std::clamp(static_cast<int>(std::floor(r.minY())), 0, c.height());
                const int x1 = std::clamp(static_cast<int>(std::ceil(r.maxX())), 0, c.width());
                const int y1 = std::clamp(static_cast<int>(std::ceil(r.maxY())), 0, c.height());
                if (x1 <= x0 || y1 <= y0) continue;
                const SDL_Rect area{x0, y0, x1 - x0, y1 - y0};
                SDL_UpdateTexture(texture, &area, c.pixels() + static_cast<size_t>(y0) * (c.bytesPerRow() / 4) + x0,
                                  pitch);
            }
        }
        uploadedFrom = &c;
        uploadedFrame = c.framesDrawn();
    }

    // Draws the current frame into the back buffer.
    void draw() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (!texture) return;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        Rect r = letterbox(Size(textureWidth, textureHeight), Size(w, h));
        SDL_Rect dst{static_cast<int>(std::lround(r.origin.x)), static_cast<int>(std::lround(r.origin.y)),
                     static_cast<int>(std::lround(r.size.width)), static_cast<int>(std::lround(r.size.height))};
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
    }

    void presentIfNeeded() {
        if (!frameDue || quitting || displayWatch.windowGone()) return;
        frameDue = false;
        bool changed = uploadFrame();
        if (!changed && !needsPresent) return;
        needsPresent = false;
        rendererTurn([&] {
            draw();
            SDL_RenderPresent(renderer);
        });
        ++presented;
    }

    bool writeScreenshot(const std::string& path) {
        uploadFrame();
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        bool ok = rendererTurn([&] {
            draw();
            SDL_GetRendererOutputSize(renderer, &w, &h);
            pixels.resize(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0));
            bool read = w > 0 && h > 0 &&
                        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0;
            SDL_RenderPresent(renderer);
            return read;
        });
        if (!ok) {
            log("WindowHost: cannot read the window back: %s", SDL_GetError());
            return false;
        }
        for (auto& px : pixels) px |= 0xFF000000u;  // what the window shows is opaque
        auto image = Image::fromPixels(w, h, std::move(pixels));
        if (!image || !image->writePNG(path)) {
            log("WindowHost: cannot write screenshot %s", path.c_str());
            return false;
        }
        return true;
    }

    // A screenshot asked for but not written makes the status 1.
    void quit() {
        if (quitting) return;
        if (!settings.screenshotPath.empty()) {
            const bool gone = displayWatch.windowGone();
            if (gone) log("WindowHost: no screenshot: the window is gone");
            if (gone || !writeScreenshot(settings.screenshotPath)) status = 1;
        }
        quitting = true;
        cancelTouches();
        Application::shared().terminate();
        RunLoop::main().stop();
    }

    // The display is gone, and the process ends when this returns (with the status it gives): the app is
    // terminated as on any quit, without a word to the display.
    int displayLost() {
        if (!settings.screenshotPath.empty()) status = 1;
        if (!quitting) {
            quitting = true;
            cancelTouches();
            Application::shared().terminate();
        }
        AudioMixer::shared().stopDevice();
        // run() never returns, so the usage log's quit line, written by whoever ran the host, is written here.
        if (CrashReporter::isRunning()) CrashReporter::logEvent("quit");
        return status;
    }

    bool open() {
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            log("WindowHost: cannot start the video system: %s", SDL_GetError());
            return false;
        }
        if (drawsNowhereUnasked()) {
            log("WindowHost: no display to open a window on (DISPLAY or WAYLAND_DISPLAY names none that answers)");
            return false;
        }
        points = Screen::mainScreen().bounds().size;
        SDL_Rect usable{0, 0, 0, 0};
        Size available = points;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
            available = Size(usable.w, usable.h);
        Size size = fitWindowSize(points, available);
        window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  static_cast<int>(size.width), static_cast<int>(size.height),
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) {
            log("WindowHost: cannot open a window: %s", SDL_GetError());
            return false;
        }
        rendererTurn([&] {
            renderer = SDL_CreateRenderer(window, -1, 0);
            if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        });
        if (!renderer) {
            log("WindowHost: cannot draw into the window: %s", SDL_GetError());
            return false;
        }
        displayWatch.start(window, [this] { return displayLost(); });
        return true;
    }

    void close() {
        rendererTurn([&] {
            if (texture) SDL_DestroyTexture(texture);
            if (renderer) SDL_DestroyRenderer(renderer);
        });
        if (window) SDL_DestroyWindow(window);
        displayWatch.stop();
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        // The video system stays up until the process ends: shutting it down unloads the X client libraries,
        // and what they still hold then counts as leaked memory with no owner.
    }
};

WindowHost::WindowHost(Settings settings) : s_(std::make_unique<State>()) { s_->settings = std::move(settings); }

WindowHost::~WindowHost() { s_->close(); }

Size WindowHost::fitWindowSize(Size points, Size available) {
    if (!(points.width > 0 && points.height > 0)) return {1, 1};
    double k = 1;
    if (available.width > 0 && available.height > 0)
        k = std::min({1.0, available.width / points.width, available.height / points.height});
    // The tolerance keeps a side that fits exactly from losing a pixel to rounding.
    return {std::max(1.0, std::floor(points.width * k + 1e-6)), std::max(1.0, std::floor(points.height * k + 1e-6))};
}

Rect WindowHost::letterbox(Size content, Size area) {
    if (!(content.width > 0 && content.height > 0 && area.width > 0 && area.height > 0)) return {};
    double k = std::min(area.width / content.width, area.height / content.height);
    Size size(content.width * k, content.height * k);
    return {(area.width - size.width) / 2, (area.height - size.height) / 2, size.width, size.height};
}

long WindowHost::presentedFrames() const { return s_->presented; }

int WindowHost::run(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions& options) {
    MediaClock::useMonotonic();
    if (!s_->open()) {
        s_->close();
        return 1;
    }
    State* s = s_.get();
    RunLoop& loop = RunLoop::main();
    // Without a device the mixer plays into its null sink: the game still runs, silently.
    if (!AudioMixer::shared().startDevice()) log("WindowHost: no audio device, playing silently");
    Application::shared().launch(std::move(delegate), options);

    auto ticker = Timer::schedule(
        1.0 / 60,
        true,
        [s] {
            s->pumpEvents();
            s->frameDue = true;
        },
        RunLoopMode::Common);
    auto display = loop.addDisplayPassHandler([s] { s->presentIfNeeded(); });
    RunLoop::CallId quitCall = 0;
    if (s->settings.quitAfter > 0) quitCall = loop.performAfter(s->settings.quitAfter, [s] { s->quit(); },
                                                                RunLoopMode::Common);
    loop.run();

    ticker->invalidate();
    loop.removeDisplayPassHandler(display);
    if (quitCall) loop.cancel(quitCall);
    AudioMixer::shared().stopDevice();
    s_->close();
    return s->status;
}

}  // namespace platform
