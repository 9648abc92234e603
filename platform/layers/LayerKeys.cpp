// Key-value access of Layer: built-in keys, their sub-paths and the custom store.
#include <cmath>

#include "platform/layers/Layer.h"

#include "platform/layers/AnimationValue.h"

namespace platform {

namespace {

bool splitFirst(const std::string& path, std::string* head, std::string* rest) {
    auto dot = path.find('.');
    if (dot == std::string::npos) return false;
    *head = path.substr(0, dot);
    *rest = path.substr(dot + 1);
    return true;
}

}  // namespace

bool Layer::setBuiltInValue(const std::string& key, const LayerValue& v, bool* ok) {
    if (key == "bounds") return assign<Rect>(v, ok, [&](const Rect& r) { setBounds(r); });
    if (key == "frame") return assign<Rect>(v, ok, [&](const Rect& r) { setFrame(r); });
    if (key == "position") return assign<Point>(v, ok, [&](const Point& p) { setPosition(p); });
    if (key == "anchorPoint") return assign<Point>(v, ok, [&](const Point& p) { setAnchorPoint(p); });
    if (key == "zPosition") return assign<double>(v, ok, [&](double z) { setZPosition(z); });
    if (key == "transform") return assign<Transform3D>(v, ok, [&](const Transform3D& t) { setTransform(t); });
    if (key == "sublayerTransform")
        return assign<Transform3D>(v, ok, [&](const Transform3D& t) { setSublayerTransform(t); });
    if (key == "opacity") return assign<double>(v, ok, [&](double o) { setOpacity(o); });
    if (key == "hidden") return assign<double>(v, ok, [&](double h) { setHidden(h != 0); });
    if (key == "masksToBounds") return assign<double>(v, ok, [&](double m) { setMasksToBounds(m != 0); });
    if (key == "contentsGravity") return assign<std::string>(v, ok, [&](const std::string& g) { setContentsGravity(g); });
    if (key == "contentsScale") return assign<double>(v, ok, [&](double s) { setContentsScale(s); });
    if (key == "cornerRadius") return assign<double>(v, ok, [&](double r) { setCornerRadius(r); });
    if (key == "contents") {
        *ok = std::holds_alternative<std::monostate>(v) || std::holds_alternative<std::shared_ptr<const Image>>(v);
        if (*ok) setContents(layerValueAs<std::shared_ptr<const Image>>(v).value_or(nullptr));
        return true;
    }
    if (key == "backgroundColor") {
        *ok = std::holds_alternative<std::monostate>(v) || std::holds_alternative<Color>(v);
        if (*ok) setBackgroundColor(layerValueAs<Color>(v));
        return true;
    }
    return false;
}

bool Layer::builtInValue(const std::string& key, LayerValue* out) const {
    if (key == "bounds") *out = bounds_;
    else if (key == "frame") *out = frame();
    else if (key == "position") *out = position_;
    else if (key == "anchorPoint") *out = anchorPoint_;
    else if (key == "zPosition") *out = zPosition_;
    else if (key == "transform") *out = transform_;
    else if (key == "sublayerTransform") *out = sublayerTransform_;
    else if (key == "opacity") *out = opacity_;
    else if (key == "hidden") *out = hidden_ ? 1.0 : 0.0;
    else if (key == "masksToBounds") *out = masksToBounds_ ? 1.0 : 0.0;
    else if (key == "contents") *out = contents_ ? LayerValue(contents_) : LayerValue();
    else if (key == "contentsGravity") *out = contentsGravity_;
    else if (key == "contentsScale") *out = contentsScale_;
    else if (key == "cornerRadius") *out = cornerRadius_;
    else if (key == "backgroundColor") *out = toLayerValue(backgroundColor_);
    else return false;
    return true;
}

bool Layer::setValue(const std::string& key, const LayerValue& value) {
    bool accepted = true;
    if (!setBuiltInValue(key, value, &accepted)) {
        auto it = customValues_.find(key);
        bool same = it != customValues_.end() && it->second == value;
        if (!same) {
            if (std::holds_alternative<std::monostate>(value)) customValues_.erase(key);
            else customValues_[key] = value;
            markChanged();
        }
    }
    if (accepted && needsDisplayForKey(key)) setNeedsDisplay();
    return accepted;
}

LayerValue Layer::value(const std::string& keyPath) const {
    LayerValue out;
    if (builtInValue(keyPath, &out)) return out;
    if (auto it = customValues_.find(keyPath); it != customValues_.end()) return it->second;
    std::string head, rest;
    if (!splitFirst(keyPath, &head, &rest)) return std::monostate{};
    return AnimationValue::component(value(head), rest);
}

}  // namespace platform
