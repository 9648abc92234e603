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

// Keys are made in blocks (all keys of a property that the reader finds together, or one key alone) owned by
// one shared count: the keys of a block lie side by side, so a key finds its neighbours and its property by
// its position instead of storing them, and freeing a property's keys is one release, not one per key.
class KNKeyFrame {
    struct Extras;

public:
    using Point = platform::Point;

    // Longest arc-length table of one key pair; shorter segments are sampled no finer than this.
    static constexpr int maxPathSamples = 10000;

    static std::shared_ptr<KNKeyFrame> createKNKeyFrameForProperty(KNProperty* property);
    // The keys of one property made together in one block; each pointer keeps the whole block alive.
    static std::vector<std::shared_ptr<KNKeyFrame>> createKNKeyFramesForProperty(
        KNProperty* property, std::size_t count, const std::shared_ptr<KNModelArena>& arena = nullptr);
    KNKeyFrame(const KNKeyFrame&) = delete;
    KNKeyFrame& operator=(const KNKeyFrame&) = delete;
    ~KNKeyFrame();

    // An owning pointer to this key: it shares the count of the key's block.
    std::shared_ptr<KNKeyFrame> shared_from_this();

    void setValue(brisk::optional<BKValue> value) {
        value_ = std::move(value);
        if (value_->ownsHeap()) block()->ownsHeap = true;
    }
    // Read-only: a value is written with setValue, which sees whether it takes the heap.
    const brisk::optional<BKValue>* getValue() const { return &value_; }
    // Writable, for callers that fill the value in place; the block then frees its keys one by one.
    void* getValuePtr() {
        block()->ownsHeap = true;
        return &value_;
    }
    void setObjValue(std::shared_ptr<KNObject> object);
    KNObject* getObjValue() const {
        const Extras* extras = findExtras();
        return extras && extras->more ? extras->more->objectValue.get() : nullptr;
    }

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
    // The same for an easing of one entry of `count` numbers.
    void setEasingTemporal(const float* numbers, int count);
    std::vector<BKValue> getEasingTemporal() const;
    // The tangents may be written through these pointers; until then they are derived from the spatial easing.
    brisk::optional<BKValue>* getInTangentPath() { return &ownTangents().inTangent; }
    brisk::optional<BKValue>* getOutTangentPath() { return &ownTangents().outTangent; }
    const brisk::optional<BKValue>* getInTangentPath() const;
    const brisk::optional<BKValue>* getOutTangentPath() const;

    KNProperty* getParentProperty() const { return block()->property; }
    // Links to keys outside this one's block; inside it, the neighbours are the keys beside it.
    void setNext(KNKeyFrame* next);
    void setPrevious(KNKeyFrame* previous);
    KNKeyFrame* getNext() const {
        if (links_ & nextLinked) return findExtras()->more->next;
        return links_ & lastInBlock ? nullptr : const_cast<KNKeyFrame*>(this + 1);
    }
    KNKeyFrame* getPrevious() const {
        if (links_ & previousLinked) return findExtras()->more->previous;
        return index_ == 0 ? nullptr : const_cast<KNKeyFrame*>(this - 1);
    }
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

    // The least and greatest of each number this key's value takes on the way to the next key: the keys' own
    // values and, where the timing curve leaves them, its extremes between (a spatial pair: the path's). A held
    // or last key: its own value. Not a number where the curve is not finite.
    std::pair<BKValue, BKValue> valueRangeToNextFrame() const;
    // Value between this key and the next; progress is the time remapped to 0..1 over the pair.
    brisk::optional<BKValue> valueAtInterpolationToNextFrame(double progress, double time);
    // Two-component point at a fraction of the spatial path's length.
    BKValue spatialValueAtInterpolationToNextFrame(double progress);
    // Tangent of the spatial path at the eased progress; disengaged for non-spatial pairs.
    brisk::optional<BKValue> speedAtInterpolationToNextFrame(double progress, double time);

private:
    friend class KNKeyFrameList;
    // The memory of a block: its shared count, this header, then its keys, in one allocation. The header is
    // what the count owns.
    class Block : public std::enable_shared_from_this<Block> {
    public:
        explicit Block(KNProperty* owner, std::uint32_t size) : property(owner), count(size) {}
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block();  // frees the keys and their side records

        // Keys follow the header at the first offset that suits them.
        static constexpr std::size_t keysOffset() {
            return (sizeof(Block) + alignof(KNKeyFrame) - 1) / alignof(KNKeyFrame) * alignof(KNKeyFrame);
        }
        KNKeyFrame* keys() { return reinterpret_cast<KNKeyFrame*>(reinterpret_cast<char*>(this) + keysOffset()); }

        KNProperty* property;
        Extras* extras = nullptr;  // one side record per key, made when the first key needs one
        std::uint32_t count;
        bool extrasInArena = false;
        // Set when a key first holds heap memory (a value beyond the inline store, a rare record): until
        // then the keys and side records own nothing, and freeing the block does not visit them.
        bool ownsHeap = false;
    };
    static std::shared_ptr<Block> makeBlock(KNProperty* property, std::size_t count,
                                            const std::shared_ptr<KNModelArena>& arena);
    // Ends the block after its first `count` keys (at most as many as it has), freeing the rest.
    static void shrinkBlock(Block& block, std::uint32_t count);
    Block* block() const {
        return reinterpret_cast<Block*>(reinterpret_cast<char*>(const_cast<KNKeyFrame*>(this - index_)) -
                                        Block::keysOffset());
    }

    template <class T>
    struct BlockAllocator;

    // What few keys have: a long or unusual easing, written tangents, links across blocks, an object value,
    // the path table. Made on the heap when first needed.
    struct More {
        std::vector<BKValue> otherEasing;  // any temporal easing but one entry of at most four numbers
        brisk::optional<BKValue> longSpatial;  // a spatial easing of more than six numbers
        bool hasOwnTangents = false;           // the tangents below replace the derived ones
        brisk::optional<BKValue> inTangent;
        brisk::optional<BKValue> outTangent;
        KNKeyFrame* next = nullptr;
        KNKeyFrame* previous = nullptr;
        std::shared_ptr<KNObject> objectValue;
        std::unique_ptr<KNPathMeasurement> pathMeasurement;  // made on first use
    };
    // What keys beyond plain numbers have: the spatial easing of motion-path keys, of up to six numbers (all a
    // file writes), from which the tangents are derived when read, and the record of rarer data. Made for all
    // keys of a block at once, held by the block.
    struct Extras {
        std::unique_ptr<More> more;
        float shortSpatial[6] = {};
        std::uint8_t shortSpatialSize = 0;
        bool hasShortSpatial = false;
        bool derivesTangents = false;  // the tangents follow from the last spatial easing set
        bool hasEasingSpatial() const { return hasShortSpatial || (more && more->longSpatial.has_value()); }
    };
    enum Links : std::uint8_t {
        lastInBlock = 1,
        nextLinked = 2,      // the next key is in More
        previousLinked = 4,  // the previous key is in More
    };
    enum EasingForm : std::uint8_t { noEasing = 0, shortEasing = 1, otherEasing = 2 };

    KNKeyFrame(std::uint32_t index, bool last)
        : index_(index), links_(last ? lastInBlock : 0) {}

    const Extras* findExtras() const {
        const Block* owner = block();
        return owner->extras ? owner->extras + index_ : nullptr;
    }
    Extras* findExtras();
    bool hasTangents() const {
        const Extras* extras = findExtras();
        return extras && (extras->derivesTangents || (extras->more && extras->more->hasOwnTangents));
    }
    const Extras& readExtras() const;
    Extras& writableExtras(KNModelArena* arena = nullptr);
    More& writableMore();
    More& ownTangents() const;
    // The tangent the spatial easing gives (or the one written); disengaged when there is none.
    brisk::optional<BKValue> tangent(bool out) const;
    bool isSpatialPair() const;
    // easingVector's numbers, without the value (asked per animated property per frame).
    void easingCurve(float (&easing)[4]) const;
    std::size_t easingCount() const;
    // Entry k of the easing (clamped to the last one); zeros when there is none.
    BKValue easingEntry(size_t k) const;
    double easedSpatialProgress(double progress);
    double pathParameterAt(double fraction);
    void spatialControlPoints(Point out[4]) const;
    // The (time, value) Bézier of dimension i to the next key, from its easing entry (the last for the rest).
    void dimensionControlPoints(int i, Point (&p)[4]) const;

    brisk::optional<BKValue> value_;
    double time_ = -1.0;
    // The temporal easing: nearly every key has one entry of four numbers, kept inline.
    float shortEasing_[4] = {};
    std::uint32_t index_;  // position in the block
    std::uint8_t links_;
    std::uint8_t easingForm_ = noEasing;
    std::uint8_t shortEasingSize_ = 0;
    std::uint8_t outInterpolation_ : 4 = KTKeyFrameInterpolationDefault;
    std::uint8_t inInterpolation_ : 4 = KTKeyFrameInterpolationDefault;
};
