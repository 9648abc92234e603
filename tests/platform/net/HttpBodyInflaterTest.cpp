// Inflating a compressed body: how often it looks whether to give up, and how it takes room.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CompressedBodies.h"
#include "platform/net/HttpBodyInflater.h"

namespace {

using platform::HttpBodyBudget;
using platform::HttpBodyDecoder;
using platform::HttpBodyInflater;

// Hands `wire` from a byte on in pieces of 4 KB (or `piece`); counts what it handed and how often.
struct Source {
    const std::string& wire;
    std::size_t handed = 0;
    int readings = 0;
    std::size_t piece = 4096;
    bool operator()(std::size_t from, const HttpBodyInflater::Receiver& receive) {
        ++readings;
        for (std::size_t at = from; at < wire.size(); at += piece) {
            const std::size_t length = std::min<std::size_t>(piece, wire.size() - at);
            handed += length;
            if (!receive(wire.data() + at, length)) return false;
        }
        return true;
    }
};

TEST(HttpBodyInflater, LooksWhetherToGiveUpAfterEveryStepWhateverTheBodyInflatesTo) {
    // Looked at only after each megabyte of output, a stream of empty blocks was inflated whole after a stop.
    struct Case {
        const char* name;
        std::string wire;
    };
    const std::vector<Case> cases = {{"empty blocks", nettest::emptyBlockStream(16u << 20)},
                                     {"zeros", nettest::packed(std::string(48u << 20, '\0'), "gzip")}};
    for (const Case& c : cases) {
        auto budget = HttpBodyBudget::create(64u << 20);
        HttpBodyBudget::Lease lease;
        ASSERT_TRUE(budget->tryReserve(c.wire.size(), lease));
        Source source{c.wire};
        std::string body;
        // Between two looks: what was handed in, and what came out.
        std::size_t lastHanded = 0, lastSize = 0, mostIn = 0, mostOut = 0;
        const std::size_t stopAt = c.wire.size() / 2;
        HttpBodyInflater inflater(
            HttpBodyDecoder::Coding::Gzip, *budget, lease, 64u << 20,
            [&] {
                mostIn = std::max(mostIn, source.handed - lastHanded);
                mostOut = std::max(mostOut, body.size() - std::min(body.size(), lastSize));
                lastHanded = source.handed;
                lastSize = body.size();
                return source.handed >= stopAt;
            });
        EXPECT_EQ(inflater.inflate(std::ref(source), body), HttpBodyInflater::Outcome::Ended) << c.name;
        EXPECT_LE(mostIn, std::size_t{4096}) << c.name;  // one piece of the reader
        EXPECT_LE(mostOut, HttpBodyInflater::kOutputStep) << c.name;
        EXPECT_LE(source.handed, stopAt + 4096) << c.name;
    }
}

TEST(HttpBodyInflater, ABodyOfManyTinyMembersTakesItsStepsByItsBytes) {
    // Each member ended its step, and each step looked whether to give up (a system call): 100,000 empty members
    // in 2 MB made 100,000 steps where the same bytes of one member make a few hundred.
    std::string wire;
    const std::string member = nettest::packed("", "gzip");
    while (wire.size() < (2u << 20)) wire += member;
    auto budget = HttpBodyBudget::create(64u << 20);
    HttpBodyBudget::Lease lease;
    ASSERT_TRUE(budget->tryReserve(wire.size(), lease));
    Source source{wire};
    std::string body;
    HttpBodyInflater inflater(HttpBodyDecoder::Coding::Gzip, *budget, lease, 64u << 20, [] { return false; });
    EXPECT_EQ(inflater.inflate(std::ref(source), body), HttpBodyInflater::Outcome::Whole);
    EXPECT_TRUE(body.empty());
    const std::size_t pieces = (wire.size() + 4095) / 4096;
    EXPECT_LE(inflater.steps(), 2 * pieces) << wire.size() / member.size() << " members";
}

TEST(HttpBodyInflater, ABodyInChunksOfAByteLooksWhetherToGiveUpByItsBytes) {
    // The reader hands each chunk of a chunked body on by itself: chunks of one byte made a look (a system call)
    // for every byte, 600 KB of gzip took 1.2 s of processor time where one chunk took 0.017 s.
    std::string text;
    for (int i = 0; text.size() < 400'000; ++i) text += std::to_string(i * 7919 % 1000003) + ' ';
    const std::string wire = nettest::packed(text, "gzip");
    auto budget = HttpBodyBudget::create(64u << 20);
    HttpBodyBudget::Lease lease;
    ASSERT_TRUE(budget->tryReserve(wire.size(), lease));
    Source source{wire};
    source.piece = 1;
    std::string body;
    std::size_t looks = 0;
    HttpBodyInflater inflater(HttpBodyDecoder::Coding::Gzip, *budget, lease, 64u << 20, [&looks] { return ++looks, false; });
    EXPECT_EQ(inflater.inflate(std::ref(source), body), HttpBodyInflater::Outcome::Whole);
    EXPECT_EQ(body, text);
    // A look for every few kilobytes taken or given, as for the same bytes in one piece.
    EXPECT_LE(looks, (wire.size() + text.size()) / HttpBodyInflater::kLookAfter + 2) << wire.size() << " chunks";
}

TEST(HttpBodyInflater, InflatesOnceWhenTheRoomGrowsWithItAndAgainOnlyWhenItRanShort) {
    // 600 KB of text, some 200 KB on the wire; a budget of 1 MB of which another body holds part.
    std::string text;
    for (int i = 0; text.size() < 600'000; ++i) text += std::to_string(i * 7919 % 1000003) + ' ';
    const std::string wire = nettest::packed(text, "gzip");
    struct Case {
        const char* name;
        std::size_t free;  // the room left by the other body, for the wire's bytes and the text
        HttpBodyInflater::Outcome outcome;
        int readings;
    };
    for (const Case& c : {Case{"room for all", 1u << 20, HttpBodyInflater::Outcome::Whole, 1},
                          // Room for its size, but not for the eighth more the string grows by at the end.
                          Case{"room for its size alone", wire.size() + text.size() + 8000, HttpBodyInflater::Outcome::Whole, 2},
                          Case{"too little room", text.size() - 8000, HttpBodyInflater::Outcome::NoRoom, 1}}) {
        auto budget = HttpBodyBudget::create(1u << 20);
        HttpBodyBudget::Lease other, lease;
        ASSERT_TRUE(budget->tryReserve((1u << 20) - c.free, other));
        ASSERT_TRUE(budget->tryReserve(wire.size(), lease));
        Source source{wire};
        std::string body;
        HttpBodyInflater inflater(HttpBodyDecoder::Coding::Gzip, *budget, lease, 1u << 20, [] { return false; });
        EXPECT_EQ(inflater.inflate(std::ref(source), body), c.outcome) << c.name;
        EXPECT_EQ(source.readings, c.readings) << c.name;
        if (c.outcome == HttpBodyInflater::Outcome::Whole) {
            EXPECT_EQ(body, text) << c.name;
            // Its room, and no more than a few kilobytes past it.
            EXPECT_LE(body.capacity(), text.size() + (8u << 10)) << c.name;
            EXPECT_GE(lease.bytes(), body.size()) << c.name;
        } else {
            EXPECT_EQ(lease.bytes(), wire.size()) << c.name << ": gives back what it took";
        }
        EXPECT_LE(budget->held(), std::size_t{1} << 20);
    }
}

TEST(HttpBodyInflater, CountsTheBytesOnTheWireAndTheTextWhileItInflates) {
    // Bytes that hardly compress: the wire holds about as much as the text. Both are held until the body is
    // inflated; counted once, two such bodies held twice what the budget allowed.
    std::string text(600'000, '\0');
    unsigned state = 1;
    for (char& c : text) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
    const std::string wire = nettest::packed(text, "gzip");
    ASSERT_GT(wire.size(), text.size() * 9 / 10);
    struct Case {
        const char* name;
        std::size_t limit;
        HttpBodyInflater::Outcome outcome;
    };
    for (const Case& c : {Case{"room for both", 2u << 20, HttpBodyInflater::Outcome::Whole},
                          Case{"room for the text alone", text.size() + (64u << 10), HttpBodyInflater::Outcome::NoRoom}}) {
        auto budget = HttpBodyBudget::create(c.limit);
        HttpBodyBudget::Lease lease;
        ASSERT_TRUE(budget->tryReserve(wire.size(), lease));
        Source source{wire};
        std::string body;
        int looks = 0;
        HttpBodyInflater inflater(
            HttpBodyDecoder::Coding::Gzip, *budget, lease, c.limit,
            [&] {
                const std::size_t holds = wire.size() + body.size();
                ++looks;
                if (budget->held() < holds) ADD_FAILURE() << c.name << ": " << budget->held() << " held for " << holds;
                return false;
            });
        EXPECT_EQ(inflater.inflate(std::ref(source), body), c.outcome) << c.name;
        EXPECT_GT(looks, 0) << c.name;
        if (c.outcome == HttpBodyInflater::Outcome::Whole) {
            EXPECT_EQ(body, text) << c.name;
        }
        EXPECT_LE(budget->held(), c.limit) << c.name;
    }
}

TEST(HttpBodyInflater, GoesOnWhereItPausedToTheSameBody) {
    // Paused at every look and called again, with room to grow or (a second reading) without.
    std::string text;
    for (int i = 0; text.size() < 600'000; ++i) text += std::to_string(i * 7919 % 1000003) + ' ';
    const std::string wire = nettest::packed(text, "gzip");
    for (const bool shortRoom : {false, true}) {
        auto budget = HttpBodyBudget::create(1u << 20);
        HttpBodyBudget::Lease other, lease;
        // Short: room for the text once the string stops doubling, not for the doubling.
        ASSERT_TRUE(budget->tryReserve(shortRoom ? (1u << 20) - wire.size() - text.size() - 8000 : 0, other));
        ASSERT_TRUE(budget->tryReserve(wire.size(), lease));
        Source source{wire};
        std::string body;
        HttpBodyInflater inflater(HttpBodyDecoder::Coding::Gzip, *budget, lease, 1u << 20, [] { return false; });
        int pauses = 0;
        HttpBodyInflater::Outcome outcome;
        while ((outcome = inflater.inflate(std::ref(source), body, [] { return true; })) == HttpBodyInflater::Outcome::Paused)
            ++pauses;
        EXPECT_EQ(outcome, HttpBodyInflater::Outcome::Whole) << shortRoom;
        EXPECT_EQ(body, text) << shortRoom;
        EXPECT_GT(pauses, 10) << shortRoom;
        // Each call went on from where the last one stopped: the bytes were handed once a reading.
        EXPECT_LE(source.handed, (shortRoom ? 2 : 1) * wire.size() + pauses * std::size_t{4096}) << shortRoom;
    }
}

}  // namespace
