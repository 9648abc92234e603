// Tilted layers warped onto the frame: where their edges land against the exact projection, in any number of
// bands.
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

// A red square of `side` points centred in a white composition of 512 points, turned about x under the
// perspective a document's root gives (the eye 1.4 widths away).
struct TiltedSquare {
    static constexpr double kSize = 512;
    std::shared_ptr<Layer> root = makeRoot(kSize, kSize);
    std::shared_ptr<Layer> square;
    double scale;

    TiltedSquare(double side, double degrees, double scale) : scale(scale) {
        Transform3D eye;
        eye.m34 = -0.7142857142857143 / kSize;
        root->setSublayerTransform(Transform3D::concat(
            Transform3D::concat(Transform3D::translation(-kSize / 2, -kSize / 2, 0), eye),
            Transform3D::translation(kSize / 2, kSize / 2, 0)));
        square = makeBox({(kSize - side) / 2, (kSize - side) / 2, side, side}, Color(1, 0, 0));
        square->setTransform(Transform3D::rotation(degrees * std::numbers::pi / 180, 1, 0, 0));
        root->addSublayer(square);
    }

    // Whether the device point lies on the square, in front of the eye.
    bool covers(double x, double y) const {
        const Transform3D m = square->transformToSuperlayer();
        const double a = x / scale, b = y / scale;
        // Solves (u, v, 1)·H = t (a, b, 1) for the plane's point (u, v); in front of the eye when t > 0.
        const double h[3][3] = {{m.m11, m.m12, m.m14}, {m.m21, m.m22, m.m24}, {m.m41, m.m42, m.m44}};
        const double p0 = h[0][0] - a * h[0][2], p1 = h[1][0] - a * h[1][2], p2 = h[2][0] - a * h[2][2];
        const double q0 = h[0][1] - b * h[0][2], q1 = h[1][1] - b * h[1][2], q2 = h[2][1] - b * h[2][2];
        const double det = p0 * q1 - p1 * q0;
        if (!(std::fabs(det) > 0)) return false;
        const double u = (p1 * q2 - p2 * q1) / det, v = (p2 * q0 - p0 * q2) / det;
        const double t = u * h[0][2] + v * h[1][2] + h[2][2];
        const Rect b0 = square->bounds();
        return t > 0 && u >= b0.minX() && u <= b0.maxX() && v >= b0.minY() && v <= b0.maxY();
    }
};

// Where a run of pixels crosses from one colour to the other: the positions (in pixels, centres at .5) at which
// the green channel, 255 on the white ground and 0 on the red square, passes half way.
std::vector<double> measuredCrossings(const Compositor& c, bool alongRow, int line) {
    const int n = alongRow ? c.width() : c.height();
    auto green = [&](int i) {
        const uint32_t p = alongRow ? c.pixel(i, line) : c.pixel(line, i);
        return double((p >> 8) & 0xFF);
    };
    std::vector<double> out;
    for (int i = 0; i + 1 < n; ++i) {
        const double g0 = green(i), g1 = green(i + 1);
        if ((g0 < 127.5) != (g1 < 127.5)) out.push_back(i + 0.5 + (127.5 - g0) / (g1 - g0));
    }
    return out;
}

// The same positions for the exact projection: a step of a quarter pixel, then halved down.
std::vector<double> exactCrossings(const TiltedSquare& scene, bool alongRow, int line, int n) {
    std::vector<double> out;
    auto covers = [&](double t) { return alongRow ? scene.covers(t, line + 0.5) : scene.covers(line + 0.5, t); };
    bool was = covers(0.5);
    for (double t = 0.5; t < n - 0.5; t += 0.25) {
        const bool is = covers(t + 0.25);
        if (is == was) continue;
        double lo = t, hi = t + 0.25;
        for (int i = 0; i < 10; ++i) (covers((lo + hi) / 2) == was ? lo : hi) = (lo + hi) / 2;
        out.push_back((lo + hi) / 2);
        was = is;
    }
    return out;
}

}  // namespace

// The warp samples the flat picture through the exact plane mapping, whatever the picture's size, and each band
// reads every flat pixel its samples need: the edges lie where the projection puts them, and the frame is the
// same in one band and in eight. Drawn on a thread of its own, whose scratch picture goes with it: other tests
// count the main thread's.
TEST(PlaneWarp, TiltedSquareEdgesLieOnTheExactProjectionInAnyBands) {
    std::thread([] {
        struct Case {
            double side, degrees, scale;
        };
        for (const Case& k : {Case{400, 45, 1}, Case{400, 60, 2}, Case{2000, 55, 4}, Case{2000, 45, 4},
                              Case{5000, 20, 4}, Case{5000, 20, 2}}) {
            SCOPED_TRACE(testing::Message() << k.side << " pt turned " << k.degrees << "° at scale " << k.scale);
            TiltedSquare scene(k.side, k.degrees, k.scale);
            Compositor one, eight;
            one.setBandCount(1);
            eight.setBandCount(8);
            ASSERT_TRUE(one.render(*scene.root, {TiltedSquare::kSize, TiltedSquare::kSize}, k.scale));
            ASSERT_TRUE(eight.render(*scene.root, {TiltedSquare::kSize, TiltedSquare::kSize}, k.scale));
            const int n = one.width();
            long differing = 0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) differing += one.pixel(x, y) != eight.pixel(x, y);
            EXPECT_EQ(differing, 0) << "pixels that differ between one band and eight";

            int checked = 0, misplaced = 0;
            for (bool alongRow : {false, true})
                for (int line = 3; line < n; line += n / 64) {
                    const std::vector<double> want = exactCrossings(scene, alongRow, line, n);
                    for (const Compositor* c : {&one, &eight}) {
                        const std::vector<double> got = measuredCrossings(*c, alongRow, line);
                        bool same = got.size() == want.size();
                        for (size_t i = 0; same && i < got.size(); ++i) same = std::fabs(got[i] - want[i]) <= 1;
                        ++checked;
                        if (!same && misplaced++ < 3) {
                            testing::Message m;
                            m << (c == &one ? "one band, " : "eight bands, ") << (alongRow ? "row " : "column ") << line
                              << ": edges at";
                            for (double v : got) m << " " << v;
                            m << "; the projection puts them at";
                            for (double v : want) m << " " << v;
                            ADD_FAILURE() << m;
                        }
                    }
                }
            EXPECT_EQ(misplaced, 0) << "of " << checked << " lines";
        }
    }).join();
}
