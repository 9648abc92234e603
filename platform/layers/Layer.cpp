/*
 * Holds a tree of layers with their geometry, appearance and change revisions. Setters that alter
 * what is drawn stamp a new revision on the layer and pass it up to its ancestors, so a reader can
 * tell from one number whether a subtree changed. Tree edits keep three links in step: the owning
 * list or mask, the weak link back, and the raw changeParent_ that revisions climb. Display and
 * layout requests only set flags, which displayIfNeeded and layoutIfNeeded act on later.
 * Coordinates are converted by way of the root.
 */
#include "platform/layers/Layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/graphics/BitmapContext.h"
#include "platform/layers/LayerGeometry.h"
#include "platform/layers/LayerPicture.h"

namespace platform {

namespace {

// Revisions are handed to threads in blocks, each thread numbering its changes from its block. With a locked
// add per change, every change of a frame's evaluation waited for the stores before it (to layers that the
// drawing threads had read) to leave the core.
constexpr uint64_t kRevisionBlock = 1 << 16;
// The end of the blocks handed out so far.
std::atomic<uint64_t> gRevision{0};
// The newest revision when a subtree revision was last read. A layer marked after it has every ancestor
// marked after it too (markChanged walks up to the first such ancestor, and every new link marks its parent),
// so a walk may stop there: until the next read, no one can tell the two revisions apart. A thread whose
// block began before the read takes a new one, so a change after a read always has a newer revision.
std::atomic<uint64_t> gRead{0};

// Numbers from two threads do not tell which change came first; they only compare reliably with a
// read that lies between them.
uint64_t nextRevision() {
    thread_local uint64_t next = 0, end = 0;
    if (next <= gRead.load(std::memory_order_relaxed) || next >= end) {
        // The first block is 1 to 65536 (end is exclusive, 65537) and the next starts at 65537.
        // After a read that saw both blocks, gRead is 131072, so either thread abandons its block
        // and continues above that.
        end = gRevision.fetch_add(kRevisionBlock) + kRevisionBlock + 1;
        next = end - kRevisionBlock;
    }
    return next++;
}

// The image sides must be above zero for the aspect modes, which divide by them.
Rect gravityRect(const std::string& gravity, const Rect& b, Size image) {
    if (gravity == "resizeAspect" || gravity == "resizeAspectFill") {
        double sx = b.width() / image.width, sy = b.height() / image.height;
        // A 100 by 50 image in 200 by 200 bounds at the origin has sx = 2 and sy = 4. Fitting uses
        // 2 and gives 200 by 100 at y = 50; filling uses 4 and gives 400 by 200 at x = -100,
        // beyond the bounds.
        double s = gravity == "resizeAspect" ? std::min(sx, sy) : std::max(sx, sy);
        Size size{image.width * s, image.height * s};
        return {b.midX() - size.width / 2, b.midY() - size.height / 2, size.width, size.height};
    }
    double x = b.midX() - image.width / 2, y = b.midY() - image.height / 2;
    if (gravity == "center") return {x, y, image.width, image.height};
    bool left = gravity == "left" || gravity == "topLeft" || gravity == "bottomLeft";
    bool right = gravity == "right" || gravity == "topRight" || gravity == "bottomRight";
    bool top = gravity == "top" || gravity == "topLeft" || gravity == "topRight";
    bool bottom = gravity == "bottom" || gravity == "bottomLeft" || gravity == "bottomRight";
    // "resize" and any unknown name stretch the image to the bounds. Below, an axis the name does
    // not mention stays centred, as x does for "top".
    if (!(left || right || top || bottom)) return b;
    if (left) x = b.minX();
    if (right) x = b.maxX() - image.width;
    if (top) y = b.minY();
    if (bottom) y = b.maxY() - image.height;
    return {x, y, image.width, image.height};
}

}  // namespace

Layer::Layer() { markChanged(); }

// A copy stands alone: sublayers, mask, parent links, animations and delegate are not taken over.
// The Rare block is cloned, so later changes on one side do not reach the other.
Layer::Layer(const Layer& o)
    : std::enable_shared_from_this<Layer>(),
      bounds_(o.bounds_),
      position_(o.position_),
      anchorPoint_(o.anchorPoint_),
      zPosition_(o.zPosition_),
      opacity_(o.opacity_),
      hidden_(o.hidden_),
      masksToBounds_(o.masksToBounds_),
      needsDisplayOnBoundsChange_(o.needsDisplayOnBoundsChange_),
      contentsScale_(o.contentsScale_),
      rare_(o.rare_ ? std::make_unique<Rare>(*o.rare_) : nullptr),
      speed_(o.speed_),
      beginTime_(o.beginTime_),
      timeOffset_(o.timeOffset_) {}

namespace {
// Layers let go by a layer being destroyed, while an outer destruction on this thread takes them in turn: a
// tree thousands deep would otherwise be destroyed by as many nested destructors, past the end of the stack.
thread_local std::vector<std::shared_ptr<Layer>>* orphanedLayers = nullptr;
}  // namespace

Layer::~Layer() {
    if (!animations_.empty()) postCancelled(std::move(animations_));
    // Children may outlive this layer through other references. Their changeParent_ is a raw
    // pointer, so it must be cleared or their next change would climb into freed memory.
    for (auto& sub : sublayers_) {
        sub->superlayer_.reset();
        sub->changeParent_ = nullptr;
    }
    if (mask_) {
        mask_->maskOwner_.reset();
        mask_->changeParent_ = nullptr;
    }
    if (sublayers_.empty() && !mask_) return;
    std::vector<std::shared_ptr<Layer>> orphans = std::move(sublayers_);
    if (mask_) orphans.push_back(std::move(mask_));
    // A destructor running inside another one's loop hands its children to that loop and returns,
    // which keeps the nesting shallow however deep the tree is.
    if (orphanedLayers) {
        for (auto& orphan : orphans) orphanedLayers->push_back(std::move(orphan));
        return;
    }
    orphanedLayers = &orphans;
    while (!orphans.empty()) {
        // Taken off the list before it is released, because its destructor may push its own
        // children onto this same vector.
        std::shared_ptr<Layer> last = std::move(orphans.back());
        orphans.pop_back();
        last.reset();
    }
    orphanedLayers = nullptr;
}

// Creates the block on first write. Setters therefore compare with the getter first, so that
// setting a value already in effect allocates nothing.
Layer::Rare& Layer::rare() {
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
}

const std::string& Layer::contentsGravity() const {
    static const std::string kResize = "resize";
    return rare_ ? rare_->contentsGravity : kResize;
}

const std::string& Layer::name() const {
    static const std::string kNone;
    return rare_ ? rare_->name : kNone;
}

// Renaming marks no change, so readers of revisions do not notice it.
void Layer::setName(const std::string& n) {
    if (n != name()) rare().name = n;
}

std::shared_ptr<Layer> Layer::makeCopy() const { return std::shared_ptr<Layer>(new Layer(*this)); }

// Ancestors receive only treeRevision_, while this layer's revision_ moves too. That keeps a
// change in a layer itself apart from a change somewhere below it.
void Layer::markChanged() {
    const uint64_t revision = nextRevision();
    revision_ = revision;
    treeRevision_ = revision;
    const uint64_t read = gRead.load(std::memory_order_relaxed);
    for (Layer* layer = changeParent_; layer && layer->treeRevision_ <= read; layer = layer->changeParent_)
        layer->treeRevision_ = revision;
}

// Reading has a side effect: it raises gRead to the end of all blocks handed out, which makes
// later changes take higher numbers and climb past ancestors already marked.
uint64_t Layer::treeRevision() const {
    gRead.store(gRevision.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return treeRevision_;
}

// --- geometry ---

void Layer::setBounds(const Rect& r) {
    if (bounds_ == r) return;
    // Called while the old value is still in place, as in the other setters that announce a
    // change.
    willChange("bounds");
    Rect old = bounds_;
    bounds_ = r;
    markChanged();
    boundsDidChange(old);
}

// A moved origin alone asks for neither display nor layout; only a new size does.
void Layer::boundsDidChange(const Rect& old) {
    if (old.size == bounds_.size) return;
    if (needsDisplayOnBoundsChange_) setNeedsDisplay();
    setNeedsLayout();
}

void Layer::setPosition(Point p) {
    if (position_ == p) return;
    willChange("position");
    update(position_, p);
}
void Layer::setAnchorPoint(Point p) { update(anchorPoint_, p); }
void Layer::setZPosition(double z) { update(zPosition_, z); }
void Layer::setTransform(const Transform3D& t) {
    if (transform().isEqual(t, 0)) return;
    willChange("transform");
    rare().transform = t;
    // The identity flag describes the matrix just stored, so the two must be set together.
    rare_->identityTransform = t.isIdentity();
    markChanged();
}
void Layer::setSublayerTransform(const Transform3D& t) {
    if (sublayerTransform().isEqual(t, 0)) return;
    rare().sublayerTransform = t;
    rare_->identitySublayerTransform = t.isIdentity();
    markChanged();
}

Rect Layer::frame() const {
    Transform3D local = layerToParentPlane(*this);
    return local.apply(bounds_);
}

// Places the anchor point inside the rectangle without consulting the transform. For (10, 20, 100,
// 50) and anchor (0.5, 0.5) the position becomes (60, 45) and the bounds become 100 by 50, keeping
// their origin.
void Layer::setFrame(const Rect& r) {
    Rect s = r.standardized();
    setPosition({s.origin.x + anchorPoint_.x * s.size.width, s.origin.y + anchorPoint_.y * s.size.height});
    setBounds({bounds_.origin, s.size});
}

// --- appearance ---

void Layer::setOpacity(double o) {
    if (opacity_ == o) return;
    willChange("opacity");
    update(opacity_, o);
}
void Layer::setHidden(bool h) { update(hidden_, h); }
void Layer::setMasksToBounds(bool m) { update(masksToBounds_, m); }
void Layer::setContents(std::shared_ptr<const Image> image) {
    if (image != contents()) update(rare().contents, image);
    // Reset even when the image is the same. A picturePart overrides the gravity placement in
    // contentsDestination, so code that sets one must do so after this call.
    if (rare_) rare_->picturePart = rare_->pictureShown = Rect::null();
}
void Layer::setContentsGravity(const std::string& g) {
    if (g != contentsGravity()) update(rare().contentsGravity, g);
}
void Layer::setContentsScale(double s) {
    // contentsDestination divides by the scale, so zero, negative and non-finite values are
    // ignored and the old scale stays.
    if (!(std::isfinite(s) && s > 0)) return;
    update(contentsScale_, s);
}
void Layer::setCornerRadius(double r) {
    if (r != cornerRadius()) update(rare().cornerRadius, r);
}
void Layer::setBackgroundColor(std::optional<Color> c) {
    const std::optional<Color> old = backgroundColor();
    if (old.has_value() == c.has_value() && (!c || *c == *old)) return;
    willChange("backgroundColor");
    rare().backgroundColor = c;
    markChanged();
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
    if (mask == mask_) return;
    // A layer cannot be masked by itself or by a layer above it, as that would close a loop of
    // ownership.
    if (mask && (mask.get() == this || mask->isAncestorOf(this))) return;
    if (mask_) {
        mask_->maskOwner_.reset();
        mask_->changeParent_ = nullptr;
    }
    if (mask) {
        // The new mask leaves its old place, in a list or as another layer's mask, before it is
        // linked here. The other order would let that owner's setMask(nullptr) wipe the new links.
        mask->removeFromSuperlayer();
        if (auto owner = mask->maskOwner_.lock()) owner->setMask(nullptr);
        mask->maskOwner_ = weak_from_this();
        mask->changeParent_ = this;
    }
    mask_ = std::move(mask);
    markChanged();
}

// --- tree ---

bool Layer::isAncestorOf(const Layer* layer) const {
    // Starts at the layer itself, so a layer counts as its own ancestor. Masks are climbed through
    // their owner, which lets the cycle checks see loops that run through a mask.
    for (const Layer* l = layer; l;) {
        if (l == this) return true;
        auto up = l->superlayer_.lock();
        if (!up) up = l->maskOwner_.lock();
        l = up.get();
    }
    return false;
}

bool Layer::canAdopt(const std::shared_ptr<Layer>& layer) const { return layer && !layer->isAncestorOf(this); }

// Deals with membership in a sublayer list only, and does nothing without a superlayer; detach
// also covers the mask role.
void Layer::detachFromSuperlayer(Layer* layer) {
    if (auto old = layer->superlayer_.lock()) {
        // Unlinked before the erase: the list may hold the last reference to the layer.
        layer->superlayer_.reset();
        layer->changeParent_ = nullptr;
        auto& list = old->sublayers_;
        list.erase(std::remove_if(list.begin(), list.end(), [&](auto& l) { return l.get() == layer; }), list.end());
        // The parent's own drawing is unchanged: only its tree moves on (the layer's old place is redrawn
        // because the next walk no longer finds it).
        const uint64_t own = old->revision_;
        old->markChanged();
        old->revision_ = own;
    }
}

void Layer::detach(const std::shared_ptr<Layer>& layer) {
    detachFromSuperlayer(layer.get());
    if (auto owner = layer->maskOwner_.lock()) owner->setMask(nullptr);
}

void Layer::adopt(const std::shared_ptr<Layer>& layer, size_t index) {
    // Detaching first matters when the layer is already in this list, since that shortens it. The
    // index counts the list without the layer: moving A in [A, B, C] to 2 leaves [B, C] and gives
    // [B, C, A]. SIZE_MAX is cut to the size and so appends.
    detach(layer);
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<long>(index), layer);
    layer->superlayer_ = weak_from_this();
    // Linked before the layer is marked, so that the new revision climbs the new chain of
    // ancestors.
    layer->changeParent_ = this;
    // The layer placed (or moved in the drawing order) is what changed, not the parent's own drawing.
    layer->markChanged();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    if (canAdopt(layer)) adopt(layer, SIZE_MAX);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    if (canAdopt(layer)) adopt(layer, index);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!canAdopt(layer)) return;
    // Detached before the search, so the sibling's index is right for the shortened list: placing
    // A below C in [A, B, C] finds C at 1 in [B, C] and gives [B, A, C]. An unknown sibling puts
    // the layer at the bottom.
    detach(layer);
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    adopt(layer, it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!canAdopt(layer)) return;
    detach(layer);
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    // An unknown sibling puts the layer at the end of the list, the opposite of
    // insertSublayerBelow.
    adopt(layer, it == sublayers_.end() ? SIZE_MAX : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

void Layer::replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& replacement) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == old; });
    if (it == sublayers_.end() || !canAdopt(replacement)) return;
    if (it->get() == replacement.get()) return;
    size_t index = static_cast<size_t>(it - sublayers_.begin());
    // Holds a reference while the layer is removed, since the list may own the last one. The index
    // is taken beforehand because the erase invalidates the iterator.
    std::shared_ptr<Layer> removed = *it;
    removed->removeFromSuperlayer();
    insertSublayer(replacement, index);
}

void Layer::setSublayers(const std::vector<std::shared_ptr<Layer>>& layers) {
    // Clears the old list in one pass instead of one erase per layer. The new layers are then
    // added in order; null entries and ancestors are skipped, and a layer listed twice stays at
    // its later place.
    for (const auto& layer : sublayers_) layer->markedForRemoval_ = true;
    removeMarkedSublayers();
    for (const auto& layer : layers) addSublayer(layer);
}

void Layer::markForRemoval(Layer* layer) {
    // The mask links to its owner the same way but is in no list.
    if (layer && layer->changeParent_ == this && layer != mask_.get()) layer->markedForRemoval_ = true;
}

void Layer::removeMarkedSublayers() {
    // Unlinked before the erase: the list may hold the last reference to a layer.
    bool removed = false;
    for (const auto& layer : sublayers_) {
        if (!layer->markedForRemoval_) continue;
        layer->markedForRemoval_ = false;
        layer->superlayer_.reset();
        layer->changeParent_ = nullptr;
        removed = true;
    }
    if (!removed) return;
    // Layers that stay still point to this one, so an empty changeParent_ singles out those just
    // unlinked.
    std::erase_if(sublayers_, [](const auto& layer) { return !layer->changeParent_; });
    markChanged();
}

void Layer::removeFromSuperlayer() { detachFromSuperlayer(this); }

// --- coordinates ---

Transform3D Layer::transformToSuperlayer() const {
    auto parent = superlayer_.lock();
    return parent ? layerToParentSpace(*this, *parent) : layerToParentPlane(*this);
}

// Collects the matrices from this layer upwards and reports the topmost layer in root. Only
// superlayers are followed, so a mask is its own root.
Transform3D Layer::transformToRoot(const Layer** root) const {
    Transform3D m;
    const Layer* layer = this;
    for (;;) {
        auto parent = layer->superlayer_.lock();
        if (!parent) break;
        m = Transform3D::concat(m, layerToParentSpace(*layer, *parent));
        // A parent that draws its own plane loses the depth of its content before the walk goes
        // on, so flattening must come after that parent's child matrix and before its own.
        if (parent->drawsOwnPlane()) m = Transform3D::concat(m, flattening());
        layer = parent.get();
    }
    *root = layer;
    return m;
}

// Goes up to the root and down again into the target; without a target the result stays in root
// coordinates.
Point Layer::convertPoint(Point p, const Layer* to) const {
    const Layer* rootA = nullptr;
    Point inRoot = mapPlanePoint(transformToRoot(&rootA), p);
    if (!to) return inRoot;
    const Layer* rootB = nullptr;
    return unmapPlanePoint(to->transformToRoot(&rootB), inRoot);
}

Point Layer::convertPointFrom(Point p, const Layer* from) const {
    if (from) return from->convertPoint(p, this);
    const Layer* root = nullptr;
    return unmapPlanePoint(transformToRoot(&root), p);
}

Rect Layer::convertRect(const Rect& r, const Layer* to) const {
    Rect s = r.standardized();
    // All four corners are converted because a rotation or perspective can make any of them the
    // extreme one. The result is their bounding box, which can be larger than the mapped shape.
    Point corners[4] = {s.origin, {s.maxX(), s.minY()}, {s.minX(), s.maxY()}, {s.maxX(), s.maxY()}};
    return boundsOfPoints(corners, [&](Point p) { return convertPoint(p, to); });
}

Rect Layer::convertRectFrom(const Rect& r, const Layer* from) const {
    Rect s = r.standardized();
    Point corners[4] = {s.origin, {s.maxX(), s.minY()}, {s.minX(), s.maxY()}, {s.maxX(), s.maxY()}};
    return boundsOfPoints(corners, [&](Point p) { return convertPointFrom(p, from); });
}

bool Layer::containsPoint(Point p) const { return bounds_.standardized().contains(p); }

// The point is in the superlayer's coordinates, and each level converts it to its own before
// asking its sublayers.
std::shared_ptr<Layer> Layer::hitTest(Point p) {
    if (hidden_) return nullptr;
    auto parent = superlayer_.lock();
    Transform3D toParent = parent ? layerToParentSpace(*this, *parent) : layerToParentPlane(*this);
    Point local = unmapPlanePoint(toParent, p);
    if (!local.isFinite()) return nullptr;
    bool inside = containsPoint(local);
    // Only a clipping layer rules out its sublayers here; otherwise one that sticks out of the
    // bounds can still be hit.
    if (masksToBounds_ && !inside) return nullptr;
    // Runs from the end of the list, so of overlapping sublayers the later one wins, and any
    // sublayer wins over this layer.
    for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it)
        if (auto hit = (*it)->hitTest(local)) return hit;
    return inside ? shared_from_this() : nullptr;
}

// --- drawing ---

void Layer::setNeedsDisplay() {
    needsDisplay_ = true;
    markChanged();
}

void Layer::displayIfNeeded() {
    if (!needsDisplay_) return;
    // Cleared before drawing, so a request made while display runs is kept for the next round.
    needsDisplay_ = false;
    display();
}

void Layer::display() {
    // A delegate that returns true has supplied the display itself, and the default picture is
    // skipped.
    if (delegate_ && delegate_->displayLayer(*this)) return;
    LayerPicture::display(*this);
}

void Layer::drawInContext(BitmapContext& context) {
    if (delegate_) delegate_->drawLayer(*this, context);
}

// Marks no revision, unlike setNeedsDisplay: asking for layout does not by itself count as a
// change.
void Layer::setNeedsLayout() { needsLayout_ = true; }

void Layer::layoutIfNeeded() {
    if (!needsLayout_) return;
    needsLayout_ = false;
    layoutSublayers();
}

void Layer::setPresentation(std::shared_ptr<Layer> copy) {
    presentation_ = std::move(copy);
    markChanged();
}

Rect Layer::placeContents(const std::string& gravity, const Rect& bounds, Size size) {
    return gravityRect(gravity, bounds, size);
}

Rect Layer::contentsDestination() const {
    if (!rare_) return Rect::null();
    const std::shared_ptr<const Image>& contents = rare_->contents;
    if (!contents || contents->width() <= 0 || contents->height() <= 0) return Rect::null();
    if (!rare_->picturePart.isNull()) return rare_->picturePart;
    // Pixels become layer units: 200 pixels at a scale of 2 take up 100 units.
    Size size{contents->width() / contentsScale_, contents->height() / contentsScale_};
    return gravityRect(rare_->contentsGravity, bounds_.standardized(), size);
}

// Covers this layer's own background and contents, not its sublayers. A fully transparent
// background adds nothing, and contents of non-finite size are left out so they cannot spoil the
// extent.
Rect Layer::drawnExtent() const {
    if (!rare_) return Rect::null();
    const std::optional<Color>& background = rare_->backgroundColor;
    Rect extent = background && background->alpha > 0 ? bounds_.standardized() : Rect::null();
    Rect contents = contentsDestination();
    if (!contents.isNull() && std::isfinite(contents.width()) && std::isfinite(contents.height()))
        extent = extent.unionWith(contents);
    return extent;
}

bool Layer::needsDisplayForKey(const std::string&) const { return false; }

}  // namespace platform
