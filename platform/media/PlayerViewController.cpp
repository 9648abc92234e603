#include "platform/media/PlayerViewController.h"

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace platform {
namespace {

// A view whose backing layer is the controller's player layer.
class PlayerView : public View {
public:
    explicit PlayerView(std::shared_ptr<PlayerLayer> layer) : View(std::move(layer)) {}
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
