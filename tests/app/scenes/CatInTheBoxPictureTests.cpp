// Pictures of the catch game: a falling object is drawn where its presentation says, and the win screen
// shows the big fish with the count; on an iPad and on a notched iPhone.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/scenes/CatInTheBoxSupport.h"
#include "tests/app/scenes/ScreenPicture.h"

namespace {

// The pixel box (in points of a screen `points` wide) where two frames of the same scene differ.
platform::Rect difference(const platform::Image& a, const platform::Image& b, double points) {
    int x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixelARGB(x, y) != b.pixelARGB(x, y)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return platform::Rect::null();
    const double s = a.width() / points;
    return {x0 / s, y0 / s, (x1 + 1 - x0) / s, (y1 + 1 - y0) / s};
}

}  // namespace

class CatBoxPicture : public CatBoxTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CatBoxPicture, AFallingObjectIsDrawnWhereItsPresentationIs) {
    openBox(GetParam());
    runTo(9.15 + 1.8);  // level 1's first feather, 1.8 s into its fall
    ASSERT_EQ(box->column(0).size(), 1u);
    expectScreenShowsArt(*host, std::string("catbox_play_") + GetParam(), 20);
    auto feather = box->column(0).front();
    const platform::Point shown = feather->layer()->renderLayer().position();
    auto with = host->snapshot();
    feather->setHidden(true);
    auto without = host->snapshot();
    ASSERT_TRUE(with && without);
    const platform::Rect changed = difference(*with, *without, box->view()->bounds().width());
    ASSERT_FALSE(changed.isNull());
    const platform::Size size = feather->bounds().size;
    // The wobble turns it by up to 20°: its middle stays put, its box grows.
    EXPECT_NEAR(changed.midX(), shown.x, 2.0);
    EXPECT_NEAR(changed.midY(), shown.y, 2.0);
    EXPECT_LE(changed.width(), size.width + size.height);
}

TEST_P(CatBoxPicture, TheWinScreenShowsTheBigFishAndTheCount) {
    openBox(GetParam());
    runTo(7.1501);
    auto gold = platform::ImageView::create(platform::Rect());
    gold->setTag(CatInTheBoxViewController::kTagGold);
    box->checkNrOfObjects(gold, 0);  // one fish this visit
    box->setLevel(21);
    box->playLevel();
    run(2.3001);
    ASSERT_TRUE(box->closeView());
    expectScreenShowsArt(*host, std::string("catbox_win_") + GetParam(), 20);
    std::shared_ptr<platform::View> fish;
    for (const auto& v : box->winScreenView()->subviews())
        if (std::dynamic_pointer_cast<platform::ImageView>(v)) fish = v;
    ASSERT_TRUE(fish);
    auto with = host->snapshot();
    for (const auto& v : box->winScreenView()->subviews()) v->setHidden(true);
    auto without = host->snapshot();
    const platform::Rect changed = difference(*with, *without, box->view()->bounds().width());
    ASSERT_FALSE(changed.isNull());
    const platform::Rect rect = fish->frame();
    // The count's glyphs may reach a little past the rectangle.
    EXPECT_GE(changed.minX(), rect.minX() - 4);
    EXPECT_LE(changed.maxX(), rect.maxX() + 4);
    EXPECT_GE(changed.minY(), rect.minY() - 4);
    EXPECT_LE(changed.maxY(), rect.maxY() + 4);
}

INSTANTIATE_TEST_SUITE_P(Devices, CatBoxPicture, ::testing::Values("ipad", "iphone-x"));
