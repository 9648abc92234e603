// One animated property of a layer: a position, an opacity, a path, a text document, or a whole group of
// sub-properties. It holds what the reader found (static value, keys, baked frames, expression), computes its
// value at any time and hands each changed value to its applier.
//
// The class is one record whose behaviour is spread over several source files along its concerns:
// KNProperty.cpp (the record), and the files for evaluation over time, appliers, kind evaluators, the
// Core Animation export and the expression hook, which add member functions without new state.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/brisk/optional.h"
#include "kinetra/model/KNBakedFrames.h"
#include "kinetra/model/KNKeyFrameList.h"
#include "kinetra/model/KNModelArena.h"
#include "kinetra/model/KNObject.h"
#include "kinetra/model/KNOptionalFrames.h"
#include "kinetra/model/KNPropertyGroup.h"
#include "kinetra/model/KNPropertyIdentifier.h"
#include "kinetra/model/KTValueType.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Transform3D.h"

class KNKeyFrame;
class KNLayerInformation;
class KNModelArena;
class KTExpression;
class KTExpressionEngine;

// Which baked frames a time falls between: frame a alone, or a blend from a to b by the factor.
struct KNBakedInterpolation {
    int a = 0;
    int b = 0;
    bool blend = false;
    double factor = 0.0;
};

// Instance count, colour and alpha step of a repeater, for its replicator layer.
struct KNRepeaterMisc {
    long long copies = 0;
    platform::Color instanceColor;
    float alphaStep = 0.0f;
    KNPropertyGroup* container = nullptr;  // the group the shape layer finds the replicator by
};

// What a mask atom's shape does to its mask layer.
struct KNMaskShape {
    enum class Mode { Clear, Path, Inverted };
    Mode mode = Mode::Path;
    platform::Path path;  // empty for Clear; inverted masks cut this path out of the layer's area
};

// One segment's timing curve for the Core Animation export: (0, 0), (c1x, c1y), (c2x, c2y), (1, 1).
struct KNTimingFunction {
    float c1x = 0.0f, c1y = 0.0f, c2x = 1.0f, c2y = 1.0f;
    bool operator==(const KNTimingFunction&) const = default;
};

struct KTShortKey;

class KNProperty : public KNObject, public KNPropertyGroup {
public:
    using ValueApplier = std::function<void(BKValue, double, KNLayerInformation*)>;
    using ObjectApplier = std::function<void(KNObject*, double, KNLayerInformation*)>;
    using BakedFrames = KNBakedFrames;
    using BakedObjectFrames = KNOptionalFrames<std::shared_ptr<KNObject>>;
    using HoldRanges = std::vector<std::vector<int>>;
    // The evaluation window, read like a brisk::optional: a view of the record's flag and pair (held apart,
    // they fill holes of the record).
    class EvaluationWindow {
    public:
        bool has_value() const { return *known_; }
        explicit operator bool() const { return has_value(); }
        const std::pair<float, float>& value() const { return *window_; }
        const std::pair<float, float>& operator*() const { return *window_; }
        const std::pair<float, float>* operator->() const { return window_; }

    private:
        friend class KNProperty;
        EvaluationWindow(const bool& known, const std::pair<float, float>& window) : known_(&known), window_(&window) {}

        const bool* known_;
        const std::pair<float, float>* window_;
    };
    // How a property finds the expression engine of its layer's animation; none gives a nil result.
    using ExpressionInterfaceLookup = std::function<KTExpressionEngine*(KNLayerInformation*)>;

    static std::shared_ptr<KNProperty> createKNProperty();
    // Made in a document's arena (the reader's records); null takes the heap.
    static std::shared_ptr<KNProperty> createKNProperty(const std::shared_ptr<KNModelArena>& arena);
    ~KNProperty() override;

    // Construction and identity, in the reader's order: create, lock, layer, parent container, value type,
    // name, identifier, label, active flag, AE index, contents, unlock.
    void setLock(bool lock) { lock_ = lock; }
    bool isLocked() const { return lock_; }
    void setLayerInformation(KNLayerInformation* layer) { layerInformation_ = layer; }
    KNLayerInformation* getLayerInformation() const { return layerInformation_; }
    void setValueType(KTValueType type);
    KTValueType getValueType() const {
        return valueType_ != foreignValueType ? static_cast<KTValueType>(valueType_) : readRare().valueType;
    }
    // Stores the match name and chooses the appliers for it.
    void setName(std::string name);
    // The same for a name the short-key table knows, without looking it up again.
    void setName(const KTShortKey& entry);
    const std::string& getName() const { return matchName_; }
    // The name as a key of a group's name index: a view of the short-key table's copy, else an own copy.
    KNPropertyName nameKey() const;
    void setIdentifier(KNPropertyIdentifier identifier) { identifier_ = identifier; }
    KNPropertyIdentifier getIdentifier() const { return identifier_; }
    void setLabel(std::string label);
    const std::string& getLabel() const { return readRare().label; }

    // Position in the parent container's list (0 without a parent or when not listed).
    void setIndex(int index) { indexCache_ = index; }
    int getIndex();
    // Layer-wide ID: index × 10 + the parent's ID when the parent is a property, else the index.
    int getIDInLayer();

    // Appends a key and links it after the previous last key.
    void addKey(std::shared_ptr<KNKeyFrame> key);
    KNKeyFrameList& getKeys() { return keys_; }
    const KNKeyFrameList& getKeys() const { return keys_; }

    void setBakedFrames(BakedFrames frames);
    const BakedFrames& getBakedFrames() const { return readRare().bakedFrames; }
    void setBakedObjectFrames(BakedObjectFrames frames);
    const BakedObjectFrames& getBakedObjectFrames() const { return readRare().bakedObjectFrames; }
    void setExpressionHoldRanges(HoldRanges ranges);
    const HoldRanges& getExpressionHoldRanges() const { return readRare().holdRanges; }
    void setExpressionSampleRate(float rate) { sampleRate_ = rate; }
    double getExpressionSampleRate() const { return sampleRate_; }

    // Contents.
    brisk::optional<BKValue>* getValue() { return &currentValue_; }
    const brisk::optional<BKValue>* getValue() const { return &currentValue_; }
    void* getValuePtr() { return &currentValue_; }
    KNObject* getObjValue() const { return rare_ ? rare_->objectValue.get() : nullptr; }
    double getTime() const { return time_; }
    bool isTimeVarying() const;

    // Baked frames: which frames a time falls between (indices always inside 0..count − 1), the baked index
    // of a frame with the held spans taken out, and whether a frame ends a hold that steps to the next value.
    KNBakedInterpolation getInterpolationInformationAtTime(double t, int count) const;
    long remapFrameToBakedFrame(long frame) const;
    bool isFrameStartFrame(long frame) const;
    BKValue interpolateExpressionFramesAtTime(double t) const;
    // Start and length of the animated span, from the keys or the baked frames.
    double getDelay() const;
    double getDuration() const;

    // Whether a parent container is a property rather than a layer.
    static KNProperty* asProperty(KNPropertyGroup* group);

    // Evaluation over time. setTime evaluates inside the evaluation window and once on each exit from it,
    // stores the value and runs the applier only for a changed (or never applied) value.
    void setTime(double t);
    // The value at t from keys, an expression's fallback, baked frames or the static value; applies nothing.
    brisk::optional<BKValue> evaluateAtTime(double t);
    std::shared_ptr<KNObject> evaluateObjectAtTime(double t);
    void setValue(brisk::optional<BKValue> value);
    void setObjValue(std::shared_ptr<KNObject> object);
    void determineEvaluationTimes();
    EvaluationWindow getEvaluationWindow() const { return {hasEvaluationWindow_, evaluationWindow_}; }
    bool needsEvaluationForTime(double t);
    bool isApplied() const { return applied_; }
    // The first value applied, kept only by a property that has its expression by then (it falls back on
    // it); the others keep no value here.
    const brisk::optional<BKValue>& getFirstAppliedValue() const { return readRare().firstAppliedValue; }
    // This property and every container above it, up to its layer, are active.
    bool propagateInternalValueToCALayer() const;
    // Re-applies values that were never applied, here and in every sub-property.
    void forcePropagateValue();
    // Operations on the siblings (members of the parent container); missing ones are skipped.
    void setLockForProperties(const std::vector<std::string>& names, bool lock);
    void setLockForPropertiesByID(const std::vector<KNPropertyIdentifier>& identifiers, bool lock);
    void setTimeForProperties(const std::vector<std::string>& names, double t);
    void setTimeForPropertiesByID(const std::vector<KNPropertyIdentifier>& identifiers, double t);

    // Expression hook: the expression runs through the engine of the layer's animation, found by the lookup.
    void setExpressionString(std::string expression);
    void setExpressionPropertiesToDefine(std::vector<std::string> names);
    KTExpression* getExpression();  // made empty on first request
    bool hasExpression() const { return expression() != nullptr; }
    // Expressions made on any property so far (the model lives on the main thread): a list found to hold
    // none stays so while this count stays.
    static std::uint32_t expressionsMade() { return expressionsMade_; }
    // Runs the expression unless there is none, it is running already, or (unforced) the time is unchanged
    // since the last run; applies its result and returns a copy of the current value.
    brisk::optional<BKValue> evaluateExpression(bool force);
    brisk::optional<BKValue>* getValueAfterExpression();
    void evaluateExpressionsForProperties(const std::vector<std::string>& names);
    static void setExpressionInterfaceLookup(ExpressionInterfaceLookup lookup);

    // Kind evaluators: each refreshes its siblings at t (locked, so their appliers stay quiet) and builds
    // the combined result from their current values; the appliers hand it to the layers.
    // The parent group is a shape group's transform (VectorTransformGroup) rather than a layer's own.
    bool isInVectorTransformGroup() const;
    platform::Transform3D computeTransformAtTime(double t);
    platform::Transform3D computeRepeaterTransformAtTime(double t);
    // Empty without the repeater around the calling property.
    brisk::optional<KNRepeaterMisc> computeRepeaterMiscAtTime(double t);
    // Path values (start point, then six numbers per cubic); empty when a needed sibling is missing.
    brisk::optional<BKValue> computeEllipseShapeAtTime(double t);
    brisk::optional<BKValue> computeRectangleShapeAtTime(double t);
    // The same outline written over `into` (its room reused); false, leaving it as it was, without the siblings.
    bool writeRectangleShapeAtTime(double t, BKValue& into);
    brisk::optional<BKValue> computePolystarShapeAtTime(double t);
    // The mask atom's path and mode, from current values only.
    KNMaskShape computeMaskShape() const;
    std::vector<double> computeDashPatternAtTime(double t);
    void refreshTextAnimatorsAtTime(double t);
    // Empty without a "VectorFillColor" sibling.
    brisk::optional<platform::Color> computeFillColorAtTime(double t);
    // Longest star or polygon outline built; larger point counts are taken as this many.
    static constexpr float maxStarPoints = 1000.0f;

    // Core Animation export: the property as one keyframe animation. Reads only.
    std::vector<BKValue> getKeyValues() const;
    brisk::optional<std::vector<std::shared_ptr<KNObject>>> getObjKeyValues() const;
    std::vector<double> getKeyTimes() const;
    std::vector<double> getRelativeKeyTimes() const;
    std::vector<KNTimingFunction> getTimingFunctions() const;
    std::string getInterpolation() const;  // "linear" or "discrete"
    std::optional<platform::Path> getAnimationPath() const;

    // Appliers, normally chosen by setName.
    void setValueApplier(ValueApplier applier);
    void setObjectApplier(ObjectApplier applier);
    bool hasValueApplier() const { return valueAction_ != 0 || (rare_ && rare_->valueFunction); }
    bool hasObjectApplier() const { return objectAction_ != 0 || (rare_ && rare_->objectFunction); }

protected:
    KNProperty() { isProperty_ = true; }

private:
    // A match name: the short-key table's shared copy, or the property's own in its rare record.
    class MatchName {
    public:
        operator const std::string&() const { return *text_; }
        void point(const std::string* text) { text_ = text ? text : &none(); }

    private:
        const std::string* text_ = &none();
        static const std::string& none();
    };

    // The match name's applier as its number in the applier table's list (0: none): a byte, not a pointer.
    using ActionNumber = std::uint8_t;

    // What few properties have, made on first use: most records hold none of it. A reader's come from its
    // document's arena.
    struct Rare {
        KNModelArena* arena = nullptr;  // where this record was made, else the heap
        std::string label;
        std::string ownName;  // a match name the short-key table does not know
        HoldRanges holdRanges;
        std::shared_ptr<KNObject> objectValue;
        std::shared_ptr<KTExpression> expression;
        double lastExpressionTime = -1.0;
        brisk::optional<BKValue> firstAppliedValue;  // the expression's fallback
        BakedFrames bakedFrames;
        BakedObjectFrames bakedObjectFrames;
        KTValueType valueType = KTValueTypeDefault;  // a type that does not fit the record's byte
        // Appliers a caller set instead of the match name's action.
        std::unique_ptr<ValueApplier> valueFunction;
        std::unique_ptr<ObjectApplier> objectFunction;
    };
    // Inline: every frame reads a property's rare fields, which most properties do not have.
    const Rare& readRare() const { return rare_ ? *rare_ : noRare(); }
    static const Rare& noRare();
    Rare& writableRare();
    KTExpression* expression() const { return rare_ ? rare_->expression.get() : nullptr; }
    const std::shared_ptr<KNObject>& objectValue() const;

    // The appliers: the match name's action needs the layer; a caller's function is called with whatever
    // layer there is.
    void applyValue(const BKValue& value, double time, KNLayerInformation* layer);
    void applyObject(KNObject* object, double time, KNLayerInformation* layer);
    template <class Function>
    void setCallerApplier(ActionNumber& action, std::unique_ptr<Function> Rare::*slot, Function function);

    // Cached positions; unknown until first asked (or set by the reader).
    static constexpr int unknownIndex = std::numeric_limits<int>::min();
    // The record's value type byte for a type kept in the rare record (from a file's negative code).
    static constexpr std::uint8_t foreignValueType = 0xff;
    static inline std::uint32_t expressionsMade_ = 0;

    // Installs the appliers of the match name (the applier table lives with the appliers).
    void chooseAppliers();
    // Whether setTime has nothing to do for the value: static, applied, no expression or baked frames.
    bool holdsAppliedStaticValue() const;

    // Bytes first: with the group's flags they fill the padding after its fields. Then what every frame
    // reads, side by side from the group's member pointer on: a static sibling that a kind evaluator
    // refreshes and reads touches the flags, the window and the value, which share a cache line or two.
    // What only expressions, baked frames or callers' appliers use is in the rare record, which such
    // properties read every frame anyway; the identifier and positions come last.
    bool lock_ = false;
    bool applied_ = false;
    bool evaluating_ = false;
    bool beforeWindow_ = true;
    bool afterWindow_ = true;
    bool firstApplied_ = false;
    std::uint8_t valueType_ = KTValueTypeDefault;
    ActionNumber valueAction_ = 0;
    ActionNumber objectAction_ = 0;
    bool hasEvaluationWindow_ = false;
    std::pair<float, float> evaluationWindow_;
    brisk::optional<BKValue> currentValue_;
    double time_ = -1.0;
    KNKeyFrameList keys_;
    MatchName matchName_;  // the keys' easing reads it
    KNLayerInformation* layerInformation_ = nullptr;
    std::unique_ptr<Rare, KNSideRecord> rare_;
    // The answer of propagateInternalValueToCALayer in the low bit, above it the activity changes it was
    // found at, plus one (0: not yet found). The walk up reads a record per level, each a cache miss.
    mutable std::uint32_t activeChain_ = 0;
    KNPropertyIdentifier identifier_ = 0;
    int indexCache_ = unknownIndex;
    int idInLayerCache_ = unknownIndex;
    float sampleRate_ = 0.0f;
};
