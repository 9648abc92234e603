// Core Animation export of KNProperty: the property described as one keyframe animation (values, key times
// relative to its length, one timing curve per key segment, calculation mode, motion path).
#include <algorithm>
#include <functional>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNProperty.h"

namespace {

// Linear timing, as the export writes it when a segment is not eased.
constexpr KNTimingFunction kDefaultTiming{0.167f, 0.167f, 0.833f, 0.833f};

// A time as a fraction of the animation's length; a length of 0 (a single key) puts everything at 0.
double relativeTime(double t, double duration) { return duration == 0.0 ? 0.0 : t / duration; }

// Walks the sampled frames 0 … sample rate × duration (none when that is negative or unknown) and reports
// each frame whose baked index differs from the previous frame's, with whether it ends a hold that steps
// (the held value must be repeated just before it). Frames mapped before the first baked frame (overlapping
// holds of a malformed file) name no value and are not reported.
void forEachBakedChange(const KNProperty& p, const std::function<void(long frame, long index, bool afterHold)>& visit) {
    const double last = p.getExpressionSampleRate() * p.getDuration();
    if (!(last >= 0.0)) return;
    const long count = static_cast<long>(std::min(last, 4.0e18));
    const long frames = static_cast<long>(p.getBakedFrames()->size());
    // Between these frames the index moves by the same step every frame: a stretch mapped before the first
    // baked frame is crossed in one go, so ranges far apart cost a step each, not a step per frame.
    std::vector<long> bends;
    for (const std::vector<int>& range : p.getExpressionHoldRanges()) {
        if (range.size() < 2) continue;
        for (long f : {long{range[0]}, long{range[0]} + 1, long{range[1]}, long{range[1]} + 1}) bends.push_back(f);
    }
    std::sort(bends.begin(), bends.end());
    long previous = -1;
    for (long i = 0; i <= count; ++i) {
        const long index = p.remapFrameToBakedFrame(i);
        // Past the last frame nothing changes but the index; a malformed gap between holds could run long.
        if (index > frames) break;
        if (index < 0) {
            previous = index;
            const auto bend = std::upper_bound(bends.begin(), bends.end(), i);
            const long end = std::min(bend == bends.end() ? count : *bend - 1, count);
            if (end <= i) continue;
            const long endIndex = p.remapFrameToBakedFrame(end);
            // Rising one a frame reaches 0 at i − index; otherwise it stays below 0 to the stretch's end.
            i = endIndex < 0 ? end - 1 : std::min(end, i - index) - 1;
            continue;
        }
        if (index != previous) {
            visit(i, index, p.isFrameStartFrame(i - 1));
            previous = index;
        }
        // Frames inside a hold map to the hold's first frame: skip to its end.
        for (const std::vector<int>& range : p.getExpressionHoldRanges()) {
            if (range.size() >= 2 && range[0] <= i && i < range[1]) i = std::max(i, std::min<long>(range[1], count));
        }
    }
}

}  // namespace

std::vector<BKValue> KNProperty::getKeyValues() const {
    std::vector<BKValue> values;
    const BakedFrames::List& frames = getBakedFrames().value();
    if (frames.empty()) {
        for (const auto& key : keys_) values.push_back(key->getValue()->value());
        return values;
    }
    const long n = static_cast<long>(frames.size());
    forEachBakedChange(*this, [&](long, long index, bool afterHold) {
        // Overlapping hold ranges of a malformed file can map frames before the first one.
        if (index < 0 || index >= n) return;
        if (afterHold && index > 0) values.push_back(frames[index - 1]);
        values.push_back(frames[index]);
    });
    values.push_back(frames.back());
    return values;
}

std::vector<double> KNProperty::getRelativeKeyTimes() const {
    std::vector<double> times;
    const double d = getDuration();
    const double s = getDelay();
    if (getBakedFrames()->empty()) {
        for (const auto& key : keys_) times.push_back(relativeTime(key->getTime() - s, d));
        return times;
    }
    const double step = 1.0 / getExpressionSampleRate();
    forEachBakedChange(*this, [&](long i, long, bool afterHold) {
        double u = i * step;
        if (u != 0.0) u -= s;
        if (afterHold) times.push_back(relativeTime(u - 0.0001, d));
        times.push_back(relativeTime(u, d));
    });
    return times;
}

std::vector<double> KNProperty::getKeyTimes() const {
    std::vector<double> times;
    for (const auto& key : keys_) times.push_back(key->getTime());
    return times;
}

std::vector<KNTimingFunction> KNProperty::getTimingFunctions() const {
    std::vector<KNTimingFunction> functions;
    for (size_t i = 1; i < keys_.size(); ++i) {
        KNKeyFrame& from = *keys_[i - 1];
        KNKeyFrame& to = *keys_[i];
        KNTimingFunction f = kDefaultTiming;
        const bool eased = from.getOutInterpolation() == KTKeyFrameInterpolationEased ||
                           to.getInInterpolation() == KTKeyFrameInterpolationEased;
        if (eased && to.getEasingSpatial().has_value()) {
            const platform::Point c1 = from.getOutTangentTime();
            const platform::Point c2 = to.getInTangentTime();
            f = {static_cast<float>(c1.x), static_cast<float>(c1.y), static_cast<float>(c2.x), static_cast<float>(c2.y)};
        } else if (eased && (to.getValue()->value() - from.getValue()->value()).length() != 0.0f &&
                   !from.getEasingTemporal().empty() && !to.getEasingTemporal().empty()) {
            // Keys without easing entries keep the linear default.
            const BKValue c = from.altEasingWithKey(0, true);
            f = {c.get(0), c.get(1), c.get(2), c.get(3)};
        }
        functions.push_back(f);
    }
    return functions;
}

std::string KNProperty::getInterpolation() const {
    const auto holds = std::count_if(keys_.begin(), keys_.end(), [](const auto& key) {
        return key->getOutInterpolation() == KTKeyFrameInterpolationHold;
    });
    const auto others = static_cast<long>(keys_.size()) - holds;
    return holds > others ? "discrete" : "linear";
}

std::optional<platform::Path> KNProperty::getAnimationPath() const {
    if (getName() != "Position" || keys_.empty()) return std::nullopt;
    for (const auto& key : keys_) {
        const BKValue& v = key->getValue()->value();
        if (v.size() >= 3 && v[2] != 0.0f) return std::nullopt;  // 3D positions are no path
    }
    const brisk::optional<BKValue> easing = keys_.front()->getEasingSpatial();
    if (!easing.has_value()) return std::nullopt;
    const BKValue& e = easing.value();
    if (e.get(0) == 0 && e.get(1) == 0 && e.get(2) == 0 && e.get(3) == 0) return std::nullopt;

    const auto point = [](KNKeyFrame& key) {
        const BKValue& v = key.getValue()->value();
        return platform::Point(v.get(0), v.get(1));
    };
    platform::Path path;
    path.moveTo(point(*keys_.front()));
    for (size_t i = 1; i < keys_.size(); ++i) {
        KNKeyFrame& previous = *keys_[i - 1];
        KNKeyFrame& key = *keys_[i];
        const brisk::optional<BKValue>& out = *previous.getOutTangentPath();
        const brisk::optional<BKValue>& in = *key.getInTangentPath();
        if (out.has_value() && in.has_value()) {
            path.cubicTo(point(previous) + platform::Point(out->get(0), out->get(1)),
                         point(key) + platform::Point(in->get(0), in->get(1)), point(key));
        } else {
            path.lineTo(point(key));
        }
    }
    return path;
}

brisk::optional<std::vector<std::shared_ptr<KNObject>>> KNProperty::getObjKeyValues() const {
    std::vector<std::shared_ptr<KNObject>> objects;
    for (const auto& key : keys_) {
        KNObject* object = key->getObjValue();
        if (!object) return {};
        objects.push_back(object->shared_from_this());
    }
    return objects;
}
