// The per-screen copy of the device class, the seven layout factors and the rules that place things on the
// screen: design-to-screen mapping, resolution keys, the side curtains of notched iPhones and the iPhone
// playfield view. Every scene owns one, made in viewDidLoad (SceneLayout::load()), and reads the factors
// from it instead of from the delegate, so a scene keeps the numbers it started with.
//
// Rules:
// - load() copies the delegate's seven factors (computed from the device when no AppDelegate runs) and takes
//   the class from the current device profile. It must run on the main thread (the iPad Pro test asserts
//   "isMainThread").
// - scaleForZoomed: 0.3021 on a display-zoomed iPhone (bounds width 568 with native scale above scale, or
//   667 with native scale below scale); else by native bounds height: 2778 → 0.3444933333333333, 2532 →
//   0.31398809523809534, 2796 → 0.346, 2868 → 0.354, 2622 → 0.3233333333333333; else 1/3.
// - Resolution key: "2732" iPad Pro, "2048" other iPads, "1920" 6-Plus class, "1136" other iPhones;
//   intro-style lookups that treat every iPad alike use ipadAlikeKey() ("2048", "1920", "1136").
// - Curtains (never on iPad; images "pw1_curtainsLeft"/"pw1_curtainsRight", as tall as the scene view).
//   Each add call: (a) native height 2436, 2532 or 2556 adds a 105-point curtain; (b) then, independently,
//   native height 2778 or iphoneXWidth > 0 adds a 133-point one, else bounds width 896 a 115-point one.
//   Left curtains sit at x = 0, right ones at view width − width. The last one added per side is kept and
//   raiseCurtains() brings the kept left, then the kept right one to the front.
// - Playfield (iPhones only): a plain interactive view at the scene view's y, framed by the first rung of
//   the scene's ladder whose condition holds (the last step should have no condition). Rungs:
//     Notched667  x = X·sI, 667 × 375          Wide736     x = X·sI, 736 × 414
//     Zoomed      x = X·sZ, (W − 2·X·sZ) × H   SixPlus1920 x = X1920·sI1920, (W − 2·X1920·sI1920) × H
//     Generic     x = X·sI, (W − 2·X·sI) × H   (W, H: screen bounds; X: iphoneXWidth)
// - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/DeviceClasses.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/DeviceProfile.h"

namespace platform {
class ImageView;
class View;
class ViewController;
}  // namespace platform

// One value per device class, in the order iPad Pro, other iPads, 6-Plus class, other iPhones.
template <typename T>
struct PerDeviceClass {
    T ipadPro;
    T ipad;
    T sixPlus;
    T iphone;
    const T& pick(DeviceClass c) const {
        switch (c) {
            case DeviceClass::IpadPro: return ipadPro;
            case DeviceClass::Ipad: return ipad;
            case DeviceClass::SixPlus: return sixPlus;
            case DeviceClass::Iphone: break;
        }
        return iphone;
    }
};

enum class PlayfieldRung { Notched667, Wide736, Zoomed, SixPlus1920, Generic };

struct PlayfieldStep {
    std::function<bool(const platform::DeviceProfile&)> when;  // empty: always
    PlayfieldRung rung;
};

class SceneLayout {
public:
    static constexpr const char* kCurtainLeft = "pw1_curtainsLeft";
    static constexpr const char* kCurtainRight = "pw1_curtainsRight";

    // The scene's copy, taken now (see the rules).
    static SceneLayout load();
    // Tests and screens that want another device than the current one.
    static SceneLayout forDevice(const platform::DeviceProfile& device, const LayoutFactors& factors);

    // --- device ---
    const platform::DeviceProfile& device() const { return device_; }
    DeviceClass deviceClass() const { return class_; }
    bool isPro() const { return class_ == DeviceClass::IpadPro; }
    bool isIpad() const { return class_ == DeviceClass::IpadPro || class_ == DeviceClass::Ipad; }
    bool isSixPlus() const { return class_ == DeviceClass::SixPlus; }
    double nativeHeight() const { return device_.nativeBounds.height; }
    double boundsWidth() const { return device_.bounds.width; }
    static bool isIphone6Zoomed(const platform::DeviceProfile& device);
    static bool isIphone6PlusZoomed(const platform::DeviceProfile& device);
    static double zoomedScale(const platform::DeviceProfile& device);

    // --- factors ---
    const LayoutFactors& factors() const { return factors_; }
    double scaleForZoomed() const { return scaleForZoomed_; }

    // --- design coordinates ---
    platform::Rect mapDesign(const platform::Rect& design) const;
    // The class's design rectangle, mapped.
    platform::Rect screenRect(const PerDeviceClass<platform::Rect>& design) const { return mapDesign(design.pick(class_)); }

    // --- media names ---
    const char* resolutionKey() const { return DeviceClasses::resolutionKey(class_); }
    // "2048" on any iPad, else the class key.
    const char* ipadAlikeKey() const { return isIpad() ? "2048" : resolutionKey(); }
    // base + "_" + key + tail ("%@_%@" is formatMedia(base); "%@_%@_5_10_1" is formatMedia(base, "_5_10_1")).
    std::string formatMedia(const std::string& base, const std::string& tail = "") const {
        return base + "_" + resolutionKey() + tail;
    }

    // --- curtains ---
    void addLeftCurtainIphoneX(const std::shared_ptr<platform::View>& sceneView) { addCurtain(sceneView, true); }
    void addRightCurtainIphoneX(const std::shared_ptr<platform::View>& sceneView) { addCurtain(sceneView, false); }
    void raiseCurtains(const std::shared_ptr<platform::View>& sceneView) const;
    const std::shared_ptr<platform::ImageView>& curtainLeftForiPhoneX() const { return curtainLeft_; }
    const std::shared_ptr<platform::ImageView>& curtainRightForiPhoneX() const { return curtainRight_; }
    // Where the kept left curtain ends (0 without one): controls and icons placed from the left start here.
    double leftCurtainEdge() const;
    // The width of the curtain each side keeps (0 on iPads and uncurtained iPhones), known before it is added.
    double curtainWidth() const;
    // The frame moved, when it comes closer than `gap` to a side curtain or the screen's edge (or past it),
    // to lie `gap` inside: the place for a control that must be seen and tapped.
    platform::Rect keepOnScreen(platform::Rect frame, double gap) const;
    // The frame, when part of it comes closer than `gap` to a side curtain or the screen's edge (or leaves
    // `room`), shrunk with its shape kept into the part that is left, about that part's centre: the place for
    // a control or title that cannot move aside (others lie around it) but must be seen whole.
    static constexpr platform::Rect kAnywhere{-1e9, -1e9, 2e9, 2e9};
    platform::Rect fitOnScreen(const platform::Rect& frame, double gap, const platform::Rect& room = kAnywhere) const;
    // The gap the scenes keep between their controls and the curtains or the screen's edge.
    static constexpr double kEdgeGap = 8;

    // --- pictures ---
    // Where an image view shows a part of its picture, given as fractions of the picture (0…1 each way),
    // in the image view's superview: scale-to-fill, aspect-fit and aspect-fill pictures.
    static platform::Rect shownPart(const platform::ImageView& picture, const platform::Rect& part);

    // --- playfield ---
    // The usual ladder: native height 2436 or bounds width 844 → Notched667; width 896 or 926 → Wide736;
    // native height 2796, 2622 or 2868 → Zoomed; else Generic.
    static std::vector<PlayfieldStep> standardLadder();
    platform::Rect playfieldFrame(PlayfieldRung rung, double sceneViewY = 0) const;
    platform::Rect playfieldFrame(const std::vector<PlayfieldStep>& ladder, double sceneViewY = 0) const;
    // iPhones: makes viewForIphonex, adds it to the scene view and returns it; iPads: null.
    std::shared_ptr<platform::View> addPlayfield(const std::shared_ptr<platform::View>& sceneView,
                                                 const std::vector<PlayfieldStep>& ladder);
    const std::shared_ptr<platform::View>& viewForIphonex() const { return playfield_; }

private:
    void addCurtain(const std::shared_ptr<platform::View>& sceneView, bool left);
    // The screen less the curtains, `gap` inside.
    platform::Rect shownArea(double gap) const;

    platform::DeviceProfile device_;
    DeviceClass class_ = DeviceClass::Ipad;
    LayoutFactors factors_;
    double scaleForZoomed_ = 1.0 / 3;
    std::shared_ptr<platform::ImageView> curtainLeft_;
    std::shared_ptr<platform::ImageView> curtainRight_;
    std::shared_ptr<platform::View> playfield_;
};
