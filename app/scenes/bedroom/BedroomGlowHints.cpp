/*
 * Places a glow picture over each object in the room and blinks one at a time as a hint. The ids
 * to hint at come from a list in the shared game info, which is used up from the front and
 * refilled when empty. glows_ is indexed by object id minus one, so addGlowinObject has to run
 * before anything raises or lights a glow.
 */
#include "app/scenes/bedroom/BedroomGlows.h"
#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/bedroom/BedroomZones.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace {

// Returns the game info's own list, so an erase by the caller changes it for everyone. Without
// game info the static list stands in, and it stays empty.
std::vector<int>& hintList() {
    static std::vector<int> none;
    auto delegate = AppDelegate::shared();
    return delegate && delegate->gameInfo() ? delegate->gameInfo()->glowOjects() : none;
}

}  // namespace

const std::vector<int>& BedroomViewController::randomGlowArray() const { return hintList(); }

// The zone bounds are computed on the first call and reused afterwards. An unknown id, or a zone
// without bounds, gives an empty rectangle.
platform::Rect BedroomViewController::objectFrame(int objectId) {
    if (zoneBounds_.empty()) zoneBounds_ = zones_.zoneBounds(layout_);
    for (const BedroomZone& zone : bedroom::zones()) {
        if (zone.objectId != objectId) continue;
        const auto it = zoneBounds_.find(zone.word);
        return it == zoneBounds_.end() ? platform::Rect{} : SceneLayout::shownPart(*backgroundImgView_, it->second);
    }
    return {};
}

void BedroomViewController::addGlowinObject() {
    glows_.clear();
    for (const BedroomGlow& glow : bedroom::kGlows) {
        const std::string image = layout_.isIpad() ? std::string(glow.image) : std::string(glow.image) + "_iPhone";
        auto v = platform::ImageView::create(BundleResources::imageNamed(image));
        v->setFrame(objectFrame(glow.objectId));
        glows_.push_back(v);
    }
    glowAlpha0();
    // Later subviews lie on top, so the views are created in table order but added in stacking
    // order.
    for (int id : bedroom::kGlowStacking) view()->addSubview(glows_[id - 1]);
}

void BedroomViewController::bringGlowToFront() {
    for (int id : bedroom::kGlowStacking) view()->bringSubviewToFront(glows_[id - 1]);
}

void BedroomViewController::glowAlpha0() {
    for (const auto& g : glows_) g->setAlpha(0);
}

void BedroomViewController::glowAlpha1(int objectId) {
    if (objectId < 1 || objectId > kObjectCount) return;
    // An object already found stays dark, even when a hint for it is running.
    if (!bedroom::GameInfoFlags::isFound(objectId)) glows_[objectId - 1]->setAlpha(1);
}

void BedroomViewController::resetGlowArray() {
    if (auto delegate = AppDelegate::shared(); delegate && delegate->gameInfo()) delegate->gameInfo()->createGlowObjectsArray();
}

int BedroomViewController::nextGlow() {
    auto& list = hintList();
    if (list.empty()) resetGlowArray();
    // Fetched again after the refill; if it is still empty, the answer is -1 and no hint is shown.
    auto& fresh = hintList();
    if (fresh.empty()) return -1;
    const int id = fresh.front();
    fresh.erase(fresh.begin());
    return id;
}

void BedroomViewController::glowMagic() {
    glowAlpha0();
    const int id = nextGlow();
    if (id == -1) return;
    std::weak_ptr<BedroomViewController> weak = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    // Six 0.6 s steps, each from the completion of the one before: on, off, on, off, on, off.
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [weak, id, step](int n) {
        auto self = weak.lock();
        // The seventh call ends the chain after 6 x 0.6 = 3.6 s; a closed room ends it at the next
        // step.
        if (!self || n > 6) {
            *step = nullptr;  // breaks the cycle
            return;
        }
        platform::View::animate(
            0.6, 0, platform::AnimationOptionAllowUserInteraction,
            [weak, id, n] {
                auto s = weak.lock();
                if (!s) return;
                platform::log("%d", n);
                if (n % 2 == 1) s->glowAlpha1(id);
                else s->glowAlpha0();
            },
            [step, n](bool) {
                if (*step) (*step)(n + 1);
            });
    };
    (*step)(1);
}
