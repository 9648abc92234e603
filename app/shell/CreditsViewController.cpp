/*
 * Builds a full-screen picture and a tap recognizer whose handler dismisses the controller. The
 * layout is loaded first because it picks the picture and then adds the curtains.
 */
#include "app/shell/CreditsViewController.h"

#include "app/shell/BundleResources.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

namespace {
// The storyboard's picture on iPads.
constexpr const char* kIpadPicture = "Credits_iPad_2048";
}  // namespace

// The constructor is private, so std::make_shared cannot reach it; the shared_ptr made here is
// what lets viewDidLoad call shared_from_this.
std::shared_ptr<CreditsViewController> CreditsViewController::create() {
    return std::shared_ptr<CreditsViewController>(new CreditsViewController());
}

void CreditsViewController::viewDidLoad() {
    layout_ = SceneLayout::load();
    auto sceneView = view();
    backgroundImgView_ = platform::ImageView::create(sceneView->bounds());
    backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
    backgroundImgView_->setImage(BundleResources::imageNamed(layout_.isIpad() ? kIpadPicture : kIphonePicture));
    // Goes in before the curtains, so that views added later lie over it.
    sceneView->addSubview(backgroundImgView_);

    auto tap = platform::TapGestureRecognizer::create();
    tap->setNumberOfTapsRequired(1);
    tap->addTarget(std::static_pointer_cast<CreditsViewController>(shared_from_this()),
                   &CreditsViewController::handleSingleTapGesture);
    sceneView->addGestureRecognizer(tap);
    layout_.addRightCurtainIphoneX(sceneView);
    layout_.addLeftCurtainIphoneX(sceneView);
}

// Has the system ask prefersHomeIndicatorAutoHidden again now that the view is showing.
void CreditsViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void CreditsViewController::handleSingleTapGesture(platform::TapGestureRecognizer&) {
    dismissViewControllerAnimated(false);
}
