// The toys' glow hints on every device profile: each surrounds its toy where the room picture draws it,
// covers no other toy, stays clear of the curtains, and lets a tap through to the toy beneath it.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ImageView.h"
#include "tests/app/scenes/EveryProfile.h"
#include "tests/app/scenes/RoomPicture.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

using platform::Point;
using platform::Rect;

namespace {

struct Toy {
    int objectId;
    const char* label;  // of its zone in the placeholder maps
};
const Toy kToys[] = {{1, "bed"},        {2, "hide-and-seek"}, {3, "aeroplane"}, {4, "alarm-clock"}, {5, "ambulance"},
                     {6, "animal-mix"}, {7, "ring"},          {8, "bowl"},      {9, "box"},         {10, "chest-bear"},
                     {11, "chick"},     {12, "doll"},         {13, "easel"},    {14, "firetruck"},  {15, "giraffe"},
                     {16, "jack"},      {17, "lamp"},         {18, "mouse"},    {19, "rabbit"},     {20, "radio"},
                     {21, "skateboard"}, {22, "treehouse"}};

bool surrounds(const Rect& outer, const Rect& inner) {
    constexpr double kSlack = 0.5;
    return outer.minX() <= inner.minX() + kSlack && outer.minY() <= inner.minY() + kSlack &&
           outer.maxX() >= inner.maxX() - kSlack && outer.maxY() >= inner.maxY() - kSlack;
}

std::string describe(const Rect& r) {
    return std::to_string(r.minX()) + "-" + std::to_string(r.maxX()) + " × " + std::to_string(r.minY()) + "-" +
           std::to_string(r.maxY());
}

class BedroomHints : public BedroomScene, public ::testing::WithParamInterface<std::string> {
protected:
    // Where the room picture draws the zone of that label, in the scene view.
    Rect drawn(const std::string& label) const {
        const bool ipad = bedroom->layout().isIpad();
        return roompicture::shownPart(*bedroom->backgroundImgView(),
                                      roompicture::zoneInPicture(ipad ? "Bedroom_Screen_Zones.png"
                                                                      : "Bedroom_Screen_Zones_iPhone.png",
                                                                 label));
    }
};

}  // namespace

TEST_P(BedroomHints, EachGlowSurroundsItsToyAloneClearOfTheCurtainsAndLetsTheTapThrough) {
    open(GetParam().c_str());
    stubGames();
    const SceneLayout& layout = bedroom->layout();
    const double left = layout.curtainWidth(), right = layout.boundsWidth() - layout.curtainWidth();
    for (const Toy& toy : kToys) {
        SCOPED_TRACE(toy.label);
        const auto& glow = bedroom->glowView(toy.objectId);
        const Rect frame = glow->frame();
        const Rect target = drawn(toy.label);
        ASSERT_FALSE(target.isEmpty());
        EXPECT_TRUE(surrounds(frame, target)) << "glow " << describe(frame) << ", toy " << describe(target);
        for (const Toy& other : kToys) {
            const Rect o = drawn(other.label);
            if (other.objectId != toy.objectId) {
                EXPECT_FALSE(frame.contains({o.midX(), o.midY()})) << "the glow covers the " << other.label;
            }
        }
        EXPECT_GE(frame.minX(), left) << "under the left curtain";
        EXPECT_LE(frame.maxX(), right) << "under the right curtain";

        // Shown, the glow still hands a tap on its toy to the view that reads the zones.
        glow->setAlpha(1);
        const Point centre{target.midX(), target.midY()};
        EXPECT_EQ(bedroom->view()->hitTest(centre), bedroom->tapView()) << "at " << centre.x << "," << centre.y;
        glow->setAlpha(0);
    }
    // And a real tap on the easel under its glow opens the painting.
    bedroom->glowAlpha1(13);
    ASSERT_EQ(bedroom->glowView(13)->alpha(), 1);
    const Rect easel = drawn("easel");
    host->tap({easel.midX(), easel.midY()}, bedroom->view().get());
    run(0.5);
    EXPECT_EQ(presentedGame(), "paintingView");
}

INSTANTIATE_TEST_SUITE_P(AllDevices, BedroomHints, ::testing::ValuesIn(everyProfile()), profileCaseName);
