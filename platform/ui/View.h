// A rectangle of the screen: geometry, appearance, subviews and touches. Every view is backed by one layer
// of the layer tree (layer()); a subview's layer is a sublayer of its superview's layer, in subview order. A
// subview added or brought to the front goes on top of every sublayer, including layers added to the view's
// layer directly; a subview inserted below another goes just below that one's layer.
//
// Rules:
// - frame is in the superview's bounds space; center is the layer's position (anchor in the middle);
//   bounds.origin shifts what the subviews show (a scroll view's content offset). setFrame sets center and
//   bounds size; with a transform other than identity, frame is the bounding box of the transformed bounds.
// - Views are shared: a superview owns its subviews, a subview sees its superview weakly. Adding a view
//   that has another superview moves it; adding a view to itself or to one of its own subviews is refused
//   and logged.
// - hitTest(p) (p in this view's bounds space) returns the deepest visible view under p that takes touches:
//   a hidden view, a view with alpha < 0.01 or with userInteractionEnabled false answers null for itself and
//   its subviews, and so does a point outside the view's bounds (clipping or not). Subviews are tried front
//   to back. Image views and labels are not interactive unless told so.
// - Gesture recognisers attached to a view see the touches that hit the view or any of its subviews.
// - Animations: animate() and transitionWithView() apply the changes to the model at once and show them
//   moving over the duration; the rules are ViewAnimation's (ViewAnimation.h).
// - All on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace platform {

class GestureRecognizer;
class Layer;
class ViewController;
class Window;

// How a view's content image fills its bounds (image views, button images).
enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionCurveEaseInOut = 0,
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
    AnimationOptionTransitionNone = 0,
    AnimationOptionTransitionFlipFromLeft = 1u << 20,
    AnimationOptionTransitionFlipFromRight = 2u << 20,
    AnimationOptionTransitionCurlUp = 3u << 20,
    AnimationOptionTransitionCurlDown = 4u << 20,
    AnimationOptionTransitionCrossDissolve = 5u << 20,
    AnimationOptionTransitionFlipFromTop = 6u << 20,
    AnimationOptionTransitionFlipFromBottom = 7u << 20,
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    static std::shared_ptr<View> create(const Rect& frame = Rect());
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // --- geometry ---
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& t);

    // --- appearance ---
    bool isHidden() const;
    void setHidden(bool hidden);
    double alpha() const;
    void setAlpha(double alpha);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color);
    ContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(ContentMode mode);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // A name the app may give a view (scenes use it as a marker); empty by default.
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
    // The view with this tag: this view or the first found depth-first among its subviews.
    std::shared_ptr<View> viewWithTag(int tag);

    // --- hierarchy ---
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window at the root of this view's tree, or null.
    std::shared_ptr<Window> window() const;
    void addSubview(const std::shared_ptr<View>& view);
    // Index past the end: appended (front-most).
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    // A sibling that is not a subview of this view: appended.
    void insertSubviewBelowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    // True for the view itself.
    bool isDescendantOfView(const View* view) const;

    // --- coordinates (a null view means the window's space) ---
    Point convertPointToView(Point p, const View* to) const;
    Point convertPointFromView(Point p, const View* from) const;
    Rect convertRectToView(const Rect& r, const View* to) const;
    Rect convertRectFromView(const Rect& r, const View* from) const;

    // --- touches ---
    virtual std::shared_ptr<View> hitTest(Point p, const Event* event = nullptr);
    virtual bool pointInside(Point p, const Event* event = nullptr) const;
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    std::shared_ptr<Responder> nextResponder() const override;

    // --- layout ---
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // Redraws the view's own content (labels, page controls) at the next frame.
    void setNeedsDisplay();

    // The backing layer (never null).
    const std::shared_ptr<Layer>& layer() const { return layer_; }
    // The controller whose root view this is, or null.
    std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

    // --- animations (see the rules above) ---
    static void animate(double duration, std::function<void()> changes,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, double delay, unsigned options, std::function<void()> changes,
                        std::function<void(bool finished)> completion = {});
    static void animateWithDuration(double duration, std::function<void()> changes,
                                    std::function<void(bool finished)> completion = {}) {
        animate(duration, std::move(changes), std::move(completion));
    }
    static void transitionWithView(const std::shared_ptr<View>& view, double duration, unsigned options,
                                   std::function<void()> changes,
                                   std::function<void(bool finished)> completion = {});

protected:
    explicit View(std::shared_ptr<Layer> layer);
    View();
    // Called after the view joined or left a window (window() already answers the new one), on every view
    // of the subtree that moved.
    virtual void didMoveToWindow() {}
    // Called after the bounds size changed.
    virtual void boundsSizeDidChange() {}

private:
    friend class ViewController;
    void detachSubview(const std::shared_ptr<View>& view);
    bool canAdopt(const std::shared_ptr<View>& view) const;
    void placeLayer(const std::shared_ptr<View>& view, size_t index);
    void windowDidChange();

    std::shared_ptr<Layer> layer_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::weak_ptr<ViewController> controller_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    int tag_ = 0;
    std::string accessibilityIdentifier_;
    bool needsLayout_ = false;
};

}  // namespace platform
