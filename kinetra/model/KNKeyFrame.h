// One key of an animated property: its time, value or object value, interpolation codes, temporal easing
// (influence and speed per dimension) and, for motion paths, spatial tangents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/brisk/optional.h"
#include "kinetra/model/KNObject.h"
#include "platform/graphics/Geometry.h"

class KNModelArena;
class KNProperty;

// Interpolation code of one side of a key.
enum KTKeyFrameInterpolation : int {
    KTKeyFrameInterpolationDefault = 0,
    KTKeyFrameInterpolationEased = 1,
    KTKeyFrameInterpolationHold = 2,  // the property keeps this key's value until the next key
};

// One sample of a motion path's arc-length table: fraction of the length reached, and the curve parameter.
struct KNPathSample {
    float fraction = 0.0f;
    float t = 0.0f;
};

struct KNPathMeasurement {
    double length = 0.0;
    std::vector<KNPathSample> samples;
};

class KNKeyFrame : public KNObject {
public:
    using Point = platform::Point;

    // Longest arc-length table of one key pair; shorter segments are sampled no finer than this.
    static constexpr int maxPathSamples = 10000;

    static std::shared_ptr<KNKeyFrame> createKNKeyFrameForProperty(KNProperty* property);
    // The keys of one property made together in one block; each pointer keeps the whole block alive. The
    // reader makes them in the document's arena.
    static std::vector<std::shared_ptr<KNKeyFrame>> createKNKeyFramesForProperty(
        KNProperty* property, std::size_t count, const std::shared_ptr<KNModelArena>& arena = nullptr);
    // The same keys appended to `keys` and linked in order after its last key, as addKey links them.
    static void appendKNKeyFramesForProperty(KNProperty* property, std::size_t count,
                                             const std::shared_ptr<KNModelArena>& arena,
                                             std::vector<std::shared_ptr<KNKeyFrame>>& keys);
    ~KNKeyFrame() override;

    void setValue(brisk::optional<BKValue> value) { value_ = std::move(value); }
    brisk::optional<BKValue>* getValue() { return &value_; }
    const brisk::optional<BKValue>* getValue() const { return &value_; }
    void* getValuePtr() { return &value_; }
    void setObjValue(std::shared_ptr<KNObject> object);
    KNObject* getObjValue() const { return extras_ ? extras_->objectValue.get() : nullptr; }

    void setTime(double time) { time_ = time; }
    double getTime() const { return time_; }
    void setInInterpolation(KTKeyFrameInterpolation i) { inInterpolation_ = static_cast<std::uint8_t>(i); }
    void setOutInterpolation(KTKeyFrameInterpolation i) { outInterpolation_ = static_cast<std::uint8_t>(i); }
    KTKeyFrameInterpolation getInInterpolation() const { return static_cast<KTKeyFrameInterpolation>(inInterpolation_); }
    KTKeyFrameInterpolation getOutInterpolation() const {
        return static_cast<KTKeyFrameInterpolation>(outInterpolation_);
    }

    // Stores the spatial easing and, when engaged, derives the in and out tangents from it.
    void setEasingSpatial(brisk::optional<BKValue> easing);
    // The same for an engaged easing of at most six numbers. A key made in an arena may name it: the
    // key's side record is then made there too.
    void setEasingSpatial(const float* numbers, int count, KNModelArena* arena = nullptr);
    brisk::optional<BKValue> getEasingSpatial() const;
    // Entries [in influence %, in speed, out influence %, out speed]: one for all dimensions or one each.
    void setEasingTemporal(const std::vector<BKValue>& easing);
    std::vector<BKValue> getEasingTemporal() const;
    // The tangents may be written through these pointers.
    brisk::optional<BKValue>* getInTangentPath() { return &writableExtras().inTangent; }
    brisk::optional<BKValue>* getOutTangentPath() { return &writableExtras().outTangent; }
    const brisk::optional<BKValue>* getInTangentPath() const { return &readExtras().inTangent; }
    const brisk::optional<BKValue>* getOutTangentPath() const { return &readExtras().outTangent; }

    KNProperty* getParentProperty() const { return property_; }
    void setNext(KNKeyFrame* next) { next_ = next; }
    void setPrevious(KNKeyFrame* previous) { previous_ = previous; }
    KNKeyFrame* getNext() const { return next_; }
    KNKeyFrame* getPrevious() const { return previous_; }
    // 1-based position among the property's keys; the key count when not listed; 0 without keys.
    int getIndex() const;

    // Arc-length table of the path to the next key, computed on first use.
    const KNPathMeasurement* getPathMeasurement();

    // Timing control points for the Core Animation export.
    Point getInTangentTime();
    Point getOutTangentTime();
    // x1, y1, x2, y2 of the pair's timing curve when one easing entry serves every dimension.
    BKValue easingVector() const;
    // Bézier control points of one dimension in (time, value) space, or mapped to 0..1.
    BKValue altEasingWithKey(int index, bool normalized) const;
    static Point remapPointToZeroOne(Point p, Point from, Point to);

    // Value between this key and the next; progress is the time remapped to 0..1 over the pair.
    brisk::optional<BKValue> valueAtInterpolationToNextFrame(double progress, double time);
    // Two-component point at a fraction of the spatial path's length.
    BKValue spatialValueAtInterpolationToNextFrame(double progress);
    // Tangent of the spatial path at the eased progress; disengaged for non-spatial pairs.
    brisk::optional<BKValue> speedAtInterpolationToNextFrame(double progress, double time);

private:
    class Block;

    // What only some keys have: motion-path data, an object value. Most keys are plain numbers and keep
    // none, which keeps a key small.
    struct Extras {
        // Spatial easing of up to six numbers (all a file writes) is kept here without a heap block.
        float shortSpatial[6] = {};
        std::uint8_t shortSpatialSize = 0;
        bool hasShortSpatial = false;
        bool inArena = false;  // made in the keys' arena, which frees the memory
        std::unique_ptr<BKValue> longSpatial;  // any longer spatial easing
        bool hasEasingSpatial() const { return hasShortSpatial || longSpatial; }
        brisk::optional<BKValue> inTangent;
        brisk::optional<BKValue> outTangent;
        std::unique_ptr<KNPathMeasurement> pathMeasurement;  // made on first use
        std::shared_ptr<KNObject> objectValue;
    };
    struct ExtrasDeleter {
        void operator()(Extras* extras) const;
    };

    explicit KNKeyFrame(KNProperty* property) : property_(property) {}
    static std::shared_ptr<Block> makeBlock(KNProperty* property, std::size_t count,
                                            const std::shared_ptr<KNModelArena>& arena);

    const Extras& readExtras() const;
    void deriveTangents(const float* numbers, int count);
    Extras& writableExtras(KNModelArena* arena = nullptr);
    bool isSpatialPair() const;
    std::size_t easingCount() const { return easingCount_; }
    // Entry k of the easing (clamped to the last one); zeros when there is none.
    BKValue easingEntry(size_t k) const;
    double easedSpatialProgress(double progress);
    double pathParameterAt(double fraction);
    void spatialControlPoints(Point out[4]) const;

    brisk::optional<BKValue> value_;
    KNKeyFrame* next_ = nullptr;
    KNKeyFrame* previous_ = nullptr;
    KNProperty* property_ = nullptr;
    double time_ = -1.0;
    std::unique_ptr<Extras, ExtrasDeleter> extras_;
    // The temporal easing: nearly every key has one entry of four numbers, kept inline; any other easing
    // is kept whole on the heap.
    std::unique_ptr<std::vector<BKValue>> otherEasing_;
    float shortEasing_[4] = {};
    std::uint32_t easingCount_ = 0;
    std::uint8_t shortEasingSize_ = 0;
    std::uint8_t outInterpolation_ = KTKeyFrameInterpolationDefault;
    std::uint8_t inInterpolation_ = KTKeyFrameInterpolationDefault;
};
