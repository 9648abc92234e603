// Live-preview requests: any path choice, headers and body reach the receiver's handlers as the server hands
// them over, and the main loop then runs what they queued (builds of posted animations, images).
// Input: byte 0 picks the route, then "name: value" header lines up to an empty line, then the body.
// With the top bit of byte 0 set, the rest goes as it is over a connection to the receiver's port instead
// (the server's own reading of heads, chunks and bodies, under its limits), and the answers are read to
// the end. Seeds: fuzz/corpus/requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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
        // Small limits, so that inputs reach them.
        settings.payloadMaxLength = 1 << 16;
        settings.bodyBytesInFlight = 1 << 17;
        return KTLivePreview::createWithPreviewLayer(preview, settings);
    }();
    return *shared;
}

// Sends the bytes, closes the sending side and reads until the server closes, while the main loop runs.
void overTheNetwork(int port, const uint8_t* data, size_t size) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // Reset on close: thousands of runs must not fill the port range with closing connections.
    linger reset{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!send(sock, data, size, MSG_NOSIGNAL);
        shutdown(sock, SHUT_WR);
        char buffer[4096];
        for (;;) {
            platform::RunLoop::main().runOnce();
            const ssize_t n = recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
        }
    }
    close(sock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 0x80) {
        overTheNetwork(receiver().port(), data + 1, size - 1);
        return 0;
    }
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
    receiver().webServer()->dispatch(std::move(request), response);
    platform::RunLoop::main().runOnce();
    platform::RunLoop::main().runOnce();
    return 0;
}
