/*
 * Decides whether a transform group's angles must be exported together and, if so, bakes them into
 * three linear animations. wholeTurn collects the angle properties, picks the sample times,
 * composes the model's rotation at each one and splits it into x, y and z angles. Each split is
 * given the angles of the sample before it, so the samples must be handled in time order. Nothing
 * is kept between calls.
 */
#include "kinetra/render/KNTurnExport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "platform/layers/AnimationValue.h"
#include "platform/layers/KeyframeAnimation.h"

namespace {

constexpr int kRotateX = 74, kRotateY = 75, kRotateZ = 76, kOrientation = 77;
// Samples of one turn at most: a span of many hours is sampled more coarsely than per frame.
constexpr double kMostSamples = 20000;

// The plain pointers are borrowed from the group, which must outlive their use. Their order does
// not matter, because rotationAt sorts them out by identifier.
std::vector<KNProperty*> angles(const KNPropertyGroup::PropertiesByName& group) {
    std::vector<KNProperty*> found;
    for (const auto& [name, property] : group)
        if (property && KNTurnExport::isAngle(property->getIdentifier())) found.push_back(property.get());
    return found;
}

// A missing or empty value counts as zero. The comparison is exact and knows no whole turns: 360
// is not zero here.
bool isZero(const KNProperty& property) {
    const brisk::optional<BKValue>* value = property.getValue();
    if (!value->has_value()) return true;
    for (int i = 0; i < value->value().size(); ++i)
        if (value->value()[i] != 0.0f) return false;
    return true;
}

double component(const brisk::optional<BKValue>& value, int i) { return value.has_value() ? value.value().get(i) : 0; }

// The model's rotation at t, as the layer model composes it (see KNValueTransformer::transformForPropertiesById).
platform::Transform3D rotationAt(const std::vector<KNProperty*>& properties, double t) {
    double rx = 0, ry = 0, rz = 0;
    std::array<double, 3> o{};
    bool oriented = false;
    for (KNProperty* property : properties) {
        // Keyed angles are evaluated at t, while still ones contribute their current value, so the
        // baked rotation holds both.
        const brisk::optional<BKValue> value =
            property->isTimeVarying() ? property->evaluateAtTime(t) : *property->getValue();
        switch (property->getIdentifier()) {
            case kRotateX: rx = component(value, 0); break;
            case kRotateY: ry = component(value, 0); break;
            case kRotateZ: rz = component(value, 0); break;
            // Only the orientation gets here, as angles() lets through no other identifier. It has
            // three components where the others have one.
            default:
                oriented = value.has_value();
                for (int i = 0; i < 3; ++i) o[i] = component(value, i);
        }
    }
    platform::Transform3D r = KNValueTransformer::rotationTransformWithXYZ(rx, ry, rz);
    if (oriented)
        r = KNValueTransformer::KNTransformConcat(r, KNValueTransformer::rotationTransformWithXYZ(o[0], o[1], o[2]));
    return r;
}

// Times to sample: every frame inside the keyed span, its ends and every key inside it.
std::vector<double> sampleTimes(const std::vector<KNProperty*>& properties, double rate) {
    double start = INFINITY, end = -INFINITY;
    std::vector<double> times;
    for (KNProperty* property : properties) {
        if (!property->isTimeVarying()) continue;
        const double delay = property->getDelay();
        start = std::min(start, delay);
        // A negative duration counts as none, so the end never falls before the start.
        end = std::max(end, delay + std::max(property->getDuration(), 0.0));
        for (double key : property->getKeyTimes()) times.push_back(key);
    }
    // With nothing keyed the bounds are still infinite. The single time 0 keeps the list from
    // being empty, which wholeTurn needs for front() and back().
    if (!std::isfinite(start) || !std::isfinite(end)) return {0.0};
    double step = rate > 0 ? 1.0 / rate : 1.0 / 30;
    // For example, 2000 s at 30 frames per second would take 60000 steps, so the step grows from
    // 1/30 s to 2000 / 20000 = 0.1 s.
    if ((end - start) / step > kMostSamples) step = (end - start) / kMostSamples;
    // Samples lie on multiples of the step counted from time 0, not from the start. With a span of
    // 0.05 to 0.19 s at 30 frames per second, n runs from 2 to 5, giving about 0.067 to 0.167 s;
    // the ends are added separately. Multiplying instead of summing keeps rounding errors from
    // piling up.
    for (double n = std::ceil(start / step); n * step < end; ++n) times.push_back(n * step);
    times.push_back(start);
    times.push_back(end);
    // Written as a negated test so that it drops NaN as well as keys outside the span; a NaN would
    // break the sort.
    std::erase_if(times, [&](double t) { return !(t >= start && t <= end); });
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// The angles of `r` in the layer's order that lie nearest `previous`: of the two triples that give the same
// rotation, each angle moved by whole turns, the one that moves least: keys then interpolate the short way.
std::array<double, 3> nearestAngles(const platform::Transform3D& r, const std::array<double, 3>* previous) {
    const platform::AnimationValue::TransformParts parts = platform::AnimationValue::decompose(r);
    const std::array<double, 3> first = {parts.rotation[0], parts.rotation[1], parts.rotation[2]};
    if (!previous) return first;
    constexpr double pi = std::numbers::pi, turn = 2 * std::numbers::pi;
    // Adding half a turn to x and z and mirroring y gives the same rotation. If y passes from 1.5
    // to 1.6 and the split yields (π, 1.54, π), this triple is (2π, 1.6, 2π), which whole turns
    // bring back to (0, 1.6, 0).
    const std::array<double, 3> second = {first[0] + pi, pi - first[1], first[2] + pi};
    std::array<double, 3> best{};
    double bestDistance = INFINITY;
    for (const std::array<double, 3>& candidate : {first, second}) {
        std::array<double, 3> moved{};
        double distance = 0;
        for (int i = 0; i < 3; ++i) {
            // Shifts the angle, in radians, by the whole turns that bring it closest to the
            // previous one. From 3.1 to -3.1 the quotient 0.99 rounds to 1, giving 3.18, a move of
            // 0.08 instead of 6.2.
            moved[i] = candidate[i] + turn * std::round(((*previous)[i] - candidate[i]) / turn);
            distance += std::fabs(moved[i] - (*previous)[i]);
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = moved;
        }
    }
    return best;
}

}  // namespace

// The range test relies on the four identifiers being consecutive.
bool KNTurnExport::isAngle(int identifier) { return identifier >= kRotateX && identifier <= kOrientation; }

bool KNTurnExport::isTurnedWhole(const KNPropertyGroup::PropertiesByName& transformGroup) {
    int keyed = 0;
    bool keyedOrientation = false, otherTurns = false;
    for (KNProperty* property : angles(transformGroup)) {
        if (property->isTimeVarying()) {
            ++keyed;
            keyedOrientation = keyedOrientation || property->getIdentifier() == kOrientation;
        } else {
            otherTurns = otherTurns || !isZero(*property);
        }
    }
    // A keyed z with x still at 30 is exported whole, and so are two keyed angles or a keyed
    // orientation alone. A keyed z with the others zero is not, nor is a group without keys,
    // however its still angles are set.
    return keyed > 1 || keyedOrientation || (keyed == 1 && otherTurns);
}

std::vector<std::shared_ptr<platform::KeyframeAnimation>> KNTurnExport::wholeTurn(
    const KNPropertyGroup::PropertiesByName& transformGroup, double rate) {
    const std::vector<KNProperty*> properties = angles(transformGroup);
    const std::vector<double> times = sampleTimes(properties, rate);
    const double start = times.front(), length = times.back() - times.front();
    std::vector<double> keyTimes;
    std::array<std::vector<platform::LayerValue>, 3> values;
    std::array<double, 3> previous{};
    for (size_t k = 0; k < times.size(); ++k) {
        // Passing previous while assigning to it works because the result is returned by value:
        // the old angles are read before they are overwritten.
        previous = nearestAngles(rotationAt(properties, times[k]), k ? &previous : nullptr);
        for (int i = 0; i < 3; ++i) values[i].push_back(previous[i]);
        // Key times are fractions of the span: in a span from 2 to 4 s, the sample at 2.5 s gets
        // 0.25. A span without length has one sample, at 0.
        keyTimes.push_back(length > 0 ? (times[k] - start) / length : 0.0);
    }
    std::vector<std::shared_ptr<platform::KeyframeAnimation>> animations;
    // Must stay in the x, y, z order in which nearestAngles returns the angles, since values is
    // read by the same index.
    static const char* const paths[] = {"transform.rotation.x", "transform.rotation.y", "transform.rotation.z"};
    for (int i = 0; i < 3; ++i) {
        auto animation = platform::KeyframeAnimation::create(paths[i]);
        animation->setCalculationMode("linear");
        animation->setKeyTimes(keyTimes);
        animation->setValues(std::move(values[i]));
        animation->setDuration(length);
        // Holds the first angles before the span and the last ones after it. Together with staying
        // on the layer after completion this is needed because the model transform carries none of
        // these angles, so the layer would otherwise lose its turn outside the span.
        animation->setFillMode(platform::FillMode::Both);
        animation->setBeginTime(start);
        animation->setRemovedOnCompletion(false);
        animation->setAdditive(true);
        animation->setRepeatCount(0);
        animations.push_back(std::move(animation));
    }
    return animations;
}
