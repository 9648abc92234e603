// What the reader hands out for one document: every layer model in reading order (the root first), the same
// layers by identifier and by name, and the composition's duration, version and frame rate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/model/KNPictureCache.h"
#include "kinetra/model/KTLayersByID.h"
#include "kinetra/model/KTLayersByName.h"
#include "platform/foundation/Error.h"

class KNLayerInformation;
class KTProperty;

namespace platform {
class Layer;
}

class KTAnimationInformation {
public:
    using LayerList = std::vector<std::shared_ptr<KNLayerInformation>>;
    using LayersByID = KTLayersByID;
    using LayersByName = KTLayersByName;

    static std::shared_ptr<KTAnimationInformation> create();

    const LayerList& layers() const { return layers_; }
    const LayersByID& layerByID() const { return layerByID_; }
    const LayersByName& layerByName() const { return layerByName_; }
    // Replaces the three collections; the indices are settled here, so that lookups only read.
    void setLayers(LayerList layers, LayersByID layerByID, LayersByName layerByName);

    double duration() const { return duration_; }
    void setDuration(double duration) { duration_ = duration; }
    double version() const { return version_; }
    void setVersion(double version) { version_ = version; }
    double frameRate() const { return frameRate_; }
    void setFrameRate(double frameRate) { frameRate_ = frameRate; }

    bool hasLayerWithName(const std::string& name) const { return layerByName_.count(name) != 0; }
    // The framework layers of every layer of that name, in reading order; layers not built yet give none.
    std::vector<std::shared_ptr<platform::Layer>> getLayersWithName(const std::string& name) const;
    // Puts the host's layer in place of the first layer of that name: code 3 for an unknown name, code 8
    // for a text or shape layer.
    void replaceLayerWithName(const std::string& name, std::shared_ptr<platform::Layer> layer,
                              platform::Error* error = nullptr);

    // Offers the property and then, whether or not it matched, each sub-property to the filter when its
    // match name is filterable.
    using PropertyFilter = std::function<void(const std::shared_ptr<KTProperty>& property, const std::string& layerName)>;
    static void filterProperty(const std::shared_ptr<KTProperty>& property, const std::string& layerName,
                               const PropertyFilter& filter);
    // Visits the properties of every layer but the root.
    void adaptLayerProperties(const PropertyFilter& filter) const;

    // Match names of the properties offered to a host's property filter.
    static const std::vector<std::string>& filterable();

    // The bundle pictures its footage layers name, each decoded once (the reader decodes those the document
    // names and counts them in its model).
    KNPictureCache& pictures() const { return *pictures_; }

    // The bytes the document was read from, kept when they may hold expressions: their worker reads them.
    const std::shared_ptr<const std::string>& expressionDocument() const { return expressionDocument_; }
    void setExpressionDocument(std::shared_ptr<const std::string> bytes) { expressionDocument_ = std::move(bytes); }
    // Processor seconds the reader took for the document: its worker's allowance to read it grows with them.
    double readSeconds() const { return readSeconds_; }
    void setReadSeconds(double seconds) { readSeconds_ = seconds; }
    // Whether the expressions were read from "pEx" (else "cEx"): their worker reads the same ones.
    bool expressionsUseProxies() const { return expressionsUseProxies_; }
    void setExpressionsUseProxies(bool use) { expressionsUseProxies_ = use; }

private:
    KTAnimationInformation() = default;

    LayerList layers_;
    LayersByID layerByID_;
    LayersByName layerByName_;
    double duration_ = 0.0;
    double version_ = 0.0;
    double frameRate_ = 0.0;
    std::unique_ptr<KNPictureCache> pictures_ = std::make_unique<KNPictureCache>();
    std::shared_ptr<const std::string> expressionDocument_;
    bool expressionsUseProxies_ = true;
    double readSeconds_ = 0;
};
