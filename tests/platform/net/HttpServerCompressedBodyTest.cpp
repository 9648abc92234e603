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

#include "CompressedBodies.h"
#include "NetTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/net/HttpServer.h"

namespace {

using nettest::compressedPost;
using nettest::emptyBlockStream;
using nettest::packed;
using nettest::postOf;
using platform::HttpServer;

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
        server.addHandler("POST", "/echo", [](platform::HttpRequest& request, platform::HttpResponse& response) {
            response.body = request.body;
        });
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
    settings.beforeInflating = [this](const std::string&) {
        if (!holding.exchange(true)) held.wait();
    };
    start(32u << 20, 1, settings);
    platform::LogCapture log;
    nettest::RawClient holder(server.port());
    const std::string holderPost = compressedPost("{}", "gzip", false, "/hold");
    const std::size_t holderWire = holderPost.size() - holderPost.find("\r\n\r\n") - 4;
    holder.send(holderPost);
    ASSERT_TRUE(nettest::eventually([&] { return holding.load(); }));
    {
        nettest::RawClient gone(server.port(), "127.0.0.2");
        const std::string post = compressedPost(std::string(8u << 20, '\0'), "gzip");
        gone.send(post);
        // Read whole (the holder keeps its bytes on the wire: it waits to be inflated).
        const std::size_t wire = post.size() - post.find("\r\n\r\n") - 4;
        ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == wire + holderWire; }));
        // Gone for good: a client that only closes its sending side still waits for its answer.
        gone.reset();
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
    settings.beforeInflating = [&](const std::string&) {
        if (turns++ == 0) held.wait();
    };
    start(32u << 20, 1, settings);
    const std::string post = compressedPost(std::string(1u << 20, '\0'), "gzip");
    const std::size_t wire = post.size() - post.find("\r\n\r\n") - 4;
    std::vector<std::unique_ptr<nettest::RawClient>> posters;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        posters.push_back(std::make_unique<nettest::RawClient>(server.port(), from));
        posters.back()->send(post);
        // Read whole, one after another: the last to come waits for its turn last.
        ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == posters.size() * wire; }));
        platform::MediaClock::advance(1);
    }
    // (The first turn begins once the thread takes it up.)
    ASSERT_TRUE(nettest::eventually([&] { return turns == 1; }));
    ASSERT_EQ(server.connections(), 4);

    nettest::RawClient bystander(server.port(), "127.0.0.100");
    bystander.send("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(bystander.readAnswer().substr(0, 12), "HTTP/1.1 200");
    // The body whose turn to be inflated comes last went, with the room it held; the one inflating stays.
    EXPECT_TRUE(posters[3]->closesWithoutAnswer());
    EXPECT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 3 * wire; }));
    release.set_value();
    for (std::size_t i : {0u, 1u, 2u}) {
        const std::string answer = posters[i]->readAnswer();
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << i;
        EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(1u << 20)), std::string::npos) << answer;
    }
    EXPECT_EQ(sized, 3);
    EXPECT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 0; }));
}

}  // namespace

namespace {

std::string bodyOf(const std::string& answer) {
    const std::size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

}  // namespace

TEST_F(HttpServerCompressedBodyTest, BodiesAreDecodedToTheirEndOrRefusedWithTheReason) {
    start(8u << 20);
    // Text that deflates into codes, not one long match: a flipped byte lands in them.
    std::string text;
    for (int i = 0; text.size() < (64u << 10); ++i) text += std::to_string(i * 7919 % 10007) + (i % 13 ? " " : "\n");
    const std::string gzip = packed(text, "gzip"), zlib = packed(text, "deflate"), br = packed(text, "br");
    const auto with = [](std::string bytes, std::size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };
    const auto flipped = [&](const std::string& bytes, std::size_t at) { return with(bytes, at, static_cast<char>(~bytes[at])); };
    const std::size_t crcAt = gzip.size() - 8, lengthAt = gzip.size() - 4;
    struct Case {
        const char* name;
        std::string encoding;
        std::string wire;
        int status;
        std::string answer;  // the body echoed, or a part of the reason
    };
    const std::vector<Case> cases = {
        {"two gzip members", "gzip", packed("first member, ", "gzip") + packed("second member", "gzip"), 200,
         "first member, second member"},
        {"gzip", "gzip", gzip, 200, text},
        {"gzip in upper case, listed with identity", " identity ,GZIP", gzip, 200, text},
        {"x-gzip", "x-gzip", gzip, 200, text},
        {"deflate", "deflate", zlib, 200, text},
        {"brotli", "br", br, 200, text},
        {"identity", "identity", text, 200, text},
        {"gzip with a bad CRC", "gzip", flipped(gzip, crcAt), 400, "incorrect data check"},
        {"gzip with a bad length", "gzip", flipped(gzip, lengthAt), 400, "incorrect length check"},
        {"gzip with a flipped byte", "gzip", flipped(gzip, gzip.size() / 2), 400, "the gzip body is corrupt"},
        {"gzip cut short", "gzip", gzip.substr(0, gzip.size() - 3), 400, "the gzip body is cut short"},
        {"gzip cut in its second member", "gzip", gzip + gzip.substr(0, 100), 400, "the gzip body is cut short"},
        {"gzip with bytes after its end", "gzip", gzip + "trailing", 400, "the gzip body has bytes after its end"},
        {"gzip with an empty body", "gzip", "", 400, "the gzip body is cut short"},
        {"deflate with a flipped byte", "deflate", flipped(zlib, zlib.size() / 2), 400, "the deflate body is corrupt"},
        {"deflate cut short", "deflate", zlib.substr(0, zlib.size() - 1), 400, "the deflate body is cut short"},
        {"deflate with bytes after its end", "deflate", zlib + "x", 400, "the deflate body has bytes after its end"},
        {"raw deflate sent as deflate", "deflate", packed(text, "raw"), 400, "the deflate body is corrupt"},
        {"gzip sent as deflate", "deflate", gzip, 400, "the deflate body is corrupt"},
        {"brotli cut short", "br", br.substr(0, br.size() - 2), 400, "the br body is cut short"},
        {"brotli with bytes after its end", "br", br + "x", 400, "the br body has bytes after its end"},
        {"brotli with a flipped first byte", "br", with(br, 0, '\xff'), 400, "the br body is corrupt"},
        {"an unknown coding", "compress", gzip, 415, "\"compress\" is not supported"},
        {"\"br\" inside another token", "zebra", br, 415, "\"zebra\" is not supported"},
        {"\"br\" with a parameter", "br;q=1", br, 415, "is not supported"},
        {"two codings stacked", "gzip, br", packed(gzip, "br"), 415, "more than one content coding"},
    };
    for (const Case& c : cases) {
        for (const bool chunked : {false, true}) {
            nettest::RawClient client(server.port());
            client.send(postOf(c.wire, c.encoding, chunked, "/echo"));
            const std::string answer = client.readAnswer();
            const std::string where = std::string(c.name) + (chunked ? ", in chunks" : ", by its length");
            ASSERT_FALSE(answer.empty()) << where;
            EXPECT_EQ(statusOf(answer), std::to_string(c.status)) << where << ": " << answer.substr(0, 300);
            if (c.status == 200) EXPECT_EQ(bodyOf(answer), c.answer) << where;
            else EXPECT_NE(bodyOf(answer).find(c.answer), std::string::npos) << where << ": " << bodyOf(answer);
            // The connection goes on: what the refused body left unread was dropped with it.
            client.send("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
            EXPECT_EQ(statusOf(client.readAnswer()), "200") << where;
        }
    }
    EXPECT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 0; }));
}

TEST_F(HttpServerCompressedBodyTest, AnEmptyBlockStreamIsGivenUpOnStopOrWhenItsClientResets) {
    // 60 MB of empty blocks take a second or more to inflate: looked at only after each megabyte of output,
    // the stop and the reset were never seen, and the body was handled after all.
    const std::string post = postOf(emptyBlockStream(60u << 20), "gzip");
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "reset");
        std::atomic<int> handled{0};
        std::promise<void> go;
        std::shared_future<void> gone = go.get_future().share();
        HttpServer server;
        server.addHandler("POST", "/size", [&handled](platform::HttpRequest&, platform::HttpResponse&) { ++handled; });
        server.addHandler("POST", "/hold", [gone](platform::HttpRequest&, platform::HttpResponse&) { gone.wait(); });
        HttpServer::Settings settings;
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        settings.inflateThreads = 1;
        ASSERT_TRUE(server.start(settings));
        platform::LogCapture log;
        // The one inflating thread is held, so the stream waits behind the holder, and is inflating once the
        // holder's answer has come.
        nettest::RawClient holder(server.port());
        holder.send(compressedPost("{}", "gzip", false, "/hold"));
        nettest::RawClient client(server.port(), "127.0.0.2");
        client.send(post);
        // Room for all of it taken (the holder keeps its 2 bytes): the intake reads its last bytes and hands it
        // on before it reads another request, so once a plain post is answered the stream waits for the thread.
        const std::size_t wire = post.size() - post.find("\r\n\r\n") - 4;
        ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == wire + 2; }));
        nettest::RawClient plain(server.port(), "127.0.0.3");
        plain.send("POST /size HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx");
        ASSERT_EQ(statusOf(plain.readAnswer()), "200");
        go.set_value();
        ASSERT_EQ(statusOf(holder.readAnswer()), "200");
        if (stop) {
            auto stopped = std::async(std::launch::async, [&] { server.stop(); });
            // A guard against a hang, not a measure.
            EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        } else {
            client.reset();
            EXPECT_TRUE(nettest::eventually([&] { return log.contains("given up"); }));
            server.stop();
        }
        EXPECT_EQ(handled, 1);  // the plain post alone
        EXPECT_EQ(server.bodyBytesHeld(), 0u);
    }
}

TEST_F(HttpServerCompressedBodyTest, AClientThatHalfClosesAfterItsRequestGetsItsAnswer) {
    start(8u << 20);
    const std::string body(1u << 20, 'h');
    const std::string plain = "POST /size HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    struct Case {
        const char* name;
        std::string post;
    };
    for (const Case& c : {Case{"gzip", compressedPost(body, "gzip")}, Case{"gzip in chunks", compressedPost(body, "gzip", true)},
                          Case{"brotli", compressedPost(body, "br")}, Case{"plain", plain}}) {
        nettest::RawClient client(server.port());
        client.send(c.post);
        client.halfClose();
        const std::string answer = client.readAnswer();
        EXPECT_EQ(statusOf(answer), "200") << c.name << ": " << answer;
        EXPECT_EQ(bodyOf(answer), std::to_string(body.size())) << c.name;
    }
}

TEST_F(HttpServerCompressedBodyTest, APostNoHandlerServesIsNeverInflated) {
    start(64u << 20);
    // 256 MB of zeros, 256 KB on the wire: a path with no handler had its body inflated whole into memory.
    const std::string post = postOf(nettest::gzipOfZeros(256u << 20), "gzip", false, "/nowhere");
    const std::size_t before = platform::ProcessMemory::peakResidentBytes();
    nettest::RawClient client(server.port());
    client.send(post);
    EXPECT_EQ(statusOf(client.readAnswer()), "404");
    EXPECT_LT(platform::ProcessMemory::peakResidentBytes(), before + (64u << 20));
}
