// A typed value of a layer key: what key-value access (built-in and custom keys) reads and writes.
// Booleans and integers travel as double; "none" (a missing colour, path or image) is the empty state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Transform3D.h"

namespace platform {

using LayerValue = std::variant<std::monostate, double, Point, Size, Rect, Transform3D, Color, std::string, Path,
                                std::shared_ptr<const Image>, std::vector<double>, std::vector<Color>>;

// The value as T when it holds one (a double also reads as bool, float and int).
template <typename T>
std::optional<T> layerValueAs(const LayerValue& v) {
    if constexpr (std::is_arithmetic_v<T>) {
        if (auto* d = std::get_if<double>(&v)) return static_cast<T>(*d);
        return std::nullopt;
    } else {
        if (auto* t = std::get_if<T>(&v)) return *t;
        return std::nullopt;
    }
}

template <typename T>
LayerValue toLayerValue(const std::optional<T>& v) {
    if (!v) return std::monostate{};
    return *v;
}

}  // namespace platform
