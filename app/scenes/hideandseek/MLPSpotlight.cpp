/*
 * Draws a dark sheet with a clear hole as one radial gradient, and runs its fade-in and removal.
 * The view is its own layer's delegate, so a layer redraw goes through drawLayer to drawRect. The
 * header's templates create or find spotlights and hand them to present and fadeOutAndRemove.
 */
#include "app/scenes/hideandseek/MLPSpotlight.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/ui/Screen.h"

namespace {
// Animation options of the fade-in (layout subviews, begin from the current state) and of the removal
// (allow user interaction, begin from the current state); every view animation here starts from the value
// shown.
constexpr unsigned kFadeInOptions = 5;
constexpr unsigned kFadeOutOptions = 6;
}  // namespace

MLPSpotlight::MLPSpotlight(const platform::Rect& frame, platform::Point point) {
    setFrame(frame);
    layer()->setNeedsDisplayOnBoundsChange(true);  // redrawn whenever its size changes
    layer()->setDelegate(this);
    setUserInteractionEnabled(false);
    spotlightCenter_ = point;
    animationDuration_ = kDefaultDuration;
    setBackgroundColor(platform::Color::clear());
    setSpotlightGradientRef(newSpotlightGradient());
    // On a 400-point-wide screen the gradient runs inward from radius 2000 to 1: full black falls
    // 2000 − 0.97 × 1999 ≈ 61 points from the centre, and 400 points out alpha is still about
    // 0.83.
    spotlightStartRadius_ = static_cast<float>(5 * platform::Screen::mainScreen().bounds().width());
    spotlightEndRadius_ = 1;
}

// The layer was given a bare pointer to this view, which must not outlast it.
MLPSpotlight::~MLPSpotlight() { layer()->setDelegate(nullptr); }

std::shared_ptr<MLPSpotlight> MLPSpotlight::spotlightWithFrame(const platform::Rect& frame, platform::Point point) {
    return std::shared_ptr<MLPSpotlight>(new MLPSpotlight(frame, point));
}

platform::Gradient MLPSpotlight::newSpotlightGradient() {
    platform::Gradient g;
    g.colors = {platform::Color(0, 0, 0, 0), platform::Color(0, 0, 0, 1), platform::Color(0, 0, 0, 0)};
    g.locations = {0.0, double(0.97f), 1.0};
    g.extendEnd = true;
    return g;
}

// Requests a redraw, which the inline setters for the centre and radii do not.
void MLPSpotlight::setSpotlightGradientRef(platform::Gradient gradient) {
    gradient_ = std::move(gradient);
    setNeedsDisplay();
}

void MLPSpotlight::drawRect(platform::BitmapContext& context) {
    context.drawRadialGradient(gradient_, spotlightCenter_, spotlightStartRadius_, spotlightCenter_,
                               spotlightEndRadius_);
}

void MLPSpotlight::drawLayer(platform::Layer&, platform::BitmapContext& context) { drawRect(context); }

void MLPSpotlight::present(const std::shared_ptr<MLPSpotlight>& spotlight, const std::shared_ptr<platform::View>& host,
                           double duration) {
    spotlight->setAnimationDuration(duration);
    host->addSubview(spotlight);
    spotlight->setAlpha(0);
    // The host's subview list keeps the spotlight alive, not the animation.
    std::weak_ptr<MLPSpotlight> weak = spotlight;
    platform::View::animate(duration, 0, kFadeInOptions, [weak] {
        if (auto s = weak.lock()) s->setAlpha(1);
    });
}

void MLPSpotlight::fadeOutAndRemove(const std::shared_ptr<MLPSpotlight>& spotlight) {
    std::weak_ptr<MLPSpotlight> weak = spotlight;
    platform::View::animate(
        0, 0, kFadeOutOptions,
        [weak] {
            if (auto s = weak.lock()) s->setAlpha(0);
        },
        [spotlight](bool) { spotlight->removeFromSuperview(); });
}
