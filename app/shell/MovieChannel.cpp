#include "app/shell/MovieChannel.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/shell/BundleResources.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

using platform::Player;
using platform::PlayerViewController;

MovieChannel::MovieChannel(std::weak_ptr<platform::ViewController> owner, Config config)
    : owner_(std::move(owner)),
      config_(std::move(config)),
      aspectFill_(config_.aspectFillOnIpad && config_.isIpad) {}

MovieChannel::~MovieChannel() = default;

std::string MovieChannel::temporaryFilePath() const {
    return platform::AppContainer::temporaryPath() + "/" + std::to_string(::getpid()) + "-" + config_.tempFileName;
}

void MovieChannel::removeStaleFiles() {
    namespace fs = std::filesystem;
    const std::string own = std::to_string(::getpid()) + "-";
    const std::string tmp = platform::AppContainer::temporaryPath();
    platform::AtomicFile::removeLeftovers(tmp);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp, ec)) {
        const std::string name = entry.path().filename().string();
        const auto dash = name.find('-');
        const bool pidNamed = dash != std::string::npos && dash > 0 &&
                              name.find_first_not_of("0123456789") == dash && name.ends_with(".mp4");
        if (pidNamed && name.rfind(own, 0) != 0) fs::remove(entry.path(), ec);
    }
}

std::string MovieChannel::prepareFile(const std::string& name, Source source) const {
    if (source == Source::BundleFile) return BundleResources::resourceFile(name);
    // The channel's file never carries an earlier clip into this one: without the asset it is gone, and
    // the new item fails instead of replaying what the file held.
    const std::string path = temporaryFilePath();
    auto bytes = BundleResources::dataAsset(name);
    if (!bytes || !platform::AtomicFile::write(path, *bytes)) std::remove(path.c_str());
    return path;
}

void MovieChannel::play(const std::string& name, const platform::Rect& frame, Source source,
                        std::optional<platform::Color> background) {
    place(name, frame, source, background, true);
}

void MovieChannel::prepare(const std::string& name, const platform::Rect& frame, Source source,
                           std::optional<platform::Color> background) {
    place(name, frame, source, background, false);
}

void MovieChannel::replay() {
    if (!player_) return;
    player_->seek(0);
    player_->play();
}

void MovieChannel::place(const std::string& name, const platform::Rect& frame, Source source,
                         std::optional<platform::Color> background, bool start) {
    auto owner = owner_.lock();
    if (!owner) return;
    auto sceneView = owner->view();
    clipName_ = name;
    auto player = Player::create(prepareFile(name, source));
    if (config_.muteWhenMusicOff && !SoundEffectPlayer::musicOn()) player->setVolume(0);
    const platform::Color backgroundColor = background.value_or(platform::Color::clear());

    if (controller_) {
        controller_->view()->removeFromSuperview();
        controller_->removeFromParentViewController();
        controller_->setPlayer(nullptr);
        player_ = player;
        controller_->setPlayer(player_);
        controller_->view()->setFrame(frame);
        controller_->view()->setBackgroundColor(backgroundColor);
        controller_->setShowsPlaybackControls(false);
        controller_->view()->setUserInteractionEnabled(false);
        player_->setClosedCaptionDisplayEnabled(false);
        if (start) player_->play();
        if (aspectFill_) applyAspectFill();
        owner->addChildViewController(controller_);
        sceneView->addSubview(controller_->view());
    } else {
        player_ = player;
        auto controller = PlayerViewController::create();
        controller->view()->setBackgroundColor(backgroundColor);
        owner->addChildViewController(controller);
        sceneView->addSubview(controller->view());
        controller->view()->setFrame(frame);
        controller->setPlayer(player_);
        controller->setShowsPlaybackControls(false);
        player_->setClosedCaptionDisplayEnabled(false);
        player_->pause();
        if (start) player_->play();
        controller->view()->setUserInteractionEnabled(false);
        controller_ = controller;
        if (aspectFill_) applyAspectFill();
    }
    if (afterPlace_) afterPlace_();
    if (config_.failedClipEnds && player_->currentItem() &&
        player_->currentItem()->status() == platform::PlayerItem::Status::Failed) {
        platform::log("MovieChannel: %s cannot play; counting it as ended", name.c_str());
        std::weak_ptr<platform::PlayerItem> failed = player_->currentItem();
        std::weak_ptr<std::function<void()>> handler = endHandler_;
        std::weak_ptr<platform::PlayerViewController> controller = controller_;
        platform::DispatchQueue::main().async([failed, handler, controller] {
            auto item = failed.lock();
            auto end = handler.lock();
            auto child = controller.lock();
            if (item && end && child && child->player() && child->player()->currentItem() == item) (*end)();
        });
    }
}

void MovieChannel::applyAspectFill() {
    if (player_) player_->setExternalPlaybackVideoGravity(platform::VideoGravity::ResizeAspectFill);
    if (controller_) controller_->setVideoGravity(platform::VideoGravity::ResizeAspectFill);
}

void MovieChannel::observeEnd(std::function<void()> handler) {
    endHandler_ = std::make_shared<std::function<void()>>(std::move(handler));
    endToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::PlayerItem::didPlayToEndNotification, [this, handler = endHandler_](const platform::Notification& note) {
            if (isCurrentItem(note)) (*handler)();
        });
}

void MovieChannel::stopObservingEnd() {
    endToken_.remove();
    endHandler_.reset();
}

bool MovieChannel::isCurrentItem(const platform::Notification& note) const {
    if (!controller_) return false;
    auto player = controller_->player();
    return player && note.object && note.object.get() == static_cast<void*>(player->currentItem().get());
}

void MovieChannel::tearDown(bool dropController) {
    if (controller_) {
        controller_->view()->removeFromSuperview();
        controller_->removeFromParentViewController();
        controller_->setPlayer(nullptr);
    }
    player_.reset();
    clipName_.clear();
    if (dropController) controller_.reset();
}
