// Key-value access of Layer: built-in keys, their sub-paths and the custom store.
#include <cmath>
#include <string_view>

#include "platform/layers/Layer.h"

#include "platform/layers/AnimationValue.h"

namespace platform {

namespace {

// Cuts at the first dot only, so "bounds.size.width" gives head "bounds" and rest "size.width".
// Without a dot it returns false and leaves both outputs untouched. A dot at either end gives an
// empty string on that side.
bool splitFirst(const std::string& path, std::string* head, std::string* rest) {
    auto dot = path.find('.');
    if (dot == std::string::npos) return false;
    *head = path.substr(0, dot);
    *rest = path.substr(dot + 1);
    return true;
}

// None is the answer for any name that isn't built in, and sends the key on to the custom store.
enum class Key {
    None, Bounds, Frame, Position, AnchorPoint, ZPosition, Transform, SublayerTransform, Opacity, Hidden,
    MasksToBounds, ContentsGravity, ContentsScale, CornerRadius, Contents, BackgroundColor
};

// Keys are set for every animated property on every frame: the length picks the few candidates to compare.
Key builtInKey(std::string_view k) {
    auto is = [&](std::string_view name, Key key) { return k == name ? key : Key::None; };
    // A name has to stand under the case of its exact length: "cornerRadius" has 12 letters, and
    // under any other case it would never match and would quietly be kept as a custom value.
    switch (k.size()) {
    case 5: return is("frame", Key::Frame);
    case 6: return k == "bounds" ? Key::Bounds : is("hidden", Key::Hidden);
    case 7: return is("opacity", Key::Opacity);
    case 8: return k == "position" ? Key::Position : is("contents", Key::Contents);
    case 9: return k == "zPosition" ? Key::ZPosition : is("transform", Key::Transform);
    case 11: return is("anchorPoint", Key::AnchorPoint);
    case 12: return is("cornerRadius", Key::CornerRadius);
    case 13: return k == "masksToBounds" ? Key::MasksToBounds : is("contentsScale", Key::ContentsScale);
    case 15: return k == "contentsGravity" ? Key::ContentsGravity : is("backgroundColor", Key::BackgroundColor);
    case 17: return is("sublayerTransform", Key::SublayerTransform);
    default: return Key::None;
    }
}

}  // namespace

// Two separate answers: the return value says whether the key is built in, *ok whether the value's
// type suited it. A built-in key given a wrong type must still return true, or setValue would file
// the value among the custom ones.
bool Layer::setBuiltInValue(const std::string& key, const LayerValue& v, bool* ok) {
    switch (builtInKey(key)) {
    case Key::Bounds: return assign<Rect>(v, ok, [&](const Rect& r) { setBounds(r); });
    case Key::Frame: return assign<Rect>(v, ok, [&](const Rect& r) { setFrame(r); });
    case Key::Position: return assign<Point>(v, ok, [&](const Point& p) { setPosition(p); });
    case Key::AnchorPoint: return assign<Point>(v, ok, [&](const Point& p) { setAnchorPoint(p); });
    case Key::ZPosition: return assign<double>(v, ok, [&](double z) { setZPosition(z); });
    case Key::Transform: return assign<Transform3D>(v, ok, [&](const Transform3D& t) { setTransform(t); });
    case Key::SublayerTransform:
        return assign<Transform3D>(v, ok, [&](const Transform3D& t) { setSublayerTransform(t); });
    case Key::Opacity: return assign<double>(v, ok, [&](double o) { setOpacity(o); });
    // Flags travel as numbers: anything but 0 sets them, so 0.5 hides the layer and reads back as
    // 1.0.
    case Key::Hidden: return assign<double>(v, ok, [&](double h) { setHidden(h != 0); });
    case Key::MasksToBounds: return assign<double>(v, ok, [&](double m) { setMasksToBounds(m != 0); });
    case Key::ContentsGravity:
        return assign<std::string>(v, ok, [&](const std::string& g) { setContentsGravity(g); });
    case Key::ContentsScale: return assign<double>(v, ok, [&](double s) { setContentsScale(s); });
    case Key::CornerRadius: return assign<double>(v, ok, [&](double r) { setCornerRadius(r); });
    case Key::Contents:
        *ok = std::holds_alternative<std::monostate>(v) || std::holds_alternative<std::shared_ptr<const Image>>(v);
        // The empty value passes the type check too and ends up as a null image, which clears the
        // contents; a refused type leaves them as they were.
        if (*ok) setContents(layerValueAs<std::shared_ptr<const Image>>(v).value_or(nullptr));
        return true;
    case Key::BackgroundColor:
        *ok = std::holds_alternative<std::monostate>(v) || std::holds_alternative<Color>(v);
        if (*ok) setBackgroundColor(layerValueAs<Color>(v));
        return true;
    // *ok keeps what the caller put there, so setValue's initial true stands for custom keys.
    case Key::None: return false;
    }
    return false;
}

// Writes *out only for a built-in key; on false the caller's value is untouched.
bool Layer::builtInValue(const std::string& key, LayerValue* out) const {
    switch (builtInKey(key)) {
    case Key::Bounds: *out = bounds_; return true;
    case Key::Frame: *out = frame(); return true;
    case Key::Position: *out = position_; return true;
    case Key::AnchorPoint: *out = anchorPoint_; return true;
    case Key::ZPosition: *out = zPosition_; return true;
    case Key::Transform: *out = transform(); return true;
    case Key::SublayerTransform: *out = sublayerTransform(); return true;
    case Key::Opacity: *out = opacity_; return true;
    case Key::Hidden: *out = hidden_ ? 1.0 : 0.0; return true;
    case Key::MasksToBounds: *out = masksToBounds_ ? 1.0 : 0.0; return true;
    // A null image is handed out as a default LayerValue, so a caller needn't look for a null
    // pointer inside the value.
    case Key::Contents: *out = contents() ? LayerValue(contents()) : LayerValue(); return true;
    case Key::ContentsGravity: *out = contentsGravity(); return true;
    case Key::ContentsScale: *out = contentsScale_; return true;
    case Key::CornerRadius: *out = cornerRadius(); return true;
    case Key::BackgroundColor: *out = toLayerValue(backgroundColor()); return true;
    case Key::None: return false;
    }
    return false;
}

bool Layer::setValue(const std::string& key, const LayerValue& value) {
    bool accepted = true;
    if (!setBuiltInValue(key, value, &accepted)) {
        if (std::holds_alternative<std::monostate>(value)) {
            // Setting the empty value removes a custom key. Testing rare_ first avoids calling
            // rare() just to erase, and only a real removal marks the layer changed.
            if (rare_ && rare_->customValues.erase(key) > 0) markChanged();
        } else {
            auto& values = rare().customValues;
            auto it = values.find(key);
            // Storing an equal value again changes nothing and marks nothing. A NaN is unequal to
            // itself, so setting it again counts as a change.
            if (it == values.end() || !(it->second == value)) {
                values[key] = value;
                markChanged();
            }
        }
    }
    // Asked for custom keys as well, and even when the value was equal to the old one; a refused
    // value asks for no redisplay.
    if (accepted && needsDisplayForKey(key)) setNeedsDisplay();
    return accepted;
}

// The whole path is tried as a built-in key, then as a custom one, and only then split. A custom
// value stored under "position.x" therefore hides the x of position.
LayerValue Layer::value(const std::string& keyPath) const {
    LayerValue out;
    if (builtInValue(keyPath, &out)) return out;
    if (rare_)
        if (auto it = rare_->customValues.find(keyPath); it != rare_->customValues.end()) return it->second;
    std::string head, rest;
    if (!splitFirst(keyPath, &head, &rest)) return std::monostate{};
    // The head holds no dot, so the recursion goes one level deep. An unknown head passes the
    // empty value on to component.
    return AnimationValue::component(value(head), rest);
}

}  // namespace platform
