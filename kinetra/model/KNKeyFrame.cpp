/*
 * Stores runs of keys in shared blocks and evaluates the segment from one key to the next. A block
 * holds a header followed by its keys; rarer data hangs off it in two further steps, an Extras
 * array for the whole block and a More record per key, made on first write. Evaluation takes one
 * of three routes: along a measured spatial path, through one timing curve shared by the
 * components, or through a curve per component. Segment data such as the path measurement lives on
 * the earlier key, so the in side of a key asks its previous key.
 */
#include "kinetra/model/KNKeyFrame.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "kinetra/brisk/Vec3.h"
#include "kinetra/model/BKRemap.h"
#include "kinetra/model/KNEasingMemo.h"
#include "kinetra/model/KNModelArena.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTTools.h"

namespace {

Vec3 toVec3(const BKValue& v) { return {v.get(0), v.get(1), v.get(2)}; }

const std::string kNoName;

const std::string& propertyName(const KNProperty* property) { return property ? property->getName() : kNoName; }

// Against a string of the same kind: the lengths decide most comparisons (asked per animated key per frame).
bool named(const KNProperty* property, const std::string& name) { return propertyName(property) == name; }
const std::string kOrientation = "Orientation";
const std::string kVectorShape = "VectorShape";

}  // namespace

// Makes a block's count and header with room for its keys after them, in the arena or on the heap: one
// allocation, and freeing the block touches the count and the header together.
template <class T>
struct KNKeyFrame::BlockAllocator {
    using value_type = T;

    BlockAllocator(KNModelArena* in, std::size_t room) : arena(in), keyBytes(room) {}
    // std::allocate_shared rebinds the allocator to a type holding count and object, so the arena
    // and the key room have to survive the conversion.
    template <class U>
    BlockAllocator(const BlockAllocator<U>& other) : arena(other.arena), keyBytes(other.keyBytes) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T) + keyBytes;
        return static_cast<T*>(arena ? arena->allocateRecord(bytes, alignof(T)) : ::operator new(bytes));
    }
    void deallocate(T* made, std::size_t) {
        if (arena) {
            arena->releaseRecord();  // the memory goes with the arena
        } else {
            ::operator delete(made);
        }
    }
    template <class U>
    bool operator==(const BlockAllocator<U>& other) const {
        return arena == other.arena;
    }

    KNModelArena* arena;
    std::size_t keyBytes;
};

std::shared_ptr<KNKeyFrame::Block> KNKeyFrame::makeBlock(KNProperty* property, std::size_t count,
                                                        const std::shared_ptr<KNModelArena>& arena) {
    // The keys start at most one alignment past the end of the header's storage.
    const std::size_t keyBytes = alignof(KNKeyFrame) + count * sizeof(KNKeyFrame);
    std::shared_ptr<Block> block = std::allocate_shared<Block>(BlockAllocator<Block>(arena.get(), keyBytes), property,
                                                               static_cast<std::uint32_t>(count));
    KNKeyFrame* keys = block->keys();
    for (std::size_t i = 0; i < count; ++i) new (keys + i) KNKeyFrame(static_cast<std::uint32_t>(i), i + 1 == count);
    return block;
}

// Drops keys from the end, so nothing may still use the dropped ones. Shrinking 5 to 3 destroys
// keys 4 and 3 with their extras, then marks key 2 as last so that the dead slot after it cannot
// pass for its neighbour. The memory itself stays with the block.
void KNKeyFrame::shrinkBlock(Block& block, std::uint32_t count) {
    if (count >= block.count) return;
    KNKeyFrame* keys = block.keys();
    for (std::uint32_t i = block.count; i-- > count;) {
        keys[i].~KNKeyFrame();
        if (block.extras) block.extras[i].~Extras();
    }
    // ~Block() walks up to count, so lowering it here keeps the dropped keys from being destroyed
    // twice.
    block.count = count;
    if (count > 0) keys[count - 1].links_ |= lastInBlock;
}

std::shared_ptr<KNKeyFrame> KNKeyFrame::createKNKeyFrameForProperty(KNProperty* property) {
    std::shared_ptr<Block> block = makeBlock(property, 1, nullptr);
    // Read before the move below, which leaves block null.
    KNKeyFrame* key = block->keys();
    return std::shared_ptr<KNKeyFrame>(std::move(block), key);
}

std::vector<std::shared_ptr<KNKeyFrame>> KNKeyFrame::createKNKeyFramesForProperty(
    KNProperty* property, std::size_t count, const std::shared_ptr<KNModelArena>& arena) {
    std::vector<std::shared_ptr<KNKeyFrame>> keys;
    if (count == 0) return keys;
    keys.reserve(count);
    std::shared_ptr<Block> block = makeBlock(property, count, arena);
    for (std::size_t i = 0; i < count; ++i) keys.emplace_back(block, block->keys() + i);
    return keys;
}

KNKeyFrame::~KNKeyFrame() = default;

std::shared_ptr<KNKeyFrame> KNKeyFrame::shared_from_this() {
    return std::shared_ptr<KNKeyFrame>(block()->shared_from_this(), this);
}

KNKeyFrame::Block::~Block() {
    // ownsHeap is raised when writableMore() allocates. Blocks without it skip the destructor walk
    // and release their memory in one go.
    if (ownsHeap) {
        KNKeyFrame* made = keys();
        for (std::uint32_t i = count; i-- > 0;) made[i].~KNKeyFrame();
    }
    if (!extras) return;
    if (ownsHeap)
        for (std::uint32_t i = count; i-- > 0;) extras[i].~Extras();
    if (!extrasInArena) ::operator delete(extras);
}

const KNKeyFrame::Extras& KNKeyFrame::readExtras() const {
    static const Extras none;
    const Extras* extras = findExtras();
    return extras ? *extras : none;
}

// The first write by one key makes records for the whole block: with 100 keys, setting key 7
// constructs 100 Extras. The arena counts just on that first call; later ones find the array in
// place.
KNKeyFrame::Extras& KNKeyFrame::writableExtras(KNModelArena* arena) {
    Block& owner = *block();
    if (!owner.extras) {
        const std::size_t bytes = owner.count * sizeof(Extras);
        void* memory = arena ? arena->allocate(bytes, alignof(Extras)) : ::operator new(bytes);
        Extras* extras = static_cast<Extras*>(memory);
        for (std::uint32_t i = 0; i < owner.count; ++i) new (extras + i) Extras();
        owner.extras = extras;
        owner.extrasInArena = arena != nullptr;
    }
    return owner.extras[index_];
}

KNKeyFrame::Extras* KNKeyFrame::findExtras() {
    return const_cast<Extras*>(static_cast<const KNKeyFrame*>(this)->findExtras());
}

KNKeyFrame::More& KNKeyFrame::writableMore() {
    Extras& extras = writableExtras();
    if (!extras.more) {
        extras.more = std::make_unique<More>();
        // More is on the heap even when the keys are in an arena, so from now on ~Block() has to
        // run the destructors or this record would leak.
        block()->ownsHeap = true;
    }
    return *extras.more;
}

// A next key in the adjoining slot is implied by position and needs no record; another key is
// stored in More under the nextLinked flag. The last key of a block cannot use the first way,
// because the slot after it is outside the block.
void KNKeyFrame::setNext(KNKeyFrame* next) {
    if (!(links_ & lastInBlock) && next == this + 1) {
        links_ &= ~nextLinked;
    } else if (next || (links_ & nextLinked)) {
        writableMore().next = next;
        links_ |= nextLinked;
    }
}

void KNKeyFrame::setPrevious(KNKeyFrame* previous) {
    // Key 0 has the block header before it, not a key, so its previous key is stored explicitly.
    if (index_ != 0 && previous == this - 1) {
        links_ &= ~previousLinked;
    } else if (previous || (links_ & previousLinked)) {
        writableMore().previous = previous;
        links_ |= previousLinked;
    }
}

void KNKeyFrame::setObjValue(std::shared_ptr<KNObject> object) {
    const Extras* extras = findExtras();
    if (!object && !(extras && extras->more)) return;
    writableMore().objectValue = std::move(object);
}

void KNKeyFrame::setEasingSpatial(brisk::optional<BKValue> easing) {
    if (easing.has_value() && easing->size() <= 6) return setEasingSpatial(easing->data(), easing->size());
    if (!easing.has_value()) {
        Extras* extras = findExtras();
        if (!extras) return;
        // The tangents stay as they were: they are kept once the easing that gave them is gone.
        if (extras->derivesTangents) ownTangents();
        extras->derivesTangents = false;
        extras->hasShortSpatial = false;
        if (extras->more) extras->more->longSpatial = {};
        return;
    }
    More& more = writableMore();
    more.longSpatial = std::move(easing);
    more.hasOwnTangents = false;
    more.inTangent = {};
    more.outTangent = {};
    Extras& extras = *findExtras();
    extras.hasShortSpatial = false;
    extras.derivesTangents = true;
}

void KNKeyFrame::setEasingSpatial(const float* numbers, int count, KNModelArena* arena) {
    Extras& extras = writableExtras(arena);
    extras.hasShortSpatial = true;
    extras.derivesTangents = true;
    extras.shortSpatialSize = static_cast<std::uint8_t>(std::clamp(count, 0, 6));
    std::copy(numbers, numbers + extras.shortSpatialSize, extras.shortSpatial);
    if (extras.more) {
        extras.more->longSpatial = {};
        extras.more->hasOwnTangents = false;
        extras.more->inTangent = {};
        extras.more->outTangent = {};
    }
}

// Stored tangents win over derived ones. Fewer than five numbers are read as a planar pair, five
// or more as one with depth: {1, 2, 3, 4} gives in (1, 2) and out (3, 4), while {1, 2, 3, 4, 5}
// gives in (1, 2, 3) and out (4, 5, 0).
brisk::optional<BKValue> KNKeyFrame::tangent(bool out) const {
    const Extras* found = findExtras();
    if (!found) return {};
    const Extras& extras = *found;
    if (extras.more && extras.more->hasOwnTangents) return out ? extras.more->outTangent : extras.more->inTangent;
    if (!extras.derivesTangents) return {};
    const bool isShort = extras.hasShortSpatial;
    const float* numbers = isShort ? extras.shortSpatial : extras.more->longSpatial->data();
    const int count = isShort ? extras.shortSpatialSize : extras.more->longSpatial->size();
    // Missing components (a short or five-number easing) read as 0.
    const auto e = [&](int i) { return i < count ? numbers[i] : 0.0f; };
    if (count < 5) return out ? BKValue({e(2), e(3)}) : BKValue({e(0), e(1)});
    return out ? BKValue({e(3), e(4), e(5)}) : BKValue({e(0), e(1), e(2)});
}

// Turns derived tangents into stored ones, because the path getters hand out pointers and need
// something lasting to point at. What tangent() returns does not change by it.
KNKeyFrame::More& KNKeyFrame::ownTangents() const {
    KNKeyFrame& self = const_cast<KNKeyFrame&>(*this);
    More& more = self.writableMore();
    if (!more.hasOwnTangents) {
        more.inTangent = tangent(false);
        more.outTangent = tangent(true);
        // Raised last: with the flag already up, tangent() would return the empty slots being
        // filled.
        more.hasOwnTangents = true;
    }
    return more;
}

// The pointer leads into the key's More record. A later setEasingSpatial() with new numbers
// empties the optional it points at, so callers have to ask again.
const brisk::optional<BKValue>* KNKeyFrame::getInTangentPath() const {
    static const brisk::optional<BKValue> none;
    return hasTangents() ? &ownTangents().inTangent : &none;
}

const brisk::optional<BKValue>* KNKeyFrame::getOutTangentPath() const {
    static const brisk::optional<BKValue> none;
    return hasTangents() ? &ownTangents().outTangent : &none;
}

brisk::optional<BKValue> KNKeyFrame::getEasingSpatial() const {
    const Extras& extras = readExtras();
    if (extras.hasShortSpatial) return BKValue(extras.shortSpatial, extras.shortSpatialSize);
    if (extras.more && extras.more->longSpatial.has_value()) return extras.more->longSpatial;
    return {};
}

void KNKeyFrame::setEasingTemporal(const float* numbers, int count) {
    if (count > 4) return setEasingTemporal(std::vector<BKValue>{BKValue(numbers, count)});
    easingForm_ = shortEasing;
    shortEasingSize_ = static_cast<std::uint8_t>(std::max(count, 0));
    std::copy_n(numbers, shortEasingSize_, shortEasing_);
    if (Extras* extras = findExtras(); extras && extras->more) extras->more->otherEasing.clear();
}

void KNKeyFrame::setEasingTemporal(const std::vector<BKValue>& easing) {
    if (easing.size() == 1 && easing.front().size() <= 4) {
        return setEasingTemporal(easing.front().data(), easing.front().size());
    } else if (easing.empty()) {
        easingForm_ = noEasing;
    } else {
        easingForm_ = otherEasing;
        writableMore().otherEasing = easing;
        return;
    }
    if (Extras* extras = findExtras(); extras && extras->more) extras->more->otherEasing.clear();
}

std::vector<BKValue> KNKeyFrame::getEasingTemporal() const {
    if (easingForm_ == otherEasing) return findExtras()->more->otherEasing;
    std::vector<BKValue> easing;
    if (easingForm_ == shortEasing) easing.emplace_back(shortEasing_, shortEasingSize_);
    return easing;
}

std::size_t KNKeyFrame::easingCount() const {
    // The form doubles as the count: noEasing has to be 0 and shortEasing 1.
    return easingForm_ == otherEasing ? findExtras()->more->otherEasing.size() : easingForm_;
}

// Counts from 1: the third key of the property gives 3. A key without a property gives 0, and one
// missing from its property's list gives the list's size.
int KNKeyFrame::getIndex() const {
    const KNProperty* property = getParentProperty();
    if (!property) return 0;
    const KNKeyFrameList& keys = property->getKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].get() == this) return static_cast<int>(i) + 1;
    }
    return static_cast<int>(keys.size());
}

bool KNKeyFrame::isSpatialPair() const {
    const KNKeyFrame* next = getNext();
    if (!next) return false;
    // Asked of every animated key pair every frame: most keys have no side record.
    const Extras* extras = findExtras();
    const Extras* nextExtras = next->findExtras();
    return extras && extras->hasEasingSpatial() && nextExtras && nextExtras->hasEasingSpatial() &&
           !named(getParentProperty(), kOrientation);
}

BKValue KNKeyFrame::easingEntry(size_t k) const {
    // Keys without easing entries, or with fewer than the other key, ease linearly on that side.
    if (k < easingCount())
        return easingForm_ == otherEasing ? findExtras()->more->otherEasing[k] : BKValue(shortEasing_, shortEasingSize_);
    return BKValue({0.0f, 0.0f, 0.0f, 0.0f});
}

// Builds a table from share of the path's length to curve parameter, once, and keeps it on the key
// that starts the segment. pathParameterAt() looks fractions up in it to move evenly along the
// curve, and the tangent-time methods use the length.
const KNPathMeasurement* KNKeyFrame::getPathMeasurement() {
    const KNKeyFrame* next = getNext();
    More& more = writableMore();
    if (more.pathMeasurement) return more.pathMeasurement.get();
    more.pathMeasurement = std::make_unique<KNPathMeasurement>();
    KNPathMeasurement& m = *more.pathMeasurement;
    const Extras& extras = *findExtras();
    if (!next) {
        m.samples.push_back({0.0f, 0.0f});
        return &m;
    }
    const BKValue& a = value_.value();
    const BKValue& b = next->value_.value();
    if (!extras.hasEasingSpatial() || !next->readExtras().hasEasingSpatial()) {
        m.samples = {{0.0f, 0.0f}, {1.0f, 1.0f}};
        m.length = (b - a).length();
        return &m;
    }

    const BKValue p0 = a;
    // Tangents are offsets from the values: a value of 100 with an out tangent of 20 puts the
    // control point at 120.
    const BKValue p1 = a + tangent(true).value();
    const BKValue p2 = b + next->tangent(false).value();
    const BKValue p3 = b;
    double step = (next->time_ - time_) * (1.0 / 60.0);
    // A key gap of zero or less (or not a number) cannot be walked: take the whole segment as one step.
    // A tiny gap would build a huge table: no more than maxPathSamples steps.
    if (!(step > 0.0)) step = 1.0;
    step = std::max(step, 1.0 / maxPathSamples);
    m.samples.reserve(60);
    m.samples.push_back({0.0f, 0.0f});
    if (step > 1.0) return &m;

    const bool threeD = a.size() == 3;
    Vec3 previous3 = toVec3(p0);
    BKValue previous = p0;
    double total = 0.0;
    double u = step;
    bool last = false;
    // With a step of 0.4 the samples fall at 0.4, 0.8 and 1. The overshoot to 1.2 is cut back to 1
    // and one last pass is made, so the table ends exactly at the next key.
    for (;;) {
        if (threeD) {
            const Vec3 point = BKRemap::cubicBezierPointAtPercentage(toVec3(p0), toVec3(p1), toVec3(p2),
                                                                     toVec3(p3), u);
            const float dx = point.x - previous3.x, dy = point.y - previous3.y, dz = point.z - previous3.z;
            total += std::sqrt(dx * dx + dy * dy + dz * dz);
            previous3 = point;
        } else {
            BKValue point = BKRemap::cubicBezierPointAtPercentage(p0, p1, p2, p3, u);
            total += (point - previous).length();
            previous = std::move(point);
        }
        m.samples.push_back({static_cast<float>(total), static_cast<float>(u)});
        if (last) break;
        u += step;
        if (u >= 1.0) {
            u = 1.0;
            last = true;
        }
    }
    m.length = total;
    // Samples hold distances until here and become shares of the whole; a path of no length is
    // left undivided, as 0 / 0 is not a number.
    if (total != 0.0) {
        for (KNPathSample& s : m.samples) s.fraction = static_cast<float>(static_cast<double>(s.fraction) / total);
    }
    return &m;
}

// Restates the key's speed along the path as a share of its length over the key gap. With a gap of
// 2, a speed of 100 and a length of 400 the second argument is 2 * 100 / 400 = 0.5. A path of no
// length returns before the division.
KNKeyFrame::Point KNKeyFrame::getOutTangentTime() {
    const KNKeyFrame* next = getNext();
    if (!next) return {0.0, 0.0};
    const double length = getPathMeasurement()->length;
    if (length == 0.0) return {0.0, 0.0};
    const BKValue e = easingEntry(0);
    return KTTools::outTangent(e.get(2) * 0.01, (next->time_ - time_) * e.get(3) / length);
}

KNKeyFrame::Point KNKeyFrame::getInTangentTime() {
    KNKeyFrame* previous = getPrevious();
    if (!previous) return {0.0, 0.0};
    const double length = previous->getPathMeasurement()->length;
    if (length == 0.0) return {0.0, 0.0};
    const BKValue e = easingEntry(0);
    return KTTools::inTangent(e.get(0) * 0.01, (time_ - previous->time_) * e.get(1) / length);
}

BKValue KNKeyFrame::easingVector() const {
    float easing[4];
    easingCurve(easing);
    return BKValue(easing, 4);
}

// Gives the segment's timing curve in a unit square as x1, y1, x2, y2, with speeds rescaled by the
// key gap and the change in value. Values 10 to 110 over a gap of 2, with easing number 2 at 50
// and number 3 at 30, give x1 = 0.5 and y1 = 2 * 0.5 * 30 / 100 = 0.3. Without a next key it is
// the straight line.
void KNKeyFrame::easingCurve(float (&easing)[4]) const {
    const KNKeyFrame* next = getNext();
    if (!next) {
        easing[0] = easing[1] = 0.0f;
        easing[2] = easing[3] = 1.0f;
        return;
    }
    // Read in place: this runs for every animated property on every frame.
    auto easingNumber = [](const KNKeyFrame& key, int i) -> float {
        if (key.easingForm_ == noEasing) return 0.0f;
        if (key.easingForm_ == otherEasing) return key.findExtras()->more->otherEasing[0].get(i);
        return i < key.shortEasingSize_ ? key.shortEasing_[i] : 0.0f;
    };
    // The next value minus this one over the next value's size (its extra numbers unchanged): its only
    // number, or its length.
    auto valueChange = [this, next]() -> float {
        const BKValue& a = value_.value();
        const BKValue& b = next->value_.value();
        const int common = std::min(a.size(), b.size());
        auto change = [&](int i) -> float { return i < common ? b[i] - a[i] : b[i]; };
        if (b.size() < 2) return b.size() == 0 ? 0.0f : change(0);
        float sum = 0.0f;
        for (int i = 0; i < b.size(); ++i) sum = std::fmaf(change(i), change(i), sum);
        return sum == 0.0f ? 0.0f : std::sqrt(sum);
    };
    const double oi = easingNumber(*this, 2) * 0.01, os = easingNumber(*this, 3);
    const double ii = easingNumber(*next, 0) * 0.01, is = easingNumber(*next, 1);
    double dt = next->time_ - time_;
    double dv = valueChange();
    const std::string& name = propertyName(getParentProperty());
    if (name == kVectorShape) {
        // With both at 1 the stored speeds act directly as slopes of the curve.
        dv = 1.0;
        dt = 1.0;
    } else if (name == kOrientation) {
        dv /= 360.0;
    }
    // With no change in value the slopes are set to 0, which keeps y at 0 and 1 and avoids a
    // division by zero.
    const double outRatio = dv == 0.0 ? 0.0 : os / dv;
    const double inRatio = dv == 0.0 ? 0.0 : is / dv;
    easing[0] = static_cast<float>(oi);
    easing[1] = static_cast<float>(dt * oi * outRatio);
    easing[2] = static_cast<float>(1.0 - ii);
    easing[3] = static_cast<float>(1.0 - dt * ii * inRatio);
}

// Gives the inner control points for one component, in time and value units or, when normalized,
// in 0..1 between the two keys. From time 1 and value 10 to time 3 and value 50, easing numbers of
// 50 and 20 on the way out give (2, 30), or (0.5, 0.5) normalized.
BKValue KNKeyFrame::altEasingWithKey(int index, bool normalized) const {
    const KNKeyFrame* next = getNext();
    if (!next) return BKValue({0.0f, 0.0f, 0.0f, 0.0f});
    const size_t k = easingCount() == 0 ? 0 : std::min(easingCount() - 1, static_cast<size_t>(index));
    const BKValue out = easingEntry(k);
    const BKValue in = next->easingEntry(k);
    const double t0 = time_, t1 = next->time_, dt = t1 - t0;
    const double oi = out.get(2) * 0.01, os = out.get(3);
    const double ii = in.get(0) * 0.01, is = in.get(1);
    const double a = value_.value().get(index), b = next->value_.value().get(index);
    double c1x = t0 + dt * oi, c1y = a + oi * os * dt;
    double c2x = t1 - ii * dt, c2y = b - ii * is * dt;
    if (normalized) {
        c1x = BKRemap::remapValue(c1x, t0, t1, 0.0, 1.0);
        c2x = BKRemap::remapValue(c2x, t0, t1, 0.0, 1.0);
        c1y = BKRemap::remapValue(c1y, a, b, 0.0, 1.0);
        c2y = BKRemap::remapValue(c2y, a, b, 0.0, 1.0);
    }
    return BKValue({static_cast<float>(c1x), static_cast<float>(c1y), static_cast<float>(c2x),
                    static_cast<float>(c2y)});
}

KNKeyFrame::Point KNKeyFrame::remapPointToZeroOne(Point p, Point from, Point to) {
    return {BKRemap::remapValue(p.x, from.x, to.x, 0.0, 1.0), BKRemap::remapValue(p.y, from.y, to.y, 0.0, 1.0)};
}

// Turns progress in time into a fraction of the path's length. One eased side is enough to bend
// the timing; progress passes through unchanged when neither is eased. There has to be a next key,
// which isSpatialPair() has checked for the callers here.
double KNKeyFrame::easedSpatialProgress(double progress) {
    KNKeyFrame* next = getNext();
    if (outInterpolation_ != KTKeyFrameInterpolationEased && next->inInterpolation_ != KTKeyFrameInterpolationEased)
        return progress;
    const Point c1 = getOutTangentTime();
    const Point c2 = next->getInTangentTime();
    return BKRemap::bezierValueForX(progress, c1, c2);
}

// Walks the table for the pair of samples around the fraction and interpolates between their
// parameters. Between samples (0.2, 0.1) and (0.4, 0.3), a fraction of 0.3 gives 0.2.
double KNKeyFrame::pathParameterAt(double fraction) {
    const KNPathMeasurement* m = getPathMeasurement();
    double previousFraction = 0.0, previousT = 0.0;
    for (const KNPathSample& s : m->samples) {
        if (previousFraction < fraction && fraction <= s.fraction)
            return BKRemap::remapValue(fraction, previousFraction, s.fraction, previousT, s.t);
        previousFraction = s.fraction;
        previousT = s.t;
    }
    // Fractions outside the table end here: an overshoot of 1.2 stays 1.2, while 0 and negative
    // ones give 0.
    return fraction > 0.5 ? fraction : 0.0;
}

// Takes the first two components only, so a third one has no part in the curve built here. Needs a
// next key and tangents on both sides.
void KNKeyFrame::spatialControlPoints(Point out[4]) const {
    const KNKeyFrame* next = getNext();
    const BKValue& a = value_.value();
    const BKValue& b = next->value_.value();
    const BKValue ot = tangent(true).value();
    const BKValue it = next->tangent(false).value();
    out[0] = {a.get(0), a.get(1)};
    out[1] = {a.get(0) + ot.get(0), a.get(1) + ot.get(1)};
    out[3] = {b.get(0), b.get(1)};
    out[2] = {b.get(0) + it.get(0), b.get(1) + it.get(1)};
}

BKValue KNKeyFrame::spatialValueAtInterpolationToNextFrame(double progress) {
    const KNKeyFrame* next = getNext();
    if (!next) return BKValue({value_->get(0), value_->get(1)});
    const double t = pathParameterAt(progress);
    Point p[4];
    spatialControlPoints(p);
    return BKValue(BKRemap::cubicBezierPointAtPercentage(p[0], p[1], p[2], p[3], t));
}

brisk::optional<BKValue> KNKeyFrame::speedAtInterpolationToNextFrame(double progress, double) {
    if (!isSpatialPair()) return {};
    const double t = pathParameterAt(easedSpatialProgress(progress));
    Point p[4];
    spatialControlPoints(p);
    return BKValue(BKRemap::bezierTangentAtPoint(p[0], p[1], p[2], p[3], t));
}

// The first two routes read progress, the share of the gap that has passed; the per-component
// route reads time in the keys' own units, so a caller has to pass both in agreement. Without a
// next key the value stays.
brisk::optional<BKValue> KNKeyFrame::valueAtInterpolationToNextFrame(double progress, double time) {
    const KNKeyFrame* next = getNext();
    if (!next) return value_;
    if (isSpatialPair()) return spatialValueAtInterpolationToNextFrame(easedSpatialProgress(progress));

    const BKValue& a = value_.value();
    const BKValue& b = next->value_.value();
    // A single entry serves the components together, so one solution, which the memo may already
    // hold, blends the whole value.
    if (easingCount() < 2) {
        float c[4];
        easingCurve(c);
        const double f = KNEasingMemo::ofThisThread().valueForX(progress, c);
        return BKValue::lerp(a, b, static_cast<float>(f));
    }

    brisk::optional<BKValue> result = value_;
    BKValue& r = result.value();
    for (int i = 0; i < a.size(); ++i) {
        Point p[4];
        dimensionControlPoints(i, p);
        r[i] = static_cast<float>(BKRemap::bezierYForX(time, p[0], p[1], p[2], p[3]));
    }
    return result;
}

// Both callers come with two easing entries or more, so easingCount() - 1 cannot wrap. With two
// entries and three components the last two share entry 1. Points are in time and value units,
// unlike the unit square of easingCurve().
void KNKeyFrame::dimensionControlPoints(int i, Point (&p)[4]) const {
    const KNKeyFrame* next = getNext();
    const size_t k = std::min(easingCount() - 1, static_cast<size_t>(i));
    const BKValue out = easingEntry(k);
    const BKValue in = next->easingEntry(k);
    const double oi = out.get(2) * 0.01, os = out.get(3);
    const double ii = in.get(0) * 0.01, is = in.get(1);
    const double t0 = time_, t1 = next->time_, dt = t1 - t0;
    const double va = value_->get(i), vb = next->value_->get(i);
    p[0] = {t0, va};
    p[1] = {t0 + dt * oi, va + oi * os * dt};
    p[2] = {t1 - ii * dt, vb - ii * is * dt};
    p[3] = {t1, vb};
}

// Bounds the values of the segment by the extremes of its curves, without sampling, and follows
// the same three cases as valueAtInterpolationToNextFrame(). A held key, or one without a
// successor that has a value, gives its own value twice; a key without a value gives two empty
// ones.
std::pair<BKValue, BKValue> KNKeyFrame::valueRangeToNextFrame() const {
    const KNKeyFrame* next = getNext();
    if (!value_.has_value()) return {};
    if (!next || !next->value_.has_value() || outInterpolation_ == KTKeyFrameInterpolationHold) return {*value_, *value_};
    auto widen = [](BKValue& low, BKValue& high, int i, std::pair<double, double> range) {
        low[i] = static_cast<float>(range.first);
        high[i] = static_cast<float>(range.second);
    };
    if (isSpatialPair()) {
        Point p[4];
        spatialControlPoints(p);
        BKValue low(p[0]), high(p[0]);
        widen(low, high, 0, BKRemap::cubicBezierRange(p[0].x, p[1].x, p[2].x, p[3].x));
        widen(low, high, 1, BKRemap::cubicBezierRange(p[0].y, p[1].y, p[2].y, p[3].y));
        return {low, high};
    }
    const BKValue& a = value_.value();
    const BKValue& b = next->value_.value();
    if (easingCount() < 2) {
        float c[4];
        easingCurve(c);
        // The curve can dip below 0 or rise above 1 between its ends, so its least and greatest
        // heights are used and not simply 0 and 1.
        const auto [least, most] = BKRemap::cubicBezierRange(0.0, c[1], c[3], 1.0);
        BKValue low = BKValue::lerp(a, b, static_cast<float>(least)), high = BKValue::lerp(a, b, static_cast<float>(most));
        // A falling component comes out reversed: 100 to 0 over heights 0 to 1 gives low 100 and
        // high 0.
        for (int i = 0; i < low.size(); ++i)
            if (low[i] > high[i]) std::swap(low[i], high[i]);
        return {low, high};
    }
    BKValue low = a, high = a;
    for (int i = 0; i < a.size(); ++i) {
        Point p[4];
        dimensionControlPoints(i, p);
        widen(low, high, i, BKRemap::cubicBezierRange(p[0].y, p[1].y, p[2].y, p[3].y));
    }
    return {low, high};
}
