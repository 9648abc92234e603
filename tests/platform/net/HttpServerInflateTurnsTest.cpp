// Whole compressed bodies waiting for their turn to inflate: requests in progress under the connection caps, and
// given their turns by client address.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CompressedBodies.h"
#include "NetTestSupport.h"
#include "platform/foundation/MediaClock.h"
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
    void start(int maxConnections = 256) {
        HttpServer::Settings settings;
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        settings.inflateThreads = 1;
        settings.workerThreads = 1;
        settings.maxConnections = maxConnections;
        settings.progressTimeoutSeconds = 60;
        settings.beforeInflating = [this] {
            if (turns++ == 0) held.wait();
        };
        server.addHandler("POST", "/size", [this](platform::HttpRequest& request, platform::HttpResponse& response) {
            std::lock_guard<std::mutex> lock(mutex);
            handled.push_back(request.body.size());
            response.body = std::to_string(request.body.size());
        });
        ASSERT_TRUE(server.start(settings));
    }

    std::atomic<int> turns{0};
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    std::mutex mutex;
    std::vector<std::size_t> handled;  // the sizes of the bodies handled, in order
    HttpServer server;

    ~HttpServerInflateTurnsTest() override {
        if (held.wait_for(std::chrono::seconds(0)) != std::future_status::ready) release.set_value();
    }
};

TEST_F(HttpServerInflateTurnsTest, ACompressedDocumentIsAnsweredWhileTheCapIsFullOfCompressedPosters) {
    platform::MediaClock::useManual(100);
    start(4);
    const std::string post = compressedPost(std::string(64u << 10, 'p'), "gzip");
    const std::size_t wire = wireOf(post);
    std::vector<std::unique_ptr<nettest::RawClient>> posters;
    const auto closed = [&] {
        int count = 0;
        for (const auto& poster : posters) count += !poster->isOpen();
        return count;
    };
    const auto postFrom = [&](const char* from) {
        const int closedBefore = closed();
        posters.push_back(std::make_unique<nettest::RawClient>(server.port(), from));
        posters.back()->send(post);
        // Read whole before the next comes (past four, once the cap closed one for it).
        EXPECT_TRUE(nettest::eventually([&] {
            return server.bodyBytesHeld() == std::min<std::size_t>(posters.size(), 4) * wire &&
                   closed() == closedBefore + (posters.size() > 4);
        }));
        platform::MediaClock::advance(1);
    };
    // The first inflating (held), two waiting for their turn, then the bystander's document.
    const std::vector<const char*> addresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.100", "127.0.0.5"};
    for (std::size_t i = 0; i < 4; ++i) postFrom(addresses[i]);
    nettest::RawClient& bystander = *posters[3];
    // Another client comes; each client whose body the cap closes posts again at once, over a connection of its
    // own (one at a time, as a client that waits for its answer), closing another's.
    std::vector<std::size_t> from = {0, 1, 2, 3};  // the address each poster posted from
    std::size_t next = 4;
    for (int i = 0; i < 6 && bystander.isOpen(); ++i) {
        std::vector<bool> wasOpen;
        for (const auto& poster : posters) wasOpen.push_back(poster->isOpen());
        postFrom(addresses[next]);
        from.push_back(next);
        for (std::size_t p = 0; p < wasOpen.size(); ++p)
            if (wasOpen[p] && !posters[p]->isOpen()) next = from[p];
    }
    ASSERT_EQ(server.connections(), 4);
    ASSERT_TRUE(bystander.isOpen()) << "the bystander's document was closed by the cap";
    release.set_value();
    const std::string answer = bystander.readAnswer();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
}

TEST_F(HttpServerInflateTurnsTest, EachAddressTakesItsTurnInEveryRound) {
    start();
    // Bodies told apart by their sizes: three from one address, then one from each of two others.
    struct Post {
        const char* from;
        std::size_t size;
    };
    const std::vector<Post> posts = {{"127.0.0.2", 1000}, {"127.0.0.2", 1001}, {"127.0.0.2", 1002},
                                     {"127.0.0.3", 2000}, {"127.0.0.4", 3000}};
    std::vector<std::unique_ptr<nettest::RawClient>> clients;
    std::size_t wires = 0;
    for (const Post& post : posts) {
        const std::string bytes = compressedPost(std::string(post.size, 't'), "gzip");
        wires += wireOf(bytes);
        clients.push_back(std::make_unique<nettest::RawClient>(server.port(), post.from));
        clients.back()->send(bytes);
        // Whole before the next comes (the first one's turn has begun: the thread is held in it).
        ASSERT_TRUE(nettest::eventually([&] { return server.bodyBytesHeld() == wires && turns == 1; }));
    }
    release.set_value();
    for (auto& client : clients) EXPECT_EQ(client->readAnswer().substr(0, 12), "HTTP/1.1 200");
    // The first address had its turn: the others take theirs before its next two.
    const std::vector<std::size_t> expected = {1000, 2000, 3000, 1001, 1002};
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(handled, expected);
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
