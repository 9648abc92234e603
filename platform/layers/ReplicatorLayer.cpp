#include "platform/layers/ReplicatorLayer.h"

#include <algorithm>

namespace platform {

std::shared_ptr<Layer> ReplicatorLayer::makeCopy() const {
    return std::shared_ptr<ReplicatorLayer>(new ReplicatorLayer(*this));
}

void ReplicatorLayer::setInstanceCount(long n) { update(instanceCount_, n); }
void ReplicatorLayer::setInstanceTransform(const Transform3D& t) {
    if (instanceTransform_.isEqual(t, 0)) return;
    instanceTransform_ = t;
    markChanged();
}
void ReplicatorLayer::setInstanceColor(const Color& c) { update(instanceColor_, c); }
void ReplicatorLayer::setInstanceAlphaOffset(double a) { update(instanceAlphaOffset_, a); }

Transform3D ReplicatorLayer::transformOfInstance(long i) const {
    Transform3D step;
    for (long k = 0; k < i; ++k) step = Transform3D::concat(step, instanceTransform_);
    if (step.isIdentity()) return step;
    Point c = bounds().standardized().center();
    return Transform3D::concat(Transform3D::concat(Transform3D::translation(-c.x, -c.y, 0), step),
                               Transform3D::translation(c.x, c.y, 0));
}

Color ReplicatorLayer::colorOfInstance(long i) const {
    Color c = instanceColor_.clamped();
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
    if (key == "instanceCount") *out = static_cast<double>(instanceCount_);
    else if (key == "instanceTransform") *out = instanceTransform_;
    else if (key == "instanceColor") *out = instanceColor_;
    else if (key == "instanceAlphaOffset") *out = instanceAlphaOffset_;
    else return Layer::builtInValue(key, out);
    return true;
}

}  // namespace platform
