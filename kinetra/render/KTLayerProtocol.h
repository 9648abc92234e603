// What the framework's own layer classes share: the link to the layer model they show, the layer's
// expression controls, and geometry setters that tell the model when its transform must be composed again.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"

class KNLayerInformation;
class KTProperty;

class KTLayerProtocol {
public:
    virtual ~KTLayerProtocol();

    virtual void evaluateExpressions() {}

    // The effect controls of the layer model ("EffectParade" members in file order), built on first read;
    // empty without a model or without effects.
    const std::vector<std::shared_ptr<KTProperty>>& expressionControls();
    void setExpressionControls(std::vector<std::shared_ptr<KTProperty>> controls);

    // Not owned: the model outlives the layers it shows, and clears the link when it goes.
    KNLayerInformation* layerInformation() const { return layerInformation_; }
    virtual void setLayerInformation(KNLayerInformation* information) { layerInformation_ = information; }

protected:
    // A geometry value really changed: the model's transform is dirty.
    void geometryChanged();

private:
    KNLayerInformation* layerInformation_ = nullptr;
    std::optional<std::vector<std::shared_ptr<KTProperty>>> expressionControls_;
};

// A platform layer class whose geometry setters ignore a value equal to the current one (exact comparison,
// every element) and otherwise set it and mark the model dirty, so several changes in a frame cost one
// transform update.
template <class Base>
class KTModelLayer : public Base, public KTLayerProtocol {
public:
    void setTransform(const platform::Transform3D& transform) override {
        if (transform == this->transform()) return;
        Base::setTransform(transform);
        geometryChanged();
    }
    void setPosition(platform::Point position) override {
        if (position == this->position()) return;
        Base::setPosition(position);
        geometryChanged();
    }
    void setAnchorPoint(platform::Point anchorPoint) override {
        if (anchorPoint == this->anchorPoint()) return;
        Base::setAnchorPoint(anchorPoint);
        geometryChanged();
    }
    void setBounds(const platform::Rect& bounds) override {
        if (bounds == this->bounds()) return;
        Base::setBounds(bounds);
        geometryChanged();
    }

protected:
    KTModelLayer() = default;
};
