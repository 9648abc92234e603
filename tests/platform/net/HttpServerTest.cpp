/*
 * Starts a real server on a loopback port and checks its answers from outside, through a client
 * library where the request is ordinary and through a plain socket where the exact bytes matter.
 * The fixture registers its handler and callback, starts the server, and only then builds the
 * client, since the port is not known earlier. Tests that need a second server start from a copy
 * of the fixture's settings and check that trouble with a port or an announcement is logged while
 * serving goes on.
 */
#include <gtest/gtest.h>

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/Log.h"
#include "platform/net/HttpServer.h"

namespace {

using platform::HttpServer;

class HttpServerTest : public testing::Test {
protected:
    void SetUp() override {
        server.addHandler("POST", "/echo", [](const platform::HttpRequest& request, platform::HttpResponse& response) {
            // The client sends "X-Name", while this line asks for "x-name" and the next for
            // "X-NAME": both must find it.
            response.body = request.header("x-name") + ":" + request.body;
            response.headers.emplace_back("Seen", request.hasHeader("X-NAME") ? "yes" : "no");
        });
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        // 65536 bytes, small enough for the tests to exceed cheaply.
        settings.payloadMaxLength = 1 << 16;
        // Set before the start, because the first test reads `started` as soon as `SetUp` is done.
        server.setOnStarted([this](const std::string& url) { started = url; });
        ASSERT_TRUE(server.start(settings));
        client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    }

    HttpServer server;
    HttpServer::Settings settings;
    std::string started;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(HttpServerTest, HandlersByExactPathWithHeadersWithoutCase) {
    EXPECT_EQ(started, "http://127.0.0.1:" + std::to_string(server.port()) + "/");
    auto answer = client->Post("/echo", httplib::Headers{{"X-Name", "kit"}}, "body", "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "kit:body");
    EXPECT_EQ(answer->get_header_value("Seen"), "yes");
    // Matching by prefix would let "/echoes" and "/echo/x" through; only the exact path may reach
    // the handler.
    for (const char* path : {"/echoes", "/ech.", "/echo/x"}) {
        auto other = client->Post(path, "x", "text/plain");
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 404) << path;
    }
    // The path exists but for POST only; another method is answered 404, like an unknown path.
    auto get = client->Get("/echo");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 404);
}

TEST_F(HttpServerTest, BodiesOverTheLimitAreRefusedInflatedOnesToo) {
    // One byte over the limit, 65537, sent uncompressed.
    auto big = client->Post("/echo", std::string((1 << 16) + 1, 'a'), "text/plain");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    // 1 MiB of zeros compresses to about a kilobyte.
    std::string zeros(1 << 20, '\0'), packed;
    ASSERT_TRUE(httplib::detail::gzip_compressor().compress(zeros.data(), zeros.size(), true,
                                                             [&](const char* d, size_t n) {
                                                                 packed.append(d, n);
                                                                 return true;
                                                             }));
    // The packed body must itself be under the limit. Otherwise the 413 below could come from its
    // size on the wire and would say nothing about the inflated size, which is 16 times the limit.
    ASSERT_LT(packed.size(), size_t{1 << 16});
    auto bomb = client->Post("/echo", httplib::Headers{{"Content-Encoding", "gzip"}}, packed, "text/plain");
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->status, 413);
}

TEST_F(HttpServerTest, BusyPortIsLoggedNotFatal) {
    platform::LogCapture log;
    HttpServer second;
    HttpServer::Settings same = settings;
    // The port the fixture's server is listening on, in place of the 0 that lets the system choose
    // a free one.
    same.port = server.port();
    EXPECT_FALSE(second.start(same));
    EXPECT_EQ(second.port(), 0);
    EXPECT_TRUE(log.contains("could not listen"));
    // Any answer will do: the first server must go on serving after the second failed to start.
    EXPECT_TRUE(client->Post("/echo", "still", "text/plain"));
}

TEST_F(HttpServerTest, MissingAnnouncementDaemonIsLogged) {
    platform::LogCapture log;
    HttpServer announced;
    HttpServer::Settings named = settings;
    named.serviceName = "Kinetra";
    // The start must succeed whether or not the name can be announced.
    ASSERT_TRUE(announced.start(named));
    // With a daemon the name is announced instead; either way the server serves.
    if (access("/run/avahi-daemon/socket", F_OK) != 0) {
        EXPECT_TRUE(log.contains("Service announcement of \"Kinetra\" failed"));
    }
    httplib::Client other("127.0.0.1", announced.port());
    // No handler is registered on this server, so only the arrival of an answer is checked, not
    // its status.
    EXPECT_TRUE(other.Post("/nothing", "", "text/plain"));
}

}  // namespace

namespace {

// Sends raw bytes and returns everything the server answers until it closes.
std::string exchange(int port, const std::string& bytes) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    std::string answer;
    // If connecting fails or the bytes do not all go out in one call, the answer stays empty and
    // the callers' checks fail.
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(sock, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
        // A guard against a hung test: the server answers and closes in milliseconds.
        timeval timeout{30, 0};
        // Limits each wait for data, not the whole exchange.
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[4096];
        // Ends when the server closes (0) and on an error or timeout (-1) alike, keeping what came
        // before. Callers send "Connection: close", or a kept-open connection would hold the loop
        // until the timeout.
        for (ssize_t n; (n = recv(sock, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    }
    close(sock);
    return answer;
}

}  // namespace

TEST_F(HttpServerTest, PostsWithoutLengthHaveAnEmptyBody) {
    const std::string answer =
        exchange(server.port(), "POST /echo HTTP/1.1\r\nHost: x\r\nX-Name: bare\r\nConnection: close\r\n\r\n");
    // `rfind` from position 0 can match only at the start, so this asks whether the answer begins
    // with the status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("bare:"), std::string::npos);
    const std::string chunked = exchange(
        server.port(),
        "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    // This request has no X-Name, so the echo has nothing before the colon: the chunk of 3 bytes
    // comes back as ":abc".
    EXPECT_NE(chunked.find(":abc"), std::string::npos) << chunked;
}
