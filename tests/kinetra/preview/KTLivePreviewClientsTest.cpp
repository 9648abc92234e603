// The receiver against clients that are slow, large or point it elsewhere, over real sockets on loopback.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "platform/foundation/ProcessMemory.h"
#include "HostileServer.h"
#include "NetTestSupport.h"
#include "PlayerTestSupport.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTLivePreview.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KNLayerInformation.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/layers/Layer.h"
#include "platform/net/HttpServer.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerKeepsFreedBlocks = true;
#else
constexpr bool kSanitizerKeepsFreedBlocks = false;
#endif

class KTLivePreviewClientsTest : public kptest::ManualClockTest {
protected:
    void SetUp() override {
        kptest::ManualClockTest::SetUp();
        preview = platform::Layer::create();
        preview->setBounds(platform::Rect(0, 0, 100, 100));
        KTLivePreview::Settings settings;
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        settings.serviceName.clear();
        settings.imageLimits.timeoutSeconds = 2;
        receiver = KTLivePreview::createWithPreviewLayer(preview, settings);
        ASSERT_NE(receiver->port(), 0);
    }

    // Runs the main loop until `work` (on a thread of its own) is done.
    template <typename Work>
    auto whileServing(Work work) {
        auto result = std::async(std::launch::async, work);
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) platform::RunLoop::main().runOnce();
        platform::RunLoop::main().runOnce();
        return result.get();
    }

    httplib::Result post(const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
        return whileServing([&, port = receiver->port()] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            return client.Post(path.c_str(), headers, body, "text/plain");
        });
    }

    std::shared_ptr<platform::Layer> preview;
    std::shared_ptr<KTLivePreview> receiver;
};

TEST_F(KTLivePreviewClientsTest, SlowClientsDoNotStopTheOthers) {
    struct Case {
        const char* name;
        int clients;
        bool requestLineOnly;  // else each has sent a different part of its head
    };
    for (const Case& c : {Case{"heads never finished", 9, true}, Case{"trickling heads", 60, false}}) {
        const std::string head = "POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n";
        std::vector<std::unique_ptr<nettest::RawClient>> slow;
        for (int i = 0; i < c.clients; ++i) {
            slow.push_back(std::make_unique<nettest::RawClient>(receiver->port()));
            slow.back()->send(c.requestLineOnly ? head.substr(0, head.find('\n') + 1) : head.substr(0, 1 + i % (head.size() - 1)));
        }
        for (int ping = 0; ping < 4; ++ping) {
            auto answer = post("/ping", "");
            ASSERT_TRUE(answer) << c.name << " " << ping;
            EXPECT_EQ(answer->status, 200) << c.name;
        }
        // They were answered while the slow ones waited, not after the server gave up on them.
        if (c.requestLineOnly) {
            for (const auto& client : slow) EXPECT_TRUE(client->isOpen()) << c.name;
        }
    }
}

TEST_F(KTLivePreviewClientsTest, RefusalsCarryTheAccessHeaders) {
    nettest::RawClient client(receiver->port());
    client.send("POST /animation HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string((64u << 20) + 1) + "\r\n\r\n");
    const std::string answer = client.readToClose();
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    for (const char* header : {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: POST",
                               "Access-Control-Allow-Credentials: false"})
        EXPECT_NE(answer.find(header), std::string::npos) << header << "\n" << answer;
}

TEST_F(KTLivePreviewClientsTest, ImagesComeOnlyFromTheHostThatPosts) {
    platform::LogCapture log;
    nettest::PeerServer poster;              // on the posting host, 127.0.0.1
    nettest::PeerServer elsewhere("127.0.0.2");  // another address of the machine
    auto image = platform::Image::fromPixels(2, 2, {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00});
    const std::vector<uint8_t> png = image->encodePNG();
    const std::string pngBytes(png.begin(), png.end());
    poster.serve("/cat.png", pngBytes, "image/png");
    elsewhere.serve("/cat.png", pngBytes, "image/png");
    poster.redirect("/away.png", elsewhere.url("/cat.png"));
    ASSERT_EQ(post("/animation", kptest::document(2, 100, 100, kptest::layer(1, "Picture",
                                                                             "{\"n\":\"SourceFootage\",\"t\":15,\"v\":\"cat.png\"}," +
                                                                                 kptest::size(10, 10))))
                  ->status,
              200);
    ASSERT_TRUE(receiver->animation());
    auto footage = receiver->animation()->animationInformation()->layers().at(1)->getOrMakeLayer();
    struct Case {
        std::string url;
        int status;
        bool fills;
    };
    const std::vector<Case> cases = {
        {elsewhere.url("/cat.png"), 403, false},
        {"http://169.254.169.254/latest/meta-data/", 403, false},
        {"http://user@127.0.0.1:" + std::to_string(poster.port()) + "/cat.png", 200, false},  // not fetched
        {poster.url("/away.png"), 200, false},  // a redirect to another host is not followed
        {poster.url("/cat.png"), 200, true},
        {"http://localhost:" + std::to_string(poster.port()) + "/cat.png", 200, true},
    };
    for (const Case& c : cases) {
        footage->setContents(nullptr);
        auto answer = post("/images", c.url, {{"AssetName", "cat.png"}});
        ASSERT_TRUE(answer) << c.url;
        EXPECT_EQ(answer->status, c.status) << c.url;
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*") << c.url;
        EXPECT_EQ(footage->contents() != nullptr, c.fills) << c.url;
    }
    EXPECT_EQ(elsewhere.requests(), 0);
}

TEST_F(KTLivePreviewClientsTest, APosterThatResetsItsConnectionFetchesNothing) {
    nettest::PeerServer other;  // 127.0.0.1, not the poster's address
    other.serve("/cat.png", "not fetched", "image/png");
    const std::string head = "POST /images HTTP/1.1\r\nHost: x\r\nAssetName: cat.png\r\nContent-Length: ";
    whileServing([&, port = receiver->port()] {
        // The request arrives whole, then the reset: by the time it is handled the socket names no one.
        for (int i = 0; i < 20; ++i) {
            nettest::RawClient poster(port, "127.0.0.2");
            const std::string url = other.url("/cat.png");
            poster.send(head + std::to_string(url.size()) + "\r\n\r\n" + url);
            poster.reset();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (receiver->webServer()->connections() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    });
    EXPECT_EQ(other.requests(), 0);
}

TEST_F(KTLivePreviewClientsTest, ANormalPostIsAnsweredBesideASilentLargeHead) {
    const std::string body = kptest::document(2, 100, 100, kptest::layer(1, std::string(1024, 'n'), kptest::size(10, 10)));
    const std::string post = "POST /animation HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (const char* silent : {"POST /animation HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n",
                               "POST /animation HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                               "POST /animation HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n{",
                               "POST /animation HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n"}) {
        const double seconds = whileServing([&, port = receiver->port()] {
            nettest::RawClient quiet(port);
            quiet.send(silent);
            // The silent client's head is read before the post comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto start = std::chrono::steady_clock::now();
            nettest::RawClient client(port);
            client.send(post);
            EXPECT_EQ(client.readAnswer().substr(0, 12), "HTTP/1.1 200") << silent;
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        // Held back until the silent client's body time ran out, it took 60 s; answered at once, it takes
        // milliseconds (the bound leaves room for a busy machine).
        EXPECT_LT(seconds, 20.0) << silent;
    }
}

TEST_F(KTLivePreviewClientsTest, ANormalPostIsAnsweredBehindATinyCompressedPostAndSlowImagePosts) {
    // The poster's own image server sends a byte every 0.5 s: each image post holds its body's room until its
    // fetch's deadline, and a new one comes every 0.5 s, so some room is always held.
    nettest::HostileServer slow([](nettest::HostileServer::Connection& c) {
        if (!c.readHead() || !c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
        while (c.send("b") && c.pause(0.5)) {}
    });
    std::string packed;
    ASSERT_TRUE(httplib::detail::gzip_compressor().compress("{}", 2, true, [&](const char* data, size_t n) {
        packed.append(data, n);
        return true;
    }));
    const std::string body(10u << 20, 'n');
    const double seconds = whileServing([&, port = receiver->port()] {
        const auto attackStart = std::chrono::steady_clock::now();
        std::atomic<bool> stop{false};
        std::vector<std::thread> images;
        // The attack lasts 20 s at most: the post waited for all of it.
        std::thread attacker([&] {
            while (!stop && std::chrono::steady_clock::now() - attackStart < std::chrono::seconds(20)) {
                images.emplace_back([&] {
                    nettest::RawClient client(port);
                    const std::string url = slow.url("/cat.png");
                    client.send("POST /images HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(url.size()) + "\r\n\r\n" + url);
                    client.readAnswer();
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        nettest::RawClient compressed(port);
        compressed.send("POST /animation HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: " +
                        std::to_string(packed.size()) + "\r\n\r\n" + packed);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = std::chrono::steady_clock::now();
        nettest::RawClient normal(port, "127.0.0.2");
        normal.send("POST /animation HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(normal.readAnswer().substr(0, 12), "HTTP/1.1 200");
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(compressed.readAnswer().substr(0, 12), "HTTP/1.1 200");
        stop = true;
        attacker.join();
        for (auto& image : images) image.join();
        return waited;
    });
    // Within one progress deadline (10 s) and its transfer; it is answered at once.
    EXPECT_LT(seconds, 12.0);
}

TEST_F(KTLivePreviewClientsTest, ACompressedPostIsAnsweredBesideCompressedImagePostsWhoseFetchesHang) {
    // The poster's image server takes each fetch and answers nothing until it stops; the fetches' own deadline
    // is far away.
    nettest::HostileServer hanging([](nettest::HostileServer::Connection& c) {
        if (!c.readHead()) return;
        while (c.pause(1)) {}
    });
    receiver.reset();
    KTLivePreview::Settings settings;
    settings.port = 0;
    settings.bindAddress = "127.0.0.1";
    settings.serviceName.clear();
    settings.imageLimits.timeoutSeconds = 120;
    receiver = KTLivePreview::createWithPreviewLayer(preview, settings);
    const auto gzip = [](const std::string& bytes) {
        std::string packed;
        httplib::detail::gzip_compressor().compress(bytes.data(), bytes.size(), true, [&](const char* data, size_t n) {
            packed.append(data, n);
            return true;
        });
        return packed;
    };
    const auto compressedPost = [&](const std::string& path, const std::string& body) {
        const std::string packed = gzip(body);
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: " +
               std::to_string(packed.size()) + "\r\n\r\n" + packed;
    };
    const std::string imagePost = compressedPost("/images", hanging.url("/cat.png"));
    // As many image posts as there are threads that inflate bodies.
    std::atomic<int> imagesAnswered{0};
    std::vector<std::future<void>> images;
    for (int i = 0; i < 2; ++i)
        images.push_back(std::async(std::launch::async, [&, port = receiver->port()] {
            nettest::RawClient client(port);
            client.send(imagePost);
            client.readAnswer();
            ++imagesAnswered;
        }));
    ASSERT_TRUE(hanging.waitForConnections(2, 30));
    nettest::RawClient other(receiver->port(), "127.0.0.2");
    other.send(compressedPost("/animation", "{}"));
    EXPECT_EQ(other.readAnswer().substr(0, 12), "HTTP/1.1 200");
    // Answered while both fetches still hang.
    EXPECT_EQ(imagesAnswered, 0);
    hanging.stop();
    for (auto& image : images) image.get();
}

TEST_F(KTLivePreviewClientsTest, ChunkFramingCountsAgainstTheLimitAndTheMemoryBound) {
    // One-byte chunks with 1,000-byte extensions: 96 MB on the wire, 96 KB of data.
    std::string unit;
    for (int i = 0; i < 1024; ++i) unit += "1;" + std::string(1000, 'e') + "\r\na\r\n";
    platform::ProcessMemory::resetPeakResident();
    const std::size_t before = platform::ProcessMemory::peakResidentBytes();
    const std::string answer = whileServing([&, port = receiver->port()] {
        nettest::RawClient client(port);
        // Read beside the sending: the answer may come before the body ends.
        auto answer = std::async(std::launch::async, [&] { return client.readAnswer(); });
        bool sending = client.send("POST /animation HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (int i = 0; sending && i < 96; ++i) sending = client.send(unit);
        if (sending) client.send("0\r\n\r\n");
        return answer.get();
    });
    const std::size_t peak = platform::ProcessMemory::peakResidentBytes();
    const std::size_t grown = peak - std::min(before, peak);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 413") << answer.substr(0, 40);
    // At most the 64 MB of bodies the receiver holds, and little beside (the sanitizer's allocator keeps
    // freed blocks in quarantine, so its peak counts every body buffer ever freed).
    if (!kSanitizerKeepsFreedBlocks) {
        EXPECT_LT(grown, std::size_t{80} << 20) << (grown >> 20) << " MB";
    }
}

TEST_F(KTLivePreviewClientsTest, ParallelLargePostsStayWithinTheBodyBudget) {
    // Eight bodies of 64 MB at once: held all at once, even in one copy each, they would take 512 MB. The
    // receiver holds at most 64 MB of bodies at a time (read, waiting or being built), each once.
    const std::size_t size = (64u << 20) - 1024;
    // Refused by the reader at its first byte, so that the reader's own memory stays out of the count.
    const std::string body(size, '!');
    const std::string head = "POST /animation HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    platform::ProcessMemory::resetPeakResident();
    const std::size_t before = platform::ProcessMemory::peakResidentBytes();
    std::vector<std::string> answers = whileServing([&, port = receiver->port()] {
        std::vector<std::future<std::string>> clients;
        for (int i = 0; i < 8; ++i)
            clients.push_back(std::async(std::launch::async, [&, port] {
                nettest::RawClient client(port);
                client.send(head);
                client.send(body.data(), body.size());
                return client.readAnswer();
            }));
        std::vector<std::string> out;
        for (auto& client : clients) out.push_back(client.get());
        return out;
    });
    const std::size_t grown = platform::ProcessMemory::peakResidentBytes() - before;
    for (const std::string& answer : answers)
        EXPECT_TRUE(answer.rfind("HTTP/1.1 200", 0) == 0 || answer.rfind("HTTP/1.1 503", 0) == 0) << answer.substr(0, 40);
    EXPECT_LE(receiver->webServer()->bodyBytesPeak(), receiver->settings().bodyBytesInFlight);
    // The sanitizer's allocator keeps freed blocks in quarantine: its resident memory counts them too.
    if (!kSanitizerKeepsFreedBlocks) {
        EXPECT_LT(grown, std::size_t{8} * size) << grown / (1 << 20) << " MB";
    }
    std::printf("resident memory grew by %zu MB at most\n", grown >> 20);
}

// A document of about `size` bytes, most of them a layer's name: its model holds the name three times over.
std::string documentOfSize(std::size_t size) {
    return kptest::document(2, 100, 100, kptest::layer(1, std::string(size, 'n'), kptest::size(10, 10)));
}

// Posts the body over a connection of its own; the answer's head.
std::string postRaw(int port, const std::string& body) {
    nettest::RawClient client(port);
    client.send("POST /animation HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    client.send(body);
    return client.readAnswer();
}

TEST_F(KTLivePreviewClientsTest, ALargeAnimationReplacesTheShownOneWithoutHoldingBothOrItsBody) {
    const std::size_t size = 16u << 20;
    const std::string body = documentOfSize(size);
    const auto postWhole = [&] { return whileServing([&, port = receiver->port()] { return postRaw(port, body); }); };
    ASSERT_EQ(postWhole().rfind("HTTP/1.1 200", 0), 0u);
    auto shown = std::weak_ptr<KTKinetraAnimation>(receiver->animation());
    ASSERT_FALSE(shown.expired());
    platform::ProcessMemory::resetPeakResident();
    const std::size_t before = platform::ProcessMemory::peakResidentBytes();
    ASSERT_EQ(postWhole().rfind("HTTP/1.1 200", 0), 0u);
    // The count of the start may have run ahead of the peak's when memory was freed meanwhile.
    const std::size_t grown = platform::ProcessMemory::peakResidentBytes() - std::min(before, platform::ProcessMemory::peakResidentBytes());
    EXPECT_TRUE(shown.expired());
    ASSERT_TRUE(receiver->animation());
    // The body read once off the socket, freed once parsed, and the shown animation let go before the new
    // one is read: the new document never sits beside the old model and its own body. Holding them together
    // took more than eight times the document.
    if (!kSanitizerKeepsFreedBlocks) {
        EXPECT_LT(grown, 5 * size) << (grown >> 20) << " MB";
    }
    std::printf("resident memory grew by %zu MB for a %zu MB animation\n", grown >> 20, size >> 20);
}

TEST_F(KTLivePreviewClientsTest, ParallelLargeAnimationsStayWithinTheMemoryBound) {
    // Eight valid documents at once: each is read, parsed and built in turn, beside the one shown.
    const std::size_t size = 16u << 20;
    const std::string body = documentOfSize(size);
    platform::ProcessMemory::resetPeakResident();
    const std::size_t before = platform::ProcessMemory::peakResidentBytes();
    std::vector<std::string> answers = whileServing([&, port = receiver->port()] {
        std::vector<std::future<std::string>> clients;
        for (int i = 0; i < 8; ++i) clients.push_back(std::async(std::launch::async, [&, port] { return postRaw(port, body); }));
        std::vector<std::string> out;
        for (auto& client : clients) out.push_back(client.get());
        return out;
    });
    while (receiver->waitingAnimations() > 0) platform::RunLoop::main().runOnce();
    const std::size_t grown = platform::ProcessMemory::peakResidentBytes() - std::min(before, platform::ProcessMemory::peakResidentBytes());
    int built = 0;
    for (const std::string& answer : answers) {
        EXPECT_TRUE(answer.rfind("HTTP/1.1 200", 0) == 0 || answer.rfind("HTTP/1.1 503", 0) == 0) << answer.substr(0, 40);
        built += answer.rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(built, 4);
    ASSERT_TRUE(receiver->animation());
    EXPECT_LE(receiver->webServer()->bodyBytesPeak(), receiver->settings().bodyBytesInFlight);
    // One body at a time, the parser's buffers, the model being built and the one shown (three times the
    // document each, and what the allocator keeps of their parts): about ten times the document. Bodies
    // copied on their way in and models held two at a time took over twenty times.
    if (!kSanitizerKeepsFreedBlocks) {
        EXPECT_LT(grown, 14 * size) << (grown >> 20) << " MB";
    }
    std::printf("resident memory grew by %zu MB for eight %zu MB animations\n", grown >> 20, size >> 20);
}

}  // namespace
