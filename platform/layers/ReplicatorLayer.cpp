/*
 * Turns an instance number into the transform and colour that copy is drawn with, and works out
 * where drawing can stop. Transforms are built by repeated multiplication, so walking the
 * instances in order through InstanceSteps is cheap, while asking for one by number repeats the
 * walk from instance 0. Colours come straight from the number, which lets the end be found by
 * bisection.
 */
#include "platform/layers/ReplicatorLayer.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::shared_ptr<Layer> ReplicatorLayer::makeCopy() const {
    return std::shared_ptr<ReplicatorLayer>(new ReplicatorLayer(*this));
}

void ReplicatorLayer::setInstanceCount(long n) { update(instanceCount_, n); }
void ReplicatorLayer::setInstanceTransform(const Transform3D& t) {
    // Setting an equal transform returns before markChanged(), so it does not count as a change.
    if (instanceTransform_.isEqual(t, 0)) return;
    instanceTransform_ = t;
    markChanged();
}
void ReplicatorLayer::setInstanceColor(const Color& c) { update(instanceColor_, c); }
void ReplicatorLayer::setInstanceAlphaOffset(double a) { update(instanceAlphaOffset_, a); }

ReplicatorLayer::InstanceSteps::InstanceSteps(const ReplicatorLayer& replicator)
    : instance_(replicator.instanceTransform_), centre_(replicator.bounds().standardized().center()) {}

Transform3D ReplicatorLayer::InstanceSteps::next() {
    Transform3D step = step_;
    skip();
    // Instance 0 skips the centring, so it gets the exact identity with no rounding from the two
    // translations.
    if (step.isIdentity()) return step;
    return Transform3D::concat(Transform3D::concat(Transform3D::translation(-centre_.x, -centre_.y, 0), step),
                               Transform3D::translation(centre_.x, centre_.y, 0));
}

// The product is kept without the centre: between successive steps the shifts to and from it would
// cancel, so next() adds them once.
void ReplicatorLayer::InstanceSteps::skip() { step_ = Transform3D::concat(step_, instance_); }

Transform3D ReplicatorLayer::transformOfInstance(long i) const {
    InstanceSteps steps(*this);
    for (long k = 0; k < i; ++k) steps.skip();
    return steps.next();
}

long ReplicatorLayer::drawnInstanceEnd() const {
    long end = std::clamp(instanceCount_, 0L, kMaxDrawnInstances);
    // A falling (or still) alpha stays at 0 once there: the first such instance ends the drawing.
    if (!(std::isfinite(instanceAlphaOffset_) && instanceAlphaOffset_ <= 0)) return end;
    // Bisection relies on alpha never rising with i. With alpha 1, offset -0.25 and count 10, it
    // tests instances 5, 2, 4 and 3 and returns 4.
    long first = 0;
    while (first < end) {
        long middle = first + (end - first) / 2;
        if (colorOfInstance(middle).alpha > 0)
            first = middle + 1;
        else
            end = middle;
    }
    return end;
}

Color ReplicatorLayer::colorOfInstance(long i) const {
    Color c = instanceColor_.clamped();
    // Alpha is clamped before the offset is added, so a starting alpha of 2 fades as 1 would.
    c.alpha = std::clamp(c.alpha + instanceAlphaOffset_ * static_cast<double>(i), 0.0, 1.0);
    return c.clamped();
}

bool ReplicatorLayer::setBuiltInValue(const std::string& key, const LayerValue& v, bool* ok) {
    if (key == "instanceCount") return assign<double>(v, ok, [&](double n) { setInstanceCount(static_cast<long>(n)); });
    if (key == "instanceTransform")
        return assign<Transform3D>(v, ok, [&](const Transform3D& t) { setInstanceTransform(t); });
    if (key == "instanceColor") return assign<Color>(v, ok, [&](const Color& c) { setInstanceColor(c); });
    if (key == "instanceAlphaOffset") return assign<double>(v, ok, [&](double a) { setInstanceAlphaOffset(a); });
    return Layer::setBuiltInValue(key, v, ok);
}

bool ReplicatorLayer::builtInValue(const std::string& key, LayerValue* out) const {
    // The count goes out as a double, the type setBuiltInValue takes for this key.
    if (key == "instanceCount") *out = static_cast<double>(instanceCount_);
    else if (key == "instanceTransform") *out = instanceTransform_;
    else if (key == "instanceColor") *out = instanceColor_;
    else if (key == "instanceAlphaOffset") *out = instanceAlphaOffset_;
    else return Layer::builtInValue(key, out);
    return true;
}

}  // namespace platform
