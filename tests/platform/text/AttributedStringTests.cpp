/*
 * Checks text that carries attributes over ranges of characters. Positions and lengths count code
 * points, not UTF-8 bytes, and a range is a start and a length. Setting an attribute splits runs
 * at the range's ends, and neighbours that become equal merge again.
 */
#include <gtest/gtest.h>

#include "platform/text/AttributedString.h"

using namespace platform;

TEST(AttributedString, CountsCodePointsAndReplacesBadBytes) {
    // Eleven bytes make five characters. The literal is split because b would otherwise be read as
    // another hex digit of the escape.
    AttributedString s("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b");
    EXPECT_EQ(s.length(), 5u);
    EXPECT_EQ(s.characters()[2], U'\u20AC');
    EXPECT_EQ(s.string(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b");
    AttributedString bad("x\xC3" "\xFFy\xE2\x82");
    EXPECT_EQ(bad.characters(), (std::u32string{U'x', 0xFFFD, 0xFFFD, U'y', 0xFFFD, 0xFFFD}));
}

TEST(AttributedString, AttributesSplitAndMergeByRange) {
    AttributedString s("hello world");
    s.setForegroundColor(Color(1, 0, 0), {0, 5});
    s.setKern(2.0, {3, 5});
    ASSERT_EQ(s.runs().size(), 4u);  // [0,3) red, [3,5) red+kern, [5,8) kern, [8,11) plain
    TextRange effective;
    EXPECT_EQ(s.attributesAt(4, &effective).kern, 2.0);
    EXPECT_EQ(effective, (TextRange{3, 2}));
    EXPECT_FALSE(s.attributesAt(9).foregroundColor);
    s.setForegroundColor(std::nullopt, {0, 100});  // past the end: cut
    s.setKern(std::nullopt, {0, 11});
    EXPECT_EQ(s.runs().size(), 1u);
    EXPECT_EQ(s.attributesAt(1000).kern, std::nullopt);
}

TEST(AttributedString, SubstringAndAppendKeepAttributes) {
    AttributedString s("abcdef");
    s.setKern(1.0, {2, 2});
    // Kern covers characters 2 and 3 of the source, which become 1 and 2 here.
    AttributedString sub = s.substring({1, 4});
    EXPECT_EQ(sub.string(), "bcde");
    EXPECT_EQ(sub.attributesAt(1).kern, 1.0);
    EXPECT_FALSE(sub.attributesAt(0).kern);
    sub.append(AttributedString("zz"));
    EXPECT_EQ(sub.string(), "bcdezz");
    EXPECT_FALSE(sub.attributesAt(5).kern);
    EXPECT_EQ(s.substring({10, 3}).length(), 0u);
    AttributedString empty;
    EXPECT_FALSE(empty.attributesAt(0).font);
}
