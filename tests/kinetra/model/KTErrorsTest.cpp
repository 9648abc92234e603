/*
 * Checks how error codes are turned into messages, and the small geometry helpers for easing
 * curves and size fitting. writeError fills an error object supplied by the caller, either from a
 * code with optional details or from a ready message. The helpers are pure calculations, checked
 * with hand-computed numbers that include divisions by zero.
 */
#include <gtest/gtest.h>

#include "kinetra/model/KTTools.h"

namespace {

TEST(KTErrors, FixedMessagesByCode) {
    // Codes 7 and 9 are absent because their messages include details and have tests of their own.
    // Unknown codes such as 42 share one message but keep their own number.
    const struct {
        long code;
        const char* message;
    } cases[] = {
        {2, "File not found."},
        {3, "Animation layer not found."},
        {4, "Animation has no build information."},
        {5, "The layer needs to be part of the layer hierarchy."},
        {6, "Unsupported file format."},
        {8, "This type of layer cannot be replaced."},
        {42, "Unspecified error."},
        {0, "Unspecified error."},
    };
    for (const auto& c : cases) {
        platform::Error error;
        KTTools::writeError(&error, c.code);
        EXPECT_EQ(error.domain, KTTools::errorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message) << c.code;
    }
}

TEST(KTErrors, VersionMessagePrintsBothVersionsInSinglePrecision) {
    platform::Error error;
    // Both versions print with six decimals, which hides that 1.005 is about 1.004999995 in single
    // precision.
    KTTools::writeError(&error, 7, {{"fileVersion", 1.0}, {"minVersion", 1.005}});
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(error.message,
              "Unsupported file version.\nFile version: 1.000000\nMinimum Supported Version: 1.005000.\n"
              "Please update the Kinetra Extension.");
}

TEST(KTErrors, ReadingMessageCarriesOnlyTheText) {
    platform::Error error;
    KTTools::writeError(&error, 9, {{"JSONError", std::string("Unexpected end of input.")}});
    EXPECT_EQ(error.code, 9);
    EXPECT_EQ(error.message,
              "There was an error reading the kna file. Unexpected end of input.\nThis error can occur when "
              "reading files rendered with an older version of Kinetra, in that case the error may be ignored.");
}

TEST(KTErrors, NullOutParameterAndReplacedError) {
    // A caller may pass null when it does not want the error; each form of the call has to accept
    // that.
    KTTools::writeError(nullptr, 2);
    KTTools::writeError(nullptr, 7, {{"fileVersion", 1.0}});
    KTTools::writeError(nullptr, "text", 3);
    platform::Error error;
    KTTools::writeError(&error, 9);
    // A second write replaces both the code and the message of the first.
    KTTools::writeError(&error, "Own message.", 12);
    EXPECT_EQ(error.code, 12);
    EXPECT_EQ(error.message, "Own message.");
}

TEST(KTTools, EasingTangents) {
    // The in tangent is (1 - influence, 1 - influence * speed), the out tangent (influence,
    // influence * speed). Where y would pass the limit, the influence is first divided by the
    // speed: for out with speed 4, y would be 2, so 0.5 / 4 = 0.125 gives (0.125, 0.5).
    const struct {
        bool in;
        double influence, speed, x, y;
    } cases[] = {
        {true, 0.5, 1, 0.5, 0.5},
        {true, 0.5, 4, 0.875, 0.5},  // y would be -1: shortened by the speed
        {true, 0.5, 0, 0.5, 1},
        {false, 0.5, 1, 0.5, 0.5},
        {false, 0.5, 4, 0.125, 0.5},
        {false, 0.5, -4, 0.5, -2},  // below 0 stays unscaled
    };
    for (const auto& c : cases) {
        const platform::Point p = c.in ? KTTools::inTangent(c.influence, c.speed)
                                       : KTTools::outTangent(c.influence, c.speed);
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.in << " " << c.speed;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.in << " " << c.speed;
    }
}

TEST(KTTools, FitAndFill) {
    EXPECT_DOUBLE_EQ(KTTools::aspectRatio({200, 100}), 2);
    // Fit takes the smaller of the two side ratios, 100 / 200, and fill the larger, 100 / 100.
    EXPECT_DOUBLE_EQ(KTTools::scalarForSizeToFit({200, 100}, {100, 100}), 0.5);
    EXPECT_DOUBLE_EQ(KTTools::scalarForSizeToFill({200, 100}, {100, 100}), 1.0);
    EXPECT_DOUBLE_EQ(KTTools::scalarForSizeToFit({100, 200}, {100, 100}), 0.5);
    EXPECT_DOUBLE_EQ(KTTools::scalarForSizeToFill({100, 200}, {100, 100}), 1.0);
    // A NaN ratio takes the width rule for fit and the height rule for fill.
    EXPECT_DOUBLE_EQ(KTTools::scalarForSizeToFit({0, 0}, {100, 50}), 100.0 / 0.0);
    // The ratio 10 / 0 is infinite and so exceeds the target's 2; the height decides and 50 / 0 is
    // infinite.
    EXPECT_DOUBLE_EQ(KTTools::scalarForSizeToFill({10, 0}, {100, 50}), 50.0 / 0.0);
}

}  // namespace
