// The frame meter: one budget shared by the threads of a frame's bands, and the compositor drawing nothing of
// a frame past it, telling the listener around the drawing it refused, and drawing the next frame afresh.
#include <atomic>
#include <functional>
#include <cmath>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/layers/FrameMeter.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/ReplicatorLayer.h"
#include "platform/layers/ShapeLayer.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

// A layer that counts the stopped frames drawn through it.
class ListeningLayer : public Layer, public FrameMeter::Listener {
public:
    static std::shared_ptr<ListeningLayer> create() { return std::shared_ptr<ListeningLayer>(new ListeningLayer()); }
    void frameStoppedAtMeter(const FrameMeter& meter) override {
        ++told;
        reason = meter.reason();
    }
    int told = 0;
    std::string reason;
};

TEST(FrameMeter, ThreadsShareOneBudgetAndAllStopAtIt) {
    FrameMeter meter;
    const int64_t budget = 4'000'000;
    meter.start(budget);
    const int64_t each = FrameMeter::weight(FrameMeter::Cost::Drawings);
    std::atomic<int64_t> drawn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            FrameMeter::Tab tab(&meter);
            while (tab.charge(FrameMeter::Cost::Drawings, 1)) drawn.fetch_add(1);
            EXPECT_FALSE(tab.charge(FrameMeter::Cost::Pixels, 0));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(meter.spent());
    // Each thread may draw on until its tab hands a slice on: a slice is a 4,096th of the budget.
    EXPECT_GE(drawn.load() * each, budget - 8 * budget / 4096);
    EXPECT_LE(drawn.load() * each, budget + 8 * budget / 4096);
    EXPECT_EQ(meter.mostSpentOn(), FrameMeter::Cost::Drawings);
    EXPECT_NE(meter.reason().find("100 % of it on drawings"), std::string::npos) << meter.reason();
    meter.start(budget);
    EXPECT_FALSE(meter.spent());
    EXPECT_EQ(meter.used(), 0);
}

TEST(FrameMeter, ChargesBeyondReasonSpendTheBudgetAtOnce) {
    struct Case {
        const char* what;
        double count;
        bool spends;
    };
    const Case cases[] = {
        {"a few", 10, false},
        {"none", 0, false},
        {"fewer than none", -1e30, false},
        {"past the budget", 1e30, true},
        {"infinitely many", std::numeric_limits<double>::infinity(), true},
        {"not a number", std::nan(""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameMeter meter;
        meter.start(1'000'000);
        FrameMeter::Tab tab(&meter);
        EXPECT_EQ(tab.charge(FrameMeter::Cost::PixelsWarped, c.count), !c.spends);
        tab.settle();
        EXPECT_EQ(meter.spent(), c.spends);
        EXPECT_LE(meter.used(), 1'000'000);
    }
}

// Ten columns of 10 × 100 points side by side, drawn left to right, under a listener.
struct Columns {
    std::shared_ptr<ListeningLayer> root = ListeningLayer::create();
    Columns() {
        root->setFrame({0, 0, 100, 100});
        for (int i = 0; i < 10; ++i) root->addSublayer(makeBox({i * 10.0, 0, 10, 100}, Color(1, 0, 0)));
    }
};

TEST(FrameMeter, CompositorDrawsNothingPastTheBudgetAndTheNextFrameAfresh) {
    Columns scene;
    Compositor compositor;
    compositor.setBandCount(1);
    // At scale 4: the damage walk, the root's drawing and about three columns (a drawing and its 16,000 pixels
    // each).
    const int64_t column =
        FrameMeter::weight(FrameMeter::Cost::Drawings) + 16000 * FrameMeter::weight(FrameMeter::Cost::Pixels);
    compositor.setFrameBudget(11 * FrameMeter::weight(FrameMeter::Cost::Copies) +
                              FrameMeter::weight(FrameMeter::Cost::Drawings) + 3 * column + column / 2);
    compositor.render(*scene.root, {100, 100}, 4);
    EXPECT_TRUE(compositor.meter().spent());
    EXPECT_EQ(compositor.pixel(20, 200), 0xFFFF0000u);
    EXPECT_EQ(compositor.pixel(100, 200), 0xFFFF0000u);
    EXPECT_EQ(compositor.pixel(180, 200), 0u);
    EXPECT_EQ(compositor.pixel(380, 200), 0u);
    EXPECT_EQ(scene.root->told, 1);
    EXPECT_NE(scene.root->reason.find("pixels painted"), std::string::npos) << scene.root->reason;
    // Unchanged, nothing is drawn or told again; a frame with the budget to draw it all is drawn whole.
    EXPECT_FALSE(compositor.render(*scene.root, {100, 100}, 4));
    compositor.setFrameBudget(FrameMeter::kFrameBudget);
    scene.root->sublayers()[0]->setBackgroundColor(Color(0, 0, 1));
    EXPECT_TRUE(compositor.render(*scene.root, {100, 100}, 4));
    EXPECT_FALSE(compositor.meter().spent());
    EXPECT_EQ(compositor.pixel(20, 200), 0xFF0000FFu);
    EXPECT_EQ(compositor.pixel(380, 200), 0xFFFF0000u);
    EXPECT_EQ(scene.root->told, 1);
}

TEST(FrameMeter, TheInnermostListenerAroundTheRefusedDrawingIsTold) {
    struct Case {
        const char* what;
        bool inMask;
    };
    for (const Case& c : {Case{"a sublayer", false}, Case{"a mask", true}}) {
        SCOPED_TRACE(c.what);
        auto outer = ListeningLayer::create();
        outer->setFrame({0, 0, 100, 100});
        outer->addSublayer(makeBox({0, 0, 10, 10}, Color(0, 1, 0)));
        auto inner = ListeningLayer::create();
        inner->setFrame({0, 0, 100, 100});
        outer->addSublayer(inner);
        auto big = makeBox({0, 0, 100, 100}, Color(1, 0, 0));
        if (c.inMask)
            inner->setMask(big);
        else
            inner->addSublayer(big);
        inner->setBackgroundColor(Color(0, 0, 1));
        Compositor compositor;
        compositor.setBandCount(1);
        // Enough for the walk and the small box, not for the 10,000 pixels of the mask or sublayer.
        compositor.setFrameBudget(5000);
        compositor.render(*outer, {100, 100});
        ASSERT_TRUE(compositor.meter().spent());
        EXPECT_EQ(inner->told, 1);
        EXPECT_EQ(outer->told, 0);
    }
}

TEST(FrameMeter, TheDamageWalkOverCopiesStopsAtTheBudget) {
    auto root = makeRoot(100, 100, std::nullopt);
    auto copies = ReplicatorLayer::create();
    copies->setFrame({0, 0, 100, 100});
    copies->setInstanceCount(4096);
    copies->setInstanceTransform(Transform3D::translation(0.01, 0, 0));
    auto inner = ReplicatorLayer::create();
    inner->setFrame({0, 0, 100, 100});
    inner->setInstanceCount(4096);
    inner->addSublayer(makeBox({0, 0, 1, 1}, Color(1, 0, 0)));
    copies->addSublayer(inner);
    root->addSublayer(copies);
    Compositor compositor;
    compositor.setFrameBudget(1000);
    compositor.render(*root, {100, 100});
    EXPECT_TRUE(compositor.meter().spent());
    EXPECT_EQ(compositor.meter().mostSpentOn(), FrameMeter::Cost::Copies);
    EXPECT_LT(compositor.meter().used(), 1000 + FrameMeter::weight(FrameMeter::Cost::Copies) * 4096);
    EXPECT_EQ(compositor.pixel(0, 0), 0u);
}

// A 200-point red layer under a chain of `links` tiny additive masks, each holding the chain before it as its one
// sublayer.
std::shared_ptr<Layer> tinyAdds(int links) {
    auto root = makeRoot(200, 200, std::nullopt);
    auto red = makeBox({0, 0, 200, 200}, Color(1, 0, 0));
    std::shared_ptr<Layer> chain;
    for (int i = 0; i < links; ++i) {
        auto add = ShapeLayer::create();
        add->setFrame({0, 0, 200, 200});
        Path speck;
        speck.addRect({double(i % 100), double(i / 100), 1, 1});
        add->setPath(speck);
        add->setFillColor(Color::black());
        if (chain) add->addSublayer(chain);
        chain = add;
    }
    red->setMask(chain);
    root->addSublayer(red);
    return root;
}

// The same layer under `links` mattes over the whole of it, each masked by the next.
std::shared_ptr<Layer> mattes(int links) {
    auto root = makeRoot(200, 200, std::nullopt);
    auto red = makeBox({0, 0, 200, 200}, Color(1, 0, 0));
    std::shared_ptr<Layer> last = red;
    for (int i = 0; i < links; ++i) {
        auto matte = makeBox({0, 0, 200, 200}, Color::black());
        last->setMask(matte);
        last = matte;
    }
    root->addSublayer(red);
    return root;
}

struct ChainCase {
    const char* what;
    std::function<std::shared_ptr<Layer>(int)> make;
    double drawnPixels;  // each link's own drawing
};

std::vector<ChainCase> chainCases() {
    return {{"tiny additive masks", tinyAdds, 1},
            {"mattes", mattes, 200 * 200}};
}

TEST(FrameMeter, EachLinkOfAChainIsChargedThePixelsItComposites) {
    for (const ChainCase& c : chainCases()) {
        SCOPED_TRACE(c.what);
        int64_t used[2];
        for (int i = 0; i < 2; ++i) {
            auto root = c.make(20 * (i + 1));
            Compositor compositor;
            compositor.setBandCount(1);
            compositor.render(*root, {200, 200});
            ASSERT_FALSE(compositor.meter().spent());
            used[i] = compositor.meter().used();
        }
        // Twenty more links: each composited over the 200 × 200 pixels of the chain's alpha besides its drawing.
        const double pixel = FrameMeter::weight(FrameMeter::Cost::Pixels);
        EXPECT_GE(static_cast<double>(used[1] - used[0]), 20 * (200 * 200 + c.drawnPixels) * pixel);
    }
}

TEST(FrameMeter, AChainStopsAtTheSpentBudget) {
    for (const ChainCase& c : chainCases()) {
        SCOPED_TRACE(c.what);
        auto root = c.make(400);
        Compositor compositor;
        compositor.setBandCount(1);
        // The masked layer's picture and its mask's, and about ten links' composites.
        const int64_t picture = FrameMeter::weight(FrameMeter::Cost::Pictures) +
                                200 * 200 * (4 * FrameMeter::weight(FrameMeter::Cost::PictureBytes) +
                                             FrameMeter::weight(FrameMeter::Cost::Pixels));
        compositor.setFrameBudget(2 * picture + 10 * 200 * 200 * FrameMeter::weight(FrameMeter::Cost::Pixels));
        const long before = LayerRenderer::maskPicturesFolded();
        compositor.render(*root, {200, 200});
        EXPECT_TRUE(compositor.meter().spent());
        EXPECT_LT(LayerRenderer::maskPicturesFolded() - before, 20);
        EXPECT_EQ(compositor.pixel(100, 100), 0u);
    }
}

// Every weight a millionth of what it is while it lives: only the measured bound stops a frame.
struct Undercharged {
    Undercharged() { FrameMeter::scaleWeightsForTesting(1e-6); }
    ~Undercharged() { FrameMeter::scaleWeightsForTesting(1); }
};

// The star polygon {n/k} over the whole of a `side`-point layer: n points on a circle, each joined to the k-th next.
std::shared_ptr<ShapeLayer> starLayer(double side, int n, int k) {
    auto star = ShapeLayer::create();
    star->setFrame({0, 0, side, side});
    Path path;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * ((static_cast<long>(i) * k) % n) / n;
        const Point p{side / 2 + side / 2 * std::cos(a), side / 2 + side / 2 * std::sin(a)};
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    path.close();
    star->setPath(path);
    star->setFillColor(Color(0, 0, 1));
    return star;
}

int64_t processNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

TEST(FrameMeter, TheMeasuredBoundStopsAFrameItsChargesUndercount) {
    Undercharged undercharged;
    struct Case {
        const char* what;
        std::function<void(Layer&)> fill;
        double scale;
        bool lastDrawingUndrawn;
        bool drawnInPieces;  // not one long fill: each band looks within a strip of a drawing, or after one
    };
    const Case cases[] = {
        // Far more work than the bound lets by in many drawings, a blue one last.
        {"4,000 translucent fills of the whole frame",
         [](Layer& root) {
             for (int i = 0; i < 4000; ++i)
                 root.addSublayer(makeBox({0, 0, 512, 512}, i < 3999 ? Color(1, 0, 0, 0.5) : Color(0, 0, 1, 1)));
         },
         1, true, true},
        // One drawing of a few charges: about two seconds of one core drawn whole.
        {"one fill whose 4,001 edges cross each other in every row",
         [](Layer& root) { root.addSublayer(starLayer(512, 4001, 2000)); }, 4, false, false},
        // Many drawings each too short for strips, none of them a fill: small pictures enlarged over the frame,
        // in groups painted back (about a second).
        {"1,000 translucent groups of a picture over the whole frame",
         [](Layer& root) {
             for (int i = 0; i < 1000; ++i) {
                 auto group = makeBox({0, 0, 512, 512}, std::nullopt);
                 group->setOpacity(0.5);
                 auto picture = makeBox({0, 0, 512, 512}, std::nullopt);
                 const uint32_t colour = i < 999 ? 0xFFFF0000u : 0xFF0000FFu;
                 picture->setContents(Image::fromPixels(8, 8, std::vector<uint32_t>(64, colour)));
                 group->addSublayer(picture);
                 root.addSublayer(group);
             }
         },
         2, true, true},
    };
    for (const Case& c : cases)
        for (int bands : {1, 4}) {
            SCOPED_TRACE(std::string(c.what) + ", bands " + std::to_string(bands));
            auto root = ListeningLayer::create();
            root->setFrame({0, 0, 512, 512});
            c.fill(*root);
            Compositor compositor;
            compositor.setBandCount(bands);
            compositor.setFrameBudget(1'000'000);
            const int64_t before = processNs();
            compositor.render(*root, {512, 512}, c.scale);
            const int64_t spent = processNs() - before;
            const FrameMeter& meter = compositor.meter();
            ASSERT_TRUE(meter.spent());
            EXPECT_TRUE(meter.stoppedByBackstop());
            EXPECT_LT(meter.used(), meter.budget());
            EXPECT_GE(meter.processorNs(), meter.backstopNs());
            // Past the bound each band finishes no more than a strip of rows or a short drawing.
            if (c.drawnInPieces) {
                EXPECT_LT(meter.processorNs(), 3 * meter.backstopNs());
            }
            EXPECT_EQ(meter.backstopNs(), FrameMeter::kLeastBoundNs);
            EXPECT_EQ(root->told, 1);
            EXPECT_NE(root->reason.find("processor time"), std::string::npos) << root->reason;
            if (c.lastDrawingUndrawn) EXPECT_EQ(compositor.pixel(256, 256) & 0xFF, 0u);
            // The bound is 25 ms of processor time: the rest of the process and a busy machine may add to it, not
            // this much.
            EXPECT_LT(spent, 1'000'000'000 * FrameMeter::kSlowBuild);
        }
}

// Paints a radial gradient of 8,192 stops over its layer's own picture: about two seconds of one core at 1,024
// points.
class ManyStopsPainter : public LayerDelegate {
public:
    void drawLayer(Layer& layer, BitmapContext& context) override {
        Gradient ramp;
        for (int i = 0; i < 8192; ++i) ramp.colors.push_back(i % 2 ? Color(1, 0, 0) : Color(0, 0, 1));
        const Rect b = layer.bounds();
        context.drawRadialGradient(ramp, b.center(), 0, b.center(), b.width() / 2);
    }
};

TEST(FrameMeter, APictureTheMeasuredBoundStoppedPartWayIsNotKept) {
    Undercharged undercharged;
    ManyStopsPainter painter;
    auto root = ListeningLayer::create();
    root->setFrame({0, 0, 1024, 1024});
    auto layer = Layer::create();
    layer->setFrame({0, 0, 1024, 1024});
    layer->setDelegate(&painter);
    layer->setNeedsDisplay();
    root->addSublayer(layer);
    Compositor compositor;
    compositor.setFrameBudget(1'000'000);
    compositor.render(*root, {1024, 1024}, 1);
    ASSERT_TRUE(compositor.meter().stoppedByBackstop());
    EXPECT_EQ(root->told, 1);
    // Half a picture would be shown as the layer's picture until the layer changes.
    EXPECT_FALSE(layer->contents());
    // Stopped within a strip of its rows, not at the end of the picture.
    EXPECT_LT(compositor.meter().processorNs(), 3 * compositor.meter().backstopNs());
}

}  // namespace
