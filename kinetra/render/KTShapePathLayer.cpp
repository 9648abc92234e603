/*
 * Turns a list of outlines into one path and paints it through a shape sublayer or, for gradients,
 * into the layer's own contents. A new base shape marks the merge shape dirty; setShapeValues or
 * setShapeValuesOf then supplies the outlines, and propertiesUpdated, called after them, builds
 * the path and sizes the layer. In draw mode 2 the display pass itself brings the model to the
 * animation's time and starts that rebuild. propertiesUpdated sets displacementVector_, and
 * setTransform and drawInContext must apply the same value to keep a gradient on its outline.
 */
#include "kinetra/render/KTShapePathLayer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <cairo.h>

#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/KNShapeMergePath.h"
#include "kinetra/render/KTAnimation.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/tools/BKCGPointExtensions.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/DisplayScale.h"
#include "platform/layers/AnimationGroup.h"

using platform::Point;

namespace {

// Keys whose change or animation redisplays the layer.
const std::vector<std::string>& customDrawKeys() {
    static const std::vector<std::string> keys{"gradLocations", "gradColors",  "path",
                                               "startGradPoint", "endGradPoint", "trimOffset",
                                               "shapeRedraw",    "gradHiLiteAngle", "gradHiLiteLength"};
    return keys;
}

// Key paths whose animations the shape sublayer plays.
bool isShapeProperty(const std::string& keyPath) {
    static const std::vector<std::string> keys{"path",      "strokeStart",   "strokeEnd", "strokeColor",
                                               "lineWidth", "lineDashPhase", "fillColor"};
    return std::find(keys.begin(), keys.end(), keyPath) != keys.end();
}

// The merged outline is rebuilt every frame into one path kept on the (main) thread, so that its elements are
// not allocated anew each time; a rebuild started while one runs takes a path of its own.
class ScratchPath {
public:
    // Both initialisers read taken_ before the body sets it, so path_ and owner_ agree. own_ is
    // declared before path_ and so exists when the reference is bound to it.
    ScratchPath() : path_(taken_ ? own_ : shared_), owner_(!taken_) {
        path_.clear();
        taken_ = true;
    }
    ~ScratchPath() {
        // A nested instance releases nothing: the flag and the shared path still belong to the
        // outer one.
        if (!owner_) return;
        taken_ = false;
        // One very long outline does not keep its room for the rest of the play.
        if (shared_.elements().capacity() > kKeptElements) shared_ = platform::Path();
    }
    ScratchPath(const ScratchPath&) = delete;
    ScratchPath& operator=(const ScratchPath&) = delete;
    platform::Path& path() { return path_; }

private:
    static constexpr size_t kKeptElements = 4096;
    static thread_local platform::Path shared_;
    static thread_local bool taken_;
    platform::Path own_;
    platform::Path& path_;
    bool owner_;
};

thread_local platform::Path ScratchPath::shared_;
thread_local bool ScratchPath::taken_ = false;

std::string keyPathOf(const platform::Animation& animation) {
    const auto* property = dynamic_cast<const platform::PropertyAnimation*>(&animation);
    return property ? property->keyPath() : std::string();
}

constexpr float kMaxHiLiteLength = 0.999f;

}  // namespace

// Gradients are drawn into the layer's own backing store: at the screen's resolution, or they look soft.
KTShapePathLayer::KTShapePathLayer() { setContentsScale(platform::DisplayScale::main()); }

std::shared_ptr<KTShapePathLayer> KTShapePathLayer::create() {
    return std::shared_ptr<KTShapePathLayer>(new KTShapePathLayer());
}

const std::shared_ptr<platform::ShapeLayer>& KTShapePathLayer::shape() {
    if (!shape_) {
        shape_ = platform::ShapeLayer::create();
        shape_->setFillColor(std::nullopt);
        addSublayer(shape_);
    }
    return shape_;
}

bool KTShapePathLayer::mergeHasGradient() const {
    return parentMergeShape_ && parentMergeShape_->hasGradient();
}

void KTShapePathLayer::setFillColor(const platform::Color& color) {
    fillColor_ = color;
    // The sublayer lies above this layer's contents, so a solid fill there would cover the
    // gradient.
    if (!mergeHasGradient()) shape()->setFillColor(color);
}

void KTShapePathLayer::setBaseShape(const BKValue& value) {
    if (!replacesBaseShape(value)) return;
    baseShape_ = value;
    setDirtyBaseShape(true);
}

void KTShapePathLayer::exchangeBaseShape(BKValue& value) {
    if (!replacesBaseShape(value)) return;
    if (baseShape_) std::swap(*baseShape_, value);
    else baseShape_ = std::move(value);
    setDirtyBaseShape(true);
}

// The same outline again leaves the merged path as built.
bool KTShapePathLayer::replacesBaseShape(const BKValue& value) const {
    return value.size() >= 4 && !(baseShape_ && *baseShape_ == value);
}

void KTShapePathLayer::setDirtyBaseShape(bool dirty) {
    dirtyBaseShape_ = dirty;
    if (dirty && parentMergeShape_) parentMergeShape_->setDirtyShapes();
}

void KTShapePathLayer::setShapeValues(std::vector<BKValue> values) {
    shapeValues_ = std::move(values);
    // pathMeasurements() compares only counts, so without this, two outlines replaced by two
    // others would keep the old measurements.
    pathMeasurements_.clear();
    dirtyShape_ = true;
}

// `taken` must accept only layers that have a base shape, because the optional is read without a
// check. With five old outlines and two accepted layers, slots 0 and 1 are overwritten and the
// resize drops the rest.
void KTShapePathLayer::setShapeValuesOf(const std::vector<std::shared_ptr<KTShapePathLayer>>& layers,
                                        bool (*taken)(const KTShapePathLayer*)) {
    size_t count = 0;
    for (const auto& layer : layers) {
        if (!taken(layer.get())) continue;
        // Assigned over the previous outlines: their blocks are reused when the sizes allow.
        if (count < shapeValues_.size()) shapeValues_[count] = *layer->baseShape();
        else shapeValues_.push_back(*layer->baseShape());
        ++count;
    }
    shapeValues_.resize(count);
    pathMeasurements_.clear();
    dirtyShape_ = true;
}

const std::vector<KTPathMeasurement>& KTShapePathLayer::pathMeasurements() {
    if (pathMeasurements_.size() != shapeValues_.size()) {
        pathMeasurements_.clear();
        for (const BKValue& value : shapeValues_) pathMeasurements_.push_back(calculateMeasurementsForBezierPath(value));
    }
    return pathMeasurements_;
}

void KTShapePathLayer::setTrimOffset(double offset) {
    if (offset != trimOffset_) {
        dirtyShape_ = true;
        setDirtyBaseShape(true);
    }
    trimOffset_ = offset;
}

void KTShapePathLayer::propertiesUpdated() {
    if (!dirtyShape_ || shapeValues_.empty()) {
        setHidden(true);
        return;
    }
    ScratchPath scratch;
    platform::Path& path = scratch.path();
    if (trimOffset_ == 0.0) {
        size_t elements = 0;
        // An estimate of the room needed: outlines of 24 and 26 numbers both give 4 + 2, so 12
        // elements are reserved.
        for (const BKValue& value : shapeValues_) elements += static_cast<size_t>(value.size()) / 6 + 2;
        path.reserve(elements);
    }
    for (size_t i = 0; i < shapeValues_.size(); ++i) {
        if (trimOffset_ == 0.0) {
            KNValueTransformer::appendBezierPathFromValue(shapeValues_[i], path);
            continue;
        }
        for (const BKValue& part : offsetShape(shapeValues_[i], pathMeasurements()[i], static_cast<float>(trimOffset_)))
            path.append(KNValueTransformer::bezierPathFromValue(part));
    }
    dirtyShape_ = false;
    const platform::Rect box = path.controlPointBounds();
    // Nothing to draw (degenerate outlines): hidden like a layer without shapes.
    if (path.isEmpty() || box.isNull()) {
        setHidden(true);
        return;
    }
    // A straight horizontal or vertical line has a box without height or width; the minimum of 0.5
    // keeps the layer from having no area.
    const double w = std::max(box.width(), 0.5), h = std::max(box.height(), 0.5);
    setFrame(platform::Rect(box.origin.x, box.origin.y, w, h));
    // Back to zero because the path keeps its own coordinates; what counts from the frame set
    // above is its size.
    setPosition({0, 0});
    if (mergeHasGradient()) {
        const platform::Rect frame = this->frame();
        // The layer's contents cover only its bounds, so the path is moved into them and the
        // transform moves the result back. A box at (100, 40) of 200 by 100 has its centre at
        // (200, 90); with a frame of that size dx = 100 - 200 = -100 and dy = 50 - 90 = -40. The
        // path then starts at (0, 0) and the transform adds (100, 40).
        const double dx = frame.width() / 2 - (box.origin.x + w / 2);
        const double dy = frame.height() / 2 - (box.origin.y + h / 2);
        // Calls the base class directly: this class's own setTransform would store the combined
        // transform as baseTransform_, and the shift would pile up with each rebuild.
        platform::Layer::setTransform(
            platform::Transform3D::concat(baseTransform_, platform::Transform3D::translation(-dx, -dy, 0)));
        displacementVector_ = {dx, dy};
        path.transform(platform::AffineTransform::translation(dx, dy));
    }
    // The layer's own copy of the path only redraws what the layer paints itself (a gradient) or what its
    // own "path" animations run over (draw mode 2); the shape sublayer draws the outline.
    if (keepsOwnPath()) setValue("path", path);
    shape()->setPath(path);
    // Shown again: it may have been hidden while it had nothing to draw.
    setHidden(false);
}

bool KTShapePathLayer::keepsOwnPath() const { return drawMode_ == 2 || paintsGradient_ || mergeHasGradient(); }

void KTShapePathLayer::setGradColors(const std::vector<platform::Color>& colors, const std::vector<double>& locations) {
    paintsGradient_ = paintsGradient_ || !colors.empty();
    setValue("gradColors", colors);
    setValue("gradLocations", locations);
}

void KTShapePathLayer::setStartGradPoint(Point point) { setValue("startGradPoint", point); }
void KTShapePathLayer::setEndGradPoint(Point point) { setValue("endGradPoint", point); }
void KTShapePathLayer::setGradHiLiteLength(double length) { setValue("gradHiLiteLength", length); }
void KTShapePathLayer::setGradHiLiteAngle(double degrees) { setValue("gradHiLiteAngle", degrees); }

void KTShapePathLayer::setRoundGradient(bool round) {
    if (round == roundGradient_) return;
    roundGradient_ = round;
    // The flag is a plain member, not one of the display keys, so the redraw has to be requested.
    setNeedsDisplay();
}

void KTShapePathLayer::setTransform(const platform::Transform3D& transform) {
    // Kept without the displacement, so that propertiesUpdated can combine it anew when the path's
    // box moves.
    baseTransform_ = transform;
    platform::Layer::setTransform(platform::Transform3D::concat(
        transform, platform::Transform3D::translation(-displacementVector_.x, -displacementVector_.y, 0)));
}

void KTShapePathLayer::addAnimation(const std::shared_ptr<platform::Animation>& animation, const std::string& key) {
    if (!animation) return;
    const auto* group = dynamic_cast<const platform::AnimationGroup*>(animation.get());
    if (!group) {
        if (isShapeProperty(keyPathOf(*animation))) shape()->addAnimation(animation, key);
        else platform::Layer::addAnimation(animation, key);
        return;
    }
    // In a group of opacity, strokeEnd and path, opacity stays and strokeEnd moves; path moves
    // too, except in draw mode 2. Both halves are added under the same key, and an empty half adds
    // nothing.
    std::vector<std::shared_ptr<platform::Animation>> stay, move;
    for (const auto& child : group->animations()) {
        if (!child) continue;
        const std::string keyPath = keyPathOf(*child);
        const bool toShape = keyPath == "path" ? drawMode_ != 2 : isShapeProperty(keyPath);
        (toShape ? move : stay).push_back(child);
    }
    if (!stay.empty()) {
        auto kept = std::static_pointer_cast<platform::AnimationGroup>(group->copy());
        kept->setAnimations(std::move(stay));
        platform::Layer::addAnimation(kept, key);
    }
    if (!move.empty()) {
        std::shared_ptr<platform::AnimationGroup> moved = KNValueTransformer::duplicateGroup(*group);
        moved->setAnimations(std::move(move));
        shape()->addAnimation(moved, key);
    }
}

bool KTShapePathLayer::needsDisplayForKey(const std::string& key) const {
    const auto& keys = customDrawKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end() || platform::Layer::needsDisplayForKey(key);
}

std::pair<double, double> KTShapePathLayer::animationTimes() const {
    const std::shared_ptr<KTAnimation> animation = mainAnimation_.lock();
    // With 0 and 0 the redraw gate sees the still frame at the start, so a layer without an
    // animation is drawn once.
    if (!animation) return {0.0, 0.0};
    return {animation->time(), animation->maxTime()};
}

bool KTShapePathLayer::animationNeedsUpdate(double time, double maxTime) {
    // The negated test makes a NaN time count as the start. With an end time of 10, the times 0,
    // 0, 5, 5, 10, 10 give true, false, true, true, true, false.
    if (!(time > 0.0) || time >= maxTime) {
        // Each end is drawn once; a seek from one end straight to the other is a new picture.
        const bool atEnd = time > 0.0;
        if (reachedStillFrame_ && stillFrameAtEnd_ == atEnd) return false;
        reachedStillFrame_ = true;
        stillFrameAtEnd_ = atEnd;
        return true;
    }
    reachedStillFrame_ = false;
    return true;
}

void KTShapePathLayer::display() {
    if (drawMode_ == 2) {
        const auto [time, maxTime] = animationTimes();
        if (!animationNeedsUpdate(time, maxTime)) return;
    } else if (reachedStillFrame_) {
        return;
    }
    // Without gradient colours the layer draws nothing of its own: no backing store. Its outline still
    // follows the animation's time in draw mode 2, where nothing else moves it.
    const auto colors = renderLayer().valueAs<std::vector<platform::Color>>("gradColors");
    if (!colors || colors->empty()) {
        if (drawMode_ == 2 && parentMergeShape_) followAnimationTime();
        setContents(nullptr);
        return;
    }
    platform::Layer::display();
}

bool KTShapePathLayer::followAnimationTime() {
    // The merge shape is used without a check here, so callers test it first. They also have to
    // call this before reading the path, which the parent's update may rebuild.
    if (!parentMergeShape_->canSubShapeDisplay(this, animationTimes().first)) return false;
    if (std::shared_ptr<KTShapeLayer> parent = parentMergeShape_->getParentShape()) parent->propertiesUpdated();
    return true;
}

platform::Gradient KTShapePathLayer::gradientWithColors(const std::vector<platform::Color>& colors,
                                                       const std::vector<double>& locations) {
    platform::Gradient gradient;
    gradient.extendStart = gradient.extendEnd = true;
    float previous = -1.0f;
    for (size_t i = 0; i < locations.size() && i < colors.size(); ++i) {
        const float location = static_cast<float>(locations[i]);
        // Locations 0, 0.5, 0.5, 1 keep the first, second and fourth colours. The comparison is
        // made in float, so doubles that round to the same float count as equal.
        if (location == previous) continue;
        gradient.colors.push_back(colors[i]);
        gradient.locations.push_back(location);
        previous = location;
    }
    return gradient;
}

double KTShapePathLayer::pictureGradientStops() const {
    const auto colors = renderLayer().valueAs<std::vector<platform::Color>>("gradColors");
    // Counts the colours as set, before gradientWithColors drops those at repeated locations.
    return colors ? static_cast<double>(colors->size()) : 0.0;
}

void KTShapePathLayer::drawInContext(platform::BitmapContext& context) {
    // Outside draw mode 2 the player has already brought the model to the frame's time: only the first
    // member draws, without evaluating anything.
    if (parentMergeShape_ && drawMode_ == 2) {
        if (!followAnimationTime()) return;
    } else if (parentMergeShape_ && !parentMergeShape_->isFirstShape(this)) {
        return;
    }
    // Read only after followAnimationTime, which may have rebuilt it. For a merge shape with a
    // gradient the path is already displaced, so the start and end points below get the same
    // shift.
    const platform::Path& path = shape()->path();
    const platform::Layer& source = renderLayer();
    const auto colors = source.valueAs<std::vector<platform::Color>>("gradColors");
    if (!colors || colors->empty()) return;
    const auto locations = source.valueAs<std::vector<double>>("gradLocations").value_or(std::vector<double>());
    const Point start = source.valueAs<Point>("startGradPoint").value_or(Point()) + displacementVector_;
    const Point end = source.valueAs<Point>("endGradPoint").value_or(Point()) + displacementVector_;

    const platform::Gradient gradient = gradientWithColors(*colors, locations);
    // Colours and locations are paired up to the shorter list, so colours without locations end
    // here.
    if (gradient.colors.empty()) return;
    const double radius = std::hypot(end.x - start.x, end.y - start.y);
    // A radial gradient whose points coincide has no radius and no direction: nothing to draw.
    if (roundGradient_ && !(radius > 0.0)) return;

    // Black where the path is, then the gradient only where black is.
    context.fillPath(path, platform::Color::black());
    cairo_t* cr = context.cairo();
    const cairo_operator_t before = cairo_get_operator(cr);
    // IN multiplies the gradient by the alpha already there, so the antialiased edge of the black
    // fill becomes the gradient's edge and no black remains inside.
    cairo_set_operator(cr, CAIRO_OPERATOR_IN);
    if (!roundGradient_) {
        context.drawLinearGradient(gradient, start, end);
    } else {
        const double angle = source.valueAs<double>("gradHiLiteAngle").value_or(0.0) * M_PI / 180.0;
        const Point direction = cgpRotatePoint({(end.x - start.x) / radius, (end.y - start.y) / radius}, angle);
        // The limit keeps the focus strictly inside the outer circle. With start (100, 100), end
        // (200, 100) and angle 0, the radius is 100 and the direction (1, 0): length 0.5 puts the
        // focus at (150, 100), and length 1 becomes 0.999, so x is 199.9. A negative length puts
        // it on the opposite side of the start.
        const float length = std::clamp(static_cast<float>(source.valueAs<double>("gradHiLiteLength").value_or(0.0)),
                                        -kMaxHiLiteLength, kMaxHiLiteLength);
        const Point focus = start + direction * (radius * length);
        context.drawRadialGradient(gradient, focus, 0.0, start, radius);
    }
    // Without this, later drawing in the same context would still be combined with IN.
    cairo_set_operator(cr, before);
    context.flush();
}
