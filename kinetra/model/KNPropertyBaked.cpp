// Baked frames of KNProperty: values sampled at a fixed rate, with held spans left out of the list.
#include <algorithm>
#include <cmath>

#include "kinetra/model/BKRemap.h"
#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNProperty.h"

namespace {

// Frame numbers far beyond any list; keeps the conversion of huge or infinite times defined.
constexpr double kFrameLimit = 4.0e18;

// Callers must replace not-a-number beforehand: clamp passes it through, and the cast would then
// be undefined.
long frameNumber(double f) { return static_cast<long>(std::clamp(f, -kFrameLimit, kFrameLimit)); }

// A range needs its first and last frame; shorter ones are ignored.
bool isRange(const std::vector<int>& range) { return range.size() >= 2; }

}  // namespace

// Subtracts the frames already held by this point. With a hold of [10, 20], frames 10 to 20 give
// index 10 and frame 21 gives 11.
long KNProperty::remapFrameToBakedFrame(long frame) const {
    long held = 0;
    for (const std::vector<int>& range : getExpressionHoldRanges()) {
        if (!isRange(range)) continue;
        // Stopping here relies on the ranges being sorted by first frame. A hold that begins at
        // this very frame has not removed anything yet.
        if (range[0] >= frame) break;
        held += std::min<long>(frame, range[1]) - range[0];
    }
    return frame - held;
}

// True for the last frame of a hold that does not start at 0, the point where the value steps to
// the next baked frame instead of blending.
bool KNProperty::isFrameStartFrame(long frame) const {
    const HoldRanges& ranges = getExpressionHoldRanges();
    return std::any_of(ranges.begin(), ranges.end(), [frame](const std::vector<int>& range) {
        return isRange(range) && range[0] != 0 && range[1] == frame;
    });
}

// The count is the length of the list to be indexed. With 0 the result still names index 0, so
// callers must rule out an empty list first.
KNBakedInterpolation KNProperty::getInterpolationInformationAtTime(double t, int count) const {
    KNBakedInterpolation info;
    const long last = std::max(count - 1, 0);
    // Times before 0 (reachable through expressions) or not a number stay on the first frame.
    const auto inside = [last](long index) { return static_cast<int>(std::clamp<long>(index, 0, last)); };
    double f = getExpressionSampleRate() * t;
    if (std::isnan(f)) f = 0.0;
    const long lo = frameNumber(std::floor(f));
    const long hi = frameNumber(std::ceil(f));
    const long a = remapFrameToBakedFrame(lo);
    const long b = remapFrameToBakedFrame(hi);
    // Equal indices mean a whole frame or a time within a hold, so there is nothing to blend.
    if (a == b) {
        info.a = inside(std::min(remapFrameToBakedFrame(frameNumber(std::round(f))), last));
    } else if (b < count) {
        info.a = inside(a);
        // After a hold of [10, 20], a time at frame 20.5 keeps baked frame 10 until frame 21.
        if (!isFrameStartFrame(lo)) {
            info.b = inside(b);
            info.blend = true;
            const double step = 1.0 / getExpressionSampleRate();
            // The factor uses the frame numbers before remapping, because t still includes the
            // held time.
            info.factor = BKRemap::remapValueTo01(t, step * lo, step * hi);
        }
    } else {
        info.a = inside(last);
    }
    return info;
}

BKValue KNProperty::interpolateExpressionFramesAtTime(double t) const {
    const BakedFrames::List& frames = getBakedFrames().value();
    if (frames.empty()) return BKValue();
    const KNBakedInterpolation info = getInterpolationInformationAtTime(t, static_cast<int>(frames.size()));
    if (info.blend) return BKValue::lerp(frames[info.a], frames[info.b], static_cast<float>(info.factor));
    return frames[info.a];
}

double KNProperty::getDelay() const {
    if (!keys_.empty()) return keys_.front()->getTime();
    if (getBakedFrames()->empty()) return 0.0;
    // Only the first usable range counts: [0, 15] at 30 frames a second gives a delay of 0.5 s,
    // and a later start gives none.
    for (const std::vector<int>& range : getExpressionHoldRanges()) {
        if (!isRange(range)) continue;
        return range[0] == 0 ? range[1] * (1.0 / getExpressionSampleRate()) : 0.0;
    }
    return 0.0;
}

double KNProperty::getDuration() const {
    if (keys_.size() >= 2) return keys_.back()->getTime() - keys_.front()->getTime();
    const BakedObjectFrames& bakedObjectFrames = getBakedObjectFrames();
    const BakedFrames::List& bakedFrames = getBakedFrames().value();
    if (bakedFrames.empty() && bakedObjectFrames->empty()) return 0.0;
    const HoldRanges& ranges = getExpressionHoldRanges();
    // The list leaves out held frames, so its size falls short of the time covered. The end of the
    // last usable range is taken instead.
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        if (isRange(*range)) return (*range)[1] * (1.0 / getExpressionSampleRate());
    }
    const size_t count = !bakedFrames.empty() ? bakedFrames.size() : bakedObjectFrames->size();
    return count * (1.0 / getExpressionSampleRate());
}
