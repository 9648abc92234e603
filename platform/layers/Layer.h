// A node of the layer tree: geometry, appearance and sublayers, drawn by the Compositor.
//
// Geometry (y grows downward, units are points):
// - A point p of a layer's bounds space maps into its superlayer's bounds space by
//   local = T(-a) · transform · T(position, zPosition) · T(-A) · superlayer.sublayerTransform · T(A)
//   (row vectors, left factor first), where a = bounds.origin + anchorPoint × bounds.size is the layer's anchor
//   in its bounds space and A the superlayer's. So the transform turns about the anchor point and the
//   sublayer transform (perspective, m34) about the superlayer's anchor.
// - Every layer except a TransformLayer flattens its sublayers into its own plane (z dropped); a
//   TransformLayer's sublayers keep their 3D positions in its superlayer's space.
// - frame is the bounding box of the bounds under transform, in the superlayer's space; setFrame sets the
//   position and the bounds size through the virtual setters.
// - convertPoint/convertRect map through the full 4×4 transforms of both chains (perspective included);
//   layers of different trees are related through their roots as if the roots shared one space.
// - A mask is laid out in its owner's bounds space (without the owner's sublayer transform); its alpha
//   masks the owner and everything beneath it. A mask is in no sublayer list.
//
// Drawing order of one layer: background colour (rounded by cornerRadius), contents image (placed by
// contentsGravity, clipped by masksToBounds), the subclass's own drawing, sublayers in order (stable by
// zPosition). Opacity applies to the layer and its sublayers as one group.
//
// Presentation hook for the animation engine: the compositor never reads a layer's properties directly; it
// reads renderLayer(), which is the presentation copy when one is set (setPresentation), else the layer itself.
// A copy (makeCopy) carries every property of the layer's class and none of its links (sublayers,
// superlayer, mask, delegate): the tree is always walked on the model layers. An engine therefore builds,
// per frame, a copy with the animated values set through setValue() and hands it to setPresentation();
// setPresentation(nullptr) returns to the model values. The model never changes. Changing a copy that is
// already set is not seen by the compositor until it is set again.
//
// Display: setNeedsDisplay() marks the layer; the compositor calls displayIfNeeded() on every layer it walks,
// which runs display(): the delegate's displayLayer, or else a backing store of bounds × contentsScale pixels
// is drawn by drawInContext (default: the delegate's drawLayer) and becomes the contents. The context's
// user space is the layer's bounds space (origin at bounds.origin, y downward, points).
// Setting a key whose needsDisplayForKey() is true marks the layer too.
//
// Changes: every setter that changes what is drawn bumps a process-wide revision and records it on the layer
// and all its ancestors (through mask owners too), so a compositor sees in O(1) that a tree is unchanged,
// and which layers to redraw otherwise. A subclass's own drawing (renderContent) must stay inside its
// drawnExtent(): only the pixels of changed extents are drawn again.
// Time: a layer's local time at its superlayer's time p is (p − beginTime) × speed + timeOffset; the root's
// parent time is the media time (MediaClock). A mask's parent time is its owner's local time. convertTime maps times between layers through that chain
// (a layer with speed 0 maps every parent time to its timeOffset; mapped back, that time gives its
// beginTime). Non-finite timing values are refused (the old value stays).
//
// Animations: addAnimation plays an animation on the layer (see Animation.h and AnimationEngine.h); the
// model values never change, the engine presents the animated values through setPresentation.
//
// There are no implicit animations: a setter takes effect at once. The tree is used on one thread at a time
// (the main thread, or a worker that owns a tree of its own).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Transform3D.h"
#include "platform/layers/LayerValue.h"

typedef struct _cairo cairo_t;

namespace platform {

class Animation;
class BitmapContext;
class Layer;
class ReplicatorLayer;
class ShapeLayer;

// Not retained by the layer.
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    // Return true when the delegate set the layer's contents itself (no backing store is drawn).
    virtual bool displayLayer(Layer& layer) { (void)layer; return false; }
    virtual void drawLayer(Layer& layer, BitmapContext& context) { (void)layer; (void)context; }
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create() { return std::shared_ptr<Layer>(new Layer()); }
    virtual ~Layer();
    Layer& operator=(const Layer&) = delete;

    // --- geometry ---
    Rect bounds() const { return bounds_; }
    virtual void setBounds(const Rect& r);
    Point position() const { return position_; }
    virtual void setPosition(Point p);
    Point anchorPoint() const { return anchorPoint_; }
    virtual void setAnchorPoint(Point p);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z);
    Transform3D transform() const { return rare_ ? rare_->transform : Transform3D(); }
    virtual void setTransform(const Transform3D& t);
    AffineTransform affineTransform() const { return transform().affine(); }
    void setAffineTransform(const AffineTransform& t) { setTransform(Transform3D::fromAffine(t)); }
    Transform3D sublayerTransform() const { return rare_ ? rare_->sublayerTransform : Transform3D(); }
    // transform().isIdentity() and sublayerTransform().isIdentity() without copies: asked of every layer in
    // every frame.
    bool hasIdentityTransform() const { return !rare_ || rare_->identityTransform; }
    bool hasIdentitySublayerTransform() const { return !rare_ || rare_->identitySublayerTransform; }
    void setSublayerTransform(const Transform3D& t);
    Rect frame() const;
    virtual void setFrame(const Rect& r);

    // --- appearance ---
    double opacity() const { return opacity_; }
    void setOpacity(double o);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m);
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    virtual void setMask(std::shared_ptr<Layer> mask);
    std::shared_ptr<const Image> contents() const { return rare_ ? rare_->contents : nullptr; }
    void setContents(std::shared_ptr<const Image> image);
    // "center", "top", "bottom", "left", "right", "topLeft", "topRight", "bottomLeft", "bottomRight", "resize"
    // (the default), "resizeAspect", "resizeAspectFill". "top" is the bounds' minimum y. Unknown strings
    // draw as "resize".
    const std::string& contentsGravity() const;
    void setContentsGravity(const std::string& g);
    // Pixels per point of the backing store and of contents for the non-resizing gravities.
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double s);
    double cornerRadius() const { return rare_ ? rare_->cornerRadius : 0; }
    void setCornerRadius(double r);
    std::optional<Color> backgroundColor() const { return rare_ ? rare_->backgroundColor : std::nullopt; }
    void setBackgroundColor(std::optional<Color> c);
    const std::string& name() const;
    void setName(const std::string& n);

    // --- tree ---
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    // Adding a layer that has a superlayer moves it; adding an ancestor of this layer, or the layer itself,
    // is refused (nothing changes).
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);  // past the end: appended
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& replacement);
    void setSublayers(const std::vector<std::shared_ptr<Layer>>& layers);
    void removeFromSuperlayer();
    // Takes every layer of `layers` (shared pointers to layers) that is a sublayer of this one out of the
    // list in one pass; the others keep their order. Taking many out one by one searches the list for each.
    template <typename Layers>
    void removeSublayers(const Layers& layers) {
        for (const auto& layer : layers) markForRemoval(layer.get());
        removeMarkedSublayers();
    }
    bool isAncestorOf(const Layer* layer) const;  // true for the layer itself

    // --- coordinates ---
    // The 4×4 mapping of this layer's bounds space into the superlayer's (with its sublayer transform).
    Transform3D transformToSuperlayer() const;
    // A null `layer` means the root space of this layer's tree. Points that cannot be mapped (behind the
    // eye of a perspective, singular transforms) come back as NaN.
    Point convertPoint(Point p, const Layer* to) const;
    Point convertPointFrom(Point p, const Layer* from) const;
    Rect convertRect(const Rect& r, const Layer* to) const;
    Rect convertRectFrom(const Rect& r, const Layer* from) const;
    // Inside the (standardized) bounds; p in this layer's space.
    virtual bool containsPoint(Point p) const;
    // p in the superlayer's space. The frontmost visible layer under p; a layer that masks to bounds hides
    // its sublayers outside them; hidden layers are skipped.
    std::shared_ptr<Layer> hitTest(Point p);

    // --- key-value access ---
    // Built-in keys take their typed values (wrong types are refused: false); any other key is kept in the
    // layer's own store. value() also reads the sub-paths "position.x", "bounds.size.width",
    // "transform.scale[.x|.y|.z]", "transform.rotation[.x|.y|.z]", "transform.translation[.x|.y|.z]" and the
    // like, the transform parts as AnimationValue.h takes a transform apart.
    bool setValue(const std::string& key, const LayerValue& value);
    LayerValue value(const std::string& keyPath) const;
    template <typename T>
    std::optional<T> valueAs(const std::string& keyPath) const { return layerValueAs<T>(value(keyPath)); }
    // Per instance: whether a change of the key redisplays the layer.
    virtual bool needsDisplayForKey(const std::string& key) const;

    // --- time ---
    double speed() const { return speed_; }
    void setSpeed(double s);
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t);
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double t);
    // `t` in `from`'s local time (null: media time) in this layer's local time.
    double convertTime(double t, const Layer* from) const;
    // The layer's local time now.
    double localTime() const;

    // --- animations ---
    // Plays a copy of `animation`. An empty key adds it beside the others; a key replaces the animation held
    // under it (whose completion then runs with finished = false). An animation that cannot be played (see
    // Animation::prepare) is not added: its completion runs with finished = false on the next pass.
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key = "");
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    // The copy the layer plays (do not change it), or null.
    std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
    // Keys of the animations added with one, in order.
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }

    // Records the old value before a built-in key changes, while one is installed on this thread: how view
    // animations learn what a block of changes did. Keys: "position", "bounds", "transform", "opacity",
    // "backgroundColor". Returns the previous observer.
    using ChangeObserver = std::function<void(Layer& layer, const char* key)>;
    static ChangeObserver* setChangeObserver(ChangeObserver* observer);

    // --- drawing ---
    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* d) { delegate_ = d; }
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
    void setNeedsDisplayOnBoundsChange(bool b) { needsDisplayOnBoundsChange_ = b; }
    void displayIfNeeded();
    virtual void display();
    virtual void drawInContext(BitmapContext& context);
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSublayers() {}

    // --- presentation ---
    // A copy of this layer's properties (same class), without links.
    virtual std::shared_ptr<Layer> makeCopy() const;
    std::shared_ptr<Layer> presentation() const { return presentation_; }
    void setPresentation(std::shared_ptr<Layer> copy);
    const Layer& renderLayer() const { return presentation_ ? *presentation_ : *this; }

    // --- for the compositor ---
    // Revision of the last change of this layer itself, and of anything in its subtree (mask included).
    // Compare them for equality only: a subtree's revision moves on with each change in it, not always to
    // the newest revision.
    uint64_t revision() const { return revision_; }
    uint64_t treeRevision() const;
    // The layer's own drawing after background and contents, in bounds space (cairo user space). It leaves the
    // context's state (matrix, source, clip, stroke and fill settings) as it found it; only the path may change.
    virtual void renderContent(cairo_t* cr) const { (void)cr; }
    // Where the contents image is drawn, in bounds space, by contentsGravity (null without contents).
    Rect contentsDestination() const;
    // Everything the layer itself may paint (not its sublayers), in bounds space: its bounds when it has a
    // background, and its contents; null when it paints nothing. A subclass that draws adds its own drawing.
    virtual Rect drawnExtent() const;
    // False for layers whose own properties are not drawn (transform layers).
    virtual bool drawsOwnPlane() const { return true; }
    // The stops of the gradient the layer's own picture (display's backing store) paints, for its charge.
    virtual double pictureGradientStops() const { return 0; }
    // This layer as a replicator, or null: asked of every layer drawn, where a dynamic_cast costs more.
    virtual const ReplicatorLayer* asReplicator() const { return nullptr; }
    // Likewise for a shape, and the stops of the gradient the layer's renderContent paints, for the charges.
    virtual const ShapeLayer* asShape() const { return nullptr; }
    virtual double drawnGradientStops() const { return 0; }

protected:
    Layer();
    // Copies the properties, not the links.
    Layer(const Layer& other);

    // Records a change of what is drawn.
    void markChanged();
    // Subclasses' built-in keys; return false for keys they do not own.
    virtual bool setBuiltInValue(const std::string& key, const LayerValue& value, bool* accepted);
    virtual bool builtInValue(const std::string& key, LayerValue* out) const;
    // For setBuiltInValue: hands the value to `set` when it holds a T; *accepted tells whether it did.
    template <typename T, typename F>
    static bool assign(const LayerValue& value, bool* accepted, F&& set) {
        auto t = layerValueAs<T>(value);
        *accepted = t.has_value();
        if (t) set(*t);
        return true;
    }
    // Sets a field and marks a change when the value differs.
    template <typename T>
    void update(T& field, const T& value) {
        if (field == value) return;
        field = value;
        markChanged();
    }

private:
    friend class AnimationEngine;
    friend class LayerPicture;
    struct AnimationSlot {
        std::string key;
        std::shared_ptr<Animation> animation;
        double begin = 0;     // in the layer's local time
        bool ended = false;   // completion ran with finished = true
    };

    static void detachFromSuperlayer(Layer* layer);
    void markForRemoval(Layer* layer);
    void removeMarkedSublayers();
    // The layer whose local time is this layer's parent time: the superlayer, else the mask owner.
    static std::shared_ptr<Layer> timeParent(const Layer* layer);
    void willChange(const char* key);
    // Hands the completions of removed animations to the next pass.
    static void postCancelled(std::vector<AnimationSlot> slots);
    // Out of its superlayer's list and out of any mask role.
    void detach(const std::shared_ptr<Layer>& layer);
    bool canAdopt(const std::shared_ptr<Layer>& layer) const;
    void adopt(const std::shared_ptr<Layer>& layer, size_t index);
    void boundsDidChange(const Rect& old);
    // The properties most layers never set, made when one is first set to something else than its default.
    struct Rare {
        Transform3D transform;
        Transform3D sublayerTransform;
        bool identityTransform = true;
        bool identitySublayerTransform = true;
        std::shared_ptr<const Image> contents;
        std::string contentsGravity = "resize";
        double cornerRadius = 0;
        std::optional<Color> backgroundColor;
        std::string name;
        std::map<std::string, LayerValue> customValues;
        // Contents that are the layer's own picture drawn in part (see LayerPicture): where they lie in bounds
        // space (null: as the gravity places them), the part of the picture's place they were drawn for, the
        // bounds and place of the whole picture then, and the grid it was drawn on (cells across and down).
        Rect picturePart = Rect::null();
        Rect pictureShown = Rect::null();
        Rect pictureBounds = Rect::null();
        Rect picturePlace = Rect::null();
        Size pictureGrid;
    };
    Rare& rare();
    // Where contents of `size` points lie in `bounds` by `gravity`.
    static Rect placeContents(const std::string& gravity, const Rect& bounds, Size size);
    // Mapping of this layer's bounds space into its root's, with flattening; false when not invertible.
    Transform3D transformToRoot(const Layer** root) const;

    Rect bounds_;
    Point position_;
    Point anchorPoint_{0.5, 0.5};
    double zPosition_ = 0;
    double opacity_ = 1;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    bool needsDisplayOnBoundsChange_ = false;
    double contentsScale_ = 1;
    std::unique_ptr<Rare> rare_;
    double speed_ = 1;
    double beginTime_ = 0;
    double timeOffset_ = 0;

    // Links and state: never copied.
    std::weak_ptr<Layer> superlayer_;
    std::weak_ptr<Layer> maskOwner_;
    // The superlayer or the mask owner, whichever links this layer; cleared with the link. markChanged runs
    // for nearly every setter, so it walks these rather than locking the weak links.
    Layer* changeParent_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::shared_ptr<Layer> mask_;
    std::shared_ptr<Layer> presentation_;
    std::vector<AnimationSlot> animations_;
    LayerDelegate* delegate_ = nullptr;
    bool needsDisplay_ = false;
    bool pictureDue_ = false;  // display's picture waits for a display pass that knows where the frame shows it
    bool needsLayout_ = false;
    bool markedForRemoval_ = false;  // by its superlayer, during removeSublayers
    uint64_t revision_ = 0;
    uint64_t treeRevision_ = 0;

    // Where the damage tracker keeps this layer's record (an index it checks), so its walk needs no map; it
    // also reads whether a layer is about to run layout or display code.
    friend class DamageTracker;
    uint32_t damageSlot_ = UINT32_MAX;
};

}  // namespace platform
