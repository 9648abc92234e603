#include "kinetra/model/KNKeyFrame.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "kinetra/brisk/Vec3.h"
#include "kinetra/model/BKRemap.h"
#include "kinetra/model/KNModelArena.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTTools.h"

namespace {

Vec3 toVec3(const BKValue& v) { return {v.get(0), v.get(1), v.get(2)}; }

const std::string& propertyName(const KNProperty* property) {
    static const std::string none;
    return property ? property->getName() : none;
}

}  // namespace

// One block for the keys of a property, freed when the last pointer to any of them goes. The keys' storage
// comes from the heap or from the document's arena.
class KNKeyFrame::Block {
public:
    Block(KNProperty* property, std::size_t count, KNModelArena* arena)
        : keys_(static_cast<KNKeyFrame*>(arena ? arena->allocate(count * sizeof(KNKeyFrame), alignof(KNKeyFrame))
                                               : ::operator new(count * sizeof(KNKeyFrame)))),
          inArena_(arena != nullptr) {
        for (; count_ < count; ++count_) new (keys_ + count_) KNKeyFrame(property);
    }
    ~Block() {
        while (count_ > 0) keys_[--count_].~KNKeyFrame();
        if (!inArena_) ::operator delete(keys_);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    KNKeyFrame* at(std::size_t i) const { return keys_ + i; }

private:
    KNKeyFrame* keys_;
    std::size_t count_ = 0;
    bool inArena_;
};

std::shared_ptr<KNKeyFrame> KNKeyFrame::createKNKeyFrameForProperty(KNProperty* property) {
    return std::shared_ptr<KNKeyFrame>(new KNKeyFrame(property));
}

std::shared_ptr<KNKeyFrame::Block> KNKeyFrame::makeBlock(KNProperty* property, std::size_t count,
                                                        const std::shared_ptr<KNModelArena>& arena) {
    return arena ? std::allocate_shared<Block>(KNArenaAllocator<Block>(arena), property, count, arena.get())
                 : std::make_shared<Block>(property, count, nullptr);
}

std::vector<std::shared_ptr<KNKeyFrame>> KNKeyFrame::createKNKeyFramesForProperty(
    KNProperty* property, std::size_t count, const std::shared_ptr<KNModelArena>& arena) {
    std::vector<std::shared_ptr<KNKeyFrame>> keys;
    if (count == 0) return keys;
    keys.reserve(count);
    std::shared_ptr<Block> block = makeBlock(property, count, arena);
    for (std::size_t i = 0; i < count; ++i) keys.emplace_back(block, block->at(i));
    return keys;
}

void KNKeyFrame::appendKNKeyFramesForProperty(KNProperty* property, std::size_t count,
                                              const std::shared_ptr<KNModelArena>& arena,
                                              std::vector<std::shared_ptr<KNKeyFrame>>& keys) {
    if (count == 0) return;
    keys.reserve(keys.size() + count);
    std::shared_ptr<Block> block = makeBlock(property, count, arena);
    KNKeyFrame* previous = keys.empty() ? nullptr : keys.back().get();
    for (std::size_t i = 0; i < count; ++i) {
        KNKeyFrame* key = block->at(i);
        if (previous) {
            previous->next_ = key;
            key->previous_ = previous;
        }
        previous = key;
        // The last one takes the block over instead of copying the count.
        if (i + 1 < count) keys.emplace_back(block, key);
        else keys.emplace_back(std::move(block), key);
    }
}

KNKeyFrame::~KNKeyFrame() = default;

void KNKeyFrame::ExtrasDeleter::operator()(Extras* extras) const {
    const bool inArena = extras->inArena;
    extras->~Extras();
    if (!inArena) ::operator delete(extras);
}

const KNKeyFrame::Extras& KNKeyFrame::readExtras() const {
    static const Extras none;
    return extras_ ? *extras_ : none;
}

KNKeyFrame::Extras& KNKeyFrame::writableExtras(KNModelArena* arena) {
    if (!extras_) {
        void* memory = arena ? arena->allocate(sizeof(Extras), alignof(Extras)) : ::operator new(sizeof(Extras));
        extras_.reset(new (memory) Extras());
        extras_->inArena = arena != nullptr;
    }
    return *extras_;
}

void KNKeyFrame::setObjValue(std::shared_ptr<KNObject> object) {
    if (!object && !extras_) return;
    writableExtras().objectValue = std::move(object);
}

void KNKeyFrame::setEasingSpatial(brisk::optional<BKValue> easing) {
    if (easing.has_value() && easing->size() <= 6) return setEasingSpatial(easing->data(), easing->size());
    if (!easing.has_value() && !extras_) return;
    Extras& extras = writableExtras();
    extras.hasShortSpatial = false;
    extras.longSpatial.reset();
    if (!easing.has_value()) return;
    extras.longSpatial = std::make_unique<BKValue>(std::move(easing.value()));
    deriveTangents(extras.longSpatial->data(), extras.longSpatial->size());
}

void KNKeyFrame::setEasingSpatial(const float* numbers, int count, KNModelArena* arena) {
    Extras& extras = writableExtras(arena);
    extras.hasShortSpatial = true;
    extras.shortSpatialSize = static_cast<std::uint8_t>(std::clamp(count, 0, 6));
    std::copy(numbers, numbers + extras.shortSpatialSize, extras.shortSpatial);
    extras.longSpatial.reset();
    deriveTangents(extras.shortSpatial, extras.shortSpatialSize);
}

void KNKeyFrame::deriveTangents(const float* numbers, int count) {
    Extras& extras = writableExtras();
    // Missing components (a short or five-number easing) read as 0.
    const auto e = [&](int i) { return i < count ? numbers[i] : 0.0f; };
    if (count < 5) {
        extras.inTangent = BKValue({e(0), e(1)});
        extras.outTangent = BKValue({e(2), e(3)});
    } else {
        extras.inTangent = BKValue({e(0), e(1), e(2)});
        extras.outTangent = BKValue({e(3), e(4), e(5)});
    }
}

brisk::optional<BKValue> KNKeyFrame::getEasingSpatial() const {
    const Extras& extras = readExtras();
    if (extras.hasShortSpatial) return BKValue(extras.shortSpatial, extras.shortSpatialSize);
    if (extras.longSpatial) return *extras.longSpatial;
    return {};
}

void KNKeyFrame::setEasingTemporal(const std::vector<BKValue>& easing) {
    easingCount_ = static_cast<std::uint32_t>(easing.size());
    if (easing.size() == 1 && easing.front().size() <= 4) {
        otherEasing_.reset();
        shortEasingSize_ = static_cast<std::uint8_t>(easing.front().size());
        std::copy_n(easing.front().data(), shortEasingSize_, shortEasing_);
    } else if (easing.empty()) {
        otherEasing_.reset();
    } else {
        otherEasing_ = std::make_unique<std::vector<BKValue>>(easing);
    }
}

std::vector<BKValue> KNKeyFrame::getEasingTemporal() const {
    if (otherEasing_) return *otherEasing_;
    std::vector<BKValue> easing;
    if (easingCount_ == 1) easing.emplace_back(shortEasing_, shortEasingSize_);
    return easing;
}

int KNKeyFrame::getIndex() const {
    if (!property_) return 0;
    const auto& keys = property_->getKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].get() == this) return static_cast<int>(i) + 1;
    }
    return static_cast<int>(keys.size());
}

bool KNKeyFrame::isSpatialPair() const {
    return next_ && readExtras().hasEasingSpatial() && next_->readExtras().hasEasingSpatial() &&
           propertyName(property_) != "Orientation";
}

BKValue KNKeyFrame::easingEntry(size_t k) const {
    // Keys without easing entries, or with fewer than the other key, ease linearly on that side.
    if (k < easingCount_) return otherEasing_ ? (*otherEasing_)[k] : BKValue(shortEasing_, shortEasingSize_);
    return BKValue({0.0f, 0.0f, 0.0f, 0.0f});
}

const KNPathMeasurement* KNKeyFrame::getPathMeasurement() {
    Extras& extras = writableExtras();
    if (extras.pathMeasurement) return extras.pathMeasurement.get();
    extras.pathMeasurement = std::make_unique<KNPathMeasurement>();
    KNPathMeasurement& m = *extras.pathMeasurement;
    if (!next_) {
        m.samples.push_back({0.0f, 0.0f});
        return &m;
    }
    const BKValue& a = value_.value();
    const BKValue& b = next_->value_.value();
    if (!extras.hasEasingSpatial() || !next_->readExtras().hasEasingSpatial()) {
        m.samples = {{0.0f, 0.0f}, {1.0f, 1.0f}};
        m.length = (b - a).length();
        return &m;
    }

    const BKValue p0 = a;
    const BKValue p1 = a + extras.outTangent.value();
    const BKValue p2 = b + next_->readExtras().inTangent.value();
    const BKValue p3 = b;
    double step = (next_->time_ - time_) * (1.0 / 60.0);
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
    if (total != 0.0) {
        for (KNPathSample& s : m.samples) s.fraction = static_cast<float>(static_cast<double>(s.fraction) / total);
    }
    return &m;
}

KNKeyFrame::Point KNKeyFrame::getOutTangentTime() {
    if (!next_) return {0.0, 0.0};
    const double length = getPathMeasurement()->length;
    if (length == 0.0) return {0.0, 0.0};
    const BKValue e = easingEntry(0);
    return KTTools::outTangent(e.get(2) * 0.01, (next_->time_ - time_) * e.get(3) / length);
}

KNKeyFrame::Point KNKeyFrame::getInTangentTime() {
    if (!previous_) return {0.0, 0.0};
    const double length = previous_->getPathMeasurement()->length;
    if (length == 0.0) return {0.0, 0.0};
    const BKValue e = easingEntry(0);
    return KTTools::inTangent(e.get(0) * 0.01, (time_ - previous_->time_) * e.get(1) / length);
}

BKValue KNKeyFrame::easingVector() const {
    if (!next_) return BKValue({0.0f, 0.0f, 1.0f, 1.0f});
    // Read in place: this runs for every animated property on every frame.
    auto easingNumber = [](const KNKeyFrame& key, int i) -> float {
        if (key.easingCount_ == 0) return 0.0f;
        if (key.otherEasing_) return (*key.otherEasing_)[0].get(i);
        return i < key.shortEasingSize_ ? key.shortEasing_[i] : 0.0f;
    };
    // The next value minus this one over the next value's size (its extra numbers unchanged): its only
    // number, or its length.
    auto valueChange = [this]() -> float {
        const BKValue& a = value_.value();
        const BKValue& b = next_->value_.value();
        const int common = std::min(a.size(), b.size());
        auto change = [&](int i) -> float { return i < common ? b[i] - a[i] : b[i]; };
        if (b.size() < 2) return b.size() == 0 ? 0.0f : change(0);
        float sum = 0.0f;
        for (int i = 0; i < b.size(); ++i) sum = std::fmaf(change(i), change(i), sum);
        return sum == 0.0f ? 0.0f : std::sqrt(sum);
    };
    const double oi = easingNumber(*this, 2) * 0.01, os = easingNumber(*this, 3);
    const double ii = easingNumber(*next_, 0) * 0.01, is = easingNumber(*next_, 1);
    double dt = next_->time_ - time_;
    double dv = valueChange();
    const std::string& name = propertyName(property_);
    if (name == "VectorShape") {
        dv = 1.0;
        dt = 1.0;
    } else if (name == "Orientation") {
        dv /= 360.0;
    }
    const double outRatio = dv == 0.0 ? 0.0 : os / dv;
    const double inRatio = dv == 0.0 ? 0.0 : is / dv;
    return BKValue({static_cast<float>(oi), static_cast<float>(dt * oi * outRatio), static_cast<float>(1.0 - ii),
                    static_cast<float>(1.0 - dt * ii * inRatio)});
}

BKValue KNKeyFrame::altEasingWithKey(int index, bool normalized) const {
    if (!next_) return BKValue({0.0f, 0.0f, 0.0f, 0.0f});
    const size_t k = easingCount() == 0 ? 0 : std::min(easingCount() - 1, static_cast<size_t>(index));
    const BKValue out = easingEntry(k);
    const BKValue in = next_->easingEntry(k);
    const double t0 = time_, t1 = next_->time_, dt = t1 - t0;
    const double oi = out.get(2) * 0.01, os = out.get(3);
    const double ii = in.get(0) * 0.01, is = in.get(1);
    const double a = value_.value().get(index), b = next_->value_.value().get(index);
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

double KNKeyFrame::easedSpatialProgress(double progress) {
    if (outInterpolation_ != KTKeyFrameInterpolationEased && next_->inInterpolation_ != KTKeyFrameInterpolationEased)
        return progress;
    const Point c1 = getOutTangentTime();
    const Point c2 = next_->getInTangentTime();
    return BKRemap::bezierValueForX(progress, c1, c2);
}

double KNKeyFrame::pathParameterAt(double fraction) {
    const KNPathMeasurement* m = getPathMeasurement();
    double previousFraction = 0.0, previousT = 0.0;
    for (const KNPathSample& s : m->samples) {
        if (previousFraction < fraction && fraction <= s.fraction)
            return BKRemap::remapValue(fraction, previousFraction, s.fraction, previousT, s.t);
        previousFraction = s.fraction;
        previousT = s.t;
    }
    return fraction > 0.5 ? fraction : 0.0;
}

void KNKeyFrame::spatialControlPoints(Point out[4]) const {
    const BKValue& a = value_.value();
    const BKValue& b = next_->value_.value();
    const BKValue& ot = readExtras().outTangent.value();
    const BKValue& it = next_->readExtras().inTangent.value();
    out[0] = {a.get(0), a.get(1)};
    out[1] = {a.get(0) + ot.get(0), a.get(1) + ot.get(1)};
    out[3] = {b.get(0), b.get(1)};
    out[2] = {b.get(0) + it.get(0), b.get(1) + it.get(1)};
}

BKValue KNKeyFrame::spatialValueAtInterpolationToNextFrame(double progress) {
    if (!next_) return BKValue({value_->get(0), value_->get(1)});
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

brisk::optional<BKValue> KNKeyFrame::valueAtInterpolationToNextFrame(double progress, double time) {
    if (!next_) return value_;
    if (isSpatialPair()) return spatialValueAtInterpolationToNextFrame(easedSpatialProgress(progress));

    const BKValue& a = value_.value();
    const BKValue& b = next_->value_.value();
    if (easingCount() < 2) {
        const BKValue c = easingVector();
        const double f = BKRemap::bezierValueForX(progress, {c[0], c[1]}, {c[2], c[3]});
        return BKValue::lerp(a, b, static_cast<float>(f));
    }

    brisk::optional<BKValue> result = value_;
    BKValue& r = result.value();
    const double t0 = time_, t1 = next_->time_, dt = t1 - t0;
    for (int i = 0; i < a.size(); ++i) {
        const size_t k = std::min(easingCount() - 1, static_cast<size_t>(i));
        const BKValue out = easingEntry(k);
        const BKValue in = next_->easingEntry(k);
        const double oi = out.get(2) * 0.01, os = out.get(3);
        const double ii = in.get(0) * 0.01, is = in.get(1);
        const double va = a[i], vb = b.get(i);
        r[i] = static_cast<float>(BKRemap::bezierYForX(time, {t0, va}, {t0 + dt * oi, va + oi * os * dt},
                                                       {t1 - ii * dt, vb - ii * is * dt}, {t1, vb}));
    }
    return result;
}
