// Cost of one colour-and-alpha pair on its way to the screen, at the eye-overlay size (498 × 498) and at
// 1024 × 768: decoding both halves (AsyncAlphaFrameDecode, request to complete pair), compositing it
// (CompositionView draw on the software GL driver, read back, layer compositor over a background), and
// both together as the pounce scene's frame timer does them, one pair per tick.
//
// Colour pictures carry grain so the decoder has real detail; the bit rate is 12 bits per pixel per
// second, as the re-encoded clips use.
#include <benchmark/benchmark.h>

#include "app/video/AsyncAlphaFrameDecode.h"
#include "app/video/DecodedVideoFrames.h"
#include "platform/foundation/Log.h"
#include "tests/app/video/AlphaPairSupport.h"
#include "tests/platform/video/VideoTestPictures.h"

using namespace platform;

namespace {

std::vector<FramePair> makePairs(int w, int h, int count) {
    std::vector<PixelBufferRef> pictures;
    for (int i = 0; i < count; ++i) {
        auto colour = videotest::makePattern(w, h, i);
        videotest::addGrain(*colour, 12, static_cast<uint32_t>(i));
        pictures.push_back(colour);
        pictures.push_back(alphapair::makeAlpha(w, h, [w, h, i](int x, int y) {
            return static_cast<uint8_t>(16 + (x * 219 / w + y * 219 / h + i * 10) / 2 % 220);
        }));
    }
    return DecodedVideoFrames::compatWrapFrame01Pairs(alphapair::encode(pictures, static_cast<int32_t>(w * h * 12)));
}

struct Setup {
    std::vector<FramePair> pairs;
    std::shared_ptr<AsyncAlphaFrameDecode> decoder = AsyncAlphaFrameDecode::asyncAlphaFrameDecode();
    alphapair::Scene scene;

    Setup(int w, int h) : pairs(makePairs(w, h, 4)), scene(Rect(0, 0, w, h), Color(0.2, 0.5, 0.9, 1)) {
        if (!scene.view) return;
        scene.view->setContentScaleFactor(1);
        decoder->setRenderView(scene.view);
        decoder->setDecoderId("bench");
        decoder->setRenderPending(true);
    }
    void decodePair(int frame) {
        const FramePair& pair = pairs[frame % pairs.size()];
        decoder->decode(pair[0], pair[1], frame);
        decoder->rgbQueue()->waitUntilIdle(10);
        decoder->alphaQueue()->waitUntilIdle(10);
    }
    void composite() { scene.compositor.render(*scene.background->layer(), scene.background->bounds().size, 1); }
};

void setSizeLabel(benchmark::State& state) {
    state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)));
}

void BM_DecodePair(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int frame = 0;
    for (auto _ : state) setup.decodePair(frame++);
    setSizeLabel(state);
}

void BM_CompositePair(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!setup.scene.view) return state.SkipWithError("no GL context");
    setup.decodePair(0);
    setup.decoder->render();
    auto rgb = setup.scene.view->rgbBuffer();
    auto alpha = setup.scene.view->alphaBuffer();
    for (auto _ : state) {
        setup.scene.view->deliverRGBAndAlphaFrames(0, rgb, alpha);
        setup.composite();
    }
    setSizeLabel(state);
}

void BM_DecodeAndCompositePair(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!setup.scene.view) return state.SkipWithError("no GL context");
    LogCapture quiet;
    int frame = 0;
    for (auto _ : state) {
        setup.decodePair(frame++);
        setup.decoder->render();
        setup.composite();
    }
    setSizeLabel(state);
}

}  // namespace

BENCHMARK(BM_DecodePair)->Args({498, 498})->Args({1024, 768})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositePair)->Args({498, 498})->Args({1024, 768})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAndCompositePair)
    ->Args({498, 498})
    ->Args({1024, 768})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
