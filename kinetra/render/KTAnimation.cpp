// KTAnimation: building the layer tree, layout by gravity, the expression pass and the name lookups.
#include "kinetra/render/KTAnimation.h"

#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTTools.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/render/KTGlyphBudget.h"
#include "kinetra/render/KTLayerProtocol.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/render/KTRenderBudget.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTShapePathLayer.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/foundation/Log.h"

namespace {

// The first component of a layer model's property of that name, if it has one with a value.
brisk::optional<float> firstComponent(KNLayerInformation& layer, const std::string& name) {
    auto& properties = layer.getProperties();
    auto it = properties.find(name);
    if (it == properties.end() || !it->second) return {};
    const brisk::optional<BKValue>* value = it->second->getValue();
    if (!value->has_value() || value->value().empty()) return {};
    return value->value()[0];
}

// The layer model named by the first component of the property, or null for an ID that names none.
KNLayerInformation* layerNamedBy(KNLayerInformation& layer, const std::string& property,
                                 const KTAnimationInformation& information) {
    brisk::optional<float> id = firstComponent(layer, property);
    if (!id.has_value()) return nullptr;
    auto it = information.layerByID().find(static_cast<std::int32_t>(id.value()));
    if (it == information.layerByID().end() || !it->second) {
        platform::log("Layer %d: \"%s\" names no layer (%d) and is skipped.", layer.getLayerID(), property.c_str(),
                      static_cast<int>(id.value()));
        return nullptr;
    }
    return it->second.get();
}

// Layer models find the expression engine through the animation that owns them.
void installExpressionLookup() {
    static std::once_flag once;
    std::call_once(once, [] {
        KNProperty::setExpressionInterfaceLookup([](KNLayerInformation* layer) -> KTExpressionEngine* {
            std::shared_ptr<KTAnimation> animation = layer ? layer->getAnimation() : nullptr;
            return animation ? animation->expressionInterface() : nullptr;
        });
    });
}

// Moves the layer without resizing it: its frame keeps its size, under whatever transform it has.
void moveBy(platform::Layer& layer, double dx, double dy) {
    const platform::Point p = layer.position();
    layer.setPosition({p.x + dx, p.y + dy});
}

}  // namespace

// Every layer's track matte, looked up once, and whether following mattes from the layer leads back to it.
// Each layer has at most one matte, so the layers that lead back to themselves are those on a cycle: one walk
// over all layers finds them, where a walk from each layer would cost the square of a long chain.
struct KTAnimation::MatteLinks {
    std::vector<KNLayerInformation*> matte;  // by reading position
    std::vector<char> onCycle;
    // The most track mattes nested in one another (a layer matted by a layer that has a matte of its own ...).
    size_t longestChain = 0;

    explicit MatteLinks(const KTAnimationInformation& information) {
        const auto& layers = information.layers();
        const size_t n = layers.size();
        matte.assign(n, nullptr);
        onCycle.assign(n, 0);
        std::unordered_map<const KNLayerInformation*, size_t> position;
        position.reserve(n);
        for (size_t i = 0; i < n; ++i) position.emplace(layers[i].get(), i);
        for (size_t i = 0; i < n; ++i) matte[i] = layerNamedBy(*layers[i], "Matte", information);
        // 0 not reached, 1 on the walk under way, 2 done.
        std::vector<char> state(n, 0);
        std::vector<size_t> walk;
        for (size_t start = 0; start < n; ++start) {
            walk.clear();
            size_t at = start;
            while (state[at] == 0) {
                state[at] = 1;
                walk.push_back(at);
                auto next = matte[at] ? position.find(matte[at]) : position.end();
                if (next == position.end()) break;
                at = next->second;
            }
            if (state[at] == 1 && matte[at] && position.count(matte[at])) {
                // The walk came back to `at`: it and everything after it on the walk form the cycle.
                for (size_t k = walk.size(); k-- > 0;) {
                    onCycle[walk[k]] = 1;
                    if (walk[k] == at) break;
                }
            }
            for (size_t k : walk) state[k] = 2;
        }
        // Mattes nested below each layer, from the end of each chain back; a cycle is never wired.
        std::vector<size_t> nested(n, 0);
        std::fill(state.begin(), state.end(), 0);
        for (size_t start = 0; start < n; ++start) {
            walk.clear();
            for (size_t at = start; state[at] == 0 && !onCycle[at];) {
                state[at] = 1;
                walk.push_back(at);
                auto next = matte[at] ? position.find(matte[at]) : position.end();
                if (next == position.end()) break;
                at = next->second;
            }
            for (size_t k = walk.size(); k-- > 0;) {
                const size_t at = walk[k];
                auto next = matte[at] ? position.find(matte[at]) : position.end();
                nested[at] = next == position.end() ? 0 : onCycle[next->second] ? 1 : 1 + nested[next->second];
                state[at] = 2;
                longestChain = std::max(longestChain, nested[at]);
            }
        }
    }
};

std::shared_ptr<KTAnimation> KTAnimation::create() { return std::shared_ptr<KTAnimation>(new KTAnimation()); }

KTAnimation::KTAnimation() {
    setContentsGravity("resizeAspect");
    installExpressionLookup();
}

KTAnimation::~KTAnimation() = default;

double KTAnimation::animationDuration() const { return animationInformation_ ? animationInformation_->duration() : 0; }
double KTAnimation::maxTime() const { return animationDuration(); }
double KTAnimation::frameRate() const { return animationInformation_ ? animationInformation_->frameRate() : 0; }

int KTAnimation::currentFrame() const {
    return static_cast<int>(std::ceil(static_cast<float>(frameRate() * time())));
}

void KTAnimation::setCurrentFrame(int frame) {
    const double rate = frameRate();
    if (rate == 0) return;
    setTime(frame / rate);
}

KTExpressionInterface* KTAnimation::expressionInterface() {
    if (!expressionInterface_)
        expressionInterface_ = KTExpressionInterface::interfaceForAnimation(
            std::static_pointer_cast<KTAnimation>(shared_from_this()));
    return expressionInterface_.get();
}

// --- building ---

void KTAnimation::buildWithInformation(const std::shared_ptr<KTAnimationInformation>& information) {
    buildError_.clear();
    if (information && countParentLayers(*information, kMaxParentLayers) > kMaxParentLayers) {
        buildError_ = "The animation's \"Parent\" layers nest too deep to build: more than " +
                      std::to_string(kMaxParentLayers) + " parent links in all.";
        platform::log("%s", buildError_.c_str());
        return;
    }
    if (!information || information->layers().empty()) {
        animationInformation_ = information;
        return;
    }
    // The layer models own the layers the tree is built of and follow one animation's time: a second player
    // would take the first one's tree away.
    const std::shared_ptr<KNLayerInformation>& top = information->layers().front();
    const std::shared_ptr<KTAnimation> holder = top ? top->getAnimation() : nullptr;
    if (holder && holder.get() != this) {
        buildError_ = "The animation's information is built by another player: one information serves one player "
                      "at a time.";
        platform::log("%s", buildError_.c_str());
        return;
    }
    const MatteLinks mattes(*information);
    if (mattes.longestChain > KTRenderBudget::kMostLevels) {
        // Refused before it is wired: each link of a chain costs a walk along the chain wired so far.
        buildError_ = "The animation's layers nest too deep to draw: track mattes " +
                      std::to_string(mattes.longestChain) + " deep, more than " +
                      std::to_string(KTRenderBudget::kMostLevels) + " levels along one path.";
        platform::log("%s", buildError_.c_str());
        return;
    }
    animationInformation_ = information;
    for (const auto& layer : information->layers()) layer->determineLayerType();
    KNLayerInformation& root = *information->layers().front();
    rootLayer_ = root.getOrMakeLayer();
    rootLayer_->setMasksToBounds(true);
    addSublayer(rootLayer_);
    setupParentingRelationships(mattes);
    // A composition without a size builds at 0 × 0: no perspective and nothing to scale.
    const brisk::optional<float> width = firstComponent(root, "Width"), height = firstComponent(root, "Height");
    setFrame(platform::Rect(0, 0, width.has_value() ? width.value() : 0, height.has_value() ? height.value() : 0));
    originalSize_ = frame().size;
    applyPerspective();
    layout();
    refusePastRenderBudget();
}

void KTAnimation::refusePastRenderBudget() {
    const KTRenderBudget::Cost cost = KTRenderBudget::measure(*rootLayer_, *animationInformation_);
    std::string refusal = KTRenderBudget::refusal(cost);
    if (refusal.empty()) return;
    buildError_ = std::move(refusal);
    platform::log("%s", buildError_.c_str());
    rootLayer_->removeFromSuperlayer();
    rootLayer_.reset();
    animationInformation_.reset();
}

void KTAnimation::applyPerspective() {
    const double w = bounds().width();
    const double h = bounds().height();
    // A composition without width has no depth to show.
    if (!(w > 0)) return;
    platform::Transform3D perspective;
    perspective.m34 = -0.7142857142857143 / w;
    rootLayer_->setSublayerTransform(platform::Transform3D::concat(
        platform::Transform3D::concat(platform::Transform3D::translation(-w / 2, -h / 2, 0), perspective),
        platform::Transform3D::translation(w / 2, h / 2, 0)));
}

size_t KTAnimation::countParentLayers(const KTAnimationInformation& information, size_t limit) {
    size_t total = 0;
    std::unordered_set<const KNLayerInformation*> reached;
    for (const auto& layer : information.layers()) {
        reached.clear();
        reached.insert(layer.get());
        for (const KNLayerInformation* current = layer.get();;) {
            const brisk::optional<std::int32_t> id = current->getParentID();
            if (!id.has_value()) break;
            auto it = information.layerByID().find(id.value());
            if (it == information.layerByID().end() || !it->second || !reached.insert(it->second.get()).second) break;
            current = it->second.get();
            if (++total > limit) return total;
        }
    }
    return total;
}

void KTAnimation::setupParentingRelationships(const MatteLinks& mattes) {
    const KTAnimationInformation& information = *animationInformation_;
    std::shared_ptr<KTAnimation> self = std::static_pointer_cast<KTAnimation>(shared_from_this());
    // Shared by the text layers; each sets its document's texts aside before any text is laid out.
    const std::shared_ptr<KTGlyphBudget> glyphs = KTGlyphBudget::create(KTTextDocument::kMostGlyphs);
    for (size_t index = 0; index < information.layers().size(); ++index) {
        KNLayerInformation& layer = *information.layers()[index];
        layer.setAnimation(self);
        const platform::Rect frame = layer.getLayer() ? layer.getLayer()->frame() : platform::Rect();
        const double w = firstComponent(layer, "Width").has_value() ? firstComponent(layer, "Width").value()
                                                                     : frame.size.width;
        const double h = firstComponent(layer, "Height").has_value() ? firstComponent(layer, "Height").value()
                                                                      : frame.size.height;
        layer.getLayerProxy()->setBounds(platform::Rect(0, 0, w, h));
        if (auto* own = dynamic_cast<KTLayerProtocol*>(layer.getLayer().get())) own->setLayerInformation(&layer);
        if (auto* shape = dynamic_cast<KTShapeLayer*>(layer.getLayer().get())) shape->setMainAnimation(self);
        if (auto* text = dynamic_cast<KTTextLayer*>(layer.getLayer().get())) text->setGlyphBudget(glyphs);
        setupTrackMatte(layer, mattes.matte[index], mattes.onCycle[index]);
        // One static layer per ancestor, nearest first; the walk stops at a missing ID or a cycle.
        for (KNLayerInformation* ancestor : layer.getParentingChain(information.layerByID())) {
            std::shared_ptr<KTLayerProxy> proxy = layer.addStaticLayerAsTransform(true);
            proxy->setParentLayerInformation(ancestor);
            ancestor->getStaticChildLayers().push_back(proxy);
        }
        if (KNLayerInformation* masked = layer.getMaskedLayer()) useAsMatteOf(layer, *masked);
    }
    information.layers().front()->addChildren();
    for (const auto& layer : information.layers()) layer->setTime(0);
    evaluateExpressions();
}

void KTAnimation::setupTrackMatte(KNLayerInformation& layer, KNLayerInformation* matte, bool leadsBack) {
    if (!matte) return;
    // Mattes that lead back to the layer would mask a layer with itself.
    if (leadsBack) {
        platform::log("Layer %d: its track matte %d leads back to it and is skipped.", layer.getLayerID(),
                      matte->getLayerID());
        return;
    }
    if (!matte->getMasks().empty()) matte->addStaticLayerAsTransform(false);
    std::shared_ptr<KTLayerProxy> holder = layer.addStaticLayerAsTransform(false);
    std::shared_ptr<KTLayerProxy> matteTop = matte->getTopStaticLayer();
    matteTop->setIsMask(true);
    holder->internalLayer()->setMask(matteTop->internalLayer());
    matte->setMaskedLayer(&layer);
}

void KTAnimation::useAsMatteOf(KNLayerInformation& matte, KNLayerInformation& masked) {
    matte.ensureTopLayerIsNotProxy();
    std::shared_ptr<KTLayerProxy> matteTop = matte.getTopStaticLayer();
    matteTop->setIsMask(true);
    std::shared_ptr<KTLayerProxy> holder = masked.getParentID().has_value() ? masked.addStaticLayerAsTransform(false)
                                                                            : masked.getTopStaticLayer();
    holder->internalLayer()->setMask(matteTop->internalLayer());
}

// --- layout ---

void KTAnimation::layoutSublayers() {
    platform::Layer::layoutSublayers();
    layout();
}

void KTAnimation::setTransform(const platform::Transform3D& transform) {
    platform::Layer::setTransform(transform);
    layout();
}

void KTAnimation::layout() {
    if (!rootLayer_) return;
    platform::Layer& root = *rootLayer_;
    const std::string& gravity = contentsGravity();
    const double width = bounds().width();
    const double height = bounds().height();
    if (gravity == "resize" || gravity == "resizeAspect" || gravity == "resizeAspectFill") {
        // An empty composition has no size to scale from.
        if (!(originalSize_.width > 0 && originalSize_.height > 0)) return;
        if (gravity == "resize") {
            root.setTransform(
                platform::Transform3D::scale(width / originalSize_.width, height / originalSize_.height, 1));
        } else {
            const platform::Size size = bounds().size;
            const double s = gravity == "resizeAspect" ? KTTools::scalarForSizeToFit(originalSize_, size)
                                                       : KTTools::scalarForSizeToFill(originalSize_, size);
            internalScale_ = s;
            root.setTransform(platform::Transform3D::scale(s, s, 1));
        }
        const platform::Rect frame = root.frame();
        moveBy(root, width * 0.5 - frame.midX(), height * 0.5 - frame.midY());
        return;
    }
    const platform::Rect frame = root.frame();
    double dx = 0, dy = 0;
    if (gravity == "center") {
        dx = width * 0.5 - frame.midX();
        dy = height * 0.5 - frame.midY();
    } else if (gravity == "top") {
        dy = height - frame.maxY();
    } else if (gravity == "bottom") {
        dy = -frame.minY();
    } else if (gravity == "left") {
        dx = -frame.minX();
    } else if (gravity == "right") {
        dx = width - frame.maxX();
    } else if (gravity == "topLeft") {
        dx = -frame.minX();
        dy = height - frame.maxY();
    } else if (gravity == "topRight") {
        dx = width - frame.maxX();
        dy = height - frame.maxY();
    } else if (gravity == "bottomLeft") {
        dx = -frame.minX();
        dy = -frame.minY();
    } else if (gravity == "bottomRight") {
        dx = width - frame.maxX();
        dy = -frame.minY();
    } else {
        return;
    }
    moveBy(root, dx, dy);
}

bool KTAnimation::needsDisplayForKey(const std::string& key) const {
    return key == "monitor" || platform::Layer::needsDisplayForKey(key);
}

// --- expressions ---

void KTAnimation::evaluateExpressions() {
    if (!animationInformation_) return;
    const auto& layers = animationInformation_->layers();
    ++expressionSweep_;
    for (const auto& layer : layers) layer->evaluateExpressions(true);
    ++expressionSweep_;
    if (expressionInterface_) expressionInterface_->didFinishSweep();
    for (const auto& layer : layers) layer->updateTransformIfNecessary();
    for (const auto& layer : layers) layer->propertiesUpdated();
}

// --- lookups ---

std::vector<std::shared_ptr<platform::Layer>> KTAnimation::getLayersWithName(const std::string& name) const {
    if (!animationInformation_) return {};
    return animationInformation_->getLayersWithName(name);
}

std::shared_ptr<KTTextLayer> KTAnimation::getTextLayerWithName(const std::string& name) const {
    auto layers = getLayersWithName(name);
    return layers.empty() ? nullptr : std::dynamic_pointer_cast<KTTextLayer>(layers.front());
}

std::shared_ptr<KTShapeLayer> KTAnimation::getShapeLayerWithName(const std::string& name) const {
    auto layers = getLayersWithName(name);
    return layers.empty() ? nullptr : std::dynamic_pointer_cast<KTShapeLayer>(layers.front());
}

std::shared_ptr<KTShapePathLayer> KTAnimation::getPathLayerWithName(const std::string& name) const {
    if (!animationInformation_) return nullptr;
    for (const auto& layer : animationInformation_->layers()) {
        auto shape = std::dynamic_pointer_cast<KTShapeLayer>(layer->getLayer());
        if (!shape) continue;
        auto found = shape->getPathLayersWithName(name);
        if (!found.empty()) return found.front();
    }
    return nullptr;
}
