#include "kinetra/render/KTRenderBudget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <unordered_map>
#include <vector>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNKeyFrameList.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/render/KTShapeLayer.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerGeometry.h"
#include "platform/layers/MaskChain.h"
#include "platform/layers/ReplicatorLayer.h"

namespace {

using platform::Layer;

// Copies of a repeater of `count` that the renderer draws.
double drawnCopies(double count) {
    return std::clamp(count, 0.0, static_cast<double>(platform::ReplicatorLayer::kMaxDrawnInstances));
}
using platform::Rect;
using platform::Transform3D;

// The greatest first number the property takes: its keys' values and the extremes of the timing curves between
// them, its baked frames, or its value now. An expression's values are not known here (the meter stops those
// frames). Infinite where a curve is not finite.
double greatestValue(const KNProperty& property, double now) {
    double most = now;
    for (const auto& key : property.getKeys()) {
        const double high = key->valueRangeToNextFrame().second.get(0);
        most = std::isnan(high) ? HUGE_VAL : std::max(most, high);
    }
    if (property.getKeys().empty())
        for (const BKValue& frame : property.getKeyValues())
            if (!frame.empty()) most = std::max(most, static_cast<double>(frame[0]));
    return most;
}

// The most copies each repeater of the shape layers will draw: its count at its greatest, within what the
// renderer draws of a repeater.
std::unordered_map<const Layer*, double> mostCopies(const KTAnimationInformation& information) {
    std::unordered_map<const Layer*, double> most;
    for (const auto& model : information.layers()) {
        auto* shape = model ? dynamic_cast<KTShapeLayer*>(model->getLayer().get()) : nullptr;
        if (!shape) continue;
        for (const KNShapeRepeater& record : shape->repeaterLayers()) {
            if (!record.layer || !record.property) continue;
            double copies = static_cast<double>(record.layer->instanceCount());
            const auto& members = std::as_const(*record.property).getProperties();
            auto count = members.find("VectorRepeaterCopies");
            if (count != members.end() && count->second && count->second->isTimeVarying())
                copies = greatestValue(*count->second, copies);
            most[record.layer.get()] = drawnCopies(copies);
        }
    }
    return most;
}

// The box of `box` (a layer's bounds space) under m in composition pixels, cut to the composition; all of it
// when the box reaches behind the eye or is not finite, null when it misses the composition.
Rect boxOf(const Rect& box, const Transform3D& m, const Rect& composition) {
    const platform::Point corners[4] = {
        box.origin, {box.maxX(), box.minY()}, {box.maxX(), box.maxY()}, {box.minX(), box.maxY()}};
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const platform::Point& corner : corners) {
        const platform::Point p = platform::mapPlanePoint(m, corner);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return composition;
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    const Rect cut = Rect(x0, y0, x1 - x0, y1 - y0).intersection(composition);
    return cut.isNull() || !(cut.width() > 0 && cut.height() > 0) ? Rect::null() : cut;
}

double areaOf(const Rect& box) { return box.isNull() ? 0 : box.width() * box.height(); }

// A count for a message: whole below 10^15, else as 1.23e+18.
std::string countText(double count) {
    char text[32];
    std::snprintf(text, sizeof text, count < 1e15 ? "%.0f" : count < 1e300 ? "%.3g" : "%.0e", count);
    return text;
}

struct Visit {
    const Layer* layer;
    Transform3D toComposition;  // the layer's bounds space to composition pixels
    std::size_t level;
    double copies;
    std::size_t parent;  // its place in the walk's order; SIZE_MAX for the composition
    bool isMask;
    // Reached down a chain of masks (see MaskChain): the renderer folds it into the one alpha picture its owner
    // holds.
    bool inMaskChain = false;
    // The opacity it inherits as the renderer draws it: its owner's for a mask, its superlayer's through a layer
    // not drawn in a plane of its own, else 1.
    double inherited = 1;
};

// What the walk keeps of a layer, in the order layers were reached (each after its superlayer or owner).
struct Reached {
    std::size_t parent = 0;
    bool isMask = false;
    // Surfaces the layer holds while its content is drawn, each the size of its subtree's box.
    int surfaces = 0;
    // Its copies spread over the composition (a repeater's): its box is the whole composition.
    bool spread = false;
    Rect box;  // its own drawing, then with its sublayers' (not its masks'), in composition pixels
};

}  // namespace

KTRenderBudget::Cost KTRenderBudget::measure(const platform::Layer& composition,
                                             const KTAnimationInformation& information) {
    const std::unordered_map<const Layer*, double> repeaters = mostCopies(information);
    const Rect clip = composition.bounds().standardized();
    const double whole = areaOf(clip);
    Cost cost;
    std::vector<Reached> reached;
    std::vector<Visit> stack;
    // The composition's own bounds are the composition pixels.
    stack.push_back({&composition, Transform3D(), 0, 1, SIZE_MAX, false, false, 1});
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        const Layer& layer = *visit.layer;
        cost.levels = std::max(cost.levels, visit.level);
        if (visit.level > kMostLevels) return cost;
        const std::size_t index = reached.size();
        Reached& own = reached.emplace_back();
        own.parent = visit.parent;
        own.isMask = visit.isMask;
        own.surfaces = (layer.mask() && !visit.inMaskChain ? 2 : layer.opacity() < 1 ? 1 : 0) +
                       (platform::mapsPlaneAffinely(visit.toComposition) ? 0 : 1);
        const Rect drawn = layer.drawnExtent();
        own.box = drawn.isNull() ? Rect::null() : boxOf(drawn, visit.toComposition, clip);
        cost.drawings += visit.copies;
        if (whole > 0) cost.coverage += visit.copies * areaOf(own.box) / whole;

        const double opacity = std::min(1.0, layer.opacity() * visit.inherited);
        if (const std::shared_ptr<Layer>& mask = layer.mask())
            stack.push_back({mask.get(), Transform3D::concat(platform::flattening(), visit.toComposition),
                             visit.level + 1, visit.copies, index, true, true, opacity});
        if (layer.sublayers().empty()) continue;
        const Transform3D plane = layer.drawsOwnPlane()
                                      ? Transform3D::concat(platform::flattening(), visit.toComposition)
                                      : visit.toComposition;
        const Transform3D childBase = Transform3D::concat(platform::sublayerTransformAboutAnchor(layer), plane);
        double copies = visit.copies;
        if (const platform::ReplicatorLayer* replicator = layer.asReplicator()) {
            auto most = repeaters.find(&layer);
            const double count =
                most != repeaters.end() ? most->second : drawnCopies(static_cast<double>(replicator->instanceCount()));
            copies *= std::max(count, 0.0);
            own.spread = count > 1;
            // Tinted or fading copies are drawn one at a time into a surface of their own.
            const platform::Color tint = replicator->instanceColor();
            if (replicator->instanceAlphaOffset() != 0 ||
                !(tint.red >= 1 && tint.green >= 1 && tint.blue >= 1 && tint.alpha >= 1))
                own.surfaces += 1;
        }
        const bool chainGoesOn = visit.inMaskChain && platform::MaskChain::next(layer, layer, opacity) ==
                                                          platform::MaskChain::Step::Sublayer;
        const double inherited = layer.drawsOwnPlane() ? 1 : opacity;
        for (const auto& sublayer : layer.sublayers())
            if (sublayer)
                stack.push_back({sublayer.get(), Transform3D::concat(platform::layerToParentPlane(*sublayer), childBase),
                                 visit.level + 1, copies, index, false, chainGoesOn, inherited});
    }
    // Boxes from the leaves up: a surface holds its layer with all its sublayers.
    for (std::size_t i = reached.size(); i-- > 1;) {
        Reached& layer = reached[i];
        if (layer.spread) layer.box = clip;
        if (!layer.isMask) reached[layer.parent].box = reached[layer.parent].box.unionWith(layer.box);
    }
    if (!reached.empty() && reached[0].spread) reached[0].box = clip;
    // Down again: what each path holds at once, in compositions.
    std::vector<double> held(reached.size(), 0);
    for (std::size_t i = 0; i < reached.size(); ++i) {
        const Reached& layer = reached[i];
        held[i] = (i ? held[layer.parent] : 0) + (whole > 0 ? layer.surfaces * areaOf(layer.box) / whole : 0);
        cost.offscreen = std::max(cost.offscreen, held[i]);
    }
    return cost;
}

std::string KTRenderBudget::refusal(const Cost& cost) {
    if (cost.levels > kMostLevels)
        return "The animation's layers nest too deep to draw: more than " + std::to_string(kMostLevels) +
               " levels of parent layers, masks and track mattes along one path.";
    if (!(cost.drawings <= kMostDrawings))
        return "The animation draws too many layers a frame: " + countText(cost.drawings) +
               " with the copies of its repeaters and its masks, more than " +
               countText(kMostDrawings) + ".";
    if (!(cost.coverage <= kMostCoverage))
        return "The animation paints too much a frame: " + countText(cost.coverage) +
               " times the composition's area with the copies of its repeaters and its masks, more than " +
               countText(kMostCoverage) + ".";
    if (!(cost.offscreen <= kMostOffscreen))
        return "The animation needs too many offscreen surfaces at once: " + countText(cost.offscreen) +
               " times the composition's area for nested masks, track mattes, translucent and tilted layers, more "
               "than " + countText(kMostOffscreen) + ".";
    return {};
}
