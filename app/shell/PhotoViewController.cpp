/*
 * Builds the album's screen in one pass when the view loads: the layout is read first, since it
 * gives the device class, the button's place and the picture set, then the strip is filled and the
 * curtains are laid over it. After that the strip handles paging by itself, and the controller
 * only reacts to the exit button.
 */
#include "app/shell/PhotoViewController.h"

#include "app/shell/BundleResources.h"
#include "app/shell/PagedImageScrollView.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace {

// Indexed by page, so both tables must keep the same order. The array size is fixed, so a missing
// entry would compile and leave a null name.
const char* const kIpadPictures[PhotoViewController::kPictureCount] = {
    "airplane_2048", "ambulance_2048", "bedtimeYawn_2048", "homeSweetHome_2048",
    "introBox_1136", "party_2048",     "pounce_2048",      "skateboard_2048"};
const char* const kIphonePictures[PhotoViewController::kPictureCount] = {
    "airplane_1136", "ambulance_1136", "bedtimeYawn_1136", "homeSweetHome_1136",
    "introBox_1136", "party_1136",     "pounce_1136",      "skateboard_1136"};

// The storyboard's exit button.
constexpr const char* kExitImage = "Exit_Button";
const PerDeviceClass<platform::Size> kExitSize{{86, 130}, {64, 97}, {48.25, 73}, {48.25, 73}};

}  // namespace

std::shared_ptr<PhotoViewController> PhotoViewController::create() {
    return std::shared_ptr<PhotoViewController>(new PhotoViewController());
}

const char* PhotoViewController::pictureName(int page, bool ipad) {
    if (page < 0 || page >= kPictureCount) return nullptr;
    return ipad ? kIpadPictures[page] : kIphonePictures[page];
}

void PhotoViewController::viewDidLoad() {
    layout_ = SceneLayout::load();
    auto sceneView = view();
    exitBtn_ = platform::Button::create(platform::ButtonType::Custom);
    exitBtn_->setImage(BundleResources::imageNamed(kExitImage), platform::ControlStateNormal);
    const platform::Size exitSize = kExitSize.pick(layout_.deviceClass());
    // On iPhones the button's 12-point margin is measured from the playfield's left edge, on iPads
    // from the view's own edge.
    const double left = layout_.isIpad() ? 0 : layout_.playfieldFrame(SceneLayout::standardLadder()).origin.x;
    exitBtn_->setFrame({left + 12, 12, exitSize.width, exitSize.height});
    exitBtn_->addTarget(std::static_pointer_cast<PhotoViewController>(shared_from_this()),
                        &PhotoViewController::exitBtnPressed, platform::ControlEventTouchUpInside);
    sceneView->addSubview(exitBtn_);

    // Must be set before the picture loop, which chooses the set through isIpad(); until then the
    // flag is false and would select the iPhone names.
    isIpad_ = layout_.isIpad();
    strip_ = PagedImageScrollView::create(sceneView->frame());
    std::vector<std::shared_ptr<const platform::Image>> pictures;
    for (int page = 0; page < kPictureCount; ++page)
        pictures.push_back(BundleResources::imageNamed(pictureName(page, isIpad())));
    strip_->setScrollViewContents(pictures);
    sceneView->addSubview(strip_);
    layout_.addRightCurtainIphoneX(sceneView);
    layout_.addLeftCurtainIphoneX(sceneView);
    // The strip and the curtains were added after the button and would otherwise lie over it.
    sceneView->bringSubviewToFront(exitBtn_);
}

// Has the system read prefersHomeIndicatorAutoHidden() again once the album is on screen.
void PhotoViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void PhotoViewController::exitBtnPressed(platform::Button&) { dismissViewControllerAnimated(false); }
