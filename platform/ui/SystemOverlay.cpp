/*
 * Puts a text banner on the key window and schedules its removal on the main run loop. Each call
 * makes its own banner with its own timer, so a second notice neither replaces nor prolongs the
 * first.
 */
#include "platform/ui/SystemOverlay.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace platform {

void SystemOverlay::show(const std::string& text) {
    auto window = Application::shared().keyWindow();
    if (!window) return;
    Rect bounds = window->bounds();
    auto banner = Label::create(Rect(0, 0, bounds.width(), 44));
    banner->setText(text);
    banner->setTextAlignment(TextAlignment::Center);
    banner->setTextColor(Color::white());
    banner->setBackgroundColor(Color::gray(0.1, 0.85));
    banner->setAdjustsFontSizeToFitWidth(true);
    banner->setUserInteractionEnabled(false);
    window->addSubview(banner);
    // A weak reference lets the banner die with its window; the callback then does nothing.
    std::weak_ptr<Label> weak = banner;
    RunLoop::main().performAfter(kDuration, [weak] {
        if (auto b = weak.lock()) b->removeFromSuperview();
    }, RunLoopMode::Common);
}

}  // namespace platform
