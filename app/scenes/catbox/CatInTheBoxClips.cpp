// The catch game's clip players: three grab clips, three special clips, the splash and their end handlers.
#include "app/scenes/catbox/CatInTheBoxViewController.h"

#include "app/scenes/catbox/UIImageView_Pause.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace {
// The index in these arrays is the column, 0 left, 1 middle, 2 right, the same index used for
// grab_, special_ and clipFrames_, so their order must match.
constexpr std::array<const char*, 3> kGrabClips{"subGame_box_leftPaw", "subGame_box_center", "subGame_box_rightPaw"};
constexpr std::array<const char*, 3> kSpecialClips{"subGame_box_leftTail", "subGame_box_centerSpecial",
                                                   "subGame_box_rightFoot"};
constexpr std::array<const char*, 3> kGrabFiles{"movie.mp4", "movie1.mp4", "movie2.mp4"};
constexpr std::array<const char*, 3> kSpecialFiles{"movie5.mp4", "movie6.mp4", "movie7.mp4"};
constexpr std::array<const char*, 3> kSplashClips{"subGame_box_leftBomb", "subGame_box_centerBomb",
                                                  "subGame_box_rightBomb"};

// Only a rate of exactly 1.0 counts as playing. A null channel, or one without a player, reads as
// not playing, so callers can pass an empty slot.
bool isPlaying(const MovieChannel* channel) { return channel && channel->player() && channel->player()->rate() == 1.0; }
}  // namespace

void CatInTheBoxViewController::prepareClips() {
    std::weak_ptr<platform::ViewController> owner = shared_from_this();
    const bool ipad = layout_.isIpad();
    auto root = view();
    splash_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie3.mp4", true, true, ipad});
    // While splashMade_ is still false this call only loads the clip and hides its view; no splash
    // is shown. It must come after splash_ is created, because playBomb returns at once on a null
    // splash_.
    playBomb(1);
    for (int c = 0; c < 3; ++c)
        grab_[c] = std::make_unique<MovieChannel>(owner, MovieChannel::Config{kGrabFiles[c], true, true, ipad});
    for (int c = 0; c < 3; ++c)
        special_[c] = std::make_unique<MovieChannel>(owner, MovieChannel::Config{kSpecialFiles[c], true, true, ipad});
    levelScreen_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie66.mp4", true, true, ipad});

    // Prepares a clip in its column's frame, then restores the stacking, since a newly added
    // player view could otherwise cover the label, the exit button or the cards. The grab channels
    // must all exist before the first call, because column 1 dereferences grab_[2].
    auto place = [&](MovieChannel& channel, const char* clip, int c) {
        channel.prepare(formatMedia(clip), clipFrames_[c], MovieChannel::Source::DataAsset, platform::Color::clear());
        root->sendSubviewToBack(boxLvlImgView_);
        root->bringSubviewToFront(levelLbl_);
        if (c == 1 && grab_[2]->controller()) root->bringSubviewToFront(grab_[2]->controller()->view());
        if (c == 2) root->bringSubviewToFront(exitBtn_);
        if (c == 0)
            for (const auto& card : cards_) root->bringSubviewToFront(card);
    };
    for (int c = 0; c < 3; ++c) place(*grab_[c], kGrabClips[c], c);
    for (int c = 0; c < 3; ++c) {
        place(*special_[c], kSpecialClips[c], c);
        if (auto controller = special_[c]->controller()) controller->view()->setHidden(true);
    }
    special_[0]->observeEnd([this] { itemDidFinishPlaying1(); });
    special_[1]->observeEnd([this] { itemDidFinishPlaying2(); });
    special_[2]->observeEnd([this] { itemDidFinishPlaying3(); });
    // The level screen has no controller yet, so this call just prepares it; a later playLevel
    // call starts the level flow.
    playLevel();
}

// The right grab is checked against itself alone, so playRight can start while the right special
// clip runs. For columns 0 and 1, and for every special clip, either clip of the column blocks the
// new one.
bool CatInTheBoxViewController::guardPlaying(int column, bool special) const {
    if (column == 2 && !special) return isPlaying(grab_[2].get());
    return isPlaying(grab_[column].get()) || isPlaying(special_[column].get());
}

void CatInTheBoxViewController::replayGrab(int column) {
    MovieChannel* channel = grab_[column].get();
    if (closeView_ || !channel || !channel->player() || guardPlaying(column, false)) return;
    channel->replay();
    if (!SoundEffectPlayer::musicOn()) channel->player()->setVolume(0);
    if (layout_.isIpad()) channel->applyAspectFill();
    raiseAfterReplay(column);
}

void CatInTheBoxViewController::replaySpecial(int column) {
    MovieChannel* channel = special_[column].get();
    if (closeView_ || !channel || !channel->player() || guardPlaying(column, true)) return;
    if (auto controller = channel->controller()) controller->view()->setHidden(false);
    channel->replay();
    if (!SoundEffectPlayer::musicOn()) channel->player()->setVolume(0);
    if (layout_.isIpad()) channel->applyAspectFill();
    raiseAfterReplay(column);
}

// Each call puts its view on top, so the rainbow border ends above the cards and the exit button.
// Column 1 raises just the border.
void CatInTheBoxViewController::raiseAfterReplay(int column) {
    auto root = view();
    if (column == 0)
        for (const auto& card : cards_) root->bringSubviewToFront(card);
    if (column == 2) root->bringSubviewToFront(exitBtn_);
    root->bringSubviewToFront(rainbowBorderImgView_);
}

void CatInTheBoxViewController::playLeft() { replayGrab(0); }
void CatInTheBoxViewController::playMiddle() { replayGrab(1); }
void CatInTheBoxViewController::playRight() { replayGrab(2); }
void CatInTheBoxViewController::playLeftSpecial() { replaySpecial(0); }
void CatInTheBoxViewController::playMiddleSpecial() { replaySpecial(1); }
void CatInTheBoxViewController::playRightSpecial() { replaySpecial(2); }

// Takes columns 1 to 3, unlike the replay methods, which count from 0: column 3 reads
// kSplashClips[2], the right splash. Any other column gives an empty name.
void CatInTheBoxViewController::playBomb(int column) {
    if (closeView_ || !splash_) return;
    const std::string name = column >= 1 && column <= 3 ? formatMedia(kSplashClips[column - 1]) : std::string();
    auto root = view();
    if (!splashMade_) {
        splashMade_ = true;
        splash_->prepare(name, root->frame(), MovieChannel::Source::DataAsset, platform::Color::clear());
        // Its paused first picture would cover the whole game until the first splash.
        if (auto controller = splash_->controller()) controller->view()->setHidden(true);
        for (const auto& card : cards_) root->bringSubviewToFront(card);
        return;
    }
    splash_->play(name, root->frame(), MovieChannel::Source::DataAsset, platform::Color::clear());
    // Touches stay off until itemDidFinishPlaying turns them on again, so the end handler
    // registered below has to run before the player can go on.
    root->setUserInteractionEnabled(false);
    // Drops the handler of an earlier splash first, so that one end event does not run the handler
    // twice.
    splash_->stopObservingEnd();
    splash_->observeEnd([this] { itemDidFinishPlaying(); });
    auto splashView = splash_->controller()->view();
    splashView->setHidden(false);
    if (special_[2] && special_[2]->controller())
        root->insertSubviewAboveSubview(splashView, special_[2]->controller()->view());
    // From here the order of the calls sets the stacking: the box picture goes to the back, and
    // the sand clock, raised last, ends on top.
    root->sendSubviewToBack(boxLvlImgView_);
    root->bringSubviewToFront(levelLbl_);
    root->bringSubviewToFront(exitBtn_);
    for (const auto& card : cards_) root->bringSubviewToFront(card);
    root->bringSubviewToFront(sandImageView_);
}

void CatInTheBoxViewController::itemDidFinishPlaying() {
    splash_->tearDown();
    view()->setUserInteractionEnabled(true);
}

void CatInTheBoxViewController::endSpecial(int column) {
    if (auto controller = special_[column]->controller()) controller->view()->setHidden(true);
    view()->setUserInteractionEnabled(true);
}

void CatInTheBoxViewController::itemDidFinishPlaying1() { endSpecial(0); }
void CatInTheBoxViewController::itemDidFinishPlaying2() { endSpecial(1); }
void CatInTheBoxViewController::itemDidFinishPlaying3() { endSpecial(2); }

// Null slots are skipped, so this can run before prepareClips has made the channels.
void CatInTheBoxViewController::tearDownPlayers() {
    for (MovieChannel* channel : {splash_.get(), grab_[2].get(), grab_[1].get(), grab_[0].get()})
        if (channel) channel->tearDown(true);
}
