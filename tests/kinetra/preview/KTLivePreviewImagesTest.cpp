// The receiver's "/images" against image servers and images that are hostile, and against a main loop that is
// busy: over real sockets on loopback.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "BlankPNG.h"
#include "HostilePictures.h"
#include "HostileServer.h"
#include "NetTestSupport.h"
#include "PlayerTestSupport.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTLivePreview.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/graphics/Image.h"
#include "platform/layers/Layer.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerKeepsFreedBlocks = true;
#else
constexpr bool kSanitizerKeepsFreedBlocks = false;
#endif

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string smallPNG() {
    const std::vector<uint8_t> png = platform::Image::fromPixels(2, 2, std::vector<uint32_t>(4, 0xFF00FF00))->encodePNG();
    return std::string(png.begin(), png.end());
}

// Posts from a thread of its own, with a generous time limit on the answer: a request a test expects to be
// answered while the main loop stands still fails instead of hanging.
std::future<httplib::Result> postAsync(int port, const std::string& path, const std::string& body,
                                       const httplib::Headers& headers = {}) {
    return std::async(std::launch::async, [=] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30, 0);
        return client.Post(path.c_str(), headers, body, "text/plain");
    });
}

class KTLivePreviewImagesTest : public kptest::ManualClockTest {
protected:
    void SetUp() override {
        kptest::ManualClockTest::SetUp();
        preview = platform::Layer::create();
        preview->setBounds(platform::Rect(0, 0, 100, 100));
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        settings.serviceName.clear();
    }
    void start() {
        receiver = KTLivePreview::createWithPreviewLayer(preview, settings);
        ASSERT_NE(receiver->port(), 0);
    }

    // Runs the main loop until the answer came.
    httplib::Result answer(std::future<httplib::Result> result) {
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) platform::RunLoop::main().runOnce();
        platform::RunLoop::main().runOnce();
        return result.get();
    }
    httplib::Result post(const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
        return answer(postAsync(receiver->port(), path, body, headers));
    }

    // Shows an animation with a footage layer named "cat.png"; that layer.
    std::shared_ptr<platform::Layer> showFootage() {
        const std::string file = kptest::document(
            2, 100, 100, kptest::layer(1, "Picture", "{\"n\":\"SourceFootage\",\"t\":15,\"v\":\"cat.png\"}," + kptest::size(10, 10)));
        EXPECT_EQ(post("/animation", file)->status, 200);
        return receiver->animation() ? receiver->animation()->animationInformation()->layers().at(1)->getOrMakeLayer() : nullptr;
    }

    KTLivePreview::Settings settings;
    std::shared_ptr<platform::Layer> preview;
    std::shared_ptr<KTLivePreview> receiver;
};

TEST_F(KTLivePreviewImagesTest, HostileImageServersLeaveTheReceiverServing) {
    start();
    const auto endless = [](std::string start, std::string unit) {
        std::string block;
        while (block.size() < 65536) block += unit;
        return [start = std::move(start), block](nettest::HostileServer::Connection& c) {
            if (!c.readHead() || !c.send(start)) return;
            for (size_t sent = 0; sent < (256u << 20) && c.send(block); sent += block.size()) {}
        };
    };
    const std::string png = smallPNG();
    struct Case {
        const char* name;
        nettest::HostileServer::Script script;
        bool fills;
    };
    const std::vector<Case> cases = {
        {"30 KB status line", [&](nettest::HostileServer::Connection& c) {
             if (c.readHead())
                 c.send("HTTP/1.1 200 " + std::string(30000, 'x') + "\r\nContent-Length: " + std::to_string(png.size()) + "\r\n\r\n" + png);
         }, true},
        {"endless headers", endless("HTTP/1.1 200 OK\r\n", "a: b\r\n"), false},
        {"a header line that never ends", endless("HTTP/1.1 200 OK\r\nX-Long: ", "a"), false},
    };
    auto footage = showFootage();
    ASSERT_TRUE(footage);
    for (const Case& c : cases) {
        nettest::HostileServer server(c.script);
        footage->setContents(nullptr);
        platform::ProcessMemory::resetPeakResident();
        const std::size_t before = platform::ProcessMemory::peakResidentBytes();
        auto result = post("/images", server.url("/cat.png"), {{"AssetName", "cat.png"}});
        const std::size_t peak = platform::ProcessMemory::peakResidentBytes();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, 200) << c.name;
        EXPECT_EQ(footage->contents() != nullptr, c.fills) << c.name;
        EXPECT_EQ(post("/ping", "")->status, 200) << c.name;
        // The head is read up to 64 KB; unbounded, the 256 MB the server sends took over a gigabyte.
        if (!kSanitizerKeepsFreedBlocks) {
            EXPECT_LT(peak - std::min(before, peak), std::size_t{64} << 20) << c.name;
        }
    }
}

// A server that sends its answer one byte every quarter second, for 30 s (far longer than any fetch may take).
void trickle(nettest::HostileServer::Connection& c) {
    if (!c.readHead()) return;
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    for (int i = 0; i < 120; ++i)
        if (!c.send(std::string(1, i < int(answer.size()) ? answer[i] : 'b')) || !c.pause(0.25)) return;
}

TEST_F(KTLivePreviewImagesTest, SlowImageServersHoldNeitherTheOthersNorTheReceiversEnd) {
    settings.imageLimits.timeoutSeconds = 1;
    start();
    nettest::HostileServer server(trickle);
    // More posts than the server has workers, every one to the slow server.
    std::vector<std::future<httplib::Result>> images;
    for (int i = 0; i < 12; ++i) images.push_back(postAsync(receiver->port(), "/images", server.url("/cat.png"), {{"AssetName", "cat.png"}}));
    ASSERT_TRUE(server.waitForConnections(1, 30));
    auto ping = answer(postAsync(receiver->port(), "/ping", ""));
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
    const auto start = Clock::now();
    int fetched = 0;
    for (auto& image : images) {
        auto result = answer(std::move(image));
        ASSERT_TRUE(result);
        // The posts past the images fetched at once are turned away; the others end at the fetch's deadline.
        EXPECT_TRUE(result->status == 200 || result->status == 503) << result->status;
        fetched += result->status == 200;
    }
    EXPECT_GE(fetched, 1);
    // Each fetch's deadline is 1 s: the server would trickle on for 30 s.
    EXPECT_LT(secondsSince(start), 20);
}

TEST_F(KTLivePreviewImagesTest, DestroyingTheReceiverCancelsAFetch) {
    settings.imageLimits.timeoutSeconds = 120;
    nettest::HostileServer server(trickle);
    // By address, and by a name that never resolves: the poster is asked under that name, nothing is looked
    // up (a lookup that never answered held the receiver's end for as long as the resolver took).
    for (const std::string& url : {server.url("/cat.png"), "http://slow-1.invalid:" + std::to_string(server.port()) + "/cat.png"}) {
        start();
        const int before = server.connections();
        auto image = postAsync(receiver->port(), "/images", url);
        ASSERT_TRUE(server.waitForConnections(before + 1, 30)) << url;
        const auto start = Clock::now();
        receiver.reset();
        // At once (1 s at most with a wide margin); the fetch would have lasted the server's 30 s.
        EXPECT_LT(secondsSince(start), 10) << url;
        auto result = answer(std::move(image));
        EXPECT_TRUE(!result || result->status == 200) << url;
    }
}

TEST_F(KTLivePreviewImagesTest, DestroyingTheReceiverStopsADecode) {
    // The largest picture decoded (256 MB of pixels), and what its decode alone takes here, now.
    const std::string large = nettest::blankPNG(16384, 4096);
    const auto decodeStart = Clock::now();
    ASSERT_TRUE(platform::Image::decode(large.data(), large.size()));
    const double decodeSeconds = secondsSince(decodeStart);
    start();
    platform::LogCapture log;
    auto image = postAsync(receiver->port(), "/images", nettest::pngDataURL(large));
    // The decode starts as soon as it holds its share of the budget.
    ASSERT_TRUE(nettest::eventually([&] { return receiver->imageBytesHeld() > 0; }));
    const auto end = Clock::now();
    receiver.reset();
    const double endSeconds = secondsSince(end);
    // A decode left to run held the end for the rest of it, up to 1.9 s here.
    EXPECT_LT(endSeconds, decodeSeconds / 2) << "the decode alone takes " << decodeSeconds << " s";
    EXPECT_TRUE(log.contains("stopped"));
    auto result = answer(std::move(image));
    EXPECT_TRUE(!result || result->status == 200);
    std::printf("the receiver ended in %.3f s during a decode that takes %.3f s alone\n", endSeconds, decodeSeconds);
}

TEST_F(KTLivePreviewImagesTest, OneClientHoldsNoMoreThanItsShareOfTheImageSlots) {
    settings.imageLimits.timeoutSeconds = 120;
    start();
    auto footage = showFootage();
    ASSERT_TRUE(footage);
    nettest::HostileServer server(trickle);
    // One client keeps as many image posts running as there are slots, each on a body that never ends.
    std::vector<std::future<httplib::Result>> held;
    for (int i = 0; i < settings.maxFetchingImages; ++i) held.push_back(postAsync(receiver->port(), "/images", server.url("/cat.png")));
    int turnedAway = 0;
    ASSERT_TRUE(nettest::eventually([&] {
        for (auto& post : held)
            if (post.valid() && post.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                const auto result = post.get();
                turnedAway += result && result->status == 503;
            }
        return server.connections() + turnedAway >= settings.maxFetchingImages;
    }));
    EXPECT_EQ(server.connections(), settings.maxFetchingImagesPerClient);
    // Another client's image still finds a slot.
    nettest::RawClient other(receiver->port(), "127.0.0.2");
    const std::string url = nettest::pngDataURL(smallPNG());
    ASSERT_TRUE(other.send("POST /images HTTP/1.1\r\nHost: x\r\nAssetName: cat.png\r\nContent-Length: " + std::to_string(url.size()) +
                           "\r\n\r\n" + url));
    auto answered = std::async(std::launch::async, [&] { return other.readAnswer(); });
    while (answered.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) platform::RunLoop::main().runOnce();
    EXPECT_EQ(answered.get().substr(0, 12), "HTTP/1.1 200");
    EXPECT_TRUE(footage->contents());
    receiver.reset();
    for (auto& post : held)
        if (post.valid()) answer(std::move(post));
}

TEST_F(KTLivePreviewImagesTest, ImageBombsAreDecodedOneAtATime) {
    start();
    // 256 MB of pixels each, from about 250 KB: eight decoded at once took over 2 GB.
    const std::string bomb = nettest::blankPNG(16384, 4096);
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    nettest::PeerServer server;
    server.serve("/bomb.png", bomb, "image/png");
    server.serve("/huge.png", nettest::blankPNG(30000, 8), "image/png");
    platform::ProcessMemory::resetPeakResident();
    const std::size_t before = platform::ProcessMemory::peakResidentBytes();
    std::vector<std::future<httplib::Result>> posts;
    const std::string bombURL = nettest::pngDataURL(bomb);
    for (int i = 0; i < 8; ++i) posts.push_back(postAsync(receiver->port(), "/images", i % 2 ? bombURL : server.url("/bomb.png")));
    int answered = 0;
    for (auto& post : posts) {
        auto result = answer(std::move(post));
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->status == 200 || result->status == 503) << result->status;
        answered += result->status == 200;
    }
    EXPECT_GE(answered, 1);
    const std::size_t peak = platform::ProcessMemory::peakResidentBytes();
    EXPECT_LE(receiver->imageBytesPeak(), settings.imageDecodeBytes);
    EXPECT_EQ(receiver->imageBytesHeld(), 0u);
    if (!kSanitizerKeepsFreedBlocks) {
        EXPECT_LT(peak - std::min(before, peak), std::size_t{1} << 30) << ((peak - before) >> 20) << " MB";
    }
    // A picture over the size the decoder takes is refused before anything is held for it, as before.
    platform::LogCapture log;
    EXPECT_EQ(post("/images", server.url("/huge.png"))->status, 200);
    EXPECT_TRUE(log.contains("unsupported size 30000x8"));
}

TEST_F(KTLivePreviewImagesTest, LargeImageBodiesLeaveNoMemoryBehind) {
    if (kSanitizerKeepsFreedBlocks) GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks";
    start();
    // Bodies of 32 MB that are no image, and gzip bodies that inflate past the 32 MB cap.
    std::string gzip;
    const std::string zeros(1 << 20, '\0');
    httplib::detail::gzip_compressor compressor;
    for (int i = 0; i < 64; ++i)
        compressor.compress(zeros.data(), zeros.size(), i == 63, [&](const char* data, size_t n) {
            gzip.append(data, n);
            return true;
        });
    const std::string large((32u << 20) - 1024, 'b');
    nettest::HostileServer server([&](nettest::HostileServer::Connection& c) {
        if (!c.readHead()) return;
        // Head and body sent apart: the server itself holds no copy of the body.
        const std::string& body = c.connections() % 2 ? large : gzip;
        const std::string encoding = c.connections() % 2 ? "" : "Content-Encoding: gzip\r\n";
        if (c.send("HTTP/1.1 200 OK\r\n" + encoding + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n")) c.send(body);
    });
    EXPECT_EQ(post("/ping", "")->status, 200);
    const std::size_t before = platform::ProcessMemory::residentBytes();
    for (int round = 0; round < 2; ++round) {
        std::vector<std::future<httplib::Result>> posts;
        for (int i = 0; i < 8; ++i) posts.push_back(postAsync(receiver->port(), "/images", server.url("/image.png")));
        for (auto& post : posts) ASSERT_TRUE(answer(std::move(post)));
    }
    platform::RunLoop::main().runOnce();
    const std::size_t after = platform::ProcessMemory::residentBytes();
    // The workers' heaps kept what the bodies had taken: 350 MB and more stayed after such a run.
    EXPECT_LT(after - std::min(before, after), std::size_t{50} << 20) << (before >> 20) << " MB, then " << (after >> 20) << " MB";
    std::printf("resident memory %zu MB before, %zu MB after\n", before >> 20, after >> 20);
}

TEST_F(KTLivePreviewImagesTest, URLsTheFetchCannotReadAreRefusedPlainly) {
    start();
    nettest::PeerServer server;
    server.serve("/cat.png", smallPNG(), "image/png");
    auto footage = showFootage();
    ASSERT_TRUE(footage);
    struct Case {
        std::string url;
        int status;
        bool fills;
    };
    const std::string port = std::to_string(server.port());
    const std::vector<Case> cases = {
        {"http://127.0.0.1:99999999999/cat.png", 200, false},
        {"http://127.0.0.1:" + port + "99999999/cat.png", 200, false},
        // The poster's own address, written as IPv4-mapped IPv6.
        {"http://[::ffff:127.0.0.1]:" + port + "/cat.png", 200, true},
        {"http://[::ffff:127.0.0.2]:" + port + "/cat.png", 403, false},
    };
    for (const Case& c : cases) {
        footage->setContents(nullptr);
        auto result = post("/images", c.url, {{"AssetName", "cat.png"}});
        ASSERT_TRUE(result) << c.url;
        EXPECT_EQ(result->status, c.status) << c.url;
        EXPECT_FALSE(result->has_header("EXCEPTION_WHAT")) << c.url;
        EXPECT_EQ(footage->contents() != nullptr, c.fills) << c.url;
    }
}

TEST_F(KTLivePreviewImagesTest, ALinkLocalPosterIsAskedOnItsOwnLinkOnly) {
    // The receiver and the poster's image server on this machine's link-local address: the poster is seen
    // with its link, and the same address on another link (the loopback's) is another host.
    const auto [address, link] = nettest::linkLocalAddress();
    if (address.empty()) GTEST_SKIP() << "no link-local IPv6 address here";
    settings.bindAddress = address + "%" + link;
    start();
    const std::string file = kptest::document(
        2, 100, 100, kptest::layer(1, "Picture", "{\"n\":\"SourceFootage\",\"t\":15,\"v\":\"cat.png\"}," + kptest::size(10, 10)));
    ASSERT_TRUE(receiver->buildAnimationWithString(file, file, "", {}));
    platform::RunLoop::main().runOnce();
    ASSERT_TRUE(receiver->animation());
    auto footage = receiver->animation()->animationInformation()->layers().at(1)->getOrMakeLayer();
    nettest::PeerServer images(address + "%" + link);
    images.serve("/cat.png", smallPNG(), "image/png");
    const auto url = [&, address = address](const std::string& zone, const std::string& path) {
        return "http://[" + address + "%25" + zone + "]:" + std::to_string(images.port()) + path;
    };
    images.redirect("/elsewhere.png", url("lo", "/cat.png"));
    struct Case {
        std::string url;
        int status;
        bool fills;
    };
    const std::vector<Case> cases = {
        {url(link, "/cat.png"), 200, true},
        {url("lo", "/cat.png"), 403, false},
        {url(link, "/elsewhere.png"), 200, false},
    };
    for (const Case& c : cases) {
        footage->setContents(nullptr);
        auto posted = std::async(std::launch::async, [&, address = address, link = link] {
            const int sock = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(static_cast<uint16_t>(receiver->port()));
            to.sin6_scope_id = if_nametoindex(link.c_str());
            inet_pton(AF_INET6, address.c_str(), &to.sin6_addr);
            const timeval guard{30, 0};
            setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
            const std::string request = "POST /images HTTP/1.1\r\nHost: x\r\nAssetName: cat.png\r\nConnection: close\r\n"
                                        "Content-Length: " + std::to_string(c.url.size()) + "\r\n\r\n" + c.url;
            char status[13] = {};
            const bool answered = connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                                  send(sock, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()) &&
                                  recv(sock, status, 12, MSG_WAITALL) == 12;
            close(sock);
            return answered ? std::atoi(status + 9) : 0;
        });
        while (posted.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) platform::RunLoop::main().runOnce();
        platform::RunLoop::main().runOnce();
        EXPECT_EQ(posted.get(), c.status) << c.url;
        EXPECT_EQ(footage->contents() != nullptr, c.fills) << c.url;
    }
}

TEST_F(KTLivePreviewImagesTest, APingIsAnsweredWhileTheMainLoopIsBusy) {
    settings.imageMainQueueWaitSeconds = 0.5;
    start();
    auto footage = showFootage();
    ASSERT_TRUE(footage);
    // From here the main loop stands still, as it does while a large document is built.
    std::vector<std::future<httplib::Result>> images;
    const std::string url = nettest::pngDataURL(smallPNG());
    for (int i = 0; i < 12; ++i) images.push_back(postAsync(receiver->port(), "/images", url, {{"AssetName", "cat.png"}}));
    // The image posts reach the workers before the ping does.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto ping = postAsync(receiver->port(), "/ping", "");
    const bool pingAnswered = ping.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    bool imagesAnswered = true;
    for (auto& image : images) imagesAnswered = imagesAnswered && image.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(pingAnswered);
    EXPECT_TRUE(imagesAnswered);
    EXPECT_FALSE(footage->contents());
    // The main loop moves again: the images handed to it go in place.
    if (!pingAnswered || !imagesAnswered) answer(std::move(ping));
    else ping.get();
    for (auto& image : images) answer(std::move(image));
    platform::RunLoop::main().runOnce();
    EXPECT_TRUE(footage->contents());
}

TEST_F(KTLivePreviewImagesTest, ADecodeEndsWithTheFetchsDeadline) {
    // The largest picture decoded (256 MB of pixels), and what its decode alone takes here, now.
    const std::string large = nettest::blankPNG(16384, 4096);
    const auto decodeStart = Clock::now();
    ASSERT_TRUE(platform::Image::decode(large.data(), large.size()));
    const double decodeSeconds = secondsSince(decodeStart);
    settings.imageLimits.timeoutSeconds = decodeSeconds / 4;
    start();
    auto footage = showFootage();
    ASSERT_TRUE(footage);
    platform::LogCapture log;
    const auto posted = Clock::now();
    auto result = post("/images", nettest::pngDataURL(large), {{"AssetName", "cat.png"}});
    const double answeredAfter = secondsSince(posted);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // Fetch and decode end together within the fetch's time: the decode was left to run to its end.
    EXPECT_TRUE(log.contains("stopped"));
    EXPECT_FALSE(footage->contents());
    EXPECT_LT(answeredAfter, decodeSeconds) << "the decode alone takes " << decodeSeconds << " s";
}

TEST_F(KTLivePreviewImagesTest, AJpegOfThousandsOfEmptyScansEndsAtOnceAndFreesItsSlot) {
    settings.imageLimits.timeoutSeconds = 5;
    start();
    auto footage = showFootage();
    ASSERT_TRUE(footage);
    // 40 KB declaring 16384x4096: each of its scans walks every block (it decoded for about a minute).
    const std::string bomb = nettest::pngDataURL(nettest::scanBombJPEG(16384, 4096, 4000));
    // Both of this client's slots.
    std::vector<std::future<httplib::Result>> posts;
    for (int i = 0; i < settings.maxFetchingImagesPerClient; ++i)
        posts.push_back(postAsync(receiver->port(), "/images", bomb, {{"AssetName", "cat.png"}}));
    const auto start = Clock::now();
    for (auto& posted : posts) {
        auto result = answer(std::move(posted));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
    }
    EXPECT_LT(secondsSince(start), settings.imageLimits.timeoutSeconds);
    EXPECT_FALSE(footage->contents());
    EXPECT_EQ(receiver->imageBytesHeld(), 0u);
    // The slots are free again: the same client's next picture goes in place.
    auto result = post("/images", nettest::pngDataURL(smallPNG()), {{"AssetName", "cat.png"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(footage->contents());
}

TEST_F(KTLivePreviewImagesTest, APngOfManyCompressedTextChunksStaysWithinTheDecodeBudget) {
    if (kSanitizerKeepsFreedBlocks) GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks";
    settings.imageDecodeBytes = 16u << 20;
    start();
    auto footage = showFootage();
    ASSERT_TRUE(footage);
    // 16x16 pixels and 60 zTXt chunks of 7 MB each inflated (about 420 KB in the file): the decoder kept every
    // chunk's text, 420 MB a picture, where the budget counted 1 KB.
    const std::string url = nettest::pngDataURL(nettest::textChunkPNG(16, 16, 60, 7u << 20));
    EXPECT_EQ(post("/ping", "")->status, 200);
    platform::ProcessMemory::resetPeakResident();
    const std::size_t before = platform::ProcessMemory::peakResidentBytes();
    std::vector<std::future<httplib::Result>> posts;
    for (int i = 0; i < settings.maxFetchingImagesPerClient; ++i)
        posts.push_back(postAsync(receiver->port(), "/images", url, {{"AssetName", "cat.png"}}));
    for (auto& posted : posts) {
        auto result = answer(std::move(posted));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
    }
    const std::size_t peak = platform::ProcessMemory::peakResidentBytes();
    EXPECT_TRUE(footage->contents());
    EXPECT_LE(receiver->imageBytesPeak(), settings.imageDecodeBytes);
    EXPECT_LT(peak - std::min(before, peak), settings.imageDecodeBytes + (16u << 20)) << ((peak - before) >> 20) << " MB";
}

}  // namespace
