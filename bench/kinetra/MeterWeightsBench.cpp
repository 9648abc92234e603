// What each thing the frame meter charges costs here: for each cost, a scene drawn twice, with n and with 2n of
// what that cost counts and the rest alike, in one band on the calling thread (a fresh compositor per frame, the
// damage walk included). ns_per_item is the processor time the second n added, over the items the meter counted
// for that cost in between (nanoseconds of one core an item: what the weight of the cost in FrameMeter.cpp
// should be), and units_per_ns the units the meter charged in between over that time (1 when the weights are
// right; the budget's 10^9 units are then a second of one core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "bench/kinetra/CpuTime.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/FrameMeter.h"
#include "platform/layers/Layer.h"
#include "platform/layers/ReplicatorLayer.h"
#include "platform/layers/ShapeLayer.h"

namespace {

using platform::Color;
using platform::FrameMeter;
using platform::Layer;
using platform::Rect;
using platform::Transform3D;

constexpr double kSide = 1024;

std::shared_ptr<Layer> box(const Rect& frame, std::optional<Color> color) {
    auto layer = Layer::create();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

std::shared_ptr<Layer> root() {
    auto layer = box({0, 0, kSide, kSide}, std::nullopt);
    layer->setAnchorPoint({0, 0});
    layer->setPosition({0, 0});
    return layer;
}

std::shared_ptr<platform::ShapeLayer> shape(const platform::Path& path, bool fill) {
    auto layer = platform::ShapeLayer::create();
    layer->setFrame({0, 0, kSide, kSide});
    layer->setPath(path);
    if (fill) {
        layer->setFillColor(Color(0.2, 0.5, 0.9, 0.8));
    } else {
        layer->setFillColor(std::nullopt);
        layer->setStrokeColor(Color(0, 0, 0, 1));
        layer->setLineWidth(1);
    }
    return layer;
}

// A star of `points` spikes around the centre, each vertex `step` spikes on from the last (3: no edges cross).
platform::Path star(int points, int step, double radius) {
    platform::Path path;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) * step / points;
        const platform::Point p{kSide / 2 + radius * std::cos(a), kSide / 2 + radius * std::sin(a)};
        if (i == 0) path.moveTo(p); else path.lineTo(p);
    }
    path.close();
    return path;
}

// A layer showing an opaque picture of side × side pixels over the whole frame, turned `degrees` about its centre.
std::shared_ptr<Layer> picture(int side, double degrees) {
    std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    auto layer = box({0, 0, kSide, kSide}, std::nullopt);
    layer->setContents(platform::Image::fromPixels(side, side, std::move(pixels)));
    layer->setTransform(Transform3D::rotation(degrees * M_PI / 180, 0, 0, 1));
    return layer;
}

// n such pictures over one another.
std::function<std::shared_ptr<Layer>(int n)> pictures(int side, double degrees) {
    return [=](int n) {
        auto tree = root();
        for (int i = 0; i < n; ++i) tree->addSublayer(picture(side, degrees));
        return tree;
    };
}

struct Scene {
    FrameMeter::Cost cost;
    std::function<std::shared_ptr<Layer>(int n)> make;
    int n;
};

const Scene kScenes[] = {
    // A drawing: a speck each.
    {FrameMeter::Cost::Drawings,
     [](int n) {
         auto tree = root();
         for (int i = 0; i < n; ++i) tree->addSublayer(box({double(i % 1000), double(i / 1000 % 1000), 1, 1}, Color(1, 0, 0)));
         return tree;
     },
     20000},
    // Pixels painted: translucent fills of the whole frame (opaque ones cost about a third).
    {FrameMeter::Cost::Pixels,
     [](int n) {
         auto tree = root();
         for (int i = 0; i < n; ++i) tree->addSublayer(box({0, 0, kSide, kSide}, Color(1, 0, 0, 0.5)));
         return tree;
     },
     40},
    // Pixels painted: opaque fills of the whole frame.
    {FrameMeter::Cost::Pixels,
     [](int n) {
         auto tree = root();
         for (int i = 0; i < n; ++i) tree->addSublayer(box({0, 0, kSide, kSide}, Color(1, 0, 0)));
         return tree;
     },
     40},
    // Pixels painted: translucent shapes, a disc over most of the frame.
    {FrameMeter::Cost::Pixels,
     [](int n) {
         auto tree = root();
         platform::Path disc = star(256, 1, 500);
         for (int i = 0; i < n; ++i) tree->addSublayer(shape(disc, true));
         return tree;
     },
     40},
    // Offscreen pictures of the whole frame: translucent groups of an opaque fill.
    {FrameMeter::Cost::PictureBytes,
     [](int n) {
         auto tree = root();
         for (int i = 0; i < n; ++i) {
             auto group = box({0, 0, kSide, kSide}, std::nullopt);
             group->setOpacity(0.5);
             group->addSublayer(box({0, 0, kSide, kSide}, Color(0, 1, 0)));
             tree->addSublayer(group);
         }
         return tree;
     },
     20},
    // Offscreen pictures of the whole frame held at once: translucent masked groups nested in one another, each
    // with a fill.
    {FrameMeter::Cost::PictureBytes,
     [](int n) {
         auto tree = root();
         std::shared_ptr<Layer> inner;
         for (int i = 0; i < n; ++i) {
             auto group = box({0, 0, kSide, kSide}, Color(0, 1, 0));
             group->setOpacity(0.5);
             group->setMask(box({0, 0, kSide, kSide}, Color(0, 0, 0)));
             if (inner) group->addSublayer(inner);
             inner = group;
         }
         tree->addSublayer(inner);
         return tree;
     },
     20},
    // Offscreen pictures of the whole frame held at once, barely written: translucent groups nested in one
    // another, each holding two specks in opposite corners (fresh pages cost little until written).
    {FrameMeter::Cost::PictureBytes,
     [](int n) {
         auto tree = root();
         std::shared_ptr<Layer> inner;
         for (int i = 0; i < n; ++i) {
             auto group = box({0, 0, kSide, kSide}, std::nullopt);
             group->setOpacity(0.5);
             group->addSublayer(box({0, 0, 8, 8}, Color(0, 1, 0)));
             group->addSublayer(box({kSide - 8, kSide - 8, 8, 8}, Color(0, 1, 0)));
             if (inner) group->addSublayer(inner);
             inner = group;
         }
         tree->addSublayer(inner);
         return tree;
     },
     20},
    // Offscreen pictures of a pixel: translucent specks.
    {FrameMeter::Cost::Pictures,
     [](int n) {
         auto tree = root();
         for (int i = 0; i < n; ++i) {
             auto speck = box({double(i % 1000), double(i / 1000 % 1000), 1, 1}, Color(1, 0, 0));
             speck->setOpacity(0.5);
             tree->addSublayer(speck);
         }
         return tree;
     },
     10000},
    // Pixels warped: full-frame layers turned about x under perspective.
    {FrameMeter::Cost::PixelsWarped,
     [](int n) {
         auto tree = root();
         tree->setSublayerTransform(Transform3D::perspective(800));
         for (int i = 0; i < n; ++i) {
             auto layer = box({0, 0, kSide, kSide}, Color(0.5, 0.5, 1, 0.5));
             layer->setTransform(Transform3D::rotation(0.2 + 0.01 * i, 1, 0, 0));
             tree->addSublayer(layer);
         }
         return tree;
     },
     10},
    // Edges times rows: stars of 1,000 spikes over most of the frame, no edges crossing.
    {FrameMeter::Cost::EdgeRows,
     [](int n) {
         auto tree = root();
         for (int i = 0; i < n; ++i) tree->addSublayer(shape(star(1001, 3, 400), true));
         return tree;
     },
     10},
    // Dash segments: a circle's worth of short dashes.
    {FrameMeter::Cost::DashSegments,
     [](int n) {
         auto tree = root();
         for (int i = 0; i < n; ++i) {
             auto dashed = shape(star(64, 1, 400), false);
             dashed->setLineDashPattern({1, 1});
             tree->addSublayer(dashed);
         }
         return tree;
     },
     10},
    // Copies walked: a repeater's copies of a speck (each copy a drawing too).
    {FrameMeter::Cost::Copies,
     [](int n) {
         auto tree = root();
         for (int i = 0; i < n; ++i) {
             auto copies = platform::ReplicatorLayer::create();
             copies->setFrame({0, 0, kSide, kSide});
             copies->setInstanceCount(4096);
             copies->setInstanceTransform(Transform3D::translation(0.2, 0, 0));
             copies->addSublayer(box({0, 0, 0.1, 0.1}, Color(1, 0, 0)));
             tree->addSublayer(copies);
         }
         return tree;
     },
     50},
    // Pixels filtered: pictures of the frame's size composited turned 20 degrees (the filter's general path).
    {FrameMeter::Cost::PixelsFiltered, pictures(1024, 20), 10},
    // Pixels filtered: pictures of half the frame's side enlarged to it, unturned.
    {FrameMeter::Cost::PixelsFiltered, pictures(512, 0), 10},
    // Pixels filtered: pictures of 4 times the frame's side shown at its size (a downscaling filter).
    {FrameMeter::Cost::PixelsFiltered, pictures(4096, 0), 4},
};

struct Drawn {
    double processorNs;
    double units;
    double items;
};

Drawn drawOnce(Layer& tree, FrameMeter::Cost cost) {
    platform::Compositor compositor;
    compositor.setBandCount(1);
    compositor.setFrameBudget(INT64_MAX / 16);
    const double before = benchcpu::seconds(CLOCK_PROCESS_CPUTIME_ID);
    compositor.render(tree, {kSide, kSide}, 1);
    const double after = benchcpu::seconds(CLOCK_PROCESS_CPUTIME_ID);
    const FrameMeter& meter = compositor.meter();
    return {1e9 * (after - before), static_cast<double>(meter.used()),
            static_cast<double>(meter.usedOn(cost)) / FrameMeter::weight(cost)};
}

void BM_MeterWeight(benchmark::State& state) {
    const Scene& scene = kScenes[state.range(0)];
    auto once = scene.make(scene.n), twice = scene.make(2 * scene.n);
    double ns = 0, units = 0, items = 0;
    for (auto _ : state) {
        const Drawn a = drawOnce(*once, scene.cost), b = drawOnce(*twice, scene.cost);
        ns += b.processorNs - a.processorNs;
        units += b.units - a.units;
        items += b.items - a.items;
    }
    state.SetLabel(FrameMeter::name(scene.cost));
    state.counters["ns_per_item"] = items > 0 ? ns / items : 0;
    state.counters["weight"] = FrameMeter::weight(scene.cost);
    state.counters["units_per_ns"] = ns > 0 ? units / ns : 0;
    state.counters["items"] = items / static_cast<double>(state.iterations());
    state.counters["ms"] = ns / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MeterWeight)->DenseRange(0, 14)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
