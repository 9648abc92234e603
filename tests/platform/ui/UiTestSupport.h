// Shared pieces of the user-interface tests: a fixture on the manual clock with a visible key window, touch
// scripts by points, and a controller that records its callbacks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/PresentationCoordinator.h"
#include "platform/ui/SystemEventLog.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace uitest {

using namespace platform;

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaClock::useManual(0.0);
        RunLoop::main().reset();
        Application::shared().reset();
        SystemEventLog::clear();
        DeviceProfile::setCurrent("ipad");
        window = Window::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        Application::shared().reset();
        RunLoop::main().reset();
        MediaClock::useMonotonic();
    }
    // Runs what is due now (the next passes at the same media time).
    void settle() { RunLoop::main().runFor(0); }
    void advance(double seconds) { RunLoop::main().runFor(seconds); }

    void down(std::vector<Point> points) { window->sendTouches(TouchPhase::Began, points); }
    void move(std::vector<Point> points) { window->sendTouches(TouchPhase::Moved, points); }
    void up(std::vector<Point> points) { window->sendTouches(TouchPhase::Ended, points); }
    void tap(Point p) {
        down({p});
        up({p});
    }
    // One finger from `from` to `to` in `steps` moves, `stepSeconds` of media time apart, then lifted.
    void drag(Point from, Point to, int steps = 5, double stepSeconds = 0.01) {
        down({from});
        for (int i = 1; i <= steps; ++i) {
            if (stepSeconds > 0) advance(stepSeconds);
            double f = static_cast<double>(i) / steps;
            move({Point(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f)});
        }
        up({to});
    }

    std::shared_ptr<Window> window;
};

// A controller that writes "<name>.<callback>" into a shared journal and runs optional hooks.
class RecordingController : public ViewController {
public:
    static std::shared_ptr<RecordingController> create(std::string name, std::vector<std::string>* journal) {
        return std::shared_ptr<RecordingController>(new RecordingController(std::move(name), journal));
    }

    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override {
        note("viewWillAppear");
        if (onWillAppear) onWillAppear();
    }
    void viewDidAppear(bool) override {
        note("viewDidAppear");
        if (onDidAppear) onDidAppear();
    }
    void viewWillDisappear(bool) override { note("viewWillDisappear"); }
    void viewDidDisappear(bool) override { note("viewDidDisappear"); }
    void didReceiveMemoryWarning() override { note("didReceiveMemoryWarning"); }
    void touchesBegan(const TouchSet&, const Event&) override { note("touchesBegan"); }
    void touchesEnded(const TouchSet&, const Event&) override { note("touchesEnded"); }
    void touchesCancelled(const TouchSet&, const Event&) override { note("touchesCancelled"); }

    void note(const std::string& what) {
        if (journal_) journal_->push_back(name_ + "." + what);
    }

    std::function<void()> onWillAppear;
    std::function<void()> onDidAppear;

private:
    RecordingController(std::string name, std::vector<std::string>* journal)
        : name_(std::move(name)), journal_(journal) {}
    std::string name_;
    std::vector<std::string>* journal_;
};

}  // namespace uitest
