// A view laid over a host view that darkens all of it but a soft, clear, round spot around one point. It
// takes no touches, so the views below keep receiving taps.
//
// Rules:
// - Picture: a radial gradient from the start circle (the spot's centre, radius 5 × the main screen's width
//   when the spotlight was made) to the end circle (radius 1), stops clear at 0, opaque black at 0.97f and
//   clear at 1, extended past the end (clear inside radius 1), nothing before the start. A point at distance
//   d takes t = (5W − d) / (5W − 1): half dark at about 0.075 W, fully dark from about 0.15 W. The radius
//   follows the screen, not the host.
// - addSpotlightInView: a spotlight with the host's bounds as frame is added on top of the host, at alpha 0,
//   and fades to alpha 1 over the duration (30 s by default; 0 shows it at once).
// - spotlightsInView: the host's direct subviews of the class asked for, in subview order (nested ones are
//   not found). removeSpotlightsInView: each goes to alpha 0 at once and leaves the host in the completion
//   of that zero-length animation (on the next pass of the main loop).
// - The class operations work on the class they are given (T), so a subclass lists and removes its own kind.
// - Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Gradient.h"
#include "platform/layers/Layer.h"
#include "platform/ui/View.h"

class MLPSpotlight : public platform::View, public platform::LayerDelegate {
public:
    static constexpr double kDefaultDuration = 30.0;
    // Autoresizing: flexible width and height.
    static constexpr unsigned kAutoresizingMask = 18;

    static std::shared_ptr<MLPSpotlight> spotlightWithFrame(const platform::Rect& frame, platform::Point point);
    ~MLPSpotlight() override;

    template <typename T = MLPSpotlight>
    static std::shared_ptr<T> addSpotlightInView(const std::shared_ptr<platform::View>& host, platform::Point point,
                                                 double duration = kDefaultDuration);
    template <typename T = MLPSpotlight>
    static std::vector<std::shared_ptr<T>> spotlightsInView(const std::shared_ptr<platform::View>& host);
    template <typename T = MLPSpotlight>
    static void removeSpotlightsInView(const std::shared_ptr<platform::View>& host);

    static platform::Gradient newSpotlightGradient();

    platform::Point spotlightCenter() const { return spotlightCenter_; }
    void setSpotlightCenter(platform::Point p) { spotlightCenter_ = p; }
    float spotlightStartRadius() const { return spotlightStartRadius_; }
    void setSpotlightStartRadius(float r) { spotlightStartRadius_ = r; }
    float spotlightEndRadius() const { return spotlightEndRadius_; }
    void setSpotlightEndRadius(float r) { spotlightEndRadius_ = r; }
    const platform::Gradient& spotlightGradientRef() const { return gradient_; }
    void setSpotlightGradientRef(platform::Gradient gradient);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    unsigned autoresizingMask() const { return kAutoresizingMask; }

    // The picture, in the view's bounds space.
    void drawRect(platform::BitmapContext& context);
    void drawLayer(platform::Layer& layer, platform::BitmapContext& context) override;

protected:
    MLPSpotlight(const platform::Rect& frame, platform::Point point);
    // Adds `spotlight` over the host and starts its fade-in.
    static void present(const std::shared_ptr<MLPSpotlight>& spotlight, const std::shared_ptr<platform::View>& host,
                        double duration);
    static void fadeOutAndRemove(const std::shared_ptr<MLPSpotlight>& spotlight);

private:
    platform::Point spotlightCenter_;
    float spotlightStartRadius_ = 0;
    float spotlightEndRadius_ = 1;
    platform::Gradient gradient_;
    double animationDuration_ = kDefaultDuration;
};

template <typename T>
std::shared_ptr<T> MLPSpotlight::addSpotlightInView(const std::shared_ptr<platform::View>& host, platform::Point point,
                                                    double duration) {
    if (!host) return nullptr;
    auto spotlight = std::shared_ptr<T>(new T(host->bounds(), point));
    present(spotlight, host, duration);
    return spotlight;
}

template <typename T>
std::vector<std::shared_ptr<T>> MLPSpotlight::spotlightsInView(const std::shared_ptr<platform::View>& host) {
    std::vector<std::shared_ptr<T>> found;
    if (!host) return found;
    for (const auto& sub : host->subviews())
        if (auto spotlight = std::dynamic_pointer_cast<T>(sub)) found.push_back(spotlight);
    return found;
}

template <typename T>
void MLPSpotlight::removeSpotlightsInView(const std::shared_ptr<platform::View>& host) {
    for (const auto& spotlight : spotlightsInView<T>(host))
        if (std::dynamic_pointer_cast<T>(spotlight)) fadeOutAndRemove(spotlight);
}
