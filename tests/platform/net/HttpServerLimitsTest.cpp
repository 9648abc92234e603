// The server's limits on what clients make it hold: time for a request to arrive (head, body, progress),
// connections per client and in all, and the bytes of bodies in flight; and the headers that every answer
// carries.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/foundation/ProcessMemory.h"
#include "NetTestSupport.h"
#include "platform/foundation/Log.h"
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

    // Returns once the intake has read what clients sent before the call, and has looked at every deadline
    // since: two requests in turn over a connection of its own.
    void settle() {
        nettest::RawClient client(server.port());
        for (int i = 0; i < 2; ++i) {
            client.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
            ASSERT_EQ(client.readAnswer().substr(0, 12), "HTTP/1.1 200");
        }
    }

    static std::string head(std::size_t length) {
        return "POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }
    // A head that asks for the interim answer: once it comes, the head has been read.
    static std::string continued(std::size_t length) {
        return "POST /keep HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(length) +
               "\r\n\r\n";
    }

    // Bodies as large as the budget, so that one holding the turn keeps every other waiting; the manual clock.
    void startWithOneBodyOfRoom() {
        platform::MediaClock::useManual(100);
        HttpServer::Settings limits;
        limits.payloadMaxLength = 4u << 20;
        limits.bodyBytesInFlight = 4u << 20;
        limits.progressTimeoutSeconds = 10;
        limits.bodyTimeoutSeconds = 60;
        start(limits);
    }
    // A client from 127.0.0.`host` that sent `bytes`, beginning with a head that asks to continue: returned
    // once the head has been read.
    std::unique_ptr<nettest::RawClient> continuedFrom(int host, const std::string& bytes) {
        auto client = std::make_unique<nettest::RawClient>(server.port(), ("127.0.0." + std::to_string(host)).c_str());
        client->send(bytes);
        EXPECT_EQ(client->readAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
        return client;
    }
    // A normal post too large to arrive whole before it is read: as it waits, it fills its socket. Returned
    // once its head has been read and its first 64 KB sent; its answer, read beside the test.
    std::future<std::string> postNormal(nettest::RawClient& client, const std::string& body) {
        client.send(continued(body.size()));
        EXPECT_EQ(client.readAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
        const std::size_t first = 64u << 10;
        client.send(body.data(), first);
        return std::async(std::launch::async, [&client, &body, first] {
            client.send(body.data() + first, body.size() - first);
            return client.readAnswer();
        });
    }
    static void expectKept(const std::string& answer, std::size_t size) {
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
        EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(size)), std::string::npos) << answer;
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

TEST_F(HttpServerLimitsTest, HeadsStalledBodiesAndSlowBodiesAreCutAtTheirLimits) {
    platform::MediaClock::useManual(100);
    HttpServer::Settings limits;
    limits.headTimeoutSeconds = 10;
    limits.progressTimeoutSeconds = 20;
    limits.bodyTimeoutSeconds = 60;
    start(limits);
    nettest::RawClient noHead(server.port()), stalled(server.port()), trickling(server.port());
    noHead.send("POST /keep HTTP/1.1\r\nHost: x\r\n");
    stalled.send(head(100) + "some");
    trickling.send(head(100) + "t");
    // Bodies hold the bytes read of them: what they hold shows what was read, and what was let go.
    const auto holds = [&](std::size_t bytes) { return nettest::eventually([&] { return server.bodyBytesHeld() == bytes; }); };
    ASSERT_TRUE(holds(5) && nettest::eventually([&] { return server.connections() == 3; }));
    // Time goes on in steps of 10 s, the trickling client sending a byte at each but the last: the head is
    // cut at 10 s, the body that stopped at 20 s, the one that keeps coming at 60 s.
    struct Step {
        std::size_t held;
        nettest::RawClient* cut;
        std::vector<nettest::RawClient*> open;
    };
    const std::vector<Step> steps = {
        {6, &noHead, {&stalled, &trickling}}, {3, &stalled, {&trickling}}, {4, nullptr, {&trickling}},
        {5, nullptr, {&trickling}},           {6, nullptr, {&trickling}},  {0, &trickling, {}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        platform::MediaClock::advance(i == 0 ? 11 : 10);
        if (steps[i].cut != &trickling) trickling.send("t");
        ASSERT_TRUE(holds(steps[i].held)) << "step " << i << ": " << server.bodyBytesHeld();
        if (steps[i].cut) {
            EXPECT_TRUE(steps[i].cut->closesWithoutAnswer()) << "step " << i;
        }
        for (nettest::RawClient* client : steps[i].open) EXPECT_TRUE(client->isOpen()) << "step " << i;
    }
}

TEST_F(HttpServerLimitsTest, AClientsSecondBodyWaitsBehindAnotherClientsFirst) {
    platform::MediaClock::useManual(100);
    HttpServer::Settings limits;
    limits.payloadMaxLength = 1 << 20;
    limits.bodyBytesInFlight = 1 << 20;
    limits.progressTimeoutSeconds = 10;
    start(limits);
    // One client begins two bodies and stops after a byte of each; the first holds the room the other needs.
    nettest::RawClient first(server.port()), second(server.port());
    first.send(head(1 << 20) + "a");
    ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 1; }));
    platform::MediaClock::advance(5);
    second.send(continued(1 << 20) + "b");
    ASSERT_EQ(second.readAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
    nettest::RawClient other(server.port(), "127.0.0.2");
    other.send(continued(1 << 20) + "c");
    ASSERT_EQ(other.readAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
    // The first runs out of its progress deadline: the other client's body goes next, not the same
    // client's second (whose deadline has time left).
    platform::MediaClock::advance(6);
    EXPECT_TRUE(first.closesWithoutAnswer());
    other.send(std::string((1 << 20) - 1, 'c'));
    const std::string answer = other.readAnswer();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
    EXPECT_TRUE(second.isOpen());
}

TEST_F(HttpServerLimitsTest, StalledBodiesAheadLoseTheirTurnsAllAtOnce) {
    startWithOneBodyOfRoom();
    // Four clients each begin a body as large as the budget and stop after a kilobyte: the first holds the
    // turn, the others wait behind it. Two send the kilobyte with the head; two after it, and as the body
    // waits it stays unread in the socket (a few bytes that stay put, not a socket filled by a live client).
    std::vector<std::unique_ptr<nettest::RawClient>> stalled;
    const std::string kilobyte(1024, 's');
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(continuedFrom(2 + i, continued(settings.payloadMaxLength) + (i < 2 ? kilobyte : "")));
        if (i >= 2) stalled.back()->send(kilobyte);
    }
    ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 1024; }));
    settle();
    platform::MediaClock::advance(settings.progressTimeoutSeconds - 1);
    settle();
    // A normal post waits behind them.
    nettest::RawClient normal(server.port(), "127.0.0.6");
    const std::string body(2u << 20, 'n');
    auto answer = postNormal(normal, body);
    settle();
    // All four lose their turns together, one progress deadline after their last bytes; one after another,
    // each from the moment its turn came, would take four deadlines, and the whole-body limit alone four
    // minutes.
    platform::MediaClock::advance(2);
    expectKept(answer.get(), body.size());
    for (auto& client : stalled) EXPECT_TRUE(client->closesWithoutAnswer());
}

TEST_F(HttpServerLimitsTest, BodiesBehindTheirPaceLoseTheirTurnsAllAtOnce) {
    startWithOneBodyOfRoom();
    // A slow but honest body: 20 KB every 3 s finishes its 256 KB in 60 s.
    const std::size_t slowSize = 256u << 10, slowStep = 20u << 10;
    std::size_t slowSent = slowStep;
    auto slow = continuedFrom(5, continued(slowSize) + std::string(slowStep, 's'));
    ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == slowStep; }));
    // Three clients each begin a body as large as the budget (by length, or chunked: it may grow that large),
    // send 1000 bytes, then a byte every 3 s, inside the progress deadline: none could finish in its 60 s.
    // The first is read beside the slow body, the others wait behind it with a little in their sockets.
    const std::string thousand(1000, 'd');
    const std::vector<std::string> starts = {
        continued(settings.payloadMaxLength) + thousand,
        continued(settings.payloadMaxLength) + thousand,
        "POST /keep HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" + thousand,
    };
    std::vector<std::unique_ptr<nettest::RawClient>> dripping;
    for (size_t i = 0; i < starts.size(); ++i) dripping.push_back(continuedFrom(2 + static_cast<int>(i), starts[i]));
    ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == slowStep + 1000; }));
    // Behind them a normal post.
    nettest::RawClient normal(server.port(), "127.0.0.6");
    const std::string body(2u << 20, 'n');
    auto answer = postNormal(normal, body);
    settle();
    // The dripping bodies lose their turns together, one progress deadline after they began; one after
    // another, each at its body limit, the post would wait three minutes. The slow body is read on.
    const auto step = [&] {
        platform::MediaClock::advance(3);
        for (auto& client : dripping) client->send("d");
        const std::size_t more = std::min(slowStep, slowSize - slowSent);
        slowSent += more;
        slow->send(std::string(more, 's'));
        // Its bytes are read before time goes on (until it is whole and let go).
        if (slowSent < slowSize) {
            ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() >= slowSent; }));
        }
        settle();
    };
    for (int i = 0; i < 4; ++i) step();
    expectKept(answer.get(), body.size());
    for (auto& client : dripping) EXPECT_TRUE(client->closesWithoutAnswer());
    while (slowSent < slowSize) {
        ASSERT_TRUE(slow->isOpen()) << slowSent;
        step();
    }
    expectKept(slow->readAnswer(), slowSize);
}

TEST_F(HttpServerLimitsTest, ABodyThatCameWholeWaitsForRoomPastTheProgressDeadline) {
    platform::MediaClock::useManual(100);
    HttpServer::Settings limits;
    limits.payloadMaxLength = 1 << 20;
    limits.bodyBytesInFlight = 1 << 20;
    limits.progressTimeoutSeconds = 10;
    start(limits);
    // Small bodies that arrive whole, with their heads or after the interim answer (unread in their sockets
    // then); a chunked one is known whole only by its last chunk.
    const std::string chunkedHead = "POST /keep HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string withHead;
        std::vector<std::string> afterContinue;  // sent one after another, a look of the server's between them
    };
    const std::vector<Case> cases = {
        {"by length", continued(10) + "0123456789", {}},
        {"chunked, with its head", chunkedHead + "a\r\n0123456789\r\n0\r\n\r\n", {}},
        {"chunked, with an extension and a trailer, after", chunkedHead, {"4;x=y\r\n0123\r\n6\r\n456789\r\n0\r\nT: 1\r\n\r\n"}},
        {"chunked, partly with its head", chunkedHead + "4\r\n0123\r\n", {"6\r\n456789\r\n0\r\n\r\n"}},
        // The server follows on from where its last look stopped, lines and data cut anywhere.
        {"chunked, in pieces", chunkedHead, {"4\r\n01", "23\r\n6\r", "\n456789\r\n0", "\r\n", "\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A handler keeps a body as large as the budget, as a posted animation's counts until it is built.
        nettest::RawClient keeper(server.port());
        keeper.send("POST /keep HTTP/1.1\r\nHost: x\r\nKeep: yes\r\nContent-Length: " + std::to_string(1 << 20) +
                    "\r\n\r\n" + std::string(1 << 20, 'k'));
        ASSERT_EQ(keeper.readAnswer().substr(0, 12), "HTTP/1.1 200");
        // The small body waits for room: the wait is the server's, not its client's.
        nettest::RawClient small(server.port(), "127.0.0.2");
        small.send(c.withHead);
        ASSERT_EQ(small.readAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
        for (const std::string& piece : c.afterContinue) {
            small.send(piece);
            settle();
            platform::MediaClock::advance(1);
            settle();
        }
        platform::MediaClock::advance(3 * limits.progressTimeoutSeconds);
        settle();
        EXPECT_TRUE(small.isOpen());
        {
            std::lock_guard<std::mutex> lock(mutex);
            kept.clear();
        }
        expectKept(small.readAnswer(), 10);
    }
}

TEST_F(HttpServerLimitsTest, ACompressedBodyThatCameWholeHoldsNoRoomItDoesNotFill) {
    startWithOneBodyOfRoom();
    // A handler keeps a small body, as image posts do while they fetch: the room is never all free.
    nettest::RawClient keeper(server.port());
    keeper.send("POST /keep HTTP/1.1\r\nHost: x\r\nKeep: yes\r\nContent-Length: 40\r\n\r\n" + std::string(40, 'k'));
    ASSERT_EQ(keeper.readAnswer().substr(0, 12), "HTTP/1.1 200");
    // A compressed body of a few bytes, whole with its head: it claimed room to inflate to the payload limit,
    // waited for all of it, and every body behind it waited on that claim.
    std::string packed;
    ASSERT_TRUE(httplib::detail::gzip_compressor().compress("{}", 2, true, [&](const char* data, size_t n) {
        packed.append(data, n);
        return true;
    }));
    nettest::RawClient compressed(server.port(), "127.0.0.2");
    compressed.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: " +
                    std::to_string(packed.size()) + "\r\n\r\n" + packed);
    settle();
    nettest::RawClient normal(server.port(), "127.0.0.3");
    const std::string body(2u << 20, 'n');
    auto answer = postNormal(normal, body);
    // Both are answered with no deadline passing.
    expectKept(answer.get(), body.size());
    expectKept(compressed.readAnswer(), 2);
    std::lock_guard<std::mutex> lock(mutex);
    kept.clear();
}

TEST_F(HttpServerLimitsTest, ACompressedBodyInflatesWithinTheRoomLeftOrIsRefused) {
    HttpServer::Settings limits;
    limits.payloadMaxLength = 1 << 20;
    limits.bodyBytesInFlight = 1 << 20;
    limits.progressTimeoutSeconds = 1;
    start(limits);
    // Almost 1 MiB of zeros, about a kilobyte on the wire (both are held while it inflates).
    const std::string zeros((1 << 20) - (16 << 10), '\0');
    std::string packed;
    ASSERT_TRUE(httplib::detail::gzip_compressor().compress(zeros.data(), zeros.size(), true, [&](const char* data, size_t n) {
        packed.append(data, n);
        return true;
    }));
    const std::string post = "POST /keep HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: " +
                             std::to_string(packed.size()) + "\r\n\r\n" + packed;
    // A handler keeps most of the room: what is left takes the bytes on the wire, not what they inflate to.
    nettest::RawClient keeper(server.port());
    const std::size_t keptSize = (1 << 20) - (64 << 10);
    keeper.send("POST /keep HTTP/1.1\r\nHost: x\r\nKeep: yes\r\nContent-Length: " + std::to_string(keptSize) + "\r\n\r\n" +
                std::string(keptSize, 'k'));
    ASSERT_EQ(keeper.readAnswer().substr(0, 12), "HTTP/1.1 200");
    platform::LogCapture log;
    nettest::RawClient refused(server.port(), "127.0.0.2");
    refused.send(post);
    EXPECT_EQ(refused.readAnswer().substr(0, 12), "HTTP/1.1 503");
    EXPECT_TRUE(log.contains("no room to inflate"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        kept.clear();
    }
    EXPECT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 0; }));
    // With the room given back it inflates whole, and gives it back after.
    nettest::RawClient again(server.port(), "127.0.0.2");
    again.send(post);
    expectKept(again.readAnswer(), zeros.size());
    EXPECT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == 0; }));
}

TEST_F(HttpServerLimitsTest, ANewClientIsServedBesideStalledBodiesThatFillTheCap) {
    platform::MediaClock::useManual(100);
    platform::LogCapture log;
    HttpServer::Settings limits;
    limits.maxConnections = 32;
    limits.maxConnectionsPerAddress = 10;
    limits.payloadMaxLength = 64u << 10;
    limits.bodyBytesInFlight = 4u << 20;  // room for every stalled body's kilobyte: held bytes show they were read
    start(limits);
    const std::string stall = head(limits.payloadMaxLength) + std::string(1024, 's');
    const auto held = [&](std::size_t kilobytes) {
        return nettest::eventually([&] { return server.bodyBytesHeld() == kilobytes * 1024; });
    };
    const auto ping = [&](const std::string& from) {
        nettest::RawClient client(server.port(), from.c_str());
        client.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        return client.readAnswer().substr(0, 12);
    };
    // A small client's stalled body, the stillest connection of all.
    nettest::RawClient small(server.port(), "127.0.0.9");
    small.send(stall);
    ASSERT_TRUE(held(1));
    platform::MediaClock::advance(1);
    // Attackers fill the cap with stalled bodies: one with ten connections, the others with fewer.
    struct Attacker {
        std::string address;
        int count;
        std::vector<std::unique_ptr<nettest::RawClient>> clients;
    };
    std::vector<Attacker> attackers;
    for (const auto& [address, count] : {std::pair{"127.0.0.2", 10}, {"127.0.0.3", 8}, {"127.0.0.4", 8}, {"127.0.0.5", 5}})
        attackers.push_back({address, count, {}});
    for (Attacker& attacker : attackers)
        for (int i = 0; i < attacker.count; ++i) {
            attacker.clients.push_back(std::make_unique<nettest::RawClient>(server.port(), attacker.address.c_str()));
            attacker.clients.back()->send(stall);
        }
    ASSERT_TRUE(held(32));
    platform::MediaClock::advance(1);
    // The largest attacker's first body moves on: its second is its stillest now.
    attackers[0].clients[0]->send(std::string(1024, 's'));
    ASSERT_TRUE(held(33));

    EXPECT_EQ(ping("127.0.0.100"), "HTTP/1.1 200");
    EXPECT_TRUE(attackers[0].clients[1]->closesWithoutAnswer());
    EXPECT_TRUE(attackers[0].clients[0]->isOpen());
    EXPECT_TRUE(small.isOpen());
    for (size_t i = 1; i < attackers.size(); ++i)
        for (auto& client : attackers[i].clients) EXPECT_TRUE(client->isOpen()) << attackers[i].address;

    // The attackers reopen what was closed, and new clients keep coming: each is served, and the small
    // client keeps its place.
    for (int round = 0; round < 20; ++round) {
        for (Attacker& attacker : attackers)
            for (auto& client : attacker.clients)
                if (!client->isOpen()) {
                    client = std::make_unique<nettest::RawClient>(server.port(), attacker.address.c_str());
                    client->send(stall);
                }
        EXPECT_EQ(ping("127.0.1." + std::to_string(round + 1)), "HTTP/1.1 200") << round;
    }
    EXPECT_TRUE(small.isOpen());
    // The log names the cap that was reached, once for the whole burst, and never blames the newcomers.
    int capLines = 0;
    for (const std::string& line : log.lines()) {
        capLines += line.find("the most kept in all") != std::string::npos;
        EXPECT_EQ(line.find("127.0.0.100 has"), std::string::npos) << line;
    }
    EXPECT_EQ(capLines, 1);
}

TEST_F(HttpServerLimitsTest, AClientOverItsConnectionsLosesItsStillestOne) {
    platform::MediaClock::useManual(100);
    HttpServer::Settings limits;
    limits.maxConnectionsPerAddress = 3;
    start(limits);
    struct Case {
        const char* name;
        bool firstStalls;  // the first connection begins a body and stops; otherwise it sends nothing
    };
    for (const Case& c : {Case{"idle connections: the oldest goes", false},
                          Case{"a body that stopped before the others came goes first", true}}) {
        ASSERT_TRUE(nettest::eventually([&] { return server.connections() == 0; })) << c.name;
        std::vector<std::unique_ptr<nettest::RawClient>> open;
        open.push_back(std::make_unique<nettest::RawClient>(server.port()));
        if (c.firstStalls) open[0]->send(head(100) + "some");
        ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == (c.firstStalls ? 4u : 0u) && server.connections() == 1; }));
        platform::MediaClock::advance(1);
        for (int i = 0; i < 2; ++i) open.push_back(std::make_unique<nettest::RawClient>(server.port()));
        ASSERT_TRUE(nettest::eventually([&] { return server.connections() == 3; })) << c.name;
        nettest::RawClient fresh(server.port());
        fresh.send(head(1) + "z");
        EXPECT_EQ(fresh.readAnswer().substr(0, 12), "HTTP/1.1 200") << c.name;
        EXPECT_TRUE(open[0]->closesWithoutAnswer()) << c.name;
        EXPECT_TRUE(open[1]->isOpen()) << c.name;
        EXPECT_TRUE(open[2]->isOpen()) << c.name;
        EXPECT_LE(server.connections(), 3) << c.name;
    }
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
    // A worker that waited on those clients would be held far past the clients' 30 s guard.
    limits.writeTimeoutSeconds = 600;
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
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        nettest::RawClient client(server.port());
        client.send("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nz");
        EXPECT_EQ(client.readAnswer().substr(0, 12), "HTTP/1.1 200") << i;
    }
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
