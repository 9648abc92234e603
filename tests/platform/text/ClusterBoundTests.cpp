/*
 * Checks the limit on how many joining characters, such as combining marks, one starter may keep.
 * boundedOf encodes UTF-32 text as UTF-8 and has ClusterBound decode it, dropping what exceeds the
 * limit in a run and stopping at an optional total. joiningRuns lists kinds of characters that
 * join; one test cuts long runs of them, and another lays them out to confirm that shaping really
 * puts them into a single cluster.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/AttributedString.h"
#include "platform/text/ClusterBound.h"
#include "platform/text/Font.h"
#include "platform/text/TextLayout.h"

using namespace platform;

namespace {

// Runs of 31 and more marks below are expected to be cut to this length, so a limit above 31 would
// make those cases fail.
constexpr size_t kMost = ClusterBound::kMostJoining;

std::u32string repeated(const std::u32string& part, size_t times) {
    std::u32string out;
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
}

// `count` combining marks, cycling through U+0300-U+036F.
std::u32string marks(size_t count) {
    // The sequence starts at U+0300 on each call, so marks(kMost) is a prefix of any longer run
    // and can serve as its expected remainder. After 112 marks it begins again.
    std::u32string out;
    for (size_t i = 0; i < count; ++i) out += static_cast<char32_t>(0x300 + i % 0x70);
    return out;
}

// The default for most sets no total, so only the limit for each run applies.
std::u32string boundedOf(const std::u32string& text, size_t most = SIZE_MAX) {
    return ClusterBound::charactersOf(AttributedString::encodeUTF8(text), most);
}

struct JoiningRun {
    const char* name;
    std::u32string starter;
    std::u32string joining;  // repeated after the starter
};

// Each kind of character HarfBuzz adds to the cluster before it.
const std::vector<JoiningRun>& joiningRuns() {
    static const std::vector<JoiningRun> runs = {
        {"combining acute", U"a", U"\u0301"},
        {"enclosing circle", U"a", U"\u20DD"},
        {"variation selector", U"a", U"\uFE0F"},
        {"spacing mark", U"\u0915", U"\u0903"},
        {"zero width joiner", U"a", U"\u200D"},
        {"joined emoji", U"\U0001F469", U"\u200D\U0001F469"},
        {"tag", U"\U0001F3F4", U"\U000E0067"},
        {"emoji modifier", U"\U0001F44B", U"\U0001F3FB"},
    };
    return runs;
}

}  // namespace

TEST(ClusterBound, AStarterKeepsThirtyOfAnyRunThatJoinsIt) {
    for (const JoiningRun& run : joiningRuns()) {
        // The joined emoji repeats two characters at a time, so dividing by the size keeps each
        // run at 30000 characters. The limit counts characters, not repeats.
        const std::u32string text = run.starter + repeated(run.joining, 30000 / run.joining.size());
        const std::u32string kept = boundedOf(text);
        EXPECT_EQ(kept, text.substr(0, run.starter.size() + kMost)) << run.name;
    }
    EXPECT_EQ(boundedOf(U"a" + marks(30000)), U"a" + marks(kMost));
    // No starter before them: the run is cut all the same.
    EXPECT_EQ(boundedOf(marks(40) + U"b"), marks(kMost) + U"b");
}

// The count begins again at each starter, and a line break is a starter too.
TEST(ClusterBound, EveryStarterOfALongTextStays) {
    struct Case {
        const char* name;
        std::u32string text;
        std::u32string kept;
    } cases[] = {
        {"starters then marks", repeated(U"b", 10000) + marks(30000), repeated(U"b", 10000) + marks(kMost)},
        {"marks on every starter", repeated(U"a" + marks(40), 1000), repeated(U"a" + marks(kMost), 1000)},
        {"starters between runs", U"x" + marks(50) + U"yz" + marks(31) + U"\n" + marks(32),
         U"x" + marks(kMost) + U"yz" + marks(kMost) + U"\n" + marks(kMost)},
    };
    for (const Case& c : cases) EXPECT_EQ(boundedOf(c.text), c.kept) << c.name;
}

// The family and the tag flag each have six characters joined to their first, well under the
// limit. The last text sits exactly on it and must lose nothing.
TEST(ClusterBound, OrdinaryTextIsUnchanged) {
    const std::u32string texts[] = {
        U"Purrwick plays with a ball of wool",
        U"Cr\u00E8me br\u00FBl\u00E9e",                        // composed
        U"Cre\u0300me bru\u0302le\u0301e",                     // decomposed
        U"Tie\u0302\u0301ng Vie\u0323\u0302t",                 // two marks on a letter
        U"\u0928\u092E\u0938\u094D\u0924\u0947",               // नमस्ते
        U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",  // a family
        U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",  // a flag of tags
        U"a\u200Db\u200Dc",
        U"a" + marks(kMost) + U"b" + marks(kMost),             // as many as a starter keeps
    };
    for (const std::u32string& text : texts) EXPECT_EQ(boundedOf(text), text) << AttributedString::encodeUTF8(text);
}

TEST(ClusterBound, ReadsBadBytesAsTheStyledTextDoesAndStopsAtTheMost) {
    const std::string bad = "x\xC3" "\xFFy\xE2\x82";
    EXPECT_EQ(ClusterBound::charactersOf(bad), AttributedString(bad).characters());
    EXPECT_EQ(boundedOf(U"abc\u0301\u0301d", 4), U"abc\u0301");
    // Dropped marks are not counted.
    EXPECT_EQ(boundedOf(U"a" + marks(40) + U"bc", kMost + 2), U"a" + marks(kMost) + U"b");
    EXPECT_EQ(boundedOf(U"abc", 0), U"");
}

TEST(ClusterBound, WhatJoinsIsShapedIntoTheClusterBeforeIt) {
    // The characters counted are those HarfBuzz puts into one cluster; cut, no cluster holds more than
    // a starter and thirty of them.
    FontRef font = Font::systemFont(20);
    ASSERT_TRUE(font);
    for (const JoiningRun& run : joiningRuns()) {
        const std::u32string few = run.starter + repeated(run.joining, 3);
        const TextLayout joined(AttributedString(few, TextAttributes{font, std::nullopt, std::nullopt}), 0, false);
        // Each glyph has to cover the starter and all that follows it, for example seven
        // characters for the joined emoji.
        for (const LaidOutGlyph& glyph : joined.glyphs()) EXPECT_EQ(glyph.characters, (TextRange{0, few.size()})) << run.name;

        const std::u32string kept = boundedOf(run.starter + repeated(run.joining, 500));
        const TextLayout cut(AttributedString(kept, TextAttributes{font, std::nullopt, std::nullopt}), 0, false);
        for (const LaidOutGlyph& glyph : cut.glyphs()) EXPECT_LE(glyph.characters.length, 1 + kMost) << run.name;
    }
}
