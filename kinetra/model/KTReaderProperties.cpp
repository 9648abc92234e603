// The property and keyframe levels of the reader.
#include "kinetra/model/KTReader.h"

#include <algorithm>

#include "kinetra/model/KNGradientValue.h"
#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNModelArena.h"
#include "kinetra/model/KNPictureCache.h"
#include "kinetra/model/KNPointer.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTFileFormat.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/render/KTShapePathLayer.h"

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The match name of a layer's picture, a name of the app bundle.
const std::string kFootage = "SourceFootage";

bool isNumber(element value) {
    element_type type = value.type();
    return type == element_type::DOUBLE || type == element_type::INT64 || type == element_type::UINT64;
}

// Text of a string value, or of a number as "%f" writes it; nothing for other values.
std::optional<std::string> textOf(element value) {
    if (value.is_string()) return std::string(value.get_string().value_unsafe());
    if (isNumber(value)) return KTFileFormat::textFromNumber(KTFileFormat::doubleFromJSON(value));
    return std::nullopt;
}

// What the model's values hold on the heap, as the allocator sees it: each block with its header and rounding,
// each shared object with its count block.
constexpr std::size_t kBlockOverhead = 16;
constexpr std::size_t kSharedOverhead = 16 + kBlockOverhead;

std::size_t heapBytes(const std::string& text) {
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 + kBlockOverhead : 0;
}

template <class T>
std::size_t heapBytes(const std::vector<T>& list) {
    return list.capacity() ? list.capacity() * sizeof(T) + kBlockOverhead : 0;
}

std::size_t heapBytes(const KTTextDocument& document) {
    return sizeof(KNPointer) + kSharedOverhead + sizeof(KTTextDocument) + kSharedOverhead + heapBytes(document.font()) +
           heapBytes(document.text()) + heapBytes(document.justification()) + heapBytes(document.baselineLocs());
}

std::size_t heapBytes(const KNGradientValue& gradient) {
    return sizeof(KNGradientValue) + kSharedOverhead + heapBytes(gradient.getAlphaStops()) +
           heapBytes(gradient.getColorStops());
}

std::shared_ptr<KNPointer> textDocumentOf(element value, std::size_t& bytes) {
    auto document = std::make_shared<KTTextDocument>(value);
    bytes = heapBytes(*document);
    return KNPointer::createKNPointerWithPointer(std::move(document));
}

// A static or key value in the form its type takes: an object value, or numbers (set even when empty).
// Returns the text document it set, if any; `bytes` is told what the value holds on the heap.
template <class Target>
const KNPointer* setValueInForm(Target& target, KTValueForm form, element value, std::size_t& bytes) {
    bytes = 0;
    switch (form) {
        case KTValueForm::String:
            // The string lives in the arena, its text (past the inline room) on the heap.
            if (std::optional<std::string> text = textOf(value)) {
                bytes = heapBytes(*text);
                target.setObjValue(KNString::createKNString(std::move(*text)));
            }
            break;
        case KTValueForm::TextDocument: {
            std::shared_ptr<KNPointer> document = textDocumentOf(value, bytes);
            const KNPointer* set = document.get();
            target.setObjValue(std::move(document));
            return set;
        }
        case KTValueForm::Gradient:
            if (!value.is_null()) {
                std::shared_ptr<KNGradientValue> gradient = KNGradientValue::createKNGradientValueWithDictionary(value);
                bytes = heapBytes(*gradient);
                target.setObjValue(std::move(gradient));
            }
            break;
        case KTValueForm::Numeric:
            target.setValue(KTFileFormat::numericValue(value));
            break;
    }
    return nullptr;
}

}  // namespace

void KTReader::countText(const KNPointer* document, KNLayerInformation* layer) {
    if (!document || !layer) return;
    const std::size_t length = static_cast<const KTTextDocument*>(document->getPointer())->textLength();
    if (length <= layer->longestText()) return;
    documentGlyphs_ += length - layer->longestText();
    layer->setLongestText(length);
    if (documentGlyphs_ <= KTTextDocument::kMostGlyphs || !refusal_.empty()) return;
    refusal_ = "The document's texts need " + std::to_string(documentGlyphs_) +
               " or more characters together (each text layer counted by its longest text); an animation lays out "
               "at most " + std::to_string(KTTextDocument::kMostGlyphs) + ".";
}

std::shared_ptr<KNProperty> KTReader::buildPropertyWithDictionary(element dictionary, KNLayerInformation* layer,
                                                                  KNPropertyGroup* parent) {
    auto property = KNProperty::createKNProperty(arena_);
    property->setLock(true);
    property->setLayerInformation(layer);
    property->setParentContainer(parent);

    // The identity members in one pass over the entries; of repeated keys the first counts.
    simdjson::dom::object entries;
    const bool isObject = !dictionary.get(entries);
    element typeEntry, nameEntry, labelEntry, activeEntry, indexEntry;
    bool hasType = false, hasName = false, hasLabel = false, hasActive = false, hasIndex = false;
    if (isObject) for (auto [key, entry] : entries) {
        const auto take = [](element value, bool& has, element& slot) {
            if (has) return;
            slot = value;
            has = true;
        };
        if (KTFileFormat::isName(key, KTFileFormat::kType)) take(entry, hasType, typeEntry);
        else if (KTFileFormat::isName(key, KTFileFormat::kName)) take(entry, hasName, nameEntry);
        else if (KTFileFormat::isName(key, KTFileFormat::kLabel)) take(entry, hasLabel, labelEntry);
        else if (KTFileFormat::isName(key, KTFileFormat::kActive)) take(entry, hasActive, activeEntry);
        else if (KTFileFormat::isName(key, KTFileFormat::kAEIndex)) take(entry, hasIndex, indexEntry);
    }
    property->setValueType(intToValueType(hasType ? KTFileFormat::intFromJSON(typeEntry) : 0));
    std::string_view name;
    if (!hasName || nameEntry.get(name)) name = {};
    if (const KTShortKey* entry = nameRemapper_.entryForShortKey(name); entry && name.find('#') == name.npos) {
        property->setName(*entry);  // what remapName gives, without a copy of the name
        property->setIdentifier(entry->identifier);
    } else {
        KTRemappedName remapped = remapName(name);
        property->setName(std::move(remapped.matchName));
        if (remapped.hasIdentifier()) property->setIdentifier(remapped.identifier);
    }
    std::string_view label;
    if (hasLabel && !labelEntry.get(label)) property->setLabel(std::string(label));
    if (hasActive && activeEntry.type() != element_type::NULL_VALUE && !activeEntry.is_array() &&
        !activeEntry.is_object())
        property->setActive(KTFileFormat::boolFromJSON(activeEntry));
    property->setAEIndex(hasIndex ? KTFileFormat::intFromJSON(indexEntry) : 0);

    const KTValueType type = property->getValueType();
    const std::string_view expressionKey =
        useExpressionProxies_ ? KTFileFormat::kProxyExpression : KTFileFormat::kCallExpression;
    if (isObject) for (auto [key, entry] : entries) {
        if (KTFileFormat::isName(key, KTFileFormat::kKeys)) {
            simdjson::dom::array keys;
            if (entry.get(keys)) continue;
            // Room for every element, taken back for those that are not keys: counting the keys first
            // would touch each of them once more, and they are far apart in the parsed document.
            std::size_t count = keys.size();
            if (count == KTJSONParser::kSaturatedCount) {
                count = 0;
                for (element key : keys) count += key.is_object();
            }
            if (!withinModelBudget(count * sizeof(KNKeyFrame))) continue;
            KNKeyFrame* made = property->getKeys().append(property.get(), count, arena_);
            std::size_t filled = 0;
            // Values a key holds on the heap (texts, gradients) count as they come.
            for (element key : keys) {
                if (!withinModelBudget()) break;
                if (key.is_object() && filled < count) readKey(key, made[filled++], type, arena_.get());
            }
            property->getKeys().dropUnfilled(count - filled);
        } else if (KTFileFormat::isName(key, expressionKey)) {
            std::string_view expression;
            if (!entry.get(expression)) property->setExpressionString(std::string(expression));
        } else if (KTFileFormat::isName(key, KTFileFormat::kExpressionDefines)) {
            simdjson::dom::array names;
            if (entry.get(names)) continue;
            std::vector<std::string> defines;
            for (element name : names)
                if (name.is_string()) defines.emplace_back(name.get_string().value_unsafe());
            property->setExpressionPropertiesToDefine(std::move(defines));
        } else if (KTFileFormat::isName(key, KTFileFormat::kBaked)) {
            if (!entry.is_array()) continue;
            // Each sample with its place in the frames.
            const SampleCheck countSample = [this](std::size_t bytes) {
                return takeOutsideArena(bytes + sizeof(std::shared_ptr<KNObject>));
            };
            switch (KTFileFormat::bakedValueForm(type)) {
                case KTValueForm::String: {
                    StringFrames strings = objectArrayToStringVector(entry, countSample);
                    KNProperty::BakedObjectFrames frames;
                    if (strings) frames = std::vector<std::shared_ptr<KNObject>>(strings->begin(), strings->end());
                    property->setBakedObjectFrames(std::move(frames));
                    break;
                }
                case KTValueForm::TextDocument: {
                    PointerFrames documents = objectArrayFromDictionary(entry, type, countSample);
                    KNProperty::BakedObjectFrames frames;
                    for (const auto& document : documents.value_or(std::vector<std::shared_ptr<KNPointer>>()))
                        countText(document.get(), layer);
                    if (documents) frames = std::vector<std::shared_ptr<KNObject>>(documents->begin(), documents->end());
                    property->setBakedObjectFrames(std::move(frames));
                    break;
                }
                default: {
                    // Gathered, then packed into the property's one block.
                    std::vector<BKValue> frames;
                    simdjson::dom::array samples = entry.get_array().value_unsafe();
                    frames.reserve(samples.size());
                    for (element sample : samples) {
                        brisk::optional<BKValue> v = KTFileFormat::numericValue(sample);
                        if (v) frames.push_back(std::move(v.value()));
                    }
                    property->setBakedFrames(KNProperty::BakedFrames(frames));
                    break;
                }
            }
        } else if (KTFileFormat::isName(key, KTFileFormat::kHoldRanges)) {
            simdjson::dom::array ranges;
            if (entry.get(ranges)) continue;
            KNProperty::HoldRanges holds;
            for (element range : ranges) {
                simdjson::dom::array frames;
                // A range needs its first and last frame; shorter ones are passed over.
                if (range.get(frames) || frames.size() < 2) continue;
                std::vector<int> hold;
                for (element frame : frames) hold.push_back(KTFileFormat::intFromJSON(frame));
                holds.push_back(std::move(hold));
            }
            property->setExpressionHoldRanges(std::move(holds));
        } else if (KTFileFormat::isName(key, KTFileFormat::kSampleRate)) {
            property->setExpressionSampleRate(KTFileFormat::floatFromJSON(entry));
        } else if (KTFileFormat::isName(key, KTFileFormat::kSubProperties)) {
            simdjson::dom::array children;
            if (entry.get(children)) continue;
            // One more for the path layer a shape gains.
            const bool shape = property->getName().find(KTFileFormat::kShapeMarker) != std::string::npos;
            property->reserveProperties(children.size() + (shape ? 1 : 0));
            for (element child : children)
                if (child.is_object() && withinModelBudget())
                    property->addProperty(buildPropertyWithDictionary(child, layer, property.get()));
        } else if (KTFileFormat::isName(key, KTFileFormat::kValue)) {
            std::size_t bytes = 0;
            const KTValueForm form = KTFileFormat::staticValueForm(type);
            countText(setValueInForm(*property, form, entry, bytes), layer);
            if (form == KTValueForm::Gradient) countStops(property->getObjValue());
            takeOutsideArena(bytes);
        }
    }
    property->setLock(false);
    if (property->getName().find(KTFileFormat::kShapeMarker) != std::string::npos) addPathLayerProperty(property.get());
    if (property->getName() == kFootage) takePictures(*property);
    property->settleProperties();
    return property;
}

void KTReader::countStops(const KNObject* value) {
    auto* gradient = dynamic_cast<const KNGradientValue*>(value);
    if (!gradient || !refusal_.empty()) return;
    const std::size_t most = std::max(gradient->getAlphaStops().size(), gradient->getColorStops().size());
    if (most <= KNGradientValue::kMostStops) return;
    refusal_ = "A gradient of the document lists " + std::to_string(most) + " stops of one kind; the reader takes at "
               "most " + std::to_string(KNGradientValue::kMostStops) + ".";
}

void KTReader::takePictures(const KNProperty& footage) {
    if (!arena_ || !buildInformation_) return;
    KNPictureCache& pictures = buildInformation_->pictures();
    const auto take = [&](KNObject* object) {
        auto* name = dynamic_cast<KNString*>(object);
        if (!name || !withinModelBudget()) return;
        const std::size_t before = pictures.bytes();
        const std::size_t room = modelBudget_ - arena_->reservedBytes() - outsideArena_;
        std::size_t needs = 0;
        pictures.picture(name->getString(), room, &needs);
        if (needs) {
            refusal_ = "The picture " + name->getString() + " needs " + std::to_string(needs) +
                       " bytes decoded, more than the " + std::to_string(modelBudget_) +
                       " bytes the reader gives the model of a document of its size have left.";
            return;
        }
        takeOutsideArena(pictures.bytes() - before);
    };
    take(footage.getObjValue());
    for (const auto& key : footage.getKeys()) take(key->getObjValue());
    for (const auto& frame : *footage.getBakedObjectFrames()) take(frame.get());
}

std::shared_ptr<KNProperty> KTReader::buildExtraPropertyWithName(const std::string& name, KTValueType type,
                                                                 KNLayerInformation* layer, KNPropertyGroup* parent) {
    auto property = KNProperty::createKNProperty(arena_);
    property->setLock(true);
    property->setLayerInformation(layer);
    property->setParentContainer(parent);
    property->setValueType(type);
    KTRemappedName remapped = remapName(name);
    property->setName(remapped.matchName);
    if (remapped.hasIdentifier()) property->setIdentifier(remapped.identifier);
    property->setLock(false);
    return property;
}

void KTReader::addPathLayerProperty(KNProperty* shape) {
    // The path layer's parent is the container that holds the shape, although it is listed in the shape.
    auto pathLayer = buildExtraPropertyWithName(std::string(KTFileFormat::kPathLayerName), KTValueTypePathLayer,
                                                shape->getLayerInformation(), shape->getParentContainer());
    pathLayer->setObjValue(KNPointer::createKNPointerWithPointer(KTShapePathLayer::create()));
    const KNPropertyGroup::PropertyList& list = shape->getPropertyList();
    int index = list.empty() ? 0 : list.back()->getIndex() + 1;
    pathLayer->setIndex(index);
    shape->listPropertyByName(pathLayer);
}

std::shared_ptr<KNKeyFrame> KTReader::buildKeyWithDictionary(element dictionary, KNProperty* property) {
    auto key = KNKeyFrame::createKNKeyFrameForProperty(property);
    readKey(dictionary, *key, property ? property->getValueType() : KTValueTypeDefault);
    return key;
}

void KTReader::readKey(element dictionary, KNKeyFrame& key, KTValueType type, KNModelArena* arena) {
    simdjson::dom::object entries;
    if (dictionary.get(entries)) return;
    for (auto [name, entry] : entries) {
        if (KTFileFormat::isName(name, KTFileFormat::kTime)) {
            key.setTime(KTFileFormat::saturatingFloatFromJSON(entry));
        } else if (KTFileFormat::isName(name, KTFileFormat::kTemporalEasing)) {
            simdjson::dom::array entries;
            if (entry.get(entries)) continue;
            // Nearly every key eases with one entry of four numbers.
            simdjson::dom::array only;
            if (entries.size() == 1 && !(*entries.begin()).get(only)) {
                float numbers[4];
                const int count = KTFileFormat::numberArrayInto(only, numbers, 4);
                if (count >= 0) {
                    key.setEasingTemporal(numbers, count);
                    continue;
                }
            }
            std::vector<BKValue>& easing = easingScratch_;
            easing.clear();
            for (element numbers : entries) {
                simdjson::dom::array components;
                if (!numbers.get(components)) easing.push_back(KTFileFormat::numberArray(components));
            }
            key.setEasingTemporal(easing);
        } else if (KTFileFormat::isName(name, KTFileFormat::kSpatialEasing)) {
            simdjson::dom::array numbers;
            if (entry.get(numbers)) continue;
            float shortEasing[6];
            const int count = KTFileFormat::numberArrayInto(numbers, shortEasing, 6);
            if (count >= 0) key.setEasingSpatial(shortEasing, count, arena);
            else key.setEasingSpatial(KTFileFormat::numberArray(numbers));
        } else if (KTFileFormat::isName(name, KTFileFormat::kValue)) {
            std::size_t bytes = 0;
            const KTValueForm form = KTFileFormat::keyValueForm(type);
            if (const KNPointer* document = setValueInForm(key, form, entry, bytes)) {
                const KNProperty* property = key.getParentProperty();
                countText(document, property ? property->getLayerInformation() : nullptr);
            }
            if (form == KTValueForm::Gradient) countStops(key.getObjValue());
            takeOutsideArena(bytes);
        } else if (KTFileFormat::isName(name, KTFileFormat::kInterpolation)) {
            simdjson::dom::array codes;
            if (entry.get(codes)) continue;
            auto it = codes.begin();
            if (it == codes.end()) continue;
            if (int in = KTFileFormat::interpolationFromCode(KTFileFormat::doubleFromJSON(*it)))
                key.setInInterpolation(static_cast<KTKeyFrameInterpolation>(in));
            if (++it == codes.end()) continue;
            if (int out = KTFileFormat::interpolationFromCode(KTFileFormat::doubleFromJSON(*it)))
                key.setOutInterpolation(static_cast<KTKeyFrameInterpolation>(out));
        }
    }
}

KTReader::StringFrames KTReader::objectArrayToStringVector(element array, const SampleCheck& check) {
    simdjson::dom::array samples;
    if (array.get(samples) || samples.size() == 0 || !samples.at(0).is_string()) return std::nullopt;
    std::vector<std::shared_ptr<KNString>> strings;
    strings.reserve(samples.size());
    // Every sample keeps its frame: a later value that is not text becomes the empty text.
    for (element sample : samples) {
        std::string text = textOf(sample).value_or(std::string());
        const std::size_t bytes = heapBytes(text);
        strings.push_back(KNString::createKNString(std::move(text)));
        if (check && !check(bytes)) return std::nullopt;
    }
    return strings;
}

KTReader::PointerFrames KTReader::objectArrayFromDictionary(element array, KTValueType type, const SampleCheck& check) {
    simdjson::dom::array samples;
    if (type != KTValueTypeTextDocument || array.get(samples)) return std::nullopt;
    std::vector<std::shared_ptr<KNPointer>> documents;
    documents.reserve(samples.size());
    for (element sample : samples) {
        std::size_t bytes = 0;
        documents.push_back(textDocumentOf(sample, bytes));
        if (check && !check(bytes)) return std::nullopt;
    }
    return documents;
}
