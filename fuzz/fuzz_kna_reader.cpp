// kna reader: any bytes either fail cleanly or read into an animation whose layer tree builds and evaluates
// at the start, the middle and the end of the composition, as a player drives it (no display needed).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTAnimation.h"
#include "kinetra/render/KTLayerProtocol.h"
#include "kinetra/render/KTLayerProxy.h"
#include "platform/foundation/Log.h"
#include "platform/layers/Layer.h"

namespace {

constexpr KNPropertyIdentifier kWidth = 1;
constexpr KNPropertyIdentifier kHeight = 2;

double firstComponentOf(KNLayerInformation& layer, KNPropertyIdentifier id) {
    const auto& byID = layer.getPropertiesByID();
    auto it = byID.find(id);
    if (it == byID.end() || !it->second || !it->second->getValue()->has_value()) return 0;
    const double v = it->second->getValue()->value().get(0);
    return std::isfinite(v) ? v : 0;
}

// The tree as a player builds it, without the player itself: no animation owns the models, so expressions
// keep their keyframe values.
void buildTree(const KTAnimationInformation& information) {
    const auto& layers = information.layers();
    for (const auto& layer : layers) layer->determineLayerType();
    for (const auto& layer : layers) {
        layer->getLayerProxy()->setBounds(
            platform::Rect(0, 0, firstComponentOf(*layer, kWidth), firstComponentOf(*layer, kHeight)));
        if (auto* own = dynamic_cast<KTLayerProtocol*>(layer->getLayer().get())) own->setLayerInformation(layer.get());
        for (KNLayerInformation* ancestor : layer->getParentingChain(information.layerByID())) {
            auto proxy = layer->addStaticLayerAsTransform(true);
            proxy->setParentLayerInformation(ancestor);
            ancestor->getStaticChildLayers().push_back(proxy);
        }
    }
    if (!layers.empty()) layers.front()->addChildren();
}

void frame(const KTAnimationInformation& information, double t) {
    for (const auto& layer : information.layers()) layer->setTime(t);
    for (const auto& layer : information.layers()) layer->evaluateExpressions(true);
    for (const auto& layer : information.layers()) layer->updateTransformIfNecessary();
    for (const auto& layer : information.layers()) layer->propertiesUpdated();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader logs what it skips; thousands of inputs a second would drown the fuzzer's own output.
    platform::setLogHook([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KTReader reader;
    platform::Error error;
    std::shared_ptr<KTAnimationInformation> information = reader.parseData(data, size, &error);
    if (!information) return 0;
    // The player refuses these; building them anyway grows as the square of the chain.
    if (KTAnimation::countParentLayers(*information, KTAnimation::kMaxParentLayers) > KTAnimation::kMaxParentLayers)
        return 0;
    buildTree(*information);
    const double duration = std::isfinite(information->duration()) ? information->duration() : 1.0;
    for (double t : {0.0, duration / 2, duration}) frame(*information, t);
    return 0;
}
