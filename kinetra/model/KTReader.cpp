#include "kinetra/model/KTReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNModelArena.h"
#include "kinetra/model/KTBase64.h"
#include "kinetra/model/KTFileFormat.h"
#include "kinetra/model/KTTools.h"
#include "kinetra/render/KTGlyphBudget.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/script/ScriptContext.h"
#include "platform/script/ScriptGroup.h"

namespace {

// The document's texts animated in one frame: each layer's longest text once for each of its animators.
std::string animatedTextRefusal(const KTAnimationInformation::LayerList& layers) {
    std::size_t passes = 0;
    for (const auto& layer : layers)
        if (layer->longestText() > 0) passes += layer->longestText() * KTTextLayer::animatorCount(*layer);
    if (passes <= KTGlyphBudget::kMostAnimatedGlyphs) return {};
    return "The document's text animators pass over " + std::to_string(passes) +
           " characters a frame (each text layer's longest text once for each of its animators); an animation "
           "animates at most " + std::to_string(KTGlyphBudget::kMostAnimatedGlyphs) + ".";
}

// Whole contents of a regular file; false when it cannot be opened or read (folders included). The file is
// read straight into a string with room for the parser's padding, so that neither is copied again.
bool readWholeFile(const std::string& path, std::string& contents) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    contents.clear();
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const auto expected = static_cast<std::size_t>(status.st_size);
        contents.reserve(expected + KTJSONParser::kPadding);
        contents.resize(expected);
        contents.resize(std::fread(contents.data(), 1, expected, file));
    }
    // A file that grows while it is read, or that tells no size, is read on to its end.
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Text after the last point of the last path component; empty when there is none.
std::string_view extensionOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The parser of this thread, kept between documents: a fresh one first touches every page of its buffers,
// which costs more than the parse itself. Buffers a large document made it take (over
// KTJSONParser::kKeptCapacity) stay for KTReader::kParserWarmSeconds after the read, so that documents read in
// a row reuse them, and are then given back from the main queue (on a thread whose process never runs the
// main loop, when the thread ends). A read that starts while another runs on the same thread (a document read
// from inside a read) gets a parser of its own.
class ThreadParser {
public:
    ThreadParser() {
        const std::shared_ptr<Slot>& kept = slot();
        std::lock_guard<std::mutex> lock(kept->mutex);
        if (kept->busy) {
            own_ = std::make_unique<KTJSONParser>();
            parser_ = own_.get();
        } else {
            kept->busy = true;
            parser_ = &kept->parser;
        }
    }
    ~ThreadParser() {
        if (own_) return;
        const std::shared_ptr<Slot>& kept = slot();
        unsigned long long read = 0;
        {
            std::lock_guard<std::mutex> lock(kept->mutex);
            kept->busy = false;
            read = ++kept->reads;
            if (!kept->parser.trimmable()) return;
        }
        // Given back unless the thread has read again since.
        platform::DispatchQueue::main().after(KTReader::kParserWarmSeconds, [weak = std::weak_ptr<Slot>(kept), read] {
            const std::shared_ptr<Slot> slot = weak.lock();
            if (!slot) return;
            std::lock_guard<std::mutex> lock(slot->mutex);
            if (!slot->busy && slot->reads == read) slot->parser.trim();
        });
    }
    static std::size_t keptCapacity() {
        const std::shared_ptr<Slot>& kept = slot();
        std::lock_guard<std::mutex> lock(kept->mutex);
        return kept->parser.capacity();
    }
    ThreadParser(const ThreadParser&) = delete;
    ThreadParser& operator=(const ThreadParser&) = delete;
    KTJSONParser* operator->() const { return parser_; }

private:
    // Shared with the give-back queued for it, which may run on another thread, or after this thread ended.
    struct Slot {
        std::mutex mutex;
        KTJSONParser parser;
        bool busy = false;
        unsigned long long reads = 0;
    };
    static const std::shared_ptr<Slot>& slot() {
        thread_local const std::shared_ptr<Slot> kept = std::make_shared<Slot>();
        return kept;
    }
    std::unique_ptr<KTJSONParser> own_;
    KTJSONParser* parser_;
};

}  // namespace

KTReader::KTReader() : KTReader(scriptEngineHasProxies()) {}

KTReader::KTReader(bool useExpressionProxies)
    : nameRemapper_(KTShortKeys::shared()), useExpressionProxies_(useExpressionProxies) {
    renew();
}

std::size_t KTReader::threadParserCapacity() { return ThreadParser::keptCapacity(); }

bool KTReader::scriptEngineHasProxies() {
    // A context costs milliseconds and the answer cannot change while the process runs.
    static const bool hasProxies = [] {
        std::shared_ptr<platform::ScriptContext> context = platform::ScriptContext::create();
        return context->evaluate("typeof Proxy !== 'undefined'").toBool();
    }();
    return hasProxies;
}

void KTReader::renew() {
    built_ = nullptr;
    layers_.clear();
    layerByID_.clear();
    layerByName_.clear();
}

void KTReader::setBuildInformation(std::shared_ptr<KTAnimationInformation> information) {
    buildInformation_ = std::move(information);
}

KTValueType KTReader::intToValueType(std::int64_t code) { return KTValueTypeFromFileCode(static_cast<long>(code)); }

std::shared_ptr<KTAnimationInformation> KTReader::parseFileFromBundle(const std::string& name, platform::Error* error) {
    buildInformation_ = nullptr;
    std::string path = platform::AppContainer::bundlePath() + "/" + name;
    if (name.empty() || !fileExists(path)) {
        KTTools::writeError(error, KTErrorFileNotFound);
        return nullptr;
    }
    if (extensionOf(name) == KTFileFormat::kDebugExtension) {
        parseDebugFileAtPath(path);
        return buildInformation_;
    }
    return parseFileAtPath(path, error);
}

std::shared_ptr<KTAnimationInformation> KTReader::parseFileAtPath(const std::string& path, platform::Error* error) {
    buildInformation_ = nullptr;
    if (extensionOf(path) != KTFileFormat::kExtension) {
        KTTools::writeError(error, KTErrorUnsupportedFormat);
        return nullptr;
    }
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    if (!sizeError && size > maximumDocumentBytes_) {
        refuseSize(static_cast<std::size_t>(size), error);
        return nullptr;
    }
    std::string contents;
    if (!readWholeFile(path, contents)) {
        KTTools::writeError(error, KTErrorFileNotFound);
        return nullptr;
    }
    Outcome outcome;
    auto information = read(bytesOf(contents), contents.size(), error, &outcome, contents.capacity());
    if (outcome != Outcome::NotJSON) return information;
    std::vector<std::uint8_t> decoded = KTBase64::decode(bytesOf(contents), contents.size());
    // The error of the bytes as given stands unless they turn out to be the Base64 text of a JSON document.
    platform::Error decodedError;
    information = read(decoded.data(), decoded.size(), &decodedError, &outcome);
    if (error && (outcome == Outcome::TooOld || outcome == Outcome::Malformed)) *error = decodedError;
    return information;
}

std::shared_ptr<KTAnimationInformation> KTReader::parseData(const std::uint8_t* bytes, std::size_t length,
                                                            platform::Error* error) {
    Outcome outcome;
    return read(bytes, length, error, &outcome);
}

std::shared_ptr<KTAnimationInformation> KTReader::parseData(std::string_view bytes, platform::Error* error) {
    return parseData(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error);
}

std::shared_ptr<KTAnimationInformation> KTReader::parseData(const std::string& bytes, platform::Error* error) {
    Outcome outcome;
    return read(bytesOf(bytes), bytes.size(), error, &outcome, bytes.capacity());
}

std::shared_ptr<KTAnimationInformation> KTReader::parseData(std::string&& bytes, platform::Error* error) {
    Outcome outcome;
    std::string owned = std::move(bytes);
    return read(bytesOf(owned), owned.size(), error, &outcome, owned.capacity(), &owned);
}

void KTReader::parseDebugFileAtPath(const std::string& path) {
    std::string contents;
    if (!readWholeFile(path, contents)) {
        buildInformation_ = nullptr;
        return;
    }
    parseData(bytesOf(contents), contents.size());
}

std::shared_ptr<KTAnimationInformation> KTReader::read(const std::uint8_t* bytes, std::size_t length,
                                                       platform::Error* error, Outcome* outcome, std::size_t readable,
                                                       std::string* owner) {
    // Nothing of an earlier document survives a failed one.
    buildInformation_ = nullptr;
    const double started = platform::ScriptGroup::threadSeconds();
    if (!bytes || length == 0) {
        *outcome = Outcome::NoBytes;
        return nullptr;
    }
    if (length > maximumDocumentBytes_) {
        *outcome = Outcome::TooLarge;
        refuseSize(length, error);
        return nullptr;
    }
    std::string problem;
    // Expression keys are read from these bytes again by the expressions' worker.
    const std::string_view text(reinterpret_cast<const char*>(bytes), length);
    std::shared_ptr<const std::string> expressionDocument;
    if (text.find("pEx") != std::string_view::npos || text.find("cEx") != std::string_view::npos)
        expressionDocument = std::make_shared<const std::string>(text);
    ThreadParser parser;
    const bool parsed = parser->parse(bytes, length, &problem, readable);
    // The parsed document holds copies of what it needs from the bytes.
    if (owner) std::string().swap(*owner);
    if (!parsed) {
        *outcome = Outcome::NotJSON;
        KTTools::writeError(error, KTErrorReadingFile, {{"JSONError", problem}});
        return nullptr;
    }
    float version = KTFileFormat::versionOfDocument(parser->root());
    if (!KTFileFormat::isSupportedVersion(version)) {
        *outcome = Outcome::TooOld;
        KTTools::writeError(error, KTErrorUnsupportedVersion,
                            {{"fileVersion", static_cast<double>(version)},
                             {"minVersion", static_cast<double>(KTFileFormat::kMinimumVersion)}});
        return nullptr;
    }
    arena_ = KNModelArena::create();
    bool built = false;
    refusal_.clear();
    modelBudget_ = std::max(kModelBytesFloor, length * kModelBytesPerDocumentByte);
    outsideArena_ = 0;
    documentGlyphs_ = 0;
    {
        KNModelArena::Loading loading(arena_.get());
        built = parseJSONDictionary(parser->root(), &problem);
    }
    if (built && !refusal_.empty()) {
        built = false;
        problem = std::move(refusal_);
    }
    arena_.reset();  // the model's records keep it from here
    if (!built) {
        *outcome = Outcome::Malformed;
        buildInformation_ = nullptr;
        KTTools::writeError(error, KTErrorReadingFile, {{"JSONError", problem}});
        return nullptr;
    }
    *outcome = Outcome::Read;
    buildInformation_->setExpressionDocument(std::move(expressionDocument));
    buildInformation_->setExpressionsUseProxies(useExpressionProxies_);
    buildInformation_->setReadSeconds(platform::ScriptGroup::threadSeconds() - started);
    return buildInformation_;
}

void KTReader::refuseSize(std::size_t bytes, platform::Error* error) const {
    KTTools::writeError(error, KTErrorReadingFile,
                        {{"JSONError", "The document is " + std::to_string(bytes) + " bytes; documents of more than " +
                                           std::to_string(maximumDocumentBytes_) + " bytes are not read."}});
}

bool KTReader::withinModelBudget(std::size_t more) {
    if (!refusal_.empty()) return false;
    if (!arena_) return true;
    const std::size_t used = arena_->reservedBytes() + outsideArena_;
    if (used <= modelBudget_ && more <= modelBudget_ - used) return true;
    if (refusal_.empty())
        refusal_ = "The document's model needs more than " + std::to_string(modelBudget_) +
                   " bytes, more than the reader gives a document of its size.";
    return false;
}

bool KTReader::takeOutsideArena(std::size_t bytes) {
    outsideArena_ += bytes;
    return withinModelBudget();
}

bool KTReader::parseJSONDictionary(simdjson::dom::element top, std::string* problem) {
    renew();
    auto information = KTAnimationInformation::create();
    buildInformation_ = information;
    simdjson::dom::element value;
    information->setDuration(top[KTFileFormat::kDuration].get(value) ? 0.0f : KTFileFormat::floatFromJSON(value));
    information->setVersion(KTFileFormat::versionOfDocument(top));
    information->setFrameRate(top[KTFileFormat::kFrameRate].get(value) ? 0.0f : KTFileFormat::floatFromJSON(value));
    // Players start from the root layer, so a document without one is refused.
    simdjson::dom::element root;
    if (top[KTFileFormat::kRootLayer].get(root) || !root.is_object()) {
        *problem = "The document has no root layer.";
        return false;
    }
    addLayerFromDictionary(root);
    if (refusal_.empty()) refusal_ = animatedTextRefusal(layers_);
    information->setLayers(std::move(layers_), std::move(layerByID_), std::move(layerByName_));
    layers_.clear();
    layerByID_.clear();
    layerByName_.clear();
    built_ = information;
    return true;
}

std::shared_ptr<KNLayerInformation> KTReader::addLayerFromDictionary(simdjson::dom::element dictionary) {
    auto layer = KNLayerInformation::createKNLayerInformation();
    layers_.push_back(layer);
    simdjson::dom::object entries;
    if (!dictionary.get(entries)) {
        for (auto [key, entry] : entries) {
            if (KTFileFormat::isName(key, KTFileFormat::kChildLayers)) {
                simdjson::dom::array children;
                if (entry.get(children)) continue;
                // The root's children are most of a document's layers: room for them at once rather than
                // blocks doubled in the arena. Deeper lists grow as they come (reserving exactly for each
                // would copy the whole index per list).
                if (layer.get() == layers_.front().get()) {
                    layers_.reserve(1 + children.size());
                    layerByID_.reserve(1 + children.size());
                }
                for (simdjson::dom::element child : children) {
                    if (!withinModelBudget()) break;
                    if (!child.is_object()) continue;
                    addLayerFromDictionary(child)->setParent(layer.get());
                }
            } else if (KTFileFormat::isName(key, KTFileFormat::kProperties)) {
                simdjson::dom::array properties;
                if (entry.get(properties)) continue;
                layer->reserveProperties(properties.size());
                for (simdjson::dom::element property : properties) {
                    if (!withinModelBudget()) break;
                    if (!property.is_object()) continue;
                    layer->addProperty(buildPropertyWithDictionary(property, layer.get(), layer.get()));
                }
            } else if (KTFileFormat::isName(key, KTFileFormat::kLayerID)) {
                int identifier = KTFileFormat::intFromJSON(entry);
                layerByID_.append(identifier, layer);
                layer->setLayerID(identifier);
            } else if (entry.is_string()) {
                layer->getInformation()[std::string(key)] = std::string(entry.get_string().value_unsafe());
            } else if (KTFileFormat::isName(key, KTFileFormat::kGuide) && !entry.is_array() && !entry.is_object()) {
                layer->setIsGuide(KTFileFormat::boolFromJSON(entry));
            }
        }
    }
    layer->settleProperties();
    std::string name = layer->getName();
    layerByName_.add(name, layer);
    layer->getInformation()[std::string(KTFileFormat::kLayerName)] = std::move(name);
    return layer;
}
