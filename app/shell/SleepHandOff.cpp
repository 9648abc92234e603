/*
 * Turns app-wide notifications into calls on one scene and, when the sleep timer fires, replaces
 * that scene with the bedtime screen. The notification only queues work: sleepingCat() posts a
 * pass to the main queue, and handOff() does the rest there. The observers capture this object by
 * raw pointer, so the tokens in tokens_ must not outlive it.
 */
#include "app/shell/SleepHandOff.h"

#include "app/shell/SleepTimerReceiver.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

using platform::Notification;
using platform::NotificationCenter;

SleepHandOff::SleepHandOff(std::weak_ptr<platform::ViewController> owner, Config config)
    : owner_(std::move(owner)), config_(std::move(config)), alive_(std::make_shared<bool>(true)) {}

SleepHandOff::~SleepHandOff() { stopObserving(); }

void SleepHandOff::observeSleepingTime() {
    tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
        kSleepingTime, [this](const Notification&) { sleepingCat(); }));
}

void SleepHandOff::observeActivity(std::function<void()> onResign, std::function<void()> onBecomeActive) {
    auto& center = NotificationCenter::defaultCenter();
    // The top-most test runs when the notification arrives, not at registration, so one
    // registration serves while screens come and go above the scene. Without an isTopMost function
    // the handler never runs.
    auto whileTopMost = [this](std::function<void()> handler) {
        return [this, handler = std::move(handler)](const Notification&) {
            if (handler && config_.isTopMost && config_.isTopMost()) handler();
        };
    };
    if (onResign) tokens_.push_back(center.addObserver(kApplicationWillResignActive, whileTopMost(std::move(onResign))));
    if (onBecomeActive)
        tokens_.push_back(center.addObserver(kApplicationDidBecomeActive, whileTopMost(std::move(onBecomeActive))));
}

void SleepHandOff::stopObserving() { tokens_.clear(); }

void SleepHandOff::sleepingCat() {
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<platform::ViewController> owner = owner_;
    platform::DispatchQueue::main().async([this, alive, owner] {
        // The scene owns this object: both gone means nothing to hand over.
        auto keep = owner.lock();
        // The queued block may run after this object is gone, so alive is tested before any member
        // is touched. The locked owner then keeps the scene in existence throughout handOff().
        if (!keep || alive.expired()) return;
        handOff();
    });
}

void SleepHandOff::handOff() {
    auto owner = owner_.lock();
    if (!owner || !config_.isTopMost || !config_.isTopMost()) return;
    if (config_.stopMedia) config_.stopMedia();

    auto sceneView = owner->view();
    if (config_.blackCover) {
        cover_ = platform::View::create(sceneView->frame());
        cover_->setBackgroundColor(platform::Color::black());
        cover_->setHidden(true);
        sceneView->addSubview(cover_);
    }
    auto storyboard = owner->storyboard() ? owner->storyboard() : platform::Storyboard::main();
    auto bedtime = storyboard->instantiateViewControllerWithIdentifier(kBedtimeIdentifier);
    if (!bedtime) return;
    // The flag has to be set before presenting, because presentation loads the view.
    if (auto receiver = std::dynamic_pointer_cast<SleepTimerReceiver>(bedtime)) receiver->setSleepTimerOn(true);
    bedtime->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    std::weak_ptr<platform::View> cover = cover_;
    owner->presentViewController(bedtime, false, [cover] {
        if (auto view = cover.lock()) view->setHidden(false);
    });
}
