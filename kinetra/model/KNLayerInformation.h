// The model of one layer of an animation file: its properties, string entries, identifier and children as
// the reader found them, and, once a player builds its tree, the drawing layer, the proxy that carries its
// transform, its mask layers and the static layers of parenting and track mattes.
//
// Per frame the player calls, each pass over every layer in the parsed animation's list order: setTime
// (visibility by in and out points, then the time-varying properties, whose appliers change the layers at
// once), evaluateExpressions(true), updateTransformIfNecessary, propertiesUpdated.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kinetra/brisk/optional.h"
#include "kinetra/model/KNLayerStrings.h"
#include "kinetra/model/KNObject.h"
#include "kinetra/model/KNPropertyGroup.h"
#include "kinetra/model/KTLayersByID.h"
#include "platform/graphics/Transform3D.h"

class KNHostValues;
class KNProperty;
class KTAnimation;
class KTLayerProxy;
class KTMaskLayer;
class KTShapeLayer;

namespace platform {
class Layer;
}

// Kind of drawing layer. There is no 1.
enum KNLayerType : unsigned long {
    KNLayerTypePlain = 0,  // plain, transform-only ("null") or without a "LayerType" property
    KNLayerTypeText = 2,
    KNLayerTypeShape = 3,
    KNLayerTypeHost = 4,  // the host set the drawing layer before the tree was built
};

class KNLayerInformation : public KNObject, public KNPropertyGroup {
public:
    using Masks = std::map<std::string, std::shared_ptr<KTMaskLayer>>;
    using StaticLayers = std::vector<std::shared_ptr<KTLayerProxy>>;
    using Children = std::vector<std::shared_ptr<KNLayerInformation>>;
    using LayersByID = KTLayersByID;

    static std::shared_ptr<KNLayerInformation> createKNLayerInformation();
    ~KNLayerInformation() override;

    void setLayerID(int layerID) { layerID_ = layerID; }
    int getLayerID() const { return layerID_; }
    // A guide layer is hidden and never tested for visibility.
    void setIsGuide(bool isGuide);
    bool isGuide() const { return isGuide_; }
    void setLayerHidden(bool hidden);
    bool isLayerHidden() const { return hidden_; }

    std::shared_ptr<platform::Layer> getLayer() const { return layer_; }
    // The drawing layer when it is a shape layer, else null: cast once per drawing layer, not per applier call.
    KTShapeLayer* getShapeLayer() const { return shapeLayer_; }
    // The drawing layer; without one, the proxy's internal layer (made on demand) becomes the drawing layer.
    std::shared_ptr<platform::Layer> getOrMakeLayer();
    // A drawing layer made by the host; the model keeps its placement.
    void setLayer(std::shared_ptr<platform::Layer> layer);
    const std::shared_ptr<KTLayerProxy>& getLayerProxy() const { return layerProxy_; }
    unsigned long getLayerType() const { return layerType_; }
    static_assert(KNLayerTypeHost <= UINT8_MAX);

    // Appends this model to p's children (it is not taken from an earlier parent: callers link once); null
    // unlinks it from its parent and takes its drawing layer out of the tree.
    void setParent(KNLayerInformation* parent);
    KNLayerInformation* getParent() const { return parent_; }
    Children& getChildren();
    // Position among the parent's children, cached once found; 0 without a parent.
    int getIndex();
    KNLayerStrings& getInformation() { return information_; }
    // The "Name" property's string; empty without one.
    std::string getName() const;
    // The tree parts are made on first use: a model the reader built but no player placed pays nothing.
    Masks& getMasks() { return tree().masks; }
    StaticLayers& getStaticLayers() { return tree().staticLayers; }
    StaticLayers& getStaticChildLayers() { return tree().staticChildLayers; }

    // Weak: the player owns the models.
    void setAnimation(const std::shared_ptr<KTAnimation>& animation) { animation_ = animation; }
    std::shared_ptr<KTAnimation> getAnimation() const { return animation_.lock(); }
    // The owning player bakes the animation into Core Animation content.
    bool isCoreAnimation() const;
    void setMaskedLayer(KNLayerInformation* masked) { tree().maskedLayer = masked; }
    KNLayerInformation* getMaskedLayer() const { return tree_ ? tree_->maskedLayer : nullptr; }
    void setBaseTransform(const platform::Transform3D& transform) { tree().baseTransform = transform; }
    const platform::Transform3D& getBaseTransform() const;
    // The value is not used; callers pass true.
    void setChildrenDirty(bool dirty);
    bool isTransformDirty() const { return transformDirty_; }

    // Visibility: t floored to milliseconds in single precision, from the in point up to the out point (hidden
    // at the out point, as in the baked player). While the points hide the layer, setTime evaluates nothing, unless another layer
    // may read its values; it catches up when the layer shows again.
    bool isVisibleAtTime(double t);
    // The evaluation-window step of setTime on its own.
    bool needsEvaluationForTime(double t);
    void determineEvaluationTimes();
    const brisk::optional<std::pair<float, float>>& getEvaluationWindow() const { return evaluationWindow_; }
    // Appends the time-varying properties at any depth below the group, parents first, in file order.
    static void flattenContainer(KNPropertyGroup* group, std::vector<std::shared_ptr<KNProperty>>& list);
    void setTime(double t);
    // Time of the last evaluating setTime; −1 before the first.
    double getTime() const { return time_; }
    // The time-varying properties that draw the layer itself, in setTime's order: those of its masks left out.
    std::vector<std::shared_ptr<KNProperty>> contentProperties();
    // Only the given properties move to t (their appliers run as in setTime); the layer's visibility, window
    // and time stay as they are.
    static void setTimeOfProperties(const std::vector<std::shared_ptr<KNProperty>>& properties, double t);
    // Properties moved to a time by setTime and setTimeOfProperties so far on the calling thread.
    static std::uint64_t propertyTimesSet();
    // Every top-level property re-applies what it never applied.
    void forcePropagateValuesToLayer();

    // Expression passes: every time-varying property with an expression, or only the layer transform's.
    void evaluateExpressions(bool force);
    void evaluateTransformExpressions();

    // Composes base transform and static layers into the proxy, passes it to the static child layers, then
    // brings the dirty ones of their models up to date.
    void updateTransform();
    // Composes when dirty, after the ancestors of its static layers: a frame composes each layer once.
    void updateTransformIfNecessary();
    // Compositions of any layer model's transform so far (models live on the main thread).
    static std::uint64_t transformsComposed();
    // Shape layers rebuild what depends on several properties; text layers apply their animators.
    void propertiesUpdated();

    // Building the tree.
    void determineLayerType();
    void addInternalMasks();
    void addChildren();
    std::shared_ptr<KTLayerProxy> getTopStaticLayer() const;
    std::shared_ptr<KTLayerProxy> addStaticLayerAsTransform(bool transformLayer);
    void ensureTopLayerIsNotProxy();

    // The characters of the longest text document among the layer's values (keys, static and baked), as
    // the reader found them.
    std::size_t longestText() const { return longestText_; }
    void setLongestText(std::size_t characters) { longestText_ = static_cast<std::uint32_t>(std::min<std::size_t>(characters, UINT32_MAX)); }

    // What a host set on the layer's properties (KTProperty::setValue); null before anything.
    const KNHostValues* hostValues() const { return hostValues_.get(); }
    KNHostValues& ensureHostValues();

    // The layer ID named by the "Parent" property, if any.
    brisk::optional<std::int32_t> getParentID() const;
    // The ancestors that parent this layer through "Parent" IDs, nearest first. The walk stops at an ID
    // that names no layer and before a layer already reached (a cycle of references), so it ends after at
    // most one step per layer.
    std::vector<KNLayerInformation*> getParentingChain(const LayersByID& layersByID) const;

protected:
    KNLayerInformation() = default;

private:
    // The drawing layer, with its shape-layer cast.
    void adoptLayer(std::shared_ptr<platform::Layer> layer);
    // What a player's tree adds to the model.
    struct Tree {
        platform::Transform3D baseTransform;
        Masks masks;
        StaticLayers staticLayers;
        StaticLayers staticChildLayers;
        KNLayerInformation* maskedLayer = nullptr;
    };

    // Most layers have no children.
    struct Family {
        KNModelArena* arena = nullptr;  // where this record was made, else the heap
        Children children;
    };

    Tree& tree() {
        if (!tree_) tree_ = std::make_unique<Tree>();
        return *tree_;
    }
    // Read without making the tree parts.
    const StaticLayers& staticLayers() const;
    const StaticLayers& staticChildLayers() const;

    // Nothing reads the layer's values while its in and out points hide it: no layer is parented to it or
    // matted by it, and the animation runs no expression (an expression may read any layer's values).
    bool mayRestWhileHidden();
    // Whether a time-varying property holds an expression; found again only after expressions were made.
    bool flattenedHoldExpression();
    KNProperty* propertyWithID(KNPropertyIdentifier identifier) const;
    KNProperty* propertyNamed(const std::string& name) const;
    void adoptHostGeometry();

    // One-byte fields first: they fill the end of the group's record. Then by size, without gaps.
    bool hidden_ = false;
    bool beforeWindow_ = true;
    bool afterWindow_ = true;
    bool transformDirty_ = false;
    bool composingTransform_ = false;
    bool isGuide_ = false;
    bool pointsCached_ = false;  // inPoint_ and outPoint_ are read
    bool hasOutPoint_ = false;
    bool flattened_ = false;  // flattenedProperties_ holds the list
    // Whether the layer may skip evaluation while its in and out points hide it; unknown until first hidden.
    enum class Rest : std::uint8_t { Unknown, Allowed, Refused };
    Rest restWhileHidden_ = Rest::Unknown;
    bool flattenedExpression_ = false;  // the last answer of flattenedHoldExpression
    // KNProperty::expressionsMade() plus one when flattenedExpression_ was found (0: not yet). The expression
    // passes then read no property record of a layer without expressions.
    std::uint32_t expressionsSeen_ = 0;
    std::uint32_t longestText_ = 0;  // documents hold under 4 GB
    std::uint8_t layerType_ = KNLayerTypePlain;
    brisk::optional<std::pair<float, float>> evaluationWindow_;
    float inPoint_ = 0.0f;
    float outPoint_ = 0.0f;
    int layerID_ = 0;
    int index_ = -1;  // not found yet
    KNLayerInformation* parent_ = nullptr;
    double time_ = -1.0;
    std::shared_ptr<platform::Layer> layer_;  // set only through adoptLayer
    KTShapeLayer* shapeLayer_ = nullptr;       // layer_ as a shape layer
    std::shared_ptr<KTLayerProxy> layerProxy_;
    std::weak_ptr<KTAnimation> animation_;
    KNLayerStrings information_;
    std::unique_ptr<Family, KNSideRecord> family_;  // made with the first child
    std::vector<std::shared_ptr<KNProperty>> flattenedProperties_;
    std::unique_ptr<Tree> tree_;
    std::unique_ptr<KNHostValues> hostValues_;
};
