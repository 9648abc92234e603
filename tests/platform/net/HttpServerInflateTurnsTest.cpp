// Whole compressed bodies waiting for their turn to inflate: requests in progress under the connection caps, and
// given their turns by client address.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CompressedBodies.h"
#include "NetTestSupport.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/WorkClock.h"
#include "platform/net/HttpServer.h"

namespace {

using nettest::compressedPost;
using platform::HttpServer;

// The bytes of a post's body on the wire.
std::size_t wireOf(const std::string& post) { return post.size() - post.find("\r\n\r\n") - 4; }

class HttpServerInflateTurnsTest : public testing::Test {
protected:
    void TearDown() override { platform::MediaClock::useMonotonic(); }

    // One inflating thread, held at the first body's turn until the test lets it go; one worker, so requests
    // are handled in the order their bodies were inflated.
    void start(int maxConnections = 256, const std::function<void(HttpServer::Settings&)>& adjust = {}) {
        HttpServer::Settings settings;
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        settings.inflateThreads = 1;
        settings.workerThreads = 1;
        settings.maxConnections = maxConnections;
        settings.progressTimeoutSeconds = 60;
        settings.beforeInflating = [this](const std::string& address) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                turnsOf.push_back(address);
            }
            const int turn = ++turns;
            if (turn == 1) held.wait();
            if (onTurn) onTurn(turn);
        };
        if (adjust) adjust(settings);
        server.addHandler("POST", "/size", [this](platform::HttpRequest& request, platform::HttpResponse& response) {
            std::lock_guard<std::mutex> lock(mutex);
            handled.push_back(request.body.size());
            response.body = std::to_string(request.body.size());
        });
        ASSERT_TRUE(server.start(settings));
    }

    // A gzip body told apart by its size.
    struct Post {
        const char* from;
        std::size_t size;
    };
    // Posts the bodies, each whole before the next comes (the first one's turn has begun: the thread is held in
    // it), lets the thread go, and checks that they were handled in the `expected` order of their sizes.
    void expectHandledInOrder(const std::vector<Post>& posts, const std::vector<std::size_t>& expected) {
        std::vector<std::unique_ptr<nettest::RawClient>> clients;
        std::size_t wires = 0;
        for (const Post& post : posts) {
            const std::string bytes = compressedPost(std::string(post.size, 't'), "gzip");
            wires += wireOf(bytes);
            clients.push_back(std::make_unique<nettest::RawClient>(server.port(), post.from));
            clients.back()->send(bytes);
            ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == wires && turns == 1; }));
        }
        release.set_value();
        for (auto& client : clients) EXPECT_EQ(client->readAnswer().substr(0, 12), "HTTP/1.1 200");
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(handled, expected);
    }

    // Takes `ns` of the thread's processor time.
    static void spend(int64_t ns) {
        const int64_t until = platform::WorkClock::threadProcessorNs() + ns;
        while (platform::WorkClock::threadProcessorNs() < until) {
        }
    }

    std::atomic<int> turns{0};
    std::function<void(int turn)> onTurn;  // runs as each turn begins, on the inflating thread
    std::promise<void> release, releaseAgain;
    std::shared_future<void> held = release.get_future().share(), heldAgain = releaseAgain.get_future().share();
    std::mutex mutex;
    std::vector<std::size_t> handled;  // the sizes of the bodies handled, in order
    std::vector<std::string> turnsOf;  // the client address of each turn, in order
    HttpServer server;

    ~HttpServerInflateTurnsTest() override {
        // A held thread is let go before the server stops, whatever the test came to.
        if (held.wait_for(std::chrono::seconds(0)) != std::future_status::ready) release.set_value();
        if (heldAgain.wait_for(std::chrono::seconds(0)) != std::future_status::ready) releaseAgain.set_value();
    }
};

TEST_F(HttpServerInflateTurnsTest, ACompressedDocumentIsAnsweredWhileTheCapIsFullOfCompressedPosters) {
    // Three streams of empty deflate blocks that take many turns, then a bystander's document; the cap holds
    // four. The thread is held at the first turn until all have come, and again at the fifth, when each stream
    // had a turn and one its second.
    onTurn = [this](int turn) {
        if (turn == 5) heldAgain.wait();
    };
    start(4);
    const std::string stream = nettest::postOf(nettest::emptyBlockStream(8u << 20), "gzip");
    std::vector<std::unique_ptr<nettest::RawClient>> posters;
    std::size_t wires = 0;
    const auto post = [&](const char* from, const std::string& bytes) {
        posters.push_back(std::make_unique<nettest::RawClient>(server.port(), from));
        posters.back()->send(bytes);
        wires += wireOf(bytes);
    };
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        post(from, stream);
        ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() >= wires; }));
    }
    release.set_value();
    ASSERT_TRUE(nettest::eventually([&] { return turns == 5; }));
    const std::string document = compressedPost(std::string(1000, 'd'), "gzip");
    post("127.0.0.100", document);
    nettest::RawClient& bystander = *posters.back();
    ASSERT_TRUE(nettest::eventually([&] { return server.connections() == 4 && server.bodyBytesHeld() >= wires; }));
    // Newcomers, each once the last one's body is read, each closing another's body; the bystander's stays.
    const std::size_t streamWire = wireOf(stream), documentWire = wireOf(document);
    for (int i = 0; i < 4; ++i) {
        const std::size_t before = posters.size();
        post(("127.0.1." + std::to_string(i + 1)).c_str(), document);
        // One closed, then the newcomer's body read. The waiting streams, which have had their turns, come after
        // documents not yet begun, so they go first: then one stream (on the thread) and three documents held.
        const std::size_t streams = i == 0 ? 2 : 1;
        ASSERT_TRUE(nettest::eventually([&] {
            int closed = 0;
            for (std::size_t p = 0; p < before; ++p) closed += !posters[p]->isOpen();
            return closed == i + 1 && server.bodyBytesHeld() == streams * streamWire + (4 - streams) * documentWire;
        })) << i;
    }
    EXPECT_TRUE(bystander.isOpen()) << "the bystander's document was closed by the cap";
    releaseAgain.set_value();
    const std::string answer = bystander.readAnswer();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
}

TEST_F(HttpServerInflateTurnsTest, ACompressedDocumentIsAnsweredWhilePausedBodiesOfOtherAddressesHoldTheRoom) {
    // Two addresses' bodies inflate to 8 MB at once, then take many turns over empty blocks: paused between their
    // turns, they hold all the room but 500 bytes. The thread is then held at a turn's start while a bystander
    // posts a document, which has its turn after theirs.
    const std::size_t text = 8u << 20;
    const std::string crowd = nettest::postOf(nettest::zerosThenEmptyBlocks(text, 8u << 20), "gzip");
    const std::string document = compressedPost(std::string(1000, 'd'), "gzip");
    const std::size_t crowdHeld = 2 * (text + wireOf(crowd));
    const std::size_t budget = crowdHeld + wireOf(document) + 500;
    std::atomic<bool> holdNext{false}, holding{false};
    onTurn = [&](int) {
        if (!holdNext.exchange(false)) return;
        holding = true;
        heldAgain.wait();
    };
    start(256, [&](HttpServer::Settings& settings) {
        settings.payloadMaxLength = 2 * text;
        settings.bodyBytesInFlight = budget;
    });
    std::vector<std::unique_ptr<nettest::RawClient>> posters;
    const auto post = [&](const char* from, const std::string& bytes, std::size_t held) {
        posters.push_back(std::make_unique<nettest::RawClient>(server.port(), from));
        posters.back()->send(bytes);
        return nettest::eventually([&] { return server.bodyBytesHeld() >= held; });
    };
    ASSERT_TRUE(post("127.0.0.2", crowd, wireOf(crowd)));
    ASSERT_TRUE(post("127.0.0.3", crowd, 2 * wireOf(crowd)));
    release.set_value();
    ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == crowdHeld; }));
    holdNext = true;
    ASSERT_TRUE(nettest::eventually([&] { return holding.load(); }));
    ASSERT_TRUE(post("127.0.0.100", document, budget - 500));
    EXPECT_EQ(server.bodyBytesHeld(), budget - 500);
    releaseAgain.set_value();
    const std::string answer = posters.back()->readAnswer();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
    // The body that gave way is inflated again once it ends, with room for all of it at once.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(posters[i]->readAnswer().substr(0, 12), "HTTP/1.1 200") << i;
}

TEST_F(HttpServerInflateTurnsTest, EachAddressTakesItsTurnInEveryRound) {
    start();
    // Three from one address, then one from each of two others. The first address had its turn: the others take
    // theirs before its next two.
    expectHandledInOrder({{"127.0.0.2", 1000}, {"127.0.0.2", 1001}, {"127.0.0.2", 1002}, {"127.0.0.3", 2000}, {"127.0.0.4", 3000}},
                         {1000, 2000, 3000, 1001, 1002});
}

TEST_F(HttpServerInflateTurnsTest, AnAddressWhoseTurnRanOverWaitsInProportion) {
    // The first address's first turn takes 100 ms of processor time, five turns' worth, as a decoder's call that
    // cannot be cut would: the other address has its next turns before its second.
    onTurn = [](int turn) {
        if (turn == 1) spend(100'000'000);
    };
    start();
    expectHandledInOrder({{"127.0.0.2", 1000}, {"127.0.0.2", 1001}, {"127.0.0.3", 2000}, {"127.0.0.3", 2001}, {"127.0.0.3", 2002}},
                         {1000, 2000, 2001, 2002, 1001});
}

TEST_F(HttpServerInflateTurnsTest, AnAddressThatTakesLittleIsDueWheneverItPosts) {
    // An address whose turns each take 10 ms of processor time (half a turn) posts three bodies, then a bystander
    // whose documents take far less posts two: the bystander's second comes before the other's second, though it
    // was posted after.
    onTurn = [this](int) {
        std::unique_lock<std::mutex> lock(mutex);
        const bool costly = turnsOf.back() != "127.0.0.100";
        lock.unlock();
        if (costly) spend(10'000'000);
    };
    start();
    expectHandledInOrder({{"127.0.0.2", 1000}, {"127.0.0.2", 1001}, {"127.0.0.2", 1002}, {"127.0.0.100", 9000}, {"127.0.0.100", 9001}},
                         {1000, 9000, 9001, 1001, 1002});
}

TEST_F(HttpServerInflateTurnsTest, ABystandersDocumentsGoBeforeTheSecondTurnsOfBrotliBombs) {
    // Four addresses post bodies whose first decoder call fills a 16 MB window, then that take many turns; once
    // each had its first turn, the thread is held at the first second turn while a bystander posts a document
    // in brotli and one in gzip. Both have their turns before any other bomb's second.
    constexpr int kBombs = 4;
    std::atomic<bool> holding{false};
    onTurn = [&](int turn) {
        if (turn != kBombs + 1) return;
        holding = true;
        heldAgain.wait();
    };
    start(256, [](HttpServer::Settings& settings) { settings.bodyBytesInFlight = 256u << 20; });
    const std::string bomb = nettest::postOf(nettest::brotliZerosThenMetadata(16u << 20, 8u << 20), "br");
    std::vector<std::unique_ptr<nettest::RawClient>> clients;
    std::vector<std::string> bombs;
    std::size_t wires = 0;
    const auto post = [&](const std::string& from, const std::string& bytes) {
        wires += wireOf(bytes);
        clients.push_back(std::make_unique<nettest::RawClient>(server.port(), from.c_str()));
        clients.back()->send(bytes);
        return nettest::eventually([&] { return server.bodyBytesHeld() >= wires; });
    };
    for (int i = 0; i < kBombs; ++i) {
        bombs.push_back("127.0.0." + std::to_string(2 + i));
        ASSERT_TRUE(post(bombs.back(), bomb));
    }
    release.set_value();
    ASSERT_TRUE(nettest::eventually([&] { return holding.load(); }));
    const std::vector<std::pair<std::string, std::string>> documents = {{"127.0.0.100", "br"}, {"127.0.0.101", "gzip"}};
    for (const auto& [from, coding] : documents) ASSERT_TRUE(post(from, compressedPost(std::string(1000, 'd'), coding))) << coding;
    releaseAgain.set_value();
    for (std::size_t d = 0; d < documents.size(); ++d) {
        const std::string answer = clients[kBombs + d]->readAnswer();
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << documents[d].second << ": " << answer;
    }
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_GE(turnsOf.size(), static_cast<std::size_t>(kBombs + 3));
    // Each bomb had one turn, then one of them its second; then the documents.
    for (int t = 0; t < kBombs + 1; ++t) EXPECT_NE(std::find(bombs.begin(), bombs.end(), turnsOf[t]), bombs.end()) << t;
    for (std::size_t d = 0; d < documents.size(); ++d)
        EXPECT_EQ(turnsOf[kBombs + 1 + d].rfind("127.0.0.10", 0), 0u) << "turn " << kBombs + 2 + d << " went to " << turnsOf[kBombs + 1 + d];
}

TEST_F(HttpServerInflateTurnsTest, ABodyThatTakesLongToInflateSharesTheThreadByTime) {
    start();
    release.set_value();
    // 60 MB of empty deflate blocks inflate to "{}" in a second or more of the one thread's time.
    nettest::RawClient stream(server.port(), "127.0.0.2");
    stream.send(nettest::postOf(nettest::emptyBlockStream(60u << 20), "gzip"));
    ASSERT_TRUE(nettest::eventually([&] { return turns >= 1; }));
    nettest::RawClient bystander(server.port(), "127.0.0.3");
    bystander.send(compressedPost(std::string(1000, 's'), "gzip"));
    EXPECT_EQ(bystander.readAnswer().substr(0, 12), "HTTP/1.1 200");
    // The stream goes on where each of its turns ended.
    const std::string answer = stream.readAnswer();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
    EXPECT_GT(turns, 2);
    const std::vector<std::size_t> expected = {1000, 2};
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(handled, expected);
}

}  // namespace
