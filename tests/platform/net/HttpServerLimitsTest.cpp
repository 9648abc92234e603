// The server's limits on what clients make it hold: time for a request to arrive, connections per client,
// and the bytes of bodies in flight; and the headers that every answer carries.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/foundation/ProcessMemory.h"
#include "NetTestSupport.h"
#include "platform/foundation/MediaClock.h"
#include "platform/net/HttpServer.h"

namespace {

using platform::HttpServer;

class HttpServerLimitsTest : public testing::Test {
protected:
    void TearDown() override { platform::MediaClock::useMonotonic(); }

    void start(HttpServer::Settings changes = {}) {
        settings = changes;
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        server.addHandler("POST", "/keep", [this](platform::HttpRequest& request, platform::HttpResponse& response) {
            std::lock_guard<std::mutex> lock(mutex);
            heldDuringHandlers = std::max(heldDuringHandlers, server.bodyBytesHeld());
            response.body = std::to_string(request.body.size());
            if (request.header("Keep") == "yes") kept.push_back(std::move(request));
        });
        ASSERT_TRUE(server.start(settings));
    }

    HttpServer server;
    HttpServer::Settings settings;
    std::mutex mutex;
    std::size_t heldDuringHandlers = 0;
    std::vector<platform::HttpRequest> kept;
};

TEST_F(HttpServerLimitsTest, BodiesInFlightStayUnderTheBudgetAndAreCountedWhileKept) {
    HttpServer::Settings limits;
    limits.payloadMaxLength = 1 << 20;
    limits.bodyBytesInFlight = 2 << 20;
    start(limits);
    const std::string body(1 << 20, 'b');
    std::vector<std::future<int>> posts;
    for (int i = 0; i < 8; ++i)
        posts.push_back(std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_read_timeout(30, 0);
            auto answer = client.Post("/keep", body, "text/plain");
            return answer ? answer->status : 0;
        }));
    for (auto& post : posts) EXPECT_EQ(post.get(), 200);
    EXPECT_GE(heldDuringHandlers, body.size());
    EXPECT_LE(server.bodyBytesPeak(), std::size_t{2 << 20});
    EXPECT_EQ(server.bodyBytesHeld(), 0u);

    // A handler that keeps a body keeps its share of the budget until it lets the body go.
    httplib::Client client("127.0.0.1", server.port());
    ASSERT_EQ(client.Post("/keep", {{"Keep", "yes"}}, body, "text/plain")->status, 200);
    EXPECT_EQ(server.bodyBytesHeld(), body.size());
    kept.clear();
    EXPECT_EQ(server.bodyBytesHeld(), 0u);
}

TEST_F(HttpServerLimitsTest, EveryAnswerCarriesTheAnswerHeaders) {
    HttpServer::Settings limits;
    limits.payloadMaxLength = 1024;
    limits.answerHeaders = {{"X-Everywhere", "yes"}};
    start(limits);
    struct Case {
        const char* request;
        const char* status;
    };
    for (const Case& c : {Case{"POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab", "200"},
                          Case{"POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "404"},
                          Case{"POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n", "413"},
                          Case{"NONSENSE\r\n\r\n", "400"}}) {
        nettest::RawClient client(server.port());
        client.send(c.request);
        const std::string answer = client.readAnswer();
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << answer;
        const size_t first = answer.find("X-Everywhere: yes");
        EXPECT_NE(first, std::string::npos) << answer;
        EXPECT_EQ(answer.find("X-Everywhere", first + 1), std::string::npos) << answer;
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.path = "/nowhere";
    platform::HttpResponse response;
    server.dispatch(std::move(request), response);
    EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{{"X-Everywhere", "yes"}}));
}

TEST_F(HttpServerLimitsTest, HeadsAndBodiesThatTakeTooLongAreCut) {
    platform::MediaClock::useManual(100);
    HttpServer::Settings limits;
    limits.headTimeoutSeconds = 10;
    limits.bodyTimeoutSeconds = 60;
    start(limits);
    nettest::RawClient noHead(server.port()), noBody(server.port());
    noHead.send("POST /keep HTTP/1.1\r\nHost: x\r\n");
    noBody.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nsome");
    // Whole requests on other connections show that both slow ones were read and wait.
    httplib::Client client("127.0.0.1", server.port());
    ASSERT_EQ(client.Post("/keep", "x", "text/plain")->status, 200);
    platform::MediaClock::advance(11);
    EXPECT_EQ(noHead.readToClose(), "");
    EXPECT_TRUE(noBody.isOpen());
    platform::MediaClock::advance(60);
    EXPECT_EQ(noBody.readToClose(), "");
}

TEST_F(HttpServerLimitsTest, AClientsSecondBodyWaitsBehindAnotherClientsFirst) {
    platform::MediaClock::useManual(100);
    HttpServer::Settings limits;
    limits.payloadMaxLength = 1 << 20;
    limits.bodyBytesInFlight = 1 << 20;
    start(limits);
    const std::string head = "POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(1 << 20) + "\r\n\r\n";
    // One client begins two bodies and stops after a byte of each; the first holds the room the other needs.
    nettest::RawClient first(server.port()), second(server.port());
    first.send(head + "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    second.send(head + "b");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    nettest::RawClient other(server.port(), "127.0.0.2");
    other.send(head + std::string(1 << 19, 'c'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first runs out of time: the other client's body goes next, not the same client's second.
    platform::MediaClock::advance(61);
    EXPECT_EQ(first.readToClose(), "");
    other.send(std::string(1 << 19, 'c'));
    const std::string answer = other.readAnswer();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
    EXPECT_TRUE(second.isOpen());
}

TEST_F(HttpServerLimitsTest, AClientOverItsConnectionsLosesItsOldestIdleOne) {
    HttpServer::Settings limits;
    limits.maxConnectionsPerAddress = 3;
    start(limits);
    std::vector<std::unique_ptr<nettest::RawClient>> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<nettest::RawClient>(server.port()));
    nettest::RawClient fresh(server.port());
    fresh.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nz");
    EXPECT_EQ(fresh.readAnswer().substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(idle[0]->readToClose(), "");
    EXPECT_TRUE(idle[1]->isOpen());
    EXPECT_TRUE(idle[2]->isOpen());
    EXPECT_LE(server.connections(), 3);
}

TEST_F(HttpServerLimitsTest, ABodyIsHeldOnceFromTheSocketToItsHandler) {
    start();
    const std::size_t size = 32u << 20;
    const std::string body(size, 'b');
    // Another body of the same size before, so that memory the allocator kept from it is not counted anew.
    for (int round = 0; round < 2; ++round) {
        platform::ProcessMemory::resetPeakResident();
        const std::size_t before = platform::ProcessMemory::peakResidentBytes();
        nettest::RawClient client(server.port());
        client.send("POST /keep HTTP/1.1\r\nHost: x\r\nKeep: yes\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
        client.send(body);
        const std::string answer = client.readAnswer();
        EXPECT_EQ(answer.substr(answer.size() - std::to_string(size).size()), std::to_string(size));
        const std::size_t grown = platform::ProcessMemory::peakResidentBytes() - std::min(before, platform::ProcessMemory::peakResidentBytes());
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.back().body, body);
        // Buffered off the socket and then copied into the handler's string, it was held twice over.
        EXPECT_LT(grown, size + size / 2) << round << ": " << (grown >> 20) << " MB";
        kept.clear();
    }
}

TEST_F(HttpServerLimitsTest, ASlowBodyTakesMemoryAsItArrives) {
    start();
    const std::size_t size = 48u << 20;
    const std::size_t before = platform::ProcessMemory::residentBytes();
    nettest::RawClient slow(server.port());
    slow.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(1024, 'b'));
    while (server.bodyBytesHeld() == 0) std::this_thread::yield();
    slow.send(std::string(1024, 'b'));
    // A request answered after it was read on the same thread: the slow body's bytes were taken in.
    nettest::RawClient other(server.port());
    other.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(other.readAnswer().substr(0, 12), "HTTP/1.1 200");
    const std::size_t grown = platform::ProcessMemory::residentBytes() - std::min(before, platform::ProcessMemory::residentBytes());
    EXPECT_LT(grown, std::size_t{8} << 20) << (grown >> 20) << " MB";
}

TEST_F(HttpServerLimitsTest, EveryByteOfAChunkedBodyCountsAgainstTheLimit) {
    HttpServer::Settings limits;
    limits.payloadMaxLength = 64u << 10;
    limits.bodyBytesInFlight = 64u << 10;
    start(limits);
    const auto repeated = [](int times, const std::string& text) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    const std::string extension = ";" + std::string(1000, 'e');
    struct Case {
        const char* name;
        std::string chunks;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"padded extensions", repeated(100, "1" + extension + "\r\na\r\n") + "0\r\n\r\n", "HTTP/1.1 413"},
        {"padded trailers", "1\r\na\r\n0\r\n" + repeated(100, "X-Pad: " + std::string(1000, 't') + "\r\n") + "\r\n",
         "HTTP/1.1 413"},
        {"a chunk larger than the limit", "10001\r\n" + std::string(100, 'a'), "HTTP/1.1 413"},
        {"extensions within the limit", repeated(10, "1" + extension + "\r\na\r\n") + "0\r\n\r\n", "HTTP/1.1 200"},
    };
    for (const Case& c : cases) {
        nettest::RawClient client(server.port());
        // Read beside the sending: a refusal comes before the body ends.
        auto answer = std::async(std::launch::async, [&] { return client.readAnswer(); });
        client.send("POST /keep HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + c.chunks);
        EXPECT_EQ(answer.get().substr(0, 12), c.answer) << c.name;
    }
    EXPECT_LE(server.bodyBytesPeak(), limits.bodyBytesInFlight);
}

TEST_F(HttpServerLimitsTest, ClientsThatDoNotReadTheirAnswersHoldNoWorker) {
    HttpServer::Settings limits;
    limits.workerThreads = 2;
    // An answer larger than the socket takes at once, as thousands of pipelined ones add up to.
    server.addHandler("POST", "/large", [](platform::HttpRequest&, platform::HttpResponse& response) {
        response.body.assign(8u << 20, 'x');
    });
    start(limits);
    std::vector<std::unique_ptr<nettest::RawClient>> deaf;
    for (int i = 0; i < 4; ++i) {
        deaf.push_back(std::make_unique<nettest::RawClient>(server.port(), nullptr, 4096));
        deaf.back()->send("POST /large HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    }
    double slowest = 0;
    for (int i = 0; i < 10 && slowest < 1.0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = std::chrono::steady_clock::now();
        nettest::RawClient client(server.port());
        client.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nz");
        EXPECT_EQ(client.readAnswer().substr(0, 12), "HTTP/1.1 200");
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Workers that waited on those clients' sockets (up to the 5 s write limit) kept the others waiting.
    EXPECT_LT(slowest, 1.0);
}

TEST_F(HttpServerLimitsTest, PipelinedAndContinuedRequestsAreAnsweredInTurn) {
    start();
    nettest::RawClient client(server.port());
    client.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                "POST /keep HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nde\r\n0\r\n\r\n");
    std::string first = client.readAnswer(), second = client.readAnswer();
    EXPECT_EQ(first.substr(first.size() - 1), "3") << first;
    EXPECT_EQ(second.substr(second.size() - 1), "2") << second;
    // A body that no handler takes is passed over, and the request after it is read.
    client.send("POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nvwxyz"
                "POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nf");
    const std::string missing = client.readAnswer(), third = client.readAnswer();
    EXPECT_EQ(missing.substr(0, 12), "HTTP/1.1 404") << missing;
    EXPECT_EQ(third.substr(third.size() - 1), "1") << third;
    client.send("POST /keep HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(client.readAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("wxyz");
    const std::string answer = client.readAnswer();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
    EXPECT_EQ(answer.substr(answer.size() - 1), "4") << answer;
}

}  // namespace
