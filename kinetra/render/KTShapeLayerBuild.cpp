// KTShapeLayer: building the group, replicator and path layers from the property tree, and forming the
// merge shapes with the properties that influence each run of paths.
#include <algorithm>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNPointer.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/render/KNShapeMergePath.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTShapePathLayer.h"
#include "platform/layers/ReplicatorLayer.h"

namespace {

const char* const kTransformGroup = "VectorTransformGroup";
const char* const kPathLayer = "pathLayer";
const char* const kRepeater = "VectorFilter-Repeater";
const char* const kRootContents = "RootVectorsGroup";

std::shared_ptr<KNProperty> member(KNPropertyGroup& group, const std::string& name) {
    auto it = group.getProperties().find(name);
    return it == group.getProperties().end() ? nullptr : it->second;
}

std::shared_ptr<KTShapePathLayer> pathLayerHeldBy(const KNProperty* holder) {
    if (!holder || holder->getValueType() != KTValueTypePathLayer) return nullptr;
    auto* pointer = (holder->getObjValue() ? holder->getObjValue()->asPointer() : nullptr);
    return pointer ? pointer->getObject<KTShapePathLayer>() : nullptr;
}

// Placed at (0, 0) with its anchor there: the group and instance transforms carry the whole placement.
void placeAtOrigin(platform::Layer& layer, const platform::Rect& frame) {
    layer.setFrame(frame);
    layer.setPosition({0, 0});
    layer.setAnchorPoint({0, 0});
}

// Depth first in list order, with a holder's own layer before those nested below it.
// gatherMergeShapes depends on this order, since only neighbours in the list can form a run.
void collectPathLayers(KNPropertyGroup& group, std::vector<std::shared_ptr<KTShapePathLayer>>& list) {
    for (const auto& property : group.getPropertyList()) {
        if (!property) continue;
        if (property->getName() == kPathLayer)
            if (auto layer = pathLayerHeldBy(property.get())) list.push_back(layer);
        collectPathLayers(*property, list);
    }
}

}  // namespace

void KTShapeLayer::setLayerInformation(KNLayerInformation* information) {
    KTLayer::setLayerInformation(information);
    if (!information || built_) return;
    // The new sublayers need a shared pointer to this layer as their parent. Until one owns it the
    // lock yields null, and built_ stays false so that a later call can still build.
    const std::shared_ptr<platform::Layer> self = weak_from_this().lock();
    if (!self) return;
    built_ = true;
    for (const auto& [name, property] : information->getProperties())
        if (property) buildHierarchyAround(*property, self);
    // Has to follow the hierarchy: runs are formed from parentProperty(), which
    // buildHierarchyAround sets on the path layers it attaches.
    gatherMergeShapes();
}

// Recursive. `current` is the layer that receives the property's children: first the parent, then
// the new group if there is a transform, then each replicator in turn. With a transform and one
// repeater the nesting is parent, group, replicator, children. A path layer is attached but does
// not become `current`.
void KTShapeLayer::buildHierarchyAround(KNProperty& property, const std::shared_ptr<platform::Layer>& parent) {
    std::shared_ptr<platform::Layer> current = parent;
    if (std::shared_ptr<KNProperty> transform = member(property, kTransformGroup)) {
        auto group = platform::Layer::create();
        placeAtOrigin(*group, parent->frame());
        parent->addSublayer(group);
        transformGroups_.push_back({group, stringValueOf(&property), transform});
        current = group;
    } else if (std::shared_ptr<KTShapePathLayer> pathLayer = pathLayerHeldBy(member(property, kPathLayer).get())) {
        pathLayer->setParentProperty(&property);
        pathLayer->setMainAnimation(mainAnimation_.lock());
        placeAtOrigin(*pathLayer, frame());
        pathLayer->setParentVectorGroup(parent);
        parent->addSublayer(pathLayer);
    }

    // "VectorFilter-Repeater", then the same name numbered from 1, up to the first gap; the highest number
    // is the outermost replicator.
    std::vector<std::shared_ptr<KNProperty>> repeaters;
    for (int number = 0;; ++number) {
        std::shared_ptr<KNProperty> repeater = member(property, kRepeater + (number ? std::to_string(number) : ""));
        if (!repeater) break;
        repeaters.push_back(repeater);
    }
    // With the plain name, 1, 2 and 4 present, the loop above stops at the missing 3. Here 2 is
    // attached first, 1 inside it and the plain one innermost, where the children go.
    for (auto it = repeaters.rbegin(); it != repeaters.rend(); ++it) {
        auto replicator = platform::ReplicatorLayer::create();
        placeAtOrigin(*replicator, current->frame());
        current->addSublayer(replicator);
        repeaterLayers_.push_back({replicator, stringValueOf(it->get()), *it});
        current = replicator;
    }

    // Last to first: each visit appends, so the first item of a contents list ends up in front.
    const KNPropertyGroup::PropertyList list = property.getPropertyList();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it) buildHierarchyAround(**it, current);
}

// Searched on first use and then returned as stored, even if empty, so the first call has to come
// after the layer information is set.
const std::vector<std::shared_ptr<KTShapePathLayer>>& KTShapeLayer::pathLayers() {
    if (!pathLayers_) {
        std::vector<std::shared_ptr<KTShapePathLayer>> list;
        if (KNLayerInformation* information = layerInformation()) collectPathLayers(*information, list);
        pathLayers_ = std::move(list);
    }
    return *pathLayers_;
}

// Splits the path layers into runs of neighbours whose parent properties share a container.
// Containers A, A, B, A give runs of 2, 1 and 1, because coming back to A starts a new run.
void KTShapeLayer::gatherMergeShapes() {
    std::vector<std::shared_ptr<KTShapePathLayer>> run;
    KNPropertyGroup* runContainer = nullptr;
    for (const auto& pathLayer : pathLayers()) {
        KNProperty* path = pathLayer->parentProperty();
        KNPropertyGroup* container = path ? path->getParentContainer() : nullptr;
        if (!run.empty() && container == runContainer) {
            run.push_back(pathLayer);
            continue;
        }
        if (!run.empty()) buildMergeShapeWithShapes(run);
        run = {pathLayer};
        runContainer = container;
    }
    if (!run.empty()) buildMergeShapeWithShapes(run);
}

void KTShapeLayer::buildMergeShapeWithShapes(const std::vector<std::shared_ptr<KTShapePathLayer>>& run) {
    KNProperty* path = run.front()->parentProperty();
    if (!path) return;
    std::vector<std::shared_ptr<KNProperty>> collected;
    propertyWithNames(std::nullopt, path, collected, false);
    std::vector<DuplicateKind> kinds = duplicateKinds();
    propertiesAffectingProperty(path, collected, {kTransformGroup}, kinds);
    // Only the first layer of the run stays in the layer tree. The others remain in the list given
    // to the merge shape, which still needs their outlines.
    for (size_t i = 1; i < run.size(); ++i) run[i]->removeFromSuperlayer();

    auto merge = KNShapeMergePath::createKNShapeMergePath();
    merge->setParentShape(std::static_pointer_cast<KTShapeLayer>(weak_from_this().lock()));
    merge->setShapes(run);
    merge->setProperties(std::move(collected));
    mergeShapes_.push_back(merge);
}

// A fresh list for each merge shape, because checkProperty sets the seen flags in it. Names are
// matched as substrings; "VectorGraphic-G-Fill" does not contain "VectorGraphic-Fill", so the two
// are tracked apart.
std::vector<KTShapeLayer::DuplicateKind> KTShapeLayer::duplicateKinds() {
    return {{"VectorGraphic-Fill"}, {"VectorGraphic-Stroke"}, {"VectorGraphic-G-Fill"}, {"VectorFilter-Trim"}};
}

void KTShapeLayer::propertiesAffectingProperty(KNProperty* property, std::vector<std::shared_ptr<KNProperty>>& array,
                                               const std::vector<std::string>& excludeContainers,
                                               std::vector<DuplicateKind>& excludeDuplicates) {
    // Outward one contents level at a time, up to the layer's root contents list.
    for (KNProperty* current = property; current;) {
        KNPropertyGroup* container = current->getParentContainer();
        if (!container) return;
        const KNPropertyGroup::PropertyList& list = container->getPropertyList();
        size_t start = static_cast<size_t>(std::max(current->getIndex(), 0));
        // The stored index is only a hint: if it does not lead back to this property, the list is
        // searched. If that fails too, start equals the list size and this level adds nothing.
        if (start >= list.size() || list[start].get() != current) {
            auto it = std::find_if(list.begin(), list.end(), [current](const auto& p) { return p.get() == current; });
            start = static_cast<size_t>(it - list.begin());
        }
        // Starts at the property itself, so earlier siblings have no influence: from index 1 in a
        // list of four, entries 1, 2 and 3 are visited.
        for (size_t i = start; i < list.size(); ++i) {
            const std::shared_ptr<KNProperty>& sibling = list[i];
            if (!sibling) continue;
            // A sibling without children is added before the tests below, which therefore decide
            // only whether a group's contents are gathered.
            if (sibling->getPropertyList().empty()) array.push_back(sibling);
            const std::string& name = sibling->getName();
            if (std::find(excludeContainers.begin(), excludeContainers.end(), name) != excludeContainers.end()) continue;
            // The order matters: a meta group is skipped before checkProperty can mark its kind as
            // seen. The flags last across levels, so a fill beside the path shuts out the contents
            // of one further out.
            if (isPropertyMetaGroup(*sibling) || checkProperty(*sibling, excludeDuplicates)) continue;
            propertyWithNames(std::nullopt, sibling.get(), array, true);
        }
        // The root contents list has already been scanned as a container by now; stopping here
        // keeps its own siblings out.
        KNProperty* outer = KNProperty::asProperty(container);
        current = outer && outer->getName() != kRootContents ? outer : nullptr;
    }
}

// No names at all means every property matches, while an empty vector matches none. Parents are
// added before their children.
void KTShapeLayer::propertyWithNames(const std::optional<std::vector<std::string>>& names, KNPropertyGroup* container,
                                     std::vector<std::shared_ptr<KNProperty>>& array, bool recursive) {
    if (!container) return;
    for (const auto& property : container->getPropertyList()) {
        if (!property) continue;
        if (!names || std::find(names->begin(), names->end(), property->getName()) != names->end())
            array.push_back(property);
        if (recursive) propertyWithNames(names, property.get(), array, true);
    }
}

// True means that this kind was met before. Of two strokes, the first sets the flag and returns
// false, the second returns true.
bool KTShapeLayer::checkProperty(const KNProperty& property, std::vector<DuplicateKind>& duplicates) {
    for (DuplicateKind& kind : duplicates) {
        if (property.getName().find(kind.name) == std::string::npos) continue;
        if (kind.seen) return true;
        kind.seen = true;
        return false;
    }
    return false;
}

// Judged by the first child alone: the group counts when that child has children of its own.
bool KTShapeLayer::isPropertyMetaGroup(KNProperty& property) {
    const KNPropertyGroup::PropertyList& list = property.getPropertyList();
    return !list.empty() && list.front() && !list.front()->getPropertyList().empty();
}
