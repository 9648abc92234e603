// The photo album opened from the hallway and paged by drags and by its indicator, and the strip's own
// rules: indicator placement, page from scrolling, replacing and emptying its pages.
#include <gtest/gtest.h>

#include "app/shell/BundleResources.h"
#include "app/shell/PagedImageScrollView.h"
#include "app/shell/PhotoViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PageControl.h"
#include "tests/app/scenes/WalkThroughSupport.h"

namespace {

// A point in the hallway's album zone on the iPad. The iPhone test presents the album directly
// instead of tapping here.
constexpr platform::Point kHallwayPhotoAlbum{260, 80};

class PhotoViewControllerTest : public WalkThroughTest {
protected:
    // Returns null when the tap presented nothing or something other than the album, so callers
    // assert the result first.
    std::shared_ptr<PhotoViewController> openAlbum(const char* device = "ipad") {
        enterHallway(device);
        host->tap(kHallwayPhotoAlbum);
        run(0);
        return std::dynamic_pointer_cast<PhotoViewController>(hallway()->presentedViewController());
    }
};

// Pages are the scroll view's subviews in order. Null means an index past the end or a subview
// that is no image view; a page whose picture is missing is still returned.
std::shared_ptr<platform::ImageView> page(const PagedImageScrollView& strip, size_t index) {
    const auto& pages = strip.scrollView()->subviews();
    return index < pages.size() ? std::dynamic_pointer_cast<platform::ImageView>(pages[index]) : nullptr;
}

// The n entries share one 4 × 3 picture (12 pixels), so setting an entry to null affects that page
// alone.
std::vector<std::shared_ptr<const platform::Image>> blankPictures(int n) {
    return std::vector<std::shared_ptr<const platform::Image>>(
        size_t(n), platform::Image::fromPixels(4, 3, std::vector<uint32_t>(12)));
}

}  // namespace

TEST_F(PhotoViewControllerTest, AlbumPagesThroughItsPicturesAndExits) {
    auto album = openAlbum();
    ASSERT_TRUE(album) << "the hallway's album zone opens the album";
    const auto& strip = *album->strip();
    ASSERT_EQ(strip.scrollView()->subviews().size(), 8u);
    // Eight pages of 1024 points. The indicator takes 20 points a page, so it is 160 wide, centred
    // at (1024 - 160) / 2 = 432 and set on the bottom edge at 768 - 20 = 748.
    EXPECT_EQ(strip.scrollView()->contentSize().width, 8192);
    EXPECT_EQ(strip.pageControl()->numberOfPages(), 8);
    EXPECT_EQ(strip.pageControl()->frame(), (platform::Rect{432, 748, 160, 20}));
    for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(page(strip, i)->image()) << i;
    // The fifth picture is the iPhone one on iPads too.
    EXPECT_EQ(page(strip, 4)->image()->encodePNG(), BundleResources::imageNamed("introBox_1136")->encodePNG());

    for (int expected = 1; expected < 8; ++expected) {
        // The drag covers 600 points, more than half of the 1024-point page, and each one moves on
        // by exactly one page.
        host->drag({800, 400}, {200, 400});
        run(0);
        EXPECT_EQ(strip.pageControl()->currentPage(), expected);
        EXPECT_EQ(strip.scrollView()->contentOffset().x, 1024.0 * expected);
    }
    host->drag({800, 400}, {200, 400});
    run(0);
    EXPECT_EQ(strip.pageControl()->currentPage(), 7) << "the last page stays";

    tapView(album->exitBtn());
    run(0);
    EXPECT_FALSE(hallway()->presentedViewController());
}

TEST_F(PhotoViewControllerTest, IndicatorTapScrollsWithoutBeingDrivenUntilTheNextDrag) {
    auto album = openAlbum();
    ASSERT_TRUE(album);
    auto strip = album->strip();
    auto dots = strip->pageControl();
    const platform::Rect f = dots->bounds();
    // A tap in the right half steps one page forward; it doesn't jump to the dot under the finger.
    // At 0.75 × 160 = 120 the finger is far past the second dot, yet the page becomes 1.
    host->tap({f.size.width * 0.75, f.size.height / 2}, dots.get());
    run(0);
    EXPECT_EQ(dots->currentPage(), 1);
    EXPECT_EQ(strip->scrollView()->contentOffset().x, 1024.0);
    EXPECT_TRUE(strip->pageControlIsChangingPage());

    strip->scrollView()->setContentOffset({3 * 1024.0, 0});
    EXPECT_EQ(dots->currentPage(), 1) << "not driven by scrolling now";
    // A 10-point drag is enough to hand the indicator back to scrolling, but too short to leave
    // the page: even 3082 / 1024 rounds to 3.
    host->drag({800, 400}, {790, 400});
    run(0);
    EXPECT_FALSE(strip->pageControlIsChangingPage());
    EXPECT_EQ(dots->currentPage(), 3);
}

TEST_F(PhotoViewControllerTest, StripPageFromScrollOffset) {
    auto strip = PagedImageScrollView::create({0, 0, 1000, 600});
    strip->setScrollViewContents(blankPictures(8));
    struct Case {
        double pages;
        int expected;
    };
    // The page is the nearest one, with a half going up: 2500 / 1000 gives 3 and 2400 / 1000 gives
    // 2.
    for (const Case& c : {Case{2.5, 3}, Case{2.4, 2}, Case{0, 0}, Case{0.49, 0}, Case{7, 7}}) {
        strip->scrollView()->setContentOffset({c.pages * 1000, 0});
        EXPECT_EQ(strip->pageControl()->currentPage(), c.expected) << c.pages;
    }
}

TEST_F(PhotoViewControllerTest, StripIndicatorPlacement) {
    auto strip = PagedImageScrollView::create({0, 0, 1024, 768});
    strip->setScrollViewContents(blankPictures(8));
    struct Case {
        int pos;
        double x;
    };
    // 0 puts the 160-point indicator at the right edge (1024 - 160 = 864), 2 and 7 at the left
    // edge, 1 and -1 in the middle (432).
    for (const Case& c : {Case{0, 864}, Case{2, 0}, Case{7, 0}, Case{1, 432}, Case{-1, 432}}) {
        strip->setPageControlPos(c.pos);
        EXPECT_EQ(strip->pageControl()->frame(), (platform::Rect{c.x, 748, 160, 20})) << c.pos;
    }
    // A new set of pages keeps the placement.
    strip->setPageControlPos(0);
    strip->setScrollViewContents(blankPictures(3));
    EXPECT_EQ(strip->pageControl()->frame(), (platform::Rect{1024 - 60, 748, 60, 20}));
    EXPECT_EQ(strip->scrollView()->subviews().size(), 3u);
}

TEST_F(PhotoViewControllerTest, StripEmptiedAndMissingPictures) {
    auto strip = PagedImageScrollView::create({0, 0, 1024, 768});
    auto pictures = blankPictures(8);
    pictures[2] = nullptr;  // a picture the bundle lacks
    strip->setScrollViewContents(pictures);
    ASSERT_EQ(strip->scrollView()->subviews().size(), 8u) << "a missing picture leaves a blank page";
    EXPECT_FALSE(page(*strip, 2)->image());

    strip->setScrollViewContents({});
    EXPECT_TRUE(strip->scrollView()->subviews().empty());
    EXPECT_EQ(strip->pageControl()->numberOfPages(), 0);
}

TEST_F(PhotoViewControllerTest, IphoneAlbumUsesItsPicturesAndCurtains) {
    enterHallway("iphone-x");
    auto album = PhotoViewController::create();
    hallway()->presentViewController(album, false);
    run(0);
    EXPECT_FALSE(album->isIpad());
    EXPECT_EQ(page(*album->strip(), 0)->image()->encodePNG(),
              BundleResources::imageNamed("airplane_1136")->encodePNG());
    // Without curtains the order check below would prove nothing about them. Subviews run back to
    // front, so back() is the topmost view.
    ASSERT_TRUE(album->layout().curtainLeftForiPhoneX());
    const auto& subviews = album->view()->subviews();
    EXPECT_EQ(subviews.back(), album->exitBtn()) << "the exit button stays on top of the curtains";
}
