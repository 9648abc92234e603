/*
 * Checks views from their geometry up to drawn pixels: frames, subview and layer order, hit
 * testing, coordinate conversion, touch delivery, tap counts, animation and rendering. Geometry,
 * order and hit testing need only loose views. Touch tests add a view to the fixture's window and
 * send fingers to the window, which finds the view that is hit and delivers the phases along the
 * responder chain, where a journal or a counter records them. Input that must be ignored is
 * checked by what the journal lacks and by the log line it causes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/layers/Layer.h"
#include "platform/ui/Event.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

using platform::AffineTransform;
using platform::AnimationOptionTransitionFlipFromBottom;
using platform::Color;
using platform::Event;
using platform::Image;
using platform::ImageView;
using platform::Label;
using platform::Layer;
using platform::LogCapture;
using platform::Point;
using platform::Rect;
using platform::Screen;
using platform::TouchSet;
using uitest::UiTest;
using ::testing::ElementsAre;

namespace {

// A view that writes its touches into a journal.
class TouchView : public platform::View {
public:
    // The constructor is private and takes no frame, so the view is made with new and given its
    // frame here.
    static std::shared_ptr<TouchView> create(std::string name, const Rect& frame, std::vector<std::string>* journal) {
        std::shared_ptr<TouchView> v(new TouchView(std::move(name), journal));
        v->setFrame(frame);
        return v;
    }
    void touchesBegan(const TouchSet& touches, const Event&) override {
        journal_->push_back(name_ + ".began");
        // Converted to this view's coordinates, also when the finger went down on a subview and
        // the touch was passed up.
        last = touches.front()->locationInView(this);
    }
    void touchesMoved(const TouchSet&, const Event&) override { journal_->push_back(name_ + ".moved"); }
    void touchesEnded(const TouchSet&, const Event&) override { journal_->push_back(name_ + ".ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { journal_->push_back(name_ + ".cancelled"); }
    // Set by touchesBegan only; later moves leave it as it is.
    Point last;

private:
    TouchView(std::string name, std::vector<std::string>* journal) : name_(std::move(name)), journal_(journal) {}
    std::string name_;
    std::vector<std::string>* journal_;
};

// Plain pointers in drawing order, for comparison only; they are valid as long as the view's
// layers live.
std::vector<const Layer*> sublayersOf(const platform::View& v) {
    std::vector<const Layer*> out;
    for (const auto& l : v.layer()->sublayers()) out.push_back(l.get());
    return out;
}

}  // namespace

using View = UiTest;

TEST_F(View, FrameBoundsAndCenterDescribeOneRectangle) {
    auto v = platform::View::create(Rect(10, 20, 100, 50));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    // The origin plus half the size: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
    EXPECT_EQ(v->center(), Point(60, 45));
    v->setCenter(Point(100, 100));
    EXPECT_EQ(v->frame(), Rect(50, 75, 100, 50));
    v->setBounds(Rect(0, 0, 40, 40));
    // A new size keeps the centre at (100, 100), so the origin becomes 100 - 40 / 2 = 80.
    EXPECT_EQ(v->frame(), Rect(80, 80, 40, 40));
    v->setTransform(AffineTransform::scale(2, 2));
    // The frame is the box around the transformed view: 40 doubled is 80, and 100 - 80 / 2 = 60.
    // The bounds keep the size from before the transform.
    EXPECT_EQ(v->frame(), Rect(60, 60, 80, 80));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 40, 40));
}

TEST_F(View, SubviewOrderIsTheLayerOrder) {
    auto parent = platform::View::create(Rect(0, 0, 100, 100));
    auto a = platform::View::create(), b = platform::View::create(), c = platform::View::create(), d = platform::View::create();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->insertSubview(c, 0);
    // At this point the order is c, a, b, and d goes directly over c.
    parent->insertSubviewAboveSubview(d, c);
    EXPECT_THAT(parent->subviews(), ElementsAre(c, d, a, b));
    parent->bringSubviewToFront(c);
    EXPECT_THAT(parent->subviews(), ElementsAre(d, a, b, c));
    parent->sendSubviewToBack(b);
    EXPECT_THAT(parent->subviews(), ElementsAre(b, d, a, c));
    // The view is already a subview, so this moves it and must not list it twice.
    parent->insertSubviewBelowSubview(c, d);
    EXPECT_THAT(parent->subviews(), ElementsAre(b, c, d, a));
    std::vector<const Layer*> expected;
    for (auto& v : parent->subviews()) expected.push_back(v->layer().get());
    EXPECT_EQ(sublayersOf(*parent), expected);

    // A layer added directly lies under views added later, and views inserted below keep their place.
    auto manual = Layer::create();
    // The parent's list of subviews does not know this layer. From here on, positions among
    // subviews and positions among sublayers differ, and insertions have to translate between
    // them.
    parent->layer()->addSublayer(manual);
    auto e = platform::View::create();
    parent->addSubview(e);
    // Index 0 is the very bottom, so a moves under b. The manual layer stays above the four older
    // views and below e.
    parent->insertSubview(a, 0);
    EXPECT_EQ(sublayersOf(*parent), (std::vector<const Layer*>{a->layer().get(), b->layer().get(),
                                                               c->layer().get(), d->layer().get(),
                                                               manual.get(), e->layer().get()}));
    a->removeFromSuperview();
    e->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(a->layer()->superlayer(), nullptr);
    auto other = platform::View::create();
    // d leaves the old parent by itself; no removeFromSuperview is needed first.
    other->addSubview(d);  // moving keeps one parent
    EXPECT_THAT(parent->subviews(), ElementsAre(b, c));
    EXPECT_EQ(d->superview(), other);
}

TEST_F(View, AddingAViewInsideItselfIsRefused) {
    auto a = platform::View::create(), b = platform::View::create();
    a->addSubview(b);
    LogCapture log;
    // a already contains b, so this would close a ring of views. The next call tries the shortest
    // ring, a view inside itself.
    b->addSubview(a);
    a->addSubview(a);
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_THAT(a->subviews(), ElementsAre(b));
    EXPECT_TRUE(b->subviews().empty());
}

TEST_F(View, HitTestingSkipsViewsThatTakeNoTouches) {
    struct Case {
        const char* name;
        std::function<void(platform::View&)> change;
        bool hitsChild;
    };
    // The two alpha rows put the limit for taking touches between 0.005 and 0.02.
    const Case cases[] = {
        {"plain", [](platform::View&) {}, true},
        {"hidden", [](platform::View& v) { v.setHidden(true); }, false},
        {"transparent", [](platform::View& v) { v.setAlpha(0.005); }, false},
        {"faint but visible", [](platform::View& v) { v.setAlpha(0.02); }, true},
        {"not interactive", [](platform::View& v) { v.setUserInteractionEnabled(false); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = platform::View::create(Rect(0, 0, 200, 200));
        auto child = platform::View::create(Rect(50, 50, 50, 50));
        parent->addSubview(child);
        c.change(*child);
        // A child that is passed over does not swallow the touch: the parent under the point is
        // hit instead.
        EXPECT_EQ(parent->hitTest(Point(60, 60)), c.hitsChild ? child : parent);
    }
    // Image views and labels take no touches until told; points outside a parent's bounds miss its subviews.
    auto parent = platform::View::create(Rect(0, 0, 100, 100));
    auto image = ImageView::create(Rect(0, 0, 100, 100));
    auto label = Label::create(Rect(0, 0, 100, 100));
    auto overhang = platform::View::create(Rect(80, 80, 100, 100));
    parent->addSubview(image);
    parent->addSubview(label);
    parent->addSubview(overhang);
    // The image view and the label both cover this point, the label on top, and both are passed
    // over.
    EXPECT_EQ(parent->hitTest(Point(10, 10)), parent);
    image->setUserInteractionEnabled(true);
    EXPECT_EQ(parent->hitTest(Point(10, 10)), image);
    // The overhanging view spans 80 to 180. (90, 90) lies inside the parent as well and hits it,
    // while (150, 150) is outside the parent's 100 x 100, so the search never gets to it.
    EXPECT_EQ(parent->hitTest(Point(90, 90)), overhang);
    EXPECT_EQ(parent->hitTest(Point(150, 150)), nullptr);
}

TEST_F(View, ConvertsPointsThroughTransformsAndBoundsOrigins) {
    auto a = platform::View::create(Rect(100, 100, 200, 200));
    auto b = platform::View::create(Rect(10, 10, 50, 50));
    window->addSubview(a);
    a->addSubview(b);
    // With no target view the result is in window coordinates: 100 + 10 = 110.
    EXPECT_EQ(b->convertPointToView(Point(0, 0), nullptr), Point(110, 110));
    EXPECT_EQ(b->convertPointFromView(Point(110, 110), window.get()), Point(0, 0));
    a->setBounds(Rect(5, 0, 200, 200));  // content shifted left by 5
    // The bounds origin is subtracted on the way out: 100 + 10 - 5 = 105.
    EXPECT_EQ(b->convertPointToView(Point(0, 0), nullptr), Point(105, 110));
    // b's origin is (10, 10) in a's coordinates, so (5, 0) becomes (-5, -10).
    EXPECT_EQ(a->convertRectToView(Rect(5, 0, 10, 10), b.get()), Rect(-5, -10, 10, 10));
}

TEST_F(View, TouchesGoToTheHitViewAndUpTheResponderChain) {
    std::vector<std::string> journal;
    auto outer = TouchView::create("outer", Rect(0, 0, 400, 400), &journal);
    auto inner = platform::View::create(Rect(100, 100, 100, 100));  // plain: forwards to its superview
    window->addSubview(outer);
    outer->addSubview(inner);
    down({Point(150, 160)});
    move({Point(300, 300)});  // the touch keeps its view when it leaves it
    up({Point(300, 300)});
    EXPECT_THAT(journal, ElementsAre("outer.began", "outer.moved", "outer.ended"));
    // In inner's coordinates this would be (50, 60), so the value shows that the point was
    // converted for the view that handles the touch.
    EXPECT_EQ(outer->last, Point(150, 160));
    EXPECT_EQ(window->activeTouchCount(), 0u);
}

TEST_F(View, BadTouchInputIsIgnored) {
    std::vector<std::string> journal;
    auto v = TouchView::create("v", Rect(0, 0, 100, 100), &journal);
    window->addSubview(v);
    LogCapture log;
    tap(Point(5000, 5000));          // outside every view
    move({Point(10, 10)});           // no touch down
    up({Point(10, 10)});
    down({Point(10, 10)});
    down({Point(10, 10)});           // same finger twice
    window->cancelAllTouches();
    // The second down neither begins another touch nor disturbs the first, which is still there to
    // be cancelled.
    EXPECT_THAT(journal, ElementsAre("v.began", "v.cancelled"));
    EXPECT_TRUE(log.contains("is not down"));
    EXPECT_TRUE(log.contains("already down"));
    EXPECT_EQ(window->activeTouchCount(), 0u);

    // A hidden window takes no touches.
    journal.clear();
    window->setHidden(true);
    tap(Point(10, 10));
    EXPECT_TRUE(journal.empty());
}

TEST_F(View, TheInteractionBlockDropsNewFingersUntilTheyLift) {
    std::vector<std::string> journal;
    auto v = TouchView::create("v", Rect(0, 0, 100, 100), &journal);
    window->addSubview(v);
    auto& app = platform::Application::shared();
    // Finger 0 goes down before the block starts, so its later phases are still delivered.
    window->sendTouchEvent({{0, platform::TouchPhase::Began, Point(10, 10)}});
    app.beginIgnoringInteractionEvents();
    app.beginIgnoringInteractionEvents();
    window->sendTouchEvent({{1, platform::TouchPhase::Began, Point(20, 20)}});  // dropped
    window->sendTouchEvent({{0, platform::TouchPhase::Moved, Point(30, 30)}});  // already down: delivered
    // Finger 1 was dropped at its start, so its moves are dropped too, although the finger was
    // never reported as down.
    window->sendTouchEvent({{1, platform::TouchPhase::Moved, Point(40, 40)}});
    app.endIgnoringInteractionEvents();
    EXPECT_TRUE(app.isIgnoringInteractionEvents()) << "each begin needs its own end";
    app.endIgnoringInteractionEvents();
    // The block is over, but a finger whose beginning was dropped stays unreported until it lifts;
    // otherwise the view would get an end without a beginning.
    window->sendTouchEvent({{1, platform::TouchPhase::Ended, Point(40, 40)}});   // the dropped finger lifts
    window->sendTouchEvent({{0, platform::TouchPhase::Ended, Point(30, 30)}});
    EXPECT_THAT(journal, ElementsAre("v.began", "v.moved", "v.ended"));
    EXPECT_EQ(window->activeTouchCount(), 0u);

    LogCapture log;
    app.endIgnoringInteractionEvents();  // no begin open: the count never goes below zero
    EXPECT_TRUE(log.contains("without a begin"));
    EXPECT_FALSE(app.isIgnoringInteractionEvents());
    journal.clear();
    // A new finger after the last end is delivered as usual, so the extra end above left nothing
    // behind.
    tap(Point(10, 10));
    EXPECT_THAT(journal, ElementsAre("v.began", "v.ended"));
}

TEST_F(View, TapCountCountsQuickTapsAtOnePlace) {
    std::vector<int> counts;
    class Counter : public platform::View {
    public:
        std::vector<int>* counts = nullptr;
        // Read when the finger goes down, so the count already includes the tap that is just
        // starting.
        void touchesBegan(const TouchSet& t, const Event&) override { counts->push_back(t.front()->tapCount()); }
    };
    auto v = std::shared_ptr<Counter>(new Counter());
    // Must be set before the first touch, because touchesBegan uses the pointer without a check.
    v->counts = &counts;
    v->setFrame(Rect(0, 0, 500, 500));
    window->addSubview(v);
    tap(Point(10, 10));
    advance(0.2);
    tap(Point(12, 12));
    advance(0.2);
    tap(Point(200, 200));  // too far
    advance(1.0);
    tap(Point(200, 200));  // too late
    // The second tap is 0.2 s later and under 3 points away, so it counts as 2. The third is far
    // off and starts again at 1, and the fourth comes a full second later and does so too.
    EXPECT_THAT(counts, ElementsAre(1, 2, 1, 1));
}

TEST_F(View, AnimationsApplyToTheModelAtOnceAndCompleteAtTheirEnd) {
    auto v = platform::View::create(Rect(0, 0, 10, 10));
    window->addSubview(v);
    std::vector<bool> finished;
    platform::View::animate(2.0, [&] { v->setAlpha(0.25); }, [&](bool f) { finished.push_back(f); });
    platform::View::transitionWithView(v, 2.0, AnimationOptionTransitionFlipFromBottom, [&] { v->setHidden(true); },
                             [&](bool f) { finished.push_back(f); });
    EXPECT_EQ(v->alpha(), 0.25);
    EXPECT_TRUE(v->isHidden());
    EXPECT_TRUE(finished.empty());
    // Running what is due now must not complete anything: both have a duration of 2 s, unlike
    // animations with nothing to do.
    settle();
    EXPECT_TRUE(finished.empty());
    advance(2.1);
    EXPECT_THAT(finished, ElementsAre(true, true));
}

TEST_F(View, WindowRendersItsLayerTreeAtTheScreenScale) {
    auto v = platform::View::create(Rect(10, 10, 20, 20));
    v->setBackgroundColor(Color(1, 0, 0));
    window->addSubview(v);
    ASSERT_TRUE(window->renderFrame());
    double scale = Screen::mainScreen().scale();
    // The window is as wide as the screen of the device profile chosen in SetUp, 1024 points,
    // while the compositor works in pixels.
    EXPECT_EQ(window->compositor().width(), static_cast<int>(1024 * scale));
    // The view covers 10 to 30, so (20, 20) is its middle, and (5, 5) lies outside it, where the
    // window shows opaque black.
    EXPECT_EQ(window->compositor().pixel(static_cast<int>(20 * scale), static_cast<int>(20 * scale)), 0xFFFF0000u);
    EXPECT_EQ(window->compositor().pixel(static_cast<int>(5 * scale), static_cast<int>(5 * scale)), 0xFF000000u);
    // The result tells whether anything was drawn: an unchanged tree gives false, and hiding the
    // view makes the next frame draw again.
    EXPECT_FALSE(window->renderFrame());  // nothing changed
    v->setHidden(true);
    EXPECT_TRUE(window->renderFrame());
    EXPECT_NE(window->snapshot(), nullptr);
}
