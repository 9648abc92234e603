/*
 * Builds text documents from small JSON strings and checks the values their getters return. The
 * cases cover a fully filled object, the mapping of justification codes, the picking of baselines
 * from a flat number list, and the fallbacks for absent or wrongly typed entries. A document read
 * from JSON and a default-constructed one fall back differently, and the last test checks both.
 */
#include "kinetra/model/KTTextDocument.h"

#include <gtest/gtest.h>

#include "kinetra/model/KTJSONParser.h"

namespace {

// The parser is gone once this returns, so the document must stay readable without it. A failed
// parse is reported but does not stop the test.
KTTextDocument documentFrom(const std::string& json) {
    KTJSONParser parser;
    EXPECT_TRUE(parser.parse(reinterpret_cast<const std::uint8_t*>(json.data()), json.size())) << json;
    return KTTextDocument(parser.root());
}

TEST(KTTextDocument, ReadsEveryField) {
    KTTextDocument doc = documentFrom(R"({"text":"Hello\rworld","font":"DancingScript-Bold","fontSize":48,
        "tracking":-20,"justification":7215,"baselineLocs":[0,12.5,100,12.5,0,40,100,40],
        "fillColor":[1,0.5,0,1],"strokeColor":[0,0,1],"strokeWidth":2.5,"textValueSampleTime":0.25})");
    // In the raw JSON above, \r is a backslash and a letter; the parser turns it into the single
    // carriage return expected here.
    EXPECT_EQ(doc.text(), "Hello\rworld");
    EXPECT_EQ(doc.font(), "DancingScript-Bold");
    EXPECT_EQ(doc.fontSize(), 48.0);
    EXPECT_EQ(doc.tracking(), -20.0);
    EXPECT_EQ(doc.justification(), "center");
    EXPECT_EQ(doc.baselineLocs(), (std::vector<double>{12.5, 40}));
    EXPECT_EQ(doc.fillColor(), platform::Color(1, 0.5, 0, 1));
    EXPECT_EQ(doc.strokeColor(), platform::Color(0, 0, 1, 1));
    EXPECT_EQ(doc.strokeWidth(), 2.5);
    EXPECT_EQ(doc.textValueSampleTime(), 0.25);
}

// Only 7213 and 7215 select left and center; other codes, or none, give right. An array counts by
// its first number, while a number written as a string is not converted.
TEST(KTTextDocument, Justification) {
    struct Case { const char* json; const char* justification; };
    const Case cases[] = {
        {R"({"justification":7213})", "left"},
        {R"({"justification":7215})", "center"},
        {R"({"justification":7214})", "right"},
        {R"({"justification":0})", "right"},
        {R"({})", "right"},
        {R"({"justification":[7213,1]})", "left"},
        {R"({"justification":"7213"})", "right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(documentFrom(c.json).justification(), c.justification);
    }
}

// Values are taken at indices 1, 5 and so on. Five numbers start a second group that lacks its
// second value, which reads as 0. An empty array gives no baselines, but a missing or non-array
// entry gives a single 0.
TEST(KTTextDocument, BaselinesTakeTheSecondOfEachFour) {
    struct Case { const char* json; std::vector<double> baselines; };
    const Case cases[] = {
        {R"({"baselineLocs":[0,12.5,100,12.5,7]})", {12.5, 0}},
        {R"({"baselineLocs":[0,10,0,0,0,35,0,0]})", {10, 35}},
        {R"({})", {0}},
        {R"({"baselineLocs":9})", {0}},
        {R"({"baselineLocs":[]})", {}},
        {R"({"baselineLocs":"12"})", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(documentFrom(c.json).baselineLocs(), c.baselines);
    }
}

TEST(KTTextDocument, DefaultsForMissingOrMalformedEntries) {
    for (const char* json : {R"({})", R"({"text":5,"font":["x"],"fillColor":"red","fontSize":null})", "[1,2]", "null"}) {
        SCOPED_TRACE(json);
        KTTextDocument doc = documentFrom(json);
        EXPECT_EQ(doc.text(), "");
        EXPECT_EQ(doc.font(), "");
        EXPECT_EQ(doc.fontSize(), 0.0);
        EXPECT_EQ(doc.tracking(), 0.0);
        EXPECT_EQ(doc.textValueSampleTime(), 0.0);
        EXPECT_EQ(doc.fillColor(), platform::Color(0, 0, 0, 1));
        EXPECT_EQ(doc.strokeColor(), platform::Color(0, 0, 0, 1));
    }
    // Alpha is never read: a transparent file colour stays opaque.
    EXPECT_EQ(documentFrom(R"({"fillColor":[1,0.5,0,0]})").fillColor(), platform::Color(1, 0.5, 0, 1));
    // Colour channels missing from a short array read as 0.
    EXPECT_EQ(documentFrom(R"({"fillColor":[1]})").fillColor(), platform::Color(1, 0, 0, 1));

    // Without JSON the colours are unset rather than opaque black, the baselines are empty rather
    // than a single 0, and the justification is empty rather than "right".
    KTTextDocument blank;
    EXPECT_FALSE(blank.fillColor().has_value());
    EXPECT_FALSE(blank.strokeColor().has_value());
    EXPECT_TRUE(blank.baselineLocs().empty());
    EXPECT_EQ(blank.justification(), "");
}

}  // namespace
