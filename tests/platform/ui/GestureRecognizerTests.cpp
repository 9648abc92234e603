/*
 * Sends simulated touches through a view with gesture recognizers attached and checks who reacts,
 * in what order, and whose touches are cancelled. The view and the recognizers' actions write into
 * one journal, so each expectation is a full trace of a pass. Touches reach the recognizers first
 * and the view afterwards, and a recognized gesture normally takes the touch away from the view.
 * The tests cover failure requirements, simultaneous recognition, delegates, disabling in
 * mid-gesture and the lifetime of targets. Time is simulated too, so multi-tap limits run out only
 * when a test advances the clock.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "UiTestSupport.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Event.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

using platform::DispatchQueue;
using platform::Event;
using platform::GestureRecognizerDelegate;
using platform::GestureRecognizerState;
using platform::PanGestureRecognizer;
using platform::Point;
using platform::Rect;
using platform::SwipeGestureRecognizer;
using platform::TapGestureRecognizer;
using platform::Touch;
using platform::TouchSet;
using platform::View;
using uitest::UiTest;
using ::testing::ElementsAre;
using State = GestureRecognizerState;

namespace {

// A custom recogniser of the kind a game writes: begins at touch-down, and at the lift recognises a stroke
// longer than 100 points, else fails.
class StrokeRecognizer : public platform::GestureRecognizer {
public:
    static std::shared_ptr<StrokeRecognizer> create() {
        return std::shared_ptr<StrokeRecognizer>(new StrokeRecognizer());
    }
    // The start point is stored before the state changes, because entering Began sends the action
    // and a handler may read it.
    void touchesBegan(const TouchSet& touches, const Event& event) override {
        platform::GestureRecognizer::touchesBegan(touches, event);
        start = touches.front()->locationInView(view());
        setState(State::Began);
    }
    void touchesEnded(const TouchSet& touches, const Event& event) override {
        platform::GestureRecognizer::touchesEnded(touches, event);
        Point end = touches.front()->locationInView(view());
        // The drag from (10, 10) to (300, 10) measures 290 points and ends as recognized. A tap
        // has length 0 and fails. Exactly 100 also fails, as the comparison is strict.
        setState(std::hypot(end.x - start.x, end.y - start.y) > 100 ? State::Ended : State::Failed);
    }
    void touchesCancelled(const TouchSet& touches, const Event& event) override {
        // A cancelled stroke counts as failed however long it was, and this is settled before the
        // base class handles the cancellation.
        setState(State::Failed);
        platform::GestureRecognizer::touchesCancelled(touches, event);
    }
    // Clears the start point so that the next gesture cannot measure from an old one, and counts
    // the calls for the tests. The base class must still be called to put its own state back.
    void reset() override {
        ++resets;
        start = Point();
        platform::GestureRecognizer::reset();
    }
    Point start;
    int resets = 0;
};

// Logs touches and does not forward them to the base class, so they end here. The journal is a raw
// pointer and must outlive the view.
class JournalView : public View {
public:
    static std::shared_ptr<JournalView> create(const Rect& frame, std::vector<std::string>* journal) {
        auto v = std::shared_ptr<JournalView>(new JournalView());
        v->setFrame(frame);
        // Touch callbacks write through this pointer without a check, so it is set before anyone
        // else can see the view.
        v->journal_ = journal;
        return v;
    }
    void touchesBegan(const TouchSet&, const Event&) override { journal_->push_back("view.began"); }
    void touchesMoved(const TouchSet&, const Event&) override { journal_->push_back("view.moved"); }
    void touchesEnded(const TouchSet&, const Event&) override { journal_->push_back("view.ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { journal_->push_back("view.cancelled"); }

private:
    std::vector<std::string>* journal_ = nullptr;
};

class Delegate : public GestureRecognizerDelegate {
public:
    // With these defaults a delegate changes nothing about receiving or beginning. Tests flip one
    // flag at a time, even between two gestures, because the answers are read at each call.
    bool receive = true;
    bool simultaneous = false;
    bool begin = true;
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer&) override { return begin; }
    bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer&, const Touch&) override { return receive; }
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(platform::GestureRecognizer&,
                                                                            platform::GestureRecognizer&) override {
        return simultaneous;
    }
};

class GestureRecognizer : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The view sits at the window's origin, so a window point inside it has the same
        // coordinates in the view.
        view = JournalView::create(Rect(0, 0, 600, 600), &journal);
        window->addSubview(view);
    }
    // Records "<name>:<state>" at every action.
    void watch(const std::shared_ptr<platform::GestureRecognizer>& r, const std::string& name) {
        // The number is the state's value: 1 began, 2 changed, 3 ended or recognized, 4 cancelled.
        // A failure sends no action and so never shows up as 5. The closure captures the fixture,
        // whose journal it fills.
        r->addTarget([this, name](platform::GestureRecognizer& g) {
            journal.push_back(name + ":" + std::to_string(static_cast<int>(g.state())));
        });
    }
    std::shared_ptr<JournalView> view;
    std::vector<std::string> journal;
};

}  // namespace

TEST_F(GestureRecognizer, ACustomRecognizerDrivesItsStatesAndIsResetAfterEachGesture) {
    auto stroke = StrokeRecognizer::create();
    // Without this the view would get a cancellation as soon as the stroke begins, and the moves
    // below would not reach it.
    stroke->setCancelsTouchesInView(false);
    view->addGestureRecognizer(stroke);
    watch(stroke, "stroke");
    drag(Point(10, 10), Point(300, 10));
    // The action's "stroke:1" stands before "view.began" because the recognizer sees the touch
    // first. The same holds at the lift.
    EXPECT_THAT(journal, ElementsAre("stroke:1", "view.began", "view.moved", "view.moved", "view.moved",
                                     "view.moved", "view.moved", "stroke:3", "view.ended"));
    EXPECT_EQ(stroke->state(), State::Possible);
    // One gesture, one reset. The reset has already run by the time the drag helper returns, so
    // the state reads Possible.
    EXPECT_EQ(stroke->resets, 1);
    EXPECT_EQ(stroke->start, Point());

    journal.clear();
    tap(Point(10, 10));  // too short: began, then failed (no action for a failure)
    EXPECT_THAT(journal, ElementsAre("stroke:1", "view.began", "view.ended"));
    EXPECT_EQ(stroke->resets, 2);
    EXPECT_EQ(static_cast<int>(State::Recognized), 3);
    EXPECT_EQ(static_cast<int>(State::Failed), 5);
}

TEST_F(GestureRecognizer, RecognizingCancelsTheViewsTouchesUnlessTold) {
    auto pan = PanGestureRecognizer::create();
    view->addGestureRecognizer(pan);
    watch(pan, "pan");
    drag(Point(10, 10), Point(100, 10), 3);
    // Three moves and a lift: the first move begins the pan and cancels the view's touch, the
    // other two report changes, and the lift ends it. The view hears nothing after its
    // cancellation.
    EXPECT_THAT(journal, ElementsAre("view.began", "pan:1", "view.cancelled", "pan:2", "pan:2", "pan:3"));
    journal.clear();
    pan->setCancelsTouchesInView(false);
    drag(Point(10, 10), Point(100, 10), 2);
    // With cancelling off, the view gets each move and the lift right after the pan's own action.
    EXPECT_THAT(journal, ElementsAre("view.began", "pan:1", "view.moved", "pan:2", "view.moved", "pan:3",
                                     "view.ended"));
}

TEST_F(GestureRecognizer, ARecognizerWaitsForTheOneItRequiresToFail) {
    auto single = TapGestureRecognizer::create();
    auto twice = TapGestureRecognizer::create();
    twice->setNumberOfTapsRequired(2);
    // The single tap now has to hold back its recognition until the double tap has failed.
    single->requireGestureRecognizerToFail(twice);
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(twice);
    watch(single, "single");
    watch(twice, "double");

    tap(Point(50, 50));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "single:3"), 0);
    // No touch arrives here; the passing time alone makes the double tap fail, which releases the
    // waiting single tap.
    advance(TapGestureRecognizer::kMaximumTapInterval + 0.01);  // the double tap gives up
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "single:3"), 1);
    EXPECT_EQ(single->state(), State::Possible);

    journal.clear();
    tap(Point(50, 50));
    // Short enough for the second tap to count towards the double tap.
    advance(0.1);
    tap(Point(50, 50));
    // Leaves plenty of time for a late single tap, so the count of 0 below means it was dropped
    // and not just delayed.
    advance(1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "double:3"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "single:3"), 0);
    EXPECT_EQ(single->state(), State::Possible);
    EXPECT_EQ(twice->state(), State::Possible);
}

TEST_F(GestureRecognizer, WithoutARequirementADoubleTapAlsoFiresTheSingleTap) {
    auto single = TapGestureRecognizer::create();
    auto twice = TapGestureRecognizer::create();
    twice->setNumberOfTapsRequired(2);
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(twice);
    watch(single, "single");
    watch(twice, "double");
    tap(Point(50, 50));
    advance(0.1);
    tap(Point(50, 50));
    // The view's entries are not the point here, so only the recognizers' actions are kept.
    std::erase_if(journal, [](const std::string& s) { return s.rfind("view.", 0) == 0; });
    // The first tap fires the single one. The second tap fires it again and also completes the
    // double tap.
    EXPECT_THAT(journal, ElementsAre("single:3", "single:3", "double:3"));
}

TEST_F(GestureRecognizer, TheFirstToRecognizeExcludesTheOthersUnlessSimultaneityIsAllowed) {
    auto pan = PanGestureRecognizer::create();
    auto swipe = SwipeGestureRecognizer::create();
    auto delegate = std::make_shared<Delegate>();
    view->addGestureRecognizer(pan);
    view->addGestureRecognizer(swipe);
    watch(pan, "pan");
    watch(swipe, "swipe");
    // Four quick moves over 190 points fit both a pan and a swipe. The pan recognizes first and
    // shuts the swipe out.
    drag(Point(10, 10), Point(200, 10), 4, 0.01);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "swipe:3"), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "pan:3"), 1);

    journal.clear();
    swipe->setDelegate(delegate);
    // Consent from one side is enough: only the swipe has a delegate, yet both now recognize the
    // same drag.
    delegate->simultaneous = true;
    drag(Point(10, 10), Point(200, 10), 4, 0.01);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "swipe:3"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "pan:3"), 1);
}

TEST_F(GestureRecognizer, TheDelegateCanKeepTouchesAwayOrStopTheStart) {
    auto tapper = TapGestureRecognizer::create();
    auto delegate = std::make_shared<Delegate>();
    tapper->setDelegate(delegate);
    view->addGestureRecognizer(tapper);
    watch(tapper, "tap");
    // In this round the recognizer is not given the touch at all. In the next it gets the touch
    // but may not begin. Either way the view sees an undisturbed tap.
    delegate->receive = false;
    tap(Point(10, 10));
    delegate->receive = true;
    delegate->begin = false;
    tap(Point(10, 10));
    EXPECT_THAT(journal, ElementsAre("view.began", "view.ended", "view.began", "view.ended"));
    delegate->begin = true;
    tap(Point(10, 10));
    // Now the tap is recognized, and the view's touch ends in a cancellation instead of
    // "view.ended".
    EXPECT_EQ(journal.back(), "view.cancelled");
}

TEST_F(GestureRecognizer, HiddenNonInteractiveAndDisabledRecognizersSeeNothing) {
    auto child = View::create(Rect(100, 100, 100, 100));
    view->addSubview(child);
    auto onChild = TapGestureRecognizer::create();
    child->addGestureRecognizer(onChild);
    int fired = 0;
    onChild->addTarget([&](platform::GestureRecognizer&) { ++fired; });
    // Each round switches off one thing and restores it before the next, so that each cause is
    // tested alone.
    child->setHidden(true);
    tap(Point(150, 150));
    child->setHidden(false);
    child->setUserInteractionEnabled(false);
    tap(Point(150, 150));
    child->setUserInteractionEnabled(true);
    onChild->setEnabled(false);
    tap(Point(150, 150));
    EXPECT_EQ(fired, 0);
    onChild->setEnabled(true);
    tap(Point(150, 150));
    // The same tap fires once everything is back on, which shows that the three silent rounds were
    // not just misplaced taps.
    EXPECT_EQ(fired, 1);
}

TEST_F(GestureRecognizer, DisablingOrRemovingInTheMiddleCancelsTheGesture) {
    auto pan = PanGestureRecognizer::create();
    view->addGestureRecognizer(pan);
    watch(pan, "pan");
    down({Point(10, 10)});
    move({Point(60, 10)});
    // Disabling a pan that has begun sends its action once more, as cancelled. The later move and
    // lift add nothing, since the view's touch was cancelled when the pan began.
    pan->setEnabled(false);
    move({Point(90, 10)});
    up({Point(90, 10)});
    EXPECT_THAT(journal, ElementsAre("view.began", "pan:1", "view.cancelled", "pan:4"));
    // The recognizer is back at its starting state and can be used again once enabled.
    EXPECT_EQ(pan->state(), State::Possible);

    journal.clear();
    pan->setEnabled(true);
    down({Point(10, 10)});
    move({Point(60, 10)});
    // Removal cancels a running gesture just as disabling does, and also clears the recognizer's
    // view.
    view->removeGestureRecognizer(pan);
    EXPECT_EQ(pan->view(), nullptr);
    up({Point(60, 10)});
    EXPECT_THAT(journal, ElementsAre("view.began", "pan:1", "view.cancelled", "pan:4"));
}

TEST_F(GestureRecognizer, MainQueueWorkPostedByAHandlerRunsAfterThePass) {
    auto tapper = TapGestureRecognizer::create();
    tapper->setCancelsTouchesInView(false);
    view->addGestureRecognizer(tapper);
    tapper->addTarget([&](platform::GestureRecognizer&) {
        journal.push_back("action");
        // Queued, not run on the spot: the block waits until the main queue is next served, which
        // here happens in the settle below. The captured journal belongs to the fixture and is
        // still there by then.
        DispatchQueue::main().async([&] { journal.push_back("queued work"); });
    });
    tap(Point(10, 10));
    // The view's "view.ended" comes after the action but the queued entry is absent, so the whole
    // touch pass finishes first.
    EXPECT_THAT(journal, ElementsAre("view.began", "action", "view.ended"));
    settle();
    EXPECT_EQ(journal.back(), "queued work");
}

TEST_F(GestureRecognizer, TargetsAreHeldWeaklyAndLocationsAreInTheAskedView) {
    struct Target {
        // Reads the location while the action runs, and asks for it in the recognizer's own view.
        void handle(TapGestureRecognizer& r) { where = r.locationInView(r.view()); }
        Point where;
    };
    auto child = View::create(Rect(100, 200, 100, 100));
    view->addSubview(child);
    auto tapper = TapGestureRecognizer::create();
    child->addGestureRecognizer(tapper);
    auto target = std::make_shared<Target>();
    tapper->addTarget(target, &Target::handle);
    tap(Point(130, 240));
    // The child starts at (100, 200), so the window point (130, 240) is (30, 40) inside it. Asking
    // with a null view gives the window point back.
    EXPECT_EQ(target->where, Point(30, 40));
    EXPECT_EQ(tapper->locationInView(nullptr), Point(130, 240));
    // Drops the only strong reference. The last two taps carry no expectation of their own; they
    // must simply not reach the destroyed target.
    target.reset();
    tap(Point(130, 240));  // the action does nothing once its target is gone
    tapper->removeTarget(nullptr);
    tap(Point(130, 240));
}

TEST_F(GestureRecognizer, AWaitingRecognizerFiresInThePassWhereTheOtherFailsElsewhere) {
    auto child = platform::View::create(Rect(0, 0, 100, 100));
    view->addSubview(child);
    auto single = platform::TapGestureRecognizer::create();
    auto twice = platform::TapGestureRecognizer::create();
    twice->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(twice);
    child->addGestureRecognizer(single);
    // The double tap sits on the parent, which also sees touches that land in the child. The
    // single tap on the child sees only those.
    view->addGestureRecognizer(twice);
    watch(single, "single");
    tap(Point(50, 50));                       // both see it; the single tap waits
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "single:3"), 0);
    // Keeps the double tap inside its time limit, so it is the distance of the next touch that
    // makes it fail, not the clock.
    advance(0.1);
    journal.clear();
    down({Point(400, 400)});                  // only the double tap sees this one: too far, it fails
    // The single tap fires though this touch lies outside its view, and it does so before the view
    // hears of the touch.
    EXPECT_THAT(journal, ElementsAre("single:3", "view.began"));
    up({Point(400, 400)});
}
