// Star and polygon outlines of KNProperty's kind evaluators.
#include <algorithm>
#include <cmath>

#include "kinetra/model/KNPropertyEvaluatorSupport.h"
#include "kinetra/model/KNPropertyKinds.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/tools/BKCGPointExtensions.h"

using platform::Point;

namespace {

// The tangent points against the direction of travel: at angle 0 it is (-l, 0). The control point
// arriving at a vertex is therefore position plus tangent, and the one leaving it is position
// minus tangent.
struct Vertex {
    Point position;
    Point tangent;
};

// A vertex at angle theta (0 points up) and radius r around the centre, with tangent length l.
Vertex vertexAt(Point centre, double theta, double r, double l) {
    const float angle = static_cast<float>(theta);
    const Point u = cgpRotatePointWithCosAndSin({0, -1}, std::cos(angle), std::sin(angle));
    return {{centre.x + r * u.x, centre.y + r * u.y}, {l * u.y, -l * u.x}};
}

}  // namespace

brisk::optional<BKValue> KNProperty::computePolystarShapeAtTime(double t) {
    knevaluators::SiblingRefresh refresh(*this, KNPropertyKinds::starNames(), t);
    KNPropertyGroup* parent = getParentContainer();
    KNProperty* members[8];
    for (size_t i = 0; i < 8; ++i) {
        // The order of starNames fixes the meaning of each index read below, so the two must
        // change together. A polygon ignores members 4 and 6, but a group lacking either still
        // gives an empty optional.
        members[i] = knevaluators::member(parent, KNPropertyKinds::starNames()[i]);
        if (!members[i]) return {};
    }
    const auto first = [&members](int i) { return knevaluators::firstComponent(members[i]); };
    const bool star = knevaluators::toInteger(first(0)) == 1;
    float points = first(1);
    const BKValue& centreValue = members[2]->getValue()->value();
    const Point centre{centreValue.get(0), centreValue.get(1)};
    const double thetaR = first(3) * 0.017453292519943295;
    const double inner = first(4), outer = first(5);
    const double innerRoundness = first(6) * 0.01, outerRoundness = first(7) * 0.01;

    // The test below is a negated comparison so that a NaN count also leaves here. The result is
    // then the value of an empty path, not the empty optional of a missing member.
    platform::Path path;
    // No count, or none above zero, has no outline; a crafted huge count would take forever to build.
    if (!(points > 0.0f)) return KNValueTransformer::pathToValue(path);
    points = std::min(points, maxStarPoints);
    // F is the count rounded up, G the missing part and H the part present. For 4.5 points they
    // are 5, 0.5 and 0.5; a whole count gives G = 0 and H = 1.
    const float F = std::ceil(points);
    const float G = F - points;
    const float H = 1.0f - G;
    const int count = star ? static_cast<int>(2 * F) : static_cast<int>(F);  // index of the closing vertex

    std::vector<Vertex> vertices;
    vertices.reserve(count + 1);
    for (int i = 0; i <= count; ++i) {
        const bool end = i == 0 || i == count;
        if (star) {
            const double step = M_PI / points;
            // With 4.5 points the step is 40 degrees: the first vertex sits at 20, the next at 40,
            // and the ninth at 360. The closing vertex uses the same formula as the first, so the
            // two coincide.
            const double theta = thetaR + (end ? G * step : i * step);
            const bool outerPoint = i % 2 == 0;
            const double r = outerPoint ? inner + (outer - inner) * (end ? H : 1.0) : inner;
            const double l = r * (M_PI / (2 * F)) * (outerPoint ? outerRoundness : innerRoundness);
            vertices.push_back(vertexAt(centre, theta, r, l));
        } else {
            const double step = 2 * M_PI / points;
            const double theta = thetaR + (end ? G * step : i * step);
            const double r = end ? outer * H : outer;
            const double l = r * (2 * M_PI / (4 * F)) * outerRoundness;
            vertices.push_back(vertexAt(centre, theta, r, l));
        }
    }
    // The first and last vertex of a fractional count are shrunk, tangents included.
    const auto inScale = [&](int i) { return i == 1 || i == count ? H : 1.0f; };
    // Together the two scales shorten both handles of the first and last segments, the ones that
    // touch the shrunk vertex.
    const auto outScale = [&](int i) { return i == 0 || i == count - 1 ? H : 1.0f; };
    path.moveTo(vertices[0].position);
    for (int i = 1; i <= count; ++i) {
        const Vertex& previous = vertices[i - 1];
        const Vertex& current = vertices[i];
        path.cubicTo(previous.position - previous.tangent * outScale(i - 1),
                     current.position + current.tangent * inScale(i), current.position);
    }
    // No closing element is added, because the last cubic already ends on the starting point.
    return KNValueTransformer::pathToValue(path);
}
