/*
 * Posts animations, images and pings over loopback to a live preview receiver and checks what
 * reaches its preview layer and its delegate. The fixture opens a receiver on a free port for each
 * test; its post() sends from a second thread while the test's thread runs the main loop, because
 * handlers may wait for that loop. A recording delegate keeps what the receiver reports, and the
 * tests compare it with the preview's sublayers. Further tests cover many clients at once, the
 * receiver's end during a request, the order in which queued builds run, and the parsing of a
 * server URL.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "BlankPNG.h"
#include "NetTestSupport.h"
#include "PlayerTestSupport.h"
#include "kinetra/expressions/KTExpression.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTTools.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTLivePreview.h"
#include "kinetra/render/KTLivePreviewDelegate.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/layers/AnimationGroup.h"
#include "platform/layers/Layer.h"

namespace {

// The value "cat.png" is the name an image post has to carry in its AssetName header to fill this
// layer.
const std::string kFootage = "{\"n\":\"SourceFootage\",\"t\":15,\"v\":\"cat.png\"}";

// The one layer has id 1, which is the key tests use with layers().at(1).
std::string animationFile() {
    return kptest::document(2, 100, 100, kptest::layer(1, "Picture", kFootage + "," + kptest::size(10, 10)));
}

// Carries the whole picture in the posted body, so no image server has to run.
std::string pngDataURL() {
    std::vector<uint8_t> png = platform::Image::fromPixels(2, 2, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000})->encodePNG();
    return nettest::pngDataURL(std::string(png.begin(), png.end()));
}

// Records what the receiver reports. Only the connection count is atomic; the tests read the other
// fields without a lock, so they do it after post() has returned or the main loop has run.
class Listener : public KTLivePreviewDelegate {
public:
    // The answer kinetra() gives: true means the delegate shows the animation itself, and the
    // receiver then puts nothing in the preview.
    bool takeOver = false;
    std::vector<std::map<std::string, std::string>> dictionaries;
    std::vector<long> errors;
    std::vector<std::string> messages;
    int received = 0;
    std::vector<std::string> texts;
    std::atomic<int> connections{0};
    std::function<void()> onBuild;  // as each build begins

    void kinetraEstablishedConnection(KTLivePreview&) override { ++connections; }
    // The dictionary is stored before onBuild runs, since a hook may read the current build's
    // names from dictionaries.back().
    bool kinetra(KTLivePreview&, const std::string&, const std::map<std::string, std::string>& d) override {
        dictionaries.push_back(d);
        if (onBuild) onBuild();
        return takeOver;
    }
    void kinetraEncounteredError(const platform::Error& error) override {
        errors.push_back(error.code);
        messages.push_back(error.message);
    }
    void kinetraReceivedAnimation(KTLivePreview&) override { ++received; }
    void animationData(const std::string& text) override { texts.push_back(text); }
};

// Gives each test a fresh receiver, preview layer and listener. The limits set here are small so
// that the image cases which must fail do so quickly and with little data.
class KTLivePreviewTest : public kptest::ManualClockTest {
protected:
    void SetUp() override {
        kptest::ManualClockTest::SetUp();
        preview = platform::Layer::create();
        preview->setBounds(platform::Rect(0, 0, 200, 100));
        KTLivePreview::Settings settings;
        // Port 0 lets the system pick a free port, so runs side by side don't collide; the port in
        // use is read back from the receiver.
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        settings.imageLimits.timeoutSeconds = 0.3;
        // Large enough for the 2x2 PNG the tests serve, and below the 8192 bytes of padding that
        // "/huge.png" adds to it.
        settings.imageLimits.maxBytes = 4096;
        receiver = KTLivePreview::createWithPreviewLayer(preview, settings);
        receiver->setDelegate(listener);
        ASSERT_NE(receiver->port(), 0);
    }

    // Posts on a thread of its own while the main loop runs, so handlers that wait for it are answered.
    httplib::Result post(const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
        // The port is copied on this thread, before the request starts. The other captures are
        // references, valid because get() below waits for the thread before post() returns.
        auto answer = std::async(std::launch::async, [&, port = receiver->port()] {
            httplib::Client client("127.0.0.1", port);
            return client.Post(path.c_str(), headers, body, "application/octet-stream");
        });
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) platform::RunLoop::main().runOnce();
        // One more pass after the answer, so that work the request left on the main loop is done
        // before the caller checks its effects.
        platform::RunLoop::main().runOnce();
        return answer.get();
    }

    std::shared_ptr<platform::Layer> preview;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    // Declared last and so destroyed first, while the fixture still holds the listener and the
    // preview layer.
    std::shared_ptr<KTLivePreview> receiver;
};

TEST_F(KTLivePreviewTest, PingAnswersWithVersionAndAccessHeaders) {
    auto answer = post("/ping", "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("SDKVersion"), "0.050000");
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Credentials"), "false");
    EXPECT_EQ(receiver->ipAddress(), "127.0.0.1");
}

TEST_F(KTLivePreviewTest, PostedAnimationsReplaceEachOther) {
    receiver->enableDebugMode();
    ASSERT_EQ(post("/animation", animationFile())->status, 200);
    ASSERT_EQ(preview->sublayers().size(), 1u);
    auto first = std::dynamic_pointer_cast<KTKinetraAnimation>(preview->sublayers()[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rate(), 1);
    // The player takes the bounds of the preview layer, 200x100, and not the document's 100x100.
    EXPECT_EQ(first->frame(), platform::Rect(0, 0, 200, 100));
    EXPECT_EQ(listener->texts.size(), 1u);

    ASSERT_EQ(post("/animation", animationFile(), {{"AnimationType", "core"}})->status, 200);
    // Still one sublayer: the new player took the place of the first and was not stacked on it.
    ASSERT_EQ(preview->sublayers().size(), 1u);
    auto second = std::dynamic_pointer_cast<KTCoreAnimation>(preview->sublayers()[0]);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rate(), 1);
    // After a "core" post the two accessors differ: runningAnimation() is the player now shown,
    // while animation() still gives the earlier frame-driven one.
    EXPECT_EQ(receiver->runningAnimation(), second);
    EXPECT_EQ(receiver->animation(), first);
    EXPECT_EQ(listener->received, 2);
}

TEST_F(KTLivePreviewTest, TakingOverDelegateGetsTheNames) {
    post("/animation", animationFile());
    listener->takeOver = true;
    post("/animation", animationFile(), {{"AnimationName", "Comp 1"}, {"AnimationType", "core"}});
    // The animation shown by the first post is gone too: a delegate that takes over leaves the
    // preview empty, and the count of received animations stays at 1.
    EXPECT_TRUE(preview->sublayers().empty());
    ASSERT_EQ(listener->dictionaries.size(), 2u);
    // The first post had no headers, so its dictionary is empty. In the second, AnimationName
    // arrives as "Composition Name" and AnimationType as "Animation Type".
    EXPECT_TRUE(listener->dictionaries[0].empty());
    EXPECT_EQ(listener->dictionaries[1],
              (std::map<std::string, std::string>{{"Composition Name", "Comp 1"}, {"Animation Type", "core"}}));
    EXPECT_EQ(listener->received, 1);
}

TEST_F(KTLivePreviewTest, UnreadableBodiesReportErrorsAndShowNothing) {
    const std::string file = animationFile();
    std::string gzipped;
    // The third argument marks the input as the last piece, so this one call writes a complete
    // gzip stream.
    ASSERT_TRUE(httplib::detail::gzip_compressor().compress(file.data(), file.size(), true, [&](const char* data, size_t n) {
        gzipped.append(data, n);
        return true;
    }));
    struct Case {
        std::string body;
        // Where this is empty, find() gives 0 and whatever message came is accepted; only the
        // error's code is then checked.
        std::string says;  // part of the error's message
    };
    // From no bytes at all to valid JSON with another version. The binary body is built with its
    // length, 4, because it starts with a NUL that would otherwise end the string at once.
    const std::vector<Case> cases = {
        {"", "The posted animation is empty."},
        {gzipped, "not JSON: it is compressed (gzip)"},
        {"not json", ""},
        {file.substr(0, file.size() / 2), ""},
        {std::string("\0\xff\x01\x80", 4), ""},
        {"{\"v\":1.0,\"rootLayer\":{}}", ""},
    };
    // The poster gets 200 even for a body that can't be read; the failure is told to the delegate
    // alone.
    for (const Case& c : cases) {
        auto answer = post("/animation", c.body);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    EXPECT_TRUE(preview->sublayers().empty());
    // Stops the test on a mismatch, since the loop below uses one index for both the cases and the
    // recorded errors.
    ASSERT_EQ(listener->errors.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(listener->errors[i] == KTErrorReadingFile || listener->errors[i] == KTErrorUnsupportedVersion) << i;
        EXPECT_NE(listener->messages[i].find(cases[i].says), std::string::npos) << listener->messages[i];
        EXPECT_EQ(listener->messages[i].find("(null)"), std::string::npos) << listener->messages[i];
    }
    // 65 MB, which is 1 MB past 64 MB.
    auto huge = post("/animation", std::string((64u << 20) + (1u << 20), '{'));
    // Refused before it is read: the client sees 413, or the connection closed under its writing.
    EXPECT_TRUE(!huge || huge->status == 413);
    // The count hasn't moved: a body turned away for its size never becomes a delegate error.
    EXPECT_EQ(listener->errors.size(), cases.size());
}

// A document the render budget refuses reaches the delegate as an error, in both players, and shows nothing.
TEST_F(KTLivePreviewTest, RefusedBuildsReportErrorsAndShowNothing) {
    // Layers each matted by the next, nested past the deepest the renderer draws.
    std::string chain;
    // Layer 1 is matted by 2, 2 by 3, and so on to 5000, which has no matte and ends the chain.
    for (int id = 1; id <= 5000; ++id)
        chain += (id > 1 ? "," : "") + kptest::layer(id, "L" + std::to_string(id),
                                                     kptest::size(10, 10) + (id < 5000 ? "," + kptest::matte(id + 1) : ""));
    const std::string refused = kptest::document(2, 100, 100, chain);
    for (const char* type : {"kinetra", "core"}) {
        SCOPED_TRACE(type);
        // A good animation goes first, so the empty preview checked below shows that the refused
        // one also removed what was playing. These two good posts, one for each player, are the 2
        // received animations counted after the loop.
        ASSERT_EQ(post("/animation", animationFile(), {{"AnimationType", type}})->status, 200);
        ASSERT_EQ(post("/animation", refused, {{"AnimationType", type}})->status, 200);
        EXPECT_TRUE(preview->sublayers().empty());
        EXPECT_FALSE(receiver->runningAnimation());
    }
    EXPECT_EQ(listener->received, 2);
    ASSERT_EQ(listener->errors, (std::vector<long>{KTErrorUnsupportedFormat, KTErrorUnsupportedFormat}));
    for (const std::string& message : listener->messages) EXPECT_NE(message.find("nest too deep"), std::string::npos) << message;
}

TEST_F(KTLivePreviewTest, EndlessExpressionIsStoppedAndTheAnimationPlaysOn) {
    // A rotation keyed from 0 to 90 over the first second whose expression never returns.
    const std::string spinner = "{\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[0,0,0]},"
                                "{\"n\":\"rZ\",\"l\":\"Rotation\",\"t\":5,\"k\":[{\"t\":0,\"v\":0},"
                                "{\"t\":1,\"v\":90}],\"pEx\":\"while(true){}\"}]}";
    platform::LogCapture log;
    ASSERT_EQ(post("/animation", kptest::document(2, 100, 100, kptest::layer(1, "Spinner", spinner)))->status, 200);
    ASSERT_EQ(preview->sublayers().size(), 1u);
    auto player = receiver->animation();
    ASSERT_TRUE(player);
    EXPECT_EQ(preview->sublayers()[0], player);
    KNProperty* rotation = player->animationInformation()->layers().at(1)->getProperties().at("TransformGroup")
                               ->getProperties().at("RotateZ").get();
    int lastFrame = player->currentFrame();
    // Three steps of 0.25 s stay inside the first second, where the keys run from 0 to 90: at 0.5
    // s the rotation is 45. Matching values show that the keyed value is used when the expression
    // fails.
    for (int step = 0; step < 3; ++step) {
        platform::RunLoop::main().runFor(0.25);
        EXPECT_GT(player->currentFrame(), lastFrame) << step;
        lastFrame = player->currentFrame();
        EXPECT_NEAR(rotation->getValue()->value().get(0), 90 * player->time(), 1e-3) << step;
    }
    EXPECT_TRUE(rotation->getExpression()->isDisabled());
    // Exactly one line over all the frames: once disabled, the expression isn't run into its time
    // limit again on the next frame.
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("ran past the time limit") != line.npos; }),
              1);
    EXPECT_TRUE(listener->errors.empty());
}

TEST_F(KTLivePreviewTest, ImagesFillFootageLayersOfTheFrameDrivenPlayer) {
    nettest::PeerServer peer;
    auto image = platform::Image::fromPixels(2, 2, {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00});
    const std::vector<uint8_t> png = image->encodePNG();
    peer.serve("/cat.png", std::string(png.begin(), png.end()), "image/png");
    // A valid picture followed by zeros, so its size is what sets it apart from "/cat.png".
    peer.serve("/huge.png", std::string(png.begin(), png.end()) + std::string(8192, '\0'), "image/png");
    post("/animation", animationFile());
    auto player = receiver->animation();
    ASSERT_TRUE(player);
    auto footage = player->animationInformation()->layers().at(1)->getOrMakeLayer();
    struct Case {
        std::string url, name;
        bool fills;
    };
    // The "dog.png" case posts the same picture as the one after it, so the name alone decides.
    // The last two fill the layer, one from a data URL and one from a server at the poster's own
    // address.
    const std::vector<Case> cases = {
        {"file:///etc/hostname", "cat.png", false}, {peer.url("/silent"), "cat.png", false},
        {peer.url("/huge.png"), "cat.png", false},  {pngDataURL(), "dog.png", false},
        {pngDataURL(), "cat.png", true},            {peer.url("/cat.png"), "cat.png", true},
    };
    for (const Case& c : cases) {
        // Cleared each time, or a picture left by an earlier case would pass for this one's.
        footage->setContents(nullptr);
        auto answer = post("/images", c.url, {{"AssetName", c.name}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        // Only the first 40 characters are printed, as a data URL holds the whole picture.
        EXPECT_EQ(footage->contents() != nullptr, c.fills) << c.url.substr(0, 40);
    }
}

TEST_F(KTLivePreviewTest, ManyClientsAtOnce) {
    std::atomic<int> answered{0}, refused{0};
    std::atomic<bool> done{false};
    int mostWaiting = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        // The client's number and the port are copied, since the loop variable changes while the
        // threads run; the counters are shared by reference and atomic.
        clients.emplace_back([&, c, port = receiver->port()] {
            httplib::Client client("127.0.0.1", port);
            for (int i = 0; i < 50; ++i) {
                // Spreads the three kinds over the clients: client 0 starts with an animation, a
                // ping and an image, client 1 with a ping, an image and an animation.
                const int kind = (c + i) % 3;
                httplib::Result r = kind == 0   ? client.Post("/animation", animationFile(), "application/json")
                                    : kind == 1 ? client.Post("/ping", "", "text/plain")
                                                : client.Post("/images", pngDataURL(), "text/plain");
                // A request without an answer isn't counted, so one dropped connection makes the
                // total miss 400. A 503 does count as an answer.
                if (!r) continue;
                ++answered;
                if (r->status == 503) ++refused;
            }
        });
    }
    // Joining on this thread would stop the main loop while handlers wait for it, so another
    // thread joins and raises the flag that ends the loop below.
    std::thread joiner([&] {
        for (auto& t : clients) t.join();
        done = true;
    });
    while (!done) {
        mostWaiting = std::max(mostWaiting, receiver->waitingAnimations());
        platform::RunLoop::main().runOnce();
    }
    joiner.join();
    // The builds still waiting, one a pass.
    platform::RunLoop::main().runFor(0);
    // 8 clients with 50 requests each.
    EXPECT_EQ(answered.load(), 400);
    // Builds queue up to a bound however fast the posts come; the depth is sampled before each
    // pass of the loop.
    EXPECT_LE(mostWaiting, 4);
    EXPECT_EQ(preview->sublayers().size(), 1u);
    EXPECT_EQ(receiver->waitingAnimations(), 0);
}

TEST_F(KTLivePreviewTest, DestroyingTheReceiverReleasesAWaitingImageHandler) {
    // Puts the footage layer in place first, so that the image posted next has a layer to go to.
    post("/animation", animationFile());
    auto answer = std::async(std::launch::async, [port = receiver->port()] {
        httplib::Client client("127.0.0.1", port);
        return client.Post("/images", httplib::Headers{{"AssetName", "cat.png"}}, pngDataURL(), "text/plain");
    });
    // The handler now waits for the main queue, which this thread does not run until the receiver is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The handler waits for the very thread that runs this line, so the receiver has to release it
    // here instead of counting on the main loop to serve it.
    receiver.reset();
    platform::RunLoop::main().runOnce();
    auto result = answer.get();
    EXPECT_TRUE(!result || result->status == 200);
}

TEST_F(KTLivePreviewTest, QueuedBuildsTakeTurnsWithFramesAndTimers) {
    // What the main loop ran, in order: builds by name, frames (display passes), and a 0 s call each build
    // schedules.
    std::vector<std::string> ran;
    listener->onBuild = [&] {
        const std::string name = listener->dictionaries.back()["Composition Name"];
        ran.push_back(name);
        // The name is copied because the call runs after this hook has returned.
        platform::RunLoop::main().performAfter(0, [&ran, name] { ran.push_back("timer after " + name); });
    };
    const auto frames = platform::RunLoop::main().addDisplayPassHandler([&] { ran.push_back("frame"); });
    // Called directly, without a request: each call only queues its build, so all three are
    // waiting before the loop runs.
    for (const char* name : {"first", "second", "third"})
        ASSERT_TRUE(receiver->buildAnimationWithString("", animationFile(), "", {{"Composition Name", name}}));
    EXPECT_EQ(receiver->waitingAnimations(), 3);
    platform::RunLoop::main().runFor(0);
    // The handler refers to the local list, so it is removed before that list goes out of scope.
    platform::RunLoop::main().removeDisplayPassHandler(frames);
    // Reads as four passes, each ended by a frame. A pass takes one build, and the timer that
    // build sets runs at the start of the next pass, ahead of the next build; the fourth pass has
    // only the last timer left.
    const std::vector<std::string> expected = {"first",  "frame", "timer after first",  "second", "frame",
                                               "timer after second", "third", "frame", "timer after third", "frame"};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(listener->received, 3);
    EXPECT_EQ(receiver->waitingAnimations(), 0);
}

TEST(KTLivePreviewAddress, HostOfServerURL) {
    struct Case {
        std::string url, host;
    };
    for (const Case& c : std::vector<Case>{{"http://192.168.1.4:8080/", "192.168.1.4"},
                                           {"http://kitchen.local:8080/", "kitchen.local"},
                                           {"http://host/", ""},
                                           {"192.168.1.4:8080", ""},
                                           {"", ""}})
        EXPECT_EQ(KTLivePreview::hostOfURL(c.url), c.host) << c.url;
}

// The receiver hands back the same group it was given, changed in place to repeat 10000 times; the
// null layer plays no part in that.
TEST_F(KTLivePreviewTest, BuildDelegateAnswerRepeats) {
    auto group = platform::AnimationGroup::create();
    EXPECT_EQ(receiver->shouldAddAnimations(group, nullptr, "x"), group);
    EXPECT_EQ(group->repeatCount(), 10000);
}

}  // namespace
