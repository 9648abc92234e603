// The painting canvas on the software GL driver (llvmpipe): the cost of one 100-pixel segment (34 brush
// sprites, the paw stencil's 32-pixel points) on an iPad-sized 2048 × 1536 backing, finished on the GPU side
// (glFinish); one scene snapshot that reads the presented canvas back; and how many read-backs 100 presents
// cause when no frame is drawn in between (counter readBacksPer100Presents, 0 by design).
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <memory>

#include "app/scenes/painting/PaintingViewController.h"
#include "app/shell/IntroViewController.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/GLLayer.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/SceneTestDelegate.h"
#include "tests/platform/foundation/ScratchFolder.h"

using namespace platform;

namespace {

// The game launched headless on the iPad profile with the painting scene presented over the intro.
struct Scene {
    ScratchFolder folder;
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<PaintingViewController> painting;

    Scene() {
        setLogHook([](const std::string&) {});
        DeviceProfile::setCurrent("ipad");
        host = std::make_unique<HeadlessHost>(100.0);
        AppContainer::setRoot(folder.path());
        AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
        if (!host->launch(std::make_shared<SceneTestDelegate>())) return;
        painting = std::dynamic_pointer_cast<PaintingViewController>(
            Storyboard::main()->instantiateViewControllerWithIdentifier(PaintingViewController::kIdentifier));
        if (!painting) return;
        painting->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        host->window()->rootViewController()->presentViewController(painting, false);
        RunLoop::main().runFor(0);
    }
    ~Scene() {
        painting.reset();
        host.reset();
        setLogHook({});
    }
    std::shared_ptr<PaintingView> canvas() const { return painting ? painting->paintingView() : nullptr; }
};

// A canvas of the whole iPad screen: 1024 × 768 points, 2048 × 1536 pixels.
void BM_Segment100Pixels(benchmark::State& state) {
    Scene scene;
    auto canvas = scene.canvas();
    if (!canvas) {
        state.SkipWithError("no canvas");
        return;
    }
    canvas->setFrame(Rect(0, 0, 1024, 768));
    RunLoop::main().runFor(0);
    canvas->setBrushColorWithRed(0.76, 0.34, 0, 1);
    canvas->setTexture(PaintingView::kPawStencils[0]);
    double y = 10;
    for (auto _ : state) {
        canvas->renderLineFromPoint({100, y}, {150, y});  // 50 points: 100 pixels
        glFinish();
        y = y > 700 ? 10 : y + 7;
    }
    state.counters["backing_px"] = double(canvas->backingWidth()) * canvas->backingHeight();
    state.SetItemsProcessed(state.iterations() * 34);
}
BENCHMARK(BM_Segment100Pixels)->Unit(benchmark::kMicrosecond);

void BM_SceneSnapshotWithCanvas(benchmark::State& state) {
    Scene scene;
    auto canvas = scene.canvas();
    if (!canvas) {
        state.SkipWithError("no canvas");
        return;
    }
    canvas->setBrushColorWithRed(0.76, 0.34, 0, 1);
    for (auto _ : state) {
        state.PauseTiming();
        canvas->renderLineFromPoint({100, 100}, {300, 200});  // a present: the snapshot reads the canvas back
        glFinish();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scene.painting->getScreenShot());
    }
}
BENCHMARK(BM_SceneSnapshotWithCanvas)->Unit(benchmark::kMillisecond);

void BM_ReadBacksPer100Presents(benchmark::State& state) {
    Scene scene;
    auto canvas = scene.canvas();
    if (!canvas) {
        state.SkipWithError("no canvas");
        return;
    }
    auto layer = canvas->glLayer();
    double readBacks = 0;
    for (auto _ : state) {
        const auto before = layer->readBackCount();
        for (int i = 0; i < 100; ++i) canvas->renderLineFromPoint({10.0 + i, 100}, {60.0 + i, 140});
        glFinish();
        readBacks += double(layer->readBackCount() - before);
    }
    state.counters["readBacksPer100Presents"] = readBacks / double(state.iterations());
}
BENCHMARK(BM_ReadBacksPer100Presents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
