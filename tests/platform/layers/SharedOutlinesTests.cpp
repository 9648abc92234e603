#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/layers/SharedOutlines.h"

using namespace platform;

namespace {

// One outline request: a shape (by address) under a transform, and what its build writes.
struct Request {
    const void* shape;
    AffineTransform ctm;
    double mark;  // the build's one point, telling the outlines apart
};

}  // namespace

// Frames of different sizes in turn, each asked for by four threads in their own orders: every outline is built
// once a frame, by one thread, and every thread gets what that build wrote. Outlines of an earlier frame are
// built again, also where a key comes back after being left out of a frame.
TEST(SharedOutlines, BuildsEachOutlineOnceAFrameForEveryThread) {
    static char shapes[400];
    SharedOutlines outlines;
    const size_t frameSizes[] = {40, 400, 3, 0, 250, 400};
    for (size_t frame = 0; frame < std::size(frameSizes); ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        if (frame > 0) outlines.reset();
        std::vector<Request> requests;
        for (size_t i = 0; i < frameSizes[frame]; ++i) {
            // Half the shapes move from frame to frame; a shape also appears under two transforms at once.
            double dx = i % 2 ? 0 : static_cast<double>(frame);
            requests.push_back({&shapes[i], AffineTransform(1, 0, 0, 1, dx, 0), static_cast<double>(frame * 1000 + i)});
            if (i % 50 == 0)
                requests.push_back(
                    {&shapes[i], AffineTransform(2, 0, 0, 2, dx, 0), static_cast<double>(frame * 1000 + i) + 0.5});
        }
        std::vector<std::atomic<int>> builds(requests.size());
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                std::vector<size_t> order(requests.size());
                for (size_t i = 0; i < order.size(); ++i) order[i] = i;
                std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t + 7 * frame)));
                SharedOutlines::Scope band(outlines, 0, 10);
                for (size_t i : order) {
                    const Request& r = requests[i];
                    const ShapeOutline& o = outlines.outline(r.shape, r.ctm, 0.25, [&](ShapeOutline& built) {
                        ++builds[i];
                        built.path.assign(1, Polyline{});
                        built.path[0].points.assign(1, Point{r.mark, r.mark});
                    });
                    if (o.path.size() != 1 || o.path[0].points.size() != 1 || o.path[0].points[0].x != r.mark) ++wrong;
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(wrong.load(), 0);
        for (size_t i = 0; i < requests.size(); ++i) ASSERT_EQ(builds[i].load(), 1) << "request " << i;
    }
}
