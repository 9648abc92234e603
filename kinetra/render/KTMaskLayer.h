// One mask of a layer (a mask atom of the file), or an intermediate layer that combines masks. Masks form a
// small tree of their own: additive masks are sublayers of each other, a subtractive mask masks the
// additive ones before it.
#pragma once

#include <memory>
#include <optional>

#include "platform/graphics/Path.h"
#include "platform/layers/ShapeLayer.h"

class KTMaskLayer : public platform::ShapeLayer {
public:
    static std::shared_ptr<KTMaskLayer> layer();

    // Additive (mask mode other than 2) or subtractive; a new mask is not additive.
    bool additive() const { return additive_; }
    void setAdditive(bool additive) { additive_ = additive; }
    // The owning shape layer rebuilds the path from the base shape and its own bounds.
    bool dirtyShape() const { return dirtyShape_; }
    void setDirtyShape(bool dirty) { dirtyShape_ = dirty; }
    // The untransformed outline of an inverted mask.
    const std::optional<platform::Path>& baseShape() const { return baseShape_; }
    void setBaseShape(std::optional<platform::Path> shape) { baseShape_ = std::move(shape); }
    // The mask layer whose mask this one is (set by that layer's setMask).
    std::weak_ptr<KTMaskLayer> masked() const { return masked_; }
    void setMasked(std::weak_ptr<KTMaskLayer> masked) { masked_ = std::move(masked); }
    // Kept for hosts; nothing here reads it.
    const std::optional<platform::Rect>& subtractionBounds() const { return subtractionBounds_; }
    void setSubtractionBounds(std::optional<platform::Rect> bounds) { subtractionBounds_ = bounds; }

    // A mask that is itself a KTMaskLayer records this layer as the one it masks.
    void setMask(std::shared_ptr<platform::Layer> mask) override;

protected:
    KTMaskLayer() = default;

private:
    bool additive_ = false;
    bool dirtyShape_ = false;
    std::optional<platform::Path> baseShape_;
    std::weak_ptr<KTMaskLayer> masked_;
    std::optional<platform::Rect> subtractionBounds_;
};
