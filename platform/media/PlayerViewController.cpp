#include "platform/media/PlayerViewController.h"

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace platform {
namespace {

// A view whose backing layer is the controller's player layer.
// A view whose backing layer is the controller's player layer; its player decodes only while the view is
// in a window, once it has joined one.
class PlayerView : public View {
public:
    explicit PlayerView(std::shared_ptr<PlayerLayer> layer) : View(layer), playerLayer_(std::move(layer)) {}

protected:
    void didMoveToWindow() override { playerLayer_->setShown(window() != nullptr); }

private:
    std::shared_ptr<PlayerLayer> playerLayer_;
};

}  // namespace

std::shared_ptr<PlayerViewController> PlayerViewController::create() {
    return std::shared_ptr<PlayerViewController>(new PlayerViewController());
}

PlayerViewController::PlayerViewController() : layer_(PlayerLayer::create()) {}

void PlayerViewController::loadView() {
    auto view = std::make_shared<PlayerView>(layer_);
    view->setFrame(Screen::mainScreen().bounds());
    view->setBackgroundColor(Color::black());
    setView(std::move(view));
}

}  // namespace platform
