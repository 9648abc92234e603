// An animation through a list of values (or along a motion path) of one key path.
//
// Key times (0…1 of the simple duration, after the animation's own timing function) say when each value is
// reached. They are used when they are finite, in ascending order and as many as the values ("linear"), or
// as many or one more ("discrete": value i holds from key time i until key time i + 1); otherwise the values
// are spread evenly. Key times outside 0…1 are clamped.
// calculationMode "linear" (the default; any unknown mode too) interpolates between neighbours, pacing
// segment i by timingFunctions[i] when there is one; "discrete" jumps from value to value.
// A motion path (for a point key such as "position") replaces the values: the point moves along the path's
// segments (lines and curves; a closed sub-path's closing line counts), key time i marking the start of
// segment i, at an even speed along each segment.
// Values with a NaN or infinite number are dropped when the animation is added (the others keep their key
// times when the key times are usable); no values show the value beneath.
#pragma once

#include <optional>
#include <vector>

#include "platform/graphics/Path.h"
#include "platform/layers/Animation.h"
#include "platform/layers/LayerValue.h"

namespace platform {

class KeyframeAnimation : public PropertyAnimation {
public:
    static std::shared_ptr<KeyframeAnimation> create(const std::string& keyPath = "") {
        return std::shared_ptr<KeyframeAnimation>(new KeyframeAnimation(keyPath));
    }
    std::shared_ptr<Animation> copy() const override {
        return std::shared_ptr<KeyframeAnimation>(new KeyframeAnimation(*this));
    }

    const std::vector<LayerValue>& values() const { return values_; }
    void setValues(std::vector<LayerValue> v) { values_ = std::move(v); }
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> k) { keyTimes_ = std::move(k); }
    const std::vector<TimingFunction>& timingFunctions() const { return timingFunctions_; }
    void setTimingFunctions(std::vector<TimingFunction> f) { timingFunctions_ = std::move(f); }
    const std::string& calculationMode() const { return calculationMode_; }
    void setCalculationMode(const std::string& m) { calculationMode_ = m; }
    const std::optional<Path>& path() const { return path_; }
    void setPath(std::optional<Path> p) { path_ = std::move(p); }

    bool prepare() override;
    // The value at `unit` of the simple duration (after the animation's own timing function); empty without
    // values.
    LayerValue valueAt(double unit) const;

protected:
    explicit KeyframeAnimation(const std::string& keyPath) : PropertyAnimation(keyPath) {}
    KeyframeAnimation(const KeyframeAnimation&) = default;
    void applyAt(double time, double unit, AnimatedValues& values) const override;

private:
    bool isDiscrete() const { return calculationMode_ == "discrete"; }
    bool keyTimesUsable(size_t count, bool discrete) const;
    // Key times to use for `count` stops.
    std::vector<double> usableKeyTimes(size_t count, bool discrete) const;
    // Segment index and the pace within it for `unit` over the stops at `times`.
    void locate(const std::vector<double>& times, double unit, size_t* index, double* local) const;
    std::optional<Point> pointOnPath(double unit) const;

    std::vector<LayerValue> values_;
    std::vector<double> keyTimes_;
    std::vector<TimingFunction> timingFunctions_;
    std::string calculationMode_ = "linear";
    std::optional<Path> path_;
};

}  // namespace platform
