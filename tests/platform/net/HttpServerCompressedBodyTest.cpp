// The server's compressed bodies: inflated apart from the other requests, taking room for what they inflate to
// at once or not at all (never waiting for it), and given up when the server stops.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/net/HttpServer.h"

namespace {

using platform::HttpServer;

// `bytes` compressed for the Content-Encoding `encoding` ("gzip" or "br").
std::string packed(const std::string& bytes, const std::string& encoding) {
    std::string out;
    const auto append = [&out](const char* data, size_t n) {
        out.append(data, n);
        return true;
    };
    if (encoding == "br") httplib::detail::brotli_compressor().compress(bytes.data(), bytes.size(), true, append);
    else httplib::detail::gzip_compressor().compress(bytes.data(), bytes.size(), true, append);
    return out;
}

// A post to `path` of `body`, compressed with `encoding`, by its length or in chunks of 4 KB.
std::string compressedPost(const std::string& body, const std::string& encoding, bool chunked = false,
                           const std::string& path = "/size") {
    const std::string wire = packed(body, encoding);
    std::string post = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Encoding: " + encoding + "\r\n";
    if (!chunked) return post + "Content-Length: " + std::to_string(wire.size()) + "\r\n\r\n" + wire;
    post += "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < wire.size(); at += 4096) {
        const std::string chunk = wire.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        post += size + chunk + "\r\n";
    }
    return post + "0\r\n\r\n";
}

std::string statusOf(const std::string& answer) { return answer.substr(9, 3); }

class HttpServerCompressedBodyTest : public testing::Test {
protected:
    void TearDown() override { platform::MediaClock::useMonotonic(); }

    // Bodies up to `room`, and `room` for the bodies in flight.
    void start(std::size_t room, int inflateThreads = 2, HttpServer::Settings settings = {}) {
        settings.inflateThreads = inflateThreads;
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        settings.payloadMaxLength = room;
        settings.bodyBytesInFlight = room;
        // Longer than any answer is awaited: a body that waited for room would show as no answer at all.
        settings.progressTimeoutSeconds = 60;
        server.addHandler("POST", "/size", [this](platform::HttpRequest& request, platform::HttpResponse& response) {
            ++sized;
            response.body = std::to_string(request.body.size());
        });
        // Holds its thread until the test lets it go.
        server.addHandler("POST", "/hold", [this](platform::HttpRequest&, platform::HttpResponse&) {
            holding = true;
            held.wait();
        });
        server.addHandler("POST", "/ping", [](platform::HttpRequest&, platform::HttpResponse&) {});
        ASSERT_TRUE(server.start(settings));
    }

    std::atomic<int> sized{0};
    std::atomic<bool> holding{false};
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    // Last: it stops before what its handlers use goes.
    HttpServer server;

    ~HttpServerCompressedBodyTest() override {
        // A held handler is let go before the server stops, whatever the test came to.
        if (held.wait_for(std::chrono::seconds(0)) != std::future_status::ready) release.set_value();
    }
};

TEST_F(HttpServerCompressedBodyTest, APingIsAnsweredBesideCompressedPosters) {
    start(32u << 20);
    // 32 posts at once from two clients of 16 connections, each a few kilobytes that inflate to 24 MB: one fits
    // at a time.
    const std::string post = compressedPost(std::string(24u << 20, '\0'), "gzip");
    constexpr int kPosters = 32;
    std::atomic<int> sent{0}, answered{0};
    std::vector<std::future<std::string>> posters;
    for (int i = 0; i < kPosters; ++i)
        posters.push_back(std::async(std::launch::async, [&, i] {
            nettest::RawClient client(server.port(), i % 2 ? "127.0.0.2" : "127.0.0.3");
            client.send(post);
            ++sent;
            const std::string answer = client.readAnswer();
            ++answered;
            return answer;
        }));
    ASSERT_TRUE(nettest::eventually([&] { return sent == kPosters; }));
    nettest::RawClient bystander(server.port(), "127.0.0.100");
    bystander.send("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    const std::string ping = bystander.readAnswer();
    const int answeredBefore = answered;
    EXPECT_EQ(ping.substr(0, 12), "HTTP/1.1 200") << ping;
    // Inflating half of them takes many times what a ping takes: the ping never waited behind them.
    EXPECT_LT(answeredBefore, kPosters / 2);
    int served = 0;
    for (auto& poster : posters) {
        const std::string answer = poster.get();
        ASSERT_FALSE(answer.empty()) << "a poster had no answer";
        const std::string status = statusOf(answer);
        EXPECT_TRUE(status == "200" || status == "503") << answer;
        if (status == "200") {
            ++served;
            EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(24u << 20)), std::string::npos) << answer;
        }
    }
    EXPECT_GE(served, 1);
    EXPECT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 0; }));
}

TEST_F(HttpServerCompressedBodyTest, OfTwoPostsThatEachFitAloneOneIsServed) {
    start(40u << 20);
    const std::string body(24u << 20, 'z');
    struct Case {
        const char* name;
        const char* encoding;
        bool chunked;
    };
    for (const Case& c : {Case{"gzip by length", "gzip", false}, Case{"brotli by length", "br", false},
                          Case{"gzip in chunks", "gzip", true}}) {
        const std::string post = compressedPost(body, c.encoding, c.chunked);
        for (int round = 0; round < 3; ++round) {
            nettest::RawClient first(server.port(), "127.0.0.2"), second(server.port(), "127.0.0.3");
            first.send(post);
            second.send(post);
            std::vector<std::string> answers{first.readAnswer(), second.readAnswer()};
            std::vector<std::string> statuses;
            for (const std::string& answer : answers) {
                ASSERT_FALSE(answer.empty()) << c.name << ": no answer in round " << round;
                statuses.push_back(statusOf(answer));
                if (statuses.back() == "200") {
                    EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(body.size())), std::string::npos) << c.name;
                }
            }
            std::sort(statuses.begin(), statuses.end());
            EXPECT_EQ(statuses[0], "200") << c.name << ", round " << round;
            EXPECT_TRUE(statuses[1] == "200" || statuses[1] == "503") << c.name << ", round " << round;
            ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 0; })) << c.name;
        }
    }
}

TEST_F(HttpServerCompressedBodyTest, StopGivesUpCompressedBodiesAtOnce) {
    start(32u << 20);
    const std::string post = compressedPost(std::string(24u << 20, '\0'), "gzip");
    constexpr int kPosters = 16;
    std::vector<std::unique_ptr<nettest::RawClient>> posters;
    for (int i = 0; i < kPosters; ++i) {
        posters.push_back(std::make_unique<nettest::RawClient>(server.port(), i % 2 ? "127.0.0.2" : "127.0.0.3"));
        posters.back()->send(post);
    }
    ASSERT_TRUE(nettest::eventually([&] { return server.connections() == kPosters; }));
    auto stopped = std::async(std::launch::async, [&] { server.stop(); });
    // A guard against a hang, not a measure: a stop that ran every queued body, or waited for room, takes minutes.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    stopped.get();
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(server.bodyBytesHeld(), 0u);
    for (auto& poster : posters) {
        const std::string answer = poster->readAnswer();
        EXPECT_TRUE(answer.empty() || statusOf(answer) == "200" || statusOf(answer) == "503") << answer;
    }
}

TEST_F(HttpServerCompressedBodyTest, ABodyWhoseClientHasGoneIsNotInflated) {
    // The one thread for compressed bodies is held at the first body's turn, so the next one waits for it.
    HttpServer::Settings settings;
    settings.beforeInflating = [this] {
        if (!holding.exchange(true)) held.wait();
    };
    start(32u << 20, 1, settings);
    platform::LogCapture log;
    nettest::RawClient holder(server.port());
    holder.send(compressedPost("{}", "gzip", false, "/hold"));
    ASSERT_TRUE(nettest::eventually([&] { return holding.load(); }));
    {
        nettest::RawClient gone(server.port(), "127.0.0.2");
        gone.send(compressedPost(std::string(8u << 20, '\0'), "gzip"));
        // Read whole (the holder keeps its few bytes).
        ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() > 1024; }));
    }
    release.set_value();
    EXPECT_EQ(holder.readAnswer().substr(0, 12), "HTTP/1.1 200");
    ASSERT_TRUE(nettest::eventually([&] { return server.connections() == 1 && server.bodyBytesHeld() == 0; }));
    EXPECT_EQ(sized, 0);
    EXPECT_TRUE(log.contains("given up"));
}

TEST_F(HttpServerCompressedBodyTest, AQueuedCompressedBodyIsClosedByTheCapForANewClient) {
    platform::MediaClock::useManual(100);
    // Four connections in all; the one inflating thread is held at the first body's turn.
    HttpServer::Settings settings;
    settings.maxConnections = 4;
    std::atomic<int> turns{0};
    settings.beforeInflating = [&] {
        if (turns++ == 0) held.wait();
    };
    start(32u << 20, 1, settings);
    const std::string post = compressedPost(std::string(1u << 20, '\0'), "gzip");
    const std::size_t wire = post.size() - post.find("\r\n\r\n") - 4;
    std::vector<std::unique_ptr<nettest::RawClient>> posters;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        posters.push_back(std::make_unique<nettest::RawClient>(server.port(), from));
        posters.back()->send(post);
        // Read whole, one after another: the first to wait is the stillest.
        ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == posters.size() * wire; }));
        platform::MediaClock::advance(1);
    }
    ASSERT_EQ(turns, 1);
    ASSERT_EQ(server.connections(), 4);

    nettest::RawClient bystander(server.port(), "127.0.0.100");
    bystander.send("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(bystander.readAnswer().substr(0, 12), "HTTP/1.1 200");
    // The first body waiting to be inflated went, with the room it held; the one inflating stays.
    EXPECT_TRUE(posters[1]->closesWithoutAnswer());
    EXPECT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 3 * wire; }));
    release.set_value();
    for (std::size_t i : {0u, 2u, 3u}) {
        const std::string answer = posters[i]->readAnswer();
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << i;
        EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(1u << 20)), std::string::npos) << answer;
    }
    EXPECT_EQ(sized, 3);
    EXPECT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 0; }));
}

}  // namespace
