/*
 * Pins down how posts reach observers: post runs the handlers of that name one after another on
 * the calling thread before it returns, so the tests can check the results right after it. An
 * observation lasts as long as its token, which is why the tokens are kept in variables. Every
 * test but the last uses its own center, so no observer leaks between them.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;

namespace {

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrderToObserversOfThatName) {
    NotificationCenter center;
    std::vector<std::string> heard;
    // Handlers compare this by address, not by the value 7: the post must pass on the very object
    // it was given.
    auto sender = std::make_shared<int>(7);
    std::vector<NotificationCenter::Token> tokens;
    for (const char* who : {"first", "second", "third"}) {
        // The tokens must be stored, since a discarded one would end its observation before the
        // post.
        tokens.push_back(center.addObserver("MEDIALOADED", [&heard, who, sender](const Notification& n) {
            EXPECT_EQ(n.name, "MEDIALOADED");
            EXPECT_EQ(n.object, sender);
            EXPECT_EQ(std::any_cast<int>(n.userInfo.at("level")), 3);
            heard.push_back(who);
        }));
    }
    auto other = center.addObserver("STOPMUSIC", [&](const Notification&) { heard.push_back("other"); });

    center.post("MEDIALOADED", sender, {{"level", 3}});
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "third"}));
    // A name without observers is no error, and the count stays at the three calls from the first
    // post.
    center.post("nobody listens");
    EXPECT_EQ(heard.size(), 3u);
}

TEST(NotificationCenter, DeliversOnThePostingThread) {
    NotificationCenter center;
    std::optional<std::thread::id> heardOn;
    auto token = center.addObserver("SLEEPINGTIME", [&](const Notification&) {
        heardOn = std::this_thread::get_id();
    });
    std::thread::id poster;
    std::thread worker([&] {
        poster = std::this_thread::get_id();
        center.post("SLEEPINGTIME");
    });
    // The join makes both thread ids, written by the worker without a lock, readable here.
    worker.join();
    ASSERT_TRUE(heardOn.has_value());
    EXPECT_EQ(*heardOn, poster);
}

TEST(NotificationCenter, ObserversRemovedDuringAPostAreNotCalledAndAddedOnesWaitForTheNext) {
    NotificationCenter center;
    std::vector<std::string> heard;
    // Declared ahead of the handlers, which change these tokens by reference while a post is
    // running.
    NotificationCenter::Token self, victim, added;
    self = center.addObserver("n", [&](const Notification&) {
        heard.push_back("self");
        self.remove();  // removes itself while running: its handler must stay alive until it returns
        victim.remove();
        heard.push_back("self after removal");
        added = center.addObserver("n", [&](const Notification&) { heard.push_back("added"); });
    });
    victim = center.addObserver("n", [&](const Notification&) { heard.push_back("victim"); });

    // The post reaches self, which removes victim and registers added; neither may run in this
    // round, so two entries are heard.
    center.post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"self", "self after removal"}));
    EXPECT_FALSE(self.isActive());
    heard.clear();
    center.post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"added"}));
}

TEST(NotificationCenter, TokenEndsItsObservationWhenDestroyedOrReplaced) {
    NotificationCenter center;
    int a = 0;
    int b = 0;
    {
        auto token = center.addObserver("n", [&](const Notification&) { ++a; });
        NotificationCenter::Token moved = std::move(token);
        EXPECT_FALSE(token.isActive());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
        EXPECT_TRUE(moved.isActive());
        center.post("n");
        // The first post raised a to 1; after this assignment the second raises b to 1, and the
        // third, past the scope, reaches nobody.
        moved = center.addObserver("n", [&](const Notification&) { ++b; });  // ends the first observation
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST(NotificationCenter, TokenOutlivingItsCenterIsHarmless) {
    NotificationCenter::Token token;
    {
        NotificationCenter center;
        token = center.addObserver("n", [](const Notification&) {});
    }
    EXPECT_FALSE(token.isActive());
    token.remove();
}

TEST(NotificationCenter, DefaultCenterIsOneForTheProcess) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int heard = 0;
    // The local token takes this observer off the shared center when the test ends.
    auto token = NotificationCenter::defaultCenter().addObserver("applicationDidBecomeActive",
                                                                 [&](const Notification&) { ++heard; });
    NotificationCenter::defaultCenter().post("applicationDidBecomeActive");
    EXPECT_EQ(heard, 1);
}

}  // namespace
