// The credits: one full-screen picture that any tap closes (without animation). No screen presents it.
// Curtains on notched iPhones, right then left. Main thread only.
#pragma once

#include <memory>

#include "app/shell/SceneLayout.h"
#include "platform/ui/ViewController.h"

namespace platform {
class ImageView;
class TapGestureRecognizer;
}  // namespace platform

class CreditsViewController : public platform::ViewController {
public:
    static constexpr const char* kIphonePicture = "Credits_iPhone_1136";

    static std::shared_ptr<CreditsViewController> create();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }
    void handleSingleTapGesture(platform::TapGestureRecognizer& recognizer);

    const std::shared_ptr<platform::ImageView>& backgroundImgView() const { return backgroundImgView_; }
    const SceneLayout& layout() const { return layout_; }

private:
    CreditsViewController() = default;

    SceneLayout layout_;
    std::shared_ptr<platform::ImageView> backgroundImgView_;
};
