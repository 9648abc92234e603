// Turns one kna document into a parsed animation. Entry points take a bundle resource, a file path or bytes;
// failures return null and, when the caller asks, an error of the framework (codes 2, 6, 7 and 9).
//
// A reader may be used for several documents: every document starts from empty collections, and a document
// that fails yields null, never the animation of an earlier document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTJSONParser.h"
#include "kinetra/model/KTShortKeys.h"
#include "kinetra/model/KTValueType.h"
#include "platform/foundation/Error.h"

class KNKeyFrame;
class KNLayerInformation;
class KNModelArena;
class KNObject;
class KNPointer;
class KNProperty;
class KNPropertyGroup;
class KNString;

class KTReader {
public:
    using StringFrames = std::optional<std::vector<std::shared_ptr<KNString>>>;
    using PointerFrames = std::optional<std::vector<std::shared_ptr<KNPointer>>>;

    // Documents larger than this are refused before they are parsed (code 9).
    static constexpr std::size_t kDefaultMaximumDocumentBytes = 64u << 20;
    // While a document is built, its model may take this many times the document's size, or
    // kModelBytesFloor when that is more; a document that needs more is refused (code 9). With the parser's
    // buffers (about 14 times the document) loading then stays within about 40 times the document.
    static constexpr std::size_t kModelBytesPerDocumentByte = 24;
    static constexpr std::size_t kModelBytesFloor = 16u << 20;

    KTReader();
    // A reader that takes expressions as given, without asking the script engine (see useExpressionProxies()).
    explicit KTReader(bool useExpressionProxies);

    // The size of document the parser this thread keeps between documents has buffers for. Buffers for more
    // than KTJSONParser::kKeptCapacity are given back this long after the thread's last read (timed by the
    // main loop).
    static std::size_t threadParserCapacity();
    static constexpr double kParserWarmSeconds = 2;

    std::size_t maximumDocumentBytes() const { return maximumDocumentBytes_; }
    void setMaximumDocumentBytes(std::size_t bytes) { maximumDocumentBytes_ = bytes; }

    // A resource of the app bundle by file name with extension: "kna" is read as a file, "knd" as a debug
    // file without errors; a missing resource is code 2.
    std::shared_ptr<KTAnimationInformation> parseFileFromBundle(const std::string& name, platform::Error* error = nullptr);
    // A "kna" file (other extensions are code 6; an unreadable file code 2). Bytes that are not JSON are
    // read again as Base64 text; the error of the first attempt then stays in *error, even when the second
    // succeeds (success is told by the result alone), unless the decoded bytes are JSON that fails for
    // another reason (version, no root layer).
    std::shared_ptr<KTAnimationInformation> parseFileAtPath(const std::string& path, platform::Error* error = nullptr);
    // Document bytes. No bytes give null and no error; text that is not JSON is code 9, a version below
    // 1.005 code 7. A document over maximumDocumentBytes() and one whose model outgrows its budget are code 9:
    // the model may take kModelBytesPerDocumentByte, and its text layers' longest texts together
    // KTTextDocument::kMostGlyphs characters, each counted once per animator of its layer at most
    // KTGlyphBudget::kMostAnimatedGlyphs.
    std::shared_ptr<KTAnimationInformation> parseData(const std::uint8_t* bytes, std::size_t length,
                                                      platform::Error* error = nullptr);
    std::shared_ptr<KTAnimationInformation> parseData(std::string_view bytes, platform::Error* error = nullptr);
    // A string with spare capacity for the parser's padding is parsed where it lies, as the parser library
    // does with strings, instead of being copied first.
    std::shared_ptr<KTAnimationInformation> parseData(const std::string& bytes, platform::Error* error = nullptr);
    // As above, and the bytes are freed once parsed, before the model is built from them: a large document is
    // then never held beside its whole model.
    std::shared_ptr<KTAnimationInformation> parseData(std::string&& bytes, platform::Error* error = nullptr);
    std::shared_ptr<KTAnimationInformation> parseData(const char* text, platform::Error* error = nullptr) {
        return parseData(std::string_view(text), error);
    }
    // Reads a debug document and reports nothing; the result is buildInformation().
    void parseDebugFileAtPath(const std::string& path);

    // The parsed animation of the last document read, null when it failed.
    const std::shared_ptr<KTAnimationInformation>& buildInformation() const { return buildInformation_; }
    void setBuildInformation(std::shared_ptr<KTAnimationInformation> information);
    void renew();

    // The layers of the last document read: handed to its animation, which the reader then reads them from.
    const KTAnimationInformation::LayerList& layers() const { return built_ ? built_->layers() : layers_; }
    const KTAnimationInformation::LayersByID& layerByID() const { return built_ ? built_->layerByID() : layerByID_; }
    const KTAnimationInformation::LayersByName& layerByName() const {
        return built_ ? built_->layerByName() : layerByName_;
    }

    const KTShortKeys& nameRemapper() const { return nameRemapper_; }
    KTRemappedName remapName(std::string_view name) const { return nameRemapper_.remapName(name); }
    static KTValueType intToValueType(std::int64_t code);

    // Expressions are taken from "pEx" when the script engine has proxy objects, else from "cEx". A new
    // reader takes scriptEngineHasProxies(); the setter is for tests.
    bool useExpressionProxies() const { return useExpressionProxies_; }
    void setUseExpressionProxies(bool use) { useExpressionProxies_ = use; }
    // Whether a fresh script context has `Proxy`; asked of the engine once per process.
    static bool scriptEngineHasProxies();

    // One level of the document each. `layer` is the layer the property belongs to (may be null) and
    // `parent` the container that holds it.
    std::shared_ptr<KNProperty> buildPropertyWithDictionary(simdjson::dom::element dictionary, KNLayerInformation* layer,
                                                            KNPropertyGroup* parent);
    std::shared_ptr<KNKeyFrame> buildKeyWithDictionary(simdjson::dom::element dictionary, KNProperty* property);
    std::shared_ptr<KNProperty> buildExtraPropertyWithName(const std::string& name, KTValueType type,
                                                           KNLayerInformation* layer, KNPropertyGroup* parent);
    // Told the heap bytes each sample made; false stops the list, which then gives nothing.
    using SampleCheck = std::function<bool(std::size_t bytes)>;
    static StringFrames objectArrayToStringVector(simdjson::dom::element array, const SampleCheck& check = {});
    static PointerFrames objectArrayFromDictionary(simdjson::dom::element array, KTValueType type,
                                                   const SampleCheck& check = {});

private:
    enum class Outcome { Read, NoBytes, TooLarge, NotJSON, TooOld, Malformed };

    // Writes the code-9 error of a document of `bytes` over the maximum.
    void refuseSize(std::size_t bytes, platform::Error* error) const;
    // False, and the refusal noted, once the model (with `more` bytes it is about to take) outgrows its
    // budget for the document being read; false as well once anything else refused the document.
    bool withinModelBudget(std::size_t more = 0);
    // Counts bytes the model took on the heap rather than in the arena (values of text documents, strings,
    // gradients), then asks withinModelBudget.
    bool takeOutsideArena(std::size_t bytes);
    // Decodes the bundle pictures a footage property names into the animation's pictures, counting each in
    // the model once; a picture past the budget refuses the document.
    void takePictures(const KNProperty& footage);
    // Notes the refusal of a gradient value with more than KNGradientValue::kMostStops stops of a kind.
    void countStops(const KNObject* value);
    // Counts a text document read into the layer's value in the document's glyphs (a layer counts its
    // longest text), noting the refusal past KTTextDocument::kMostGlyphs.
    void countText(const KNPointer* document, KNLayerInformation* layer);

    // `readable`: the bytes the caller's memory holds from `bytes` (see KTJSONParser::parse). `owner`, when
    // given, holds the bytes and is emptied once they are parsed.
    std::shared_ptr<KTAnimationInformation> read(const std::uint8_t* bytes, std::size_t length,
                                                 platform::Error* error, Outcome* outcome, std::size_t readable = 0,
                                                 std::string* owner = nullptr);
    // Builds buildInformation from a document that passed the version rule; false with a description of
    // what the document lacks.
    bool parseJSONDictionary(simdjson::dom::element top, std::string* problem);
    std::shared_ptr<KNLayerInformation> addLayerFromDictionary(simdjson::dom::element dictionary);
    void addPathLayerProperty(KNProperty* shape);
    // `arena`: the one the key was made in, if any.
    void readKey(simdjson::dom::element dictionary, KNKeyFrame& key, KTValueType type, KNModelArena* arena = nullptr);

    KTAnimationInformation::LayerList layers_;
    KTAnimationInformation::LayersByID layerByID_;
    KTAnimationInformation::LayersByName layerByName_;
    std::shared_ptr<const KTAnimationInformation> built_;  // holds the lists above once they are handed over
    const KTShortKeys& nameRemapper_;
    bool useExpressionProxies_;
    std::shared_ptr<KTAnimationInformation> buildInformation_;
    std::vector<BKValue> easingScratch_;  // one key's temporal easing while it is read
    std::string refusal_;  // what refuses the document being read, found while building it
    std::size_t maximumDocumentBytes_ = kDefaultMaximumDocumentBytes;
    std::size_t modelBudget_ = 0;  // bytes of the model for the document being read
    std::size_t outsideArena_ = 0;  // of them, bytes the model holds on the heap
    std::size_t documentGlyphs_ = 0;  // characters of the text layers' longest texts, counted so far
    // The records of the document being read; null between documents (records are then made on the heap).
    std::shared_ptr<KNModelArena> arena_;
};
