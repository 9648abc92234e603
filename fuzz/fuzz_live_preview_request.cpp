// Live-preview requests: any path choice, headers and body reach the receiver's handlers as the server hands
// them over, and the main loop then runs what they queued (builds of posted animations, images).
// Input: byte 0 picks the route, then "name: value" header lines up to an empty line, then the body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kinetra/render/KTLivePreview.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/Layer.h"
#include "platform/net/HttpServer.h"

namespace {

KTLivePreview& receiver() {
    static std::shared_ptr<platform::Layer> preview = [] {
        auto layer = platform::Layer::create();
        layer->setBounds(platform::Rect(0, 0, 64, 64));
        return layer;
    }();
    static std::shared_ptr<KTLivePreview> shared = [] {
        platform::setLogHook([](const std::string&) {});
        platform::MediaClock::useManual(0);
        KTLivePreview::Settings settings;
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        settings.serviceName.clear();
        // Images only from data URLs within reach: anything else fails fast.
        settings.imageLimits.timeoutSeconds = 0.01;
        settings.imageLimits.maxBytes = 1 << 16;
        return KTLivePreview::createWithPreviewLayer(preview, settings);
    }();
    return *shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const paths[] = {"/animation", "/images", "/ping", "/other"};
    platform::HttpRequest request;
    request.method = "POST";
    request.path = paths[data[0] % 4];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t at = 0;
    while (at < rest.size()) {
        const size_t end = rest.find('\n', at);
        const std::string line = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? rest.size() : end + 1;
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace(line.substr(0, colon), line.substr(colon + 1 + (colon + 1 < line.size() && line[colon + 1] == ' ')));
    }
    request.body = rest.substr(std::min(at, rest.size()));
    // Fetches of other URLs than data URLs would wait on the network.
    if (request.path == "/images" && request.body.rfind("data:", 0) != 0) request.body = "data:," + request.body;
    platform::HttpResponse response;
    receiver().webServer()->dispatch(request, response);
    platform::RunLoop::main().runOnce();
    platform::RunLoop::main().runOnce();
    return 0;
}
