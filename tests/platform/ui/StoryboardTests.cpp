/*
 * Registers scenes and nibs in code and checks the controllers and views built from them,
 * including what happens when a name is unknown. Both registries outlive a single test, so the
 * shared fixture clears them afterwards. A scene factory yields a whole controller, whereas a nib
 * builder receives an existing controller, returns its view and fills in its outlets.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/View.h"

using platform::Label;
using platform::LogCapture;
using platform::Rect;
using platform::View;
using platform::ViewController;
using uitest::UiTest;

namespace {

class Storyboard : public UiTest {
protected:
    void TearDown() override {
        platform::Storyboard::resetAll();
        platform::Nib::resetAll();
        UiTest::TearDown();
    }
};

// A controller whose nib sets an outlet. The constructor is private, so create() uses new, which
// std::make_shared could not replace.
class GateLike : public ViewController {
public:
    static std::shared_ptr<GateLike> create() { return std::shared_ptr<GateLike>(new GateLike()); }
    // Weak, because the view tree owns the label; it expires once the view releases it.
    std::weak_ptr<Label> taskLabel;

private:
    GateLike() : ViewController("GateLike") {}
};

}  // namespace

TEST_F(Storyboard, MakesANewScreenPerIdentifierAndRefusesUnknownOnes) {
    auto storyboard = platform::Storyboard::storyboardWithName("Main");
    EXPECT_EQ(storyboard, platform::Storyboard::main());
    storyboard->registerScene("hallwayView", [] { return ViewController::create(); });
    auto a = storyboard->instantiateViewControllerWithIdentifier("hallwayView");
    auto b = storyboard->instantiateViewControllerWithIdentifier("hallwayView");
    ASSERT_NE(a, nullptr);
    // The factory runs for each request, so two controllers for one identifier are separate
    // objects.
    EXPECT_NE(a, b);
    // The factory never sets this link, so the storyboard adds it after the call.
    EXPECT_EQ(a->storyboard(), storyboard);
    EXPECT_EQ(storyboard->instantiateInitialViewController(), nullptr);

    // Capture begins here, ahead of the failing lookup whose message is checked.
    LogCapture log;
    auto root = ViewController::create();
    window->setRootViewController(root);
    auto missing = storyboard->instantiateViewControllerWithIdentifier("attic");
    EXPECT_EQ(missing, nullptr);
    EXPECT_TRUE(log.contains("no screen with identifier \"attic\""));
    root->presentViewController(missing, false);  // presenting the null result changes nothing
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

using Nib = Storyboard;

TEST_F(Nib, BuildsTheViewAndConnectsOutlets) {
    platform::Nib::registerNib("GateLike", [](ViewController& owner) {
        auto view = View::create(Rect(0, 0, 1024, 768));
        auto label = Label::create(Rect(0, 0, 100, 30));
        view->addSubview(label);
        // The cast is valid because the controller that names this nib is a GateLike. The label is
        // already a subview, so the weak outlet stays alive when the local pointer goes.
        static_cast<GateLike&>(owner).taskLabel = label;
        return view;
    });
    auto gate = GateLike::create();
    EXPECT_EQ(gate->nibName(), "GateLike");
    // Asking for the view runs the builder, so the outlet is read after this line.
    auto view = gate->view();
    ASSERT_NE(gate->taskLabel.lock(), nullptr);
    EXPECT_EQ(gate->taskLabel.lock()->superview(), view);

    LogCapture log;
    auto plain = ViewController::create("NoSuchNib");
    // An unknown nib still yields a view, with the problem reported in the log.
    EXPECT_NE(plain->view(), nullptr);
    EXPECT_TRUE(log.contains("no nib named \"NoSuchNib\""));
}
