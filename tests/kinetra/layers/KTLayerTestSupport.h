// Builds small layer models by hand and drives them as a player does: build the tree, then per frame set
// the time, run the expression pass, compose transforms and let shape layers rebuild.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNString.h"
#include "kinetra/render/KTAnimation.h"
#include "kinetra/render/KTLayer.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/render/KTTransformLayer.h"
#include "tests/kinetra/model/KNPropertyTestSupport.h"

namespace kltest {

using kntest::Key;

// Identifiers of the short-key table.
enum : KNPropertyIdentifier {
    kWidth = 1, kHeight = 2, kName = 3, kLayerType = 4, kParent = 5, kOutPoint = 7, kInPoint = 8,
    kPosition = 54, kScale = 55, kAnchorPoint = 70, kRotateZ = 76, kOpacity = 78,
};

// Stands in for the player's animation. It has no expression interface to offer, and the flag
// fixed at construction decides whether proxies join their internal layers early.
class FakeAnimation : public KTAnimation {
public:
    explicit FakeAnimation(bool coreAnimation = false) : coreAnimation_(coreAnimation) {}
    KTExpressionInterface* expressionInterface() override { return nullptr; }
    bool isCoreAnimation() const override { return coreAnimation_; }

private:
    bool coreAnimation_;
};

// Files a property into a group as the reader does (locked while filled, so nothing is applied yet).
inline std::shared_ptr<KNProperty> add(KNPropertyGroup& group, KNLayerInformation* layer, const std::string& name,
                                       KNPropertyIdentifier id, const std::vector<Key>& keys = {},
                                       brisk::optional<BKValue> value = {}) {
    auto p = kntest::property(name, keys);
    p->setLock(true);
    p->setIdentifier(id);
    p->setLayerInformation(layer);
    if (value.has_value()) p->setValue(value);
    p->setLock(false);
    // The property joins the group last, with identifier, layer and value in place. It is unlocked
    // by then, so a later setValue on the returned pointer is applied at once.
    group.addProperty(p);
    return p;
}

// The model serves as both the group and the owning layer, so the property sits at the top level.
inline std::shared_ptr<KNProperty> addStatic(KNLayerInformation& layer, const std::string& name, KNPropertyIdentifier id,
                                             BKValue value) {
    return add(layer, &layer, name, id, {}, value);
}

inline std::shared_ptr<KNProperty> addString(KNPropertyGroup& group, KNLayerInformation* layer, const std::string& name,
                                             KNPropertyIdentifier id, const std::string& text) {
    auto p = add(group, layer, name, id);
    // add returns the property unlocked, so it is locked again while the text goes in as an object
    // value.
    p->setLock(true);
    p->setObjValue(KNString::createKNString(text));
    p->setLock(false);
    return p;
}

// A layer model of the given size; children are linked under the parent.
inline std::shared_ptr<KNLayerInformation> makeLayer(int id, KNLayerInformation* parent = nullptr, double width = 40,
                                                     double height = 20) {
    auto layer = KNLayerInformation::createKNLayerInformation();
    layer->setLayerID(id);
    // The size is filed as ordinary properties, which Player::build reads back for the proxy's
    // bounds. The parent is a raw pointer that the caller keeps alive.
    addStatic(*layer, "Width", kWidth, width);
    addStatic(*layer, "Height", kHeight, height);
    if (parent) layer->setParent(parent);
    return layer;
}

// The player's side: the layers in list order (the root first).
struct Player {
    std::vector<std::shared_ptr<KNLayerInformation>> layers;
    std::shared_ptr<FakeAnimation> animation = std::make_shared<FakeAnimation>();

    KNLayerInformation::LayersByID byID() const {
        KNLayerInformation::LayersByID map;
        // If two layers share an ID, the later one in the list takes the entry.
        for (const auto& layer : layers) map[layer->getLayerID()] = layer;
        return map;
    }

    // Call once, before frame, with at least one layer in the list, because front() is taken as
    // the root.
    void build() {
        // This loop finishes for all layers before the next one starts, since a proxy made there
        // copies geometry from an ancestor that may stand later in the list.
        for (const auto& layer : layers) layer->determineLayerType();
        const auto ids = byID();
        for (const auto& layer : layers) {
            layer->setAnimation(animation);
            const auto& byID = layer->getPropertiesByID();
            // A layer without Width or Height counts as 0 in that direction.
            const double w = byID.count(kWidth) ? byID.at(kWidth)->getValue()->value().get(0) : 0;
            const double h = byID.count(kHeight) ? byID.at(kHeight)->getValue()->value().get(0) : 0;
            layer->getLayerProxy()->setBounds(platform::Rect(0, 0, w, h));
            // The cast gives null for a missing layer or one that doesn't follow the protocol, and
            // such layers are skipped.
            if (auto* own = dynamic_cast<KTLayerProtocol*>(layer->getLayer().get())) own->setLayerInformation(layer.get());
            // Each ancestor in the chain gets its own transform proxy, which takes its geometry
            // from that ancestor and is also filed in the ancestor's list of static children.
            for (KNLayerInformation* ancestor : layer->getParentingChain(ids)) {
                auto proxy = layer->addStaticLayerAsTransform(true);
                proxy->setParentLayerInformation(ancestor);
                ancestor->getStaticChildLayers().push_back(proxy);
            }
        }
        // Children are joined only after all proxies exist, and time 0 is set after that, so the
        // first values are applied to a complete tree.
        layers.front()->addChildren();
        for (const auto& layer : layers) layer->setTime(0);
        expressionPass();
    }

    // Each stage runs over all layers before the next begins. Expressions may read values of other
    // layers, transforms need the final values, and propertiesUpdated comes last so that shape
    // layers rebuild from a finished state.
    void expressionPass() {
        for (const auto& layer : layers) layer->evaluateExpressions(true);
        for (const auto& layer : layers) layer->updateTransformIfNecessary();
        for (const auto& layer : layers) layer->propertiesUpdated();
    }

    void frame(double t) {
        // All layers move to the new time first, so an expression can't read another layer's value
        // from the previous frame.
        for (const auto& layer : layers) layer->setTime(t);
        expressionPass();
    }
};

}  // namespace kltest
