/*
 * Turns a device profile and its layout factors into the numbers a scene places its views by, and
 * adds the curtains and playfield that frame an iPhone scene. Profile, class, factors and zoom
 * scale are copied when the object is made, and later calculations read that copy. The curtain
 * width feeds the visible area, which in turn limits where keepOnScreen and fitOnScreen put a
 * frame. Curtains and playfield are stored as they are added, so the methods that return or raise
 * them depend on that step.
 */
#include "app/shell/SceneLayout.h"

#include <algorithm>

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

using platform::DeviceProfile;
using platform::Rect;

SceneLayout SceneLayout::load() {
    const DeviceProfile& device = DeviceProfile::current();
    auto delegate = AppDelegate::shared();
    return forDevice(device, delegate ? delegate->layoutFactors() : DeviceClasses::layoutFactors(device));
}

SceneLayout SceneLayout::forDevice(const DeviceProfile& device, const LayoutFactors& factors) {
    SceneLayout layout;
    layout.device_ = device;
    layout.class_ = DeviceClasses::deviceClass(device);
    layout.factors_ = factors;
    layout.scaleForZoomed_ = zoomedScale(device);
    return layout;
}

// Width 568 alone would also match a phone that is not zoomed; only a native scale above the
// logical one, such as 2.34 against 2, marks the enlarged display.
bool SceneLayout::isIphone6Zoomed(const DeviceProfile& device) {
    return device.bounds.width == 568 && device.nativeScale > device.scale;
}

bool SceneLayout::isIphone6PlusZoomed(const DeviceProfile& device) {
    return device.bounds.width == 667 && device.nativeScale < device.scale;
}

// The zoom tests come first, so a zoomed phone gets 0.3021 even when its native height is in the
// table below.
double SceneLayout::zoomedScale(const DeviceProfile& device) {
    if (isIphone6PlusZoomed(device) || isIphone6Zoomed(device)) return 0.3021;
    const double h = device.nativeBounds.height;
    if (h == 2778) return 0.3444933333333333;
    if (h == 2532) return 0.31398809523809534;
    if (h == 2796) return 0.346;
    if (h == 2868) return 0.354;
    if (h == 2622) return 0.3233333333333333;
    return 1.0 / 3;
}

Rect SceneLayout::mapDesign(const Rect& design) const {
    const platform::Point origin = DeviceClasses::designToScreen(class_, factors_, design.origin);
    const platform::Size size = DeviceClasses::designToScreen(class_, factors_, design.size);
    return Rect{origin, size};
}

// A call does not look for earlier curtains, so make one per side. kept refers to that side's
// member and is overwritten by each add, which leaves the last curtain in it.
void SceneLayout::addCurtain(const std::shared_ptr<platform::View>& sceneView, bool left) {
    if (isIpad() || !sceneView) return;
    const double h = nativeHeight();
    auto& kept = left ? curtainLeft_ : curtainRight_;
    auto add = [&](double width) {
        const Rect frame = sceneView->frame();
        auto curtain = platform::ImageView::create(BundleResources::imageNamed(left ? kCurtainLeft : kCurtainRight));
        curtain->setFrame({left ? 0 : frame.size.width - width, 0, width, frame.size.height});
        sceneView->addSubview(curtain);
        kept = curtain;
    };
    // At height 2532 with iphoneXWidth above 0, this adds 105 and the next step 133. When
    // curtainWidth also gives 105, the strict comparison below prevents a second curtain of the
    // same width.
    if (h == 2436 || h == 2532 || h == 2556) add(105);
    // The wider one, where the device gets one, lies on top and is kept.
    if (const double width = curtainWidth(); width > 105) add(width);
}

// Must agree with the curtain addCurtain keeps, since shownArea relies on this width before a
// curtain exists. Height 2556 with iphoneXWidth above 0 gives 133, not 105.
double SceneLayout::curtainWidth() const {
    if (isIpad()) return 0;
    const double h = nativeHeight();
    if (h == 2778 || factors_.iphoneXWidth > 0) return 133;
    if (boundsWidth() == 896) return 115;
    return h == 2436 || h == 2532 || h == 2556 ? 105 : 0;
}

// With a 133 curtain, a gap of 8 and an 844 × 390 screen, side is 141 and the area {141, 8, 562,
// 374}.
Rect SceneLayout::shownArea(double gap) const {
    const double side = curtainWidth() + gap;
    return {side, gap, boundsWidth() - 2 * side, device_.bounds.height - 2 * gap};
}

// A 200 × 100 frame with 150 × 100 of it visible gets k = min(0.75, 1) and becomes 150 × 75. With
// nothing visible there is no part to shrink into, so the frame is moved at full size and room no
// longer counts.
Rect SceneLayout::fitOnScreen(const Rect& frame, double gap, const Rect& room) const {
    const Rect shown = frame.intersection(shownArea(gap)).intersection(room);
    if (frame.isEmpty() || shown == frame) return frame;
    if (shown.isEmpty()) return keepOnScreen(frame, gap);
    const double k = std::min(shown.width() / frame.width(), shown.height() / frame.height());
    const double w = frame.width() * k, h = frame.height() * k;
    return {shown.midX() - w / 2, shown.midY() - h / 2, w, h};
}

// Finds the rectangle the whole picture covers, then takes the part from it without clipping to
// the view. A 200 × 100 picture aspect-filling a 100 × 100 view at the origin covers {-50, 0, 200,
// 100}, so its right half is {50, 0, 100, 100}.
Rect SceneLayout::shownPart(const platform::ImageView& picture, const Rect& part) {
    Rect shown = picture.frame();
    const auto mode = picture.contentMode();
    if ((mode == platform::ContentMode::ScaleAspectFill || mode == platform::ContentMode::ScaleAspectFit) &&
        picture.image() && picture.image()->width() > 0 && picture.image()->height() > 0) {
        const platform::Size size = picture.image()->size();
        const double sx = shown.width() / size.width, sy = shown.height() / size.height;
        const double s = mode == platform::ContentMode::ScaleAspectFill ? std::max(sx, sy) : std::min(sx, sy);
        shown = {shown.midX() - size.width * s / 2, shown.midY() - size.height * s / 2, size.width * s,
                 size.height * s};
    }
    return {shown.minX() + part.minX() * shown.width(), shown.minY() + part.minY() * shown.height(),
            part.width() * shown.width(), part.height() * shown.height()};
}

// The size never changes, so a frame must be no larger than the area to be sure of ending inside
// it.
Rect SceneLayout::keepOnScreen(Rect frame, double gap) const {
    const Rect area = shownArea(gap);
    if (frame.minX() < area.minX()) frame.origin.x = area.minX();
    else if (frame.maxX() > area.maxX()) frame.origin.x = area.maxX() - frame.width();
    if (frame.minY() < area.minY()) frame.origin.y = area.minY();
    else if (frame.maxY() > area.maxY()) frame.origin.y = area.maxY() - frame.height();
    return frame;
}

void SceneLayout::raiseCurtains(const std::shared_ptr<platform::View>& sceneView) const {
    if (!sceneView) return;
    if (curtainLeft_ && curtainLeft_->superview() == sceneView) sceneView->bringSubviewToFront(curtainLeft_);
    if (curtainRight_ && curtainRight_->superview() == sceneView) sceneView->bringSubviewToFront(curtainRight_);
}

std::vector<PlayfieldStep> SceneLayout::standardLadder() {
    return {
        {[](const DeviceProfile& d) { return d.nativeBounds.height == 2436 || d.bounds.width == 844; },
         PlayfieldRung::Notched667},
        {[](const DeviceProfile& d) { return d.bounds.width == 896 || d.bounds.width == 926; }, PlayfieldRung::Wide736},
        {[](const DeviceProfile& d) {
             const double h = d.nativeBounds.height;
             return h == 2796 || h == 2622 || h == 2868;
         },
         PlayfieldRung::Zoomed},
        {{}, PlayfieldRung::Generic},
    };
}

Rect SceneLayout::playfieldFrame(PlayfieldRung rung, double y) const {
    const double W = device_.bounds.width;
    const double H = device_.bounds.height;
    const double X = factors_.iphoneXWidth;
    const double sI = factors_.scaleForIphone;
    switch (rung) {
        case PlayfieldRung::Notched667: return {X * sI, y, 667, 375};
        case PlayfieldRung::Wide736: return {X * sI, y, 736, 414};
        case PlayfieldRung::Zoomed: {
            const double x = X * scaleForZoomed_;
            return {x, y, W - 2 * x, H};
        }
        case PlayfieldRung::SixPlus1920: {
            const double x = double(factors_.iphoneXWidth1920) * factors_.scaleForIphone1920;
            return {x, y, W - 2 * x, H};
        }
        case PlayfieldRung::Generic: break;
    }
    return {X * sI, y, W - 2 * X * sI, H};
}

// The empty check precedes the call because calling an empty std::function throws. A ladder
// without a match, or without steps, gives Generic.
Rect SceneLayout::playfieldFrame(const std::vector<PlayfieldStep>& ladder, double y) const {
    for (const auto& step : ladder)
        if (!step.when || step.when(device_)) return playfieldFrame(step.rung, y);
    return playfieldFrame(PlayfieldRung::Generic, y);
}

std::shared_ptr<platform::View> SceneLayout::addPlayfield(const std::shared_ptr<platform::View>& sceneView,
                                                         const std::vector<PlayfieldStep>& ladder) {
    if (isIpad() || !sceneView) return nullptr;
    playfield_ = platform::View::create(playfieldFrame(ladder, sceneView->frame().origin.y));
    playfield_->setUserInteractionEnabled(true);
    sceneView->addSubview(playfield_);
    return playfield_;
}

// Reads the curtain itself, so it is 0 until the left one has been added, unlike curtainWidth.
double SceneLayout::leftCurtainEdge() const { return curtainLeft_ ? curtainLeft_->frame().maxX() : 0; }
