// The level flow of the catch game: level screen, fish count, level reset, level start and the drop messages.
#include "app/scenes/catbox/CatInTheBoxViewController.h"

#include <string>

#include "app/scenes/catbox/UIImageView_Pause.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace {
constexpr const char* kLevelScreenClip = "box_level_screen_COMP";
// Nominal timing in seconds from playLevel: the fish count shows at 1.1 and its animation ends at
// 1.1 + 0.9 = 2.0, before the reset at 2.3. If the two overlapped, the end of the count would
// blank the level number. From the reset, 2.85 + 1.0 + 1.0 = 4.85 seconds pass before levelStart.
constexpr double kShowFishDelay = 1.1;
constexpr double kResetDelay = 2.3;
constexpr double kFishShowTime = 0.9;
constexpr double kNumberPhase = 2.85;
constexpr double kFadeDelay = 1.0;
constexpr double kFadePhase = 1.0;
}  // namespace

// The first call prepares the level screen clip, hides it and returns; later calls play it and
// queue the fish count and the reset. A call while the clip is running does nothing.
void CatInTheBoxViewController::playLevel() {
    if (levelScreen_->player() && levelScreen_->player()->rate() == 1.0) return;
    auto root = view();
    if (!levelScreen_->controller()) {
        levelScreen_->prepare(formatMedia(kLevelScreenClip), root->frame(), MovieChannel::Source::DataAsset,
                              platform::Color::clear());
        root->bringSubviewToFront(levelLbl_);
        if (auto controller = levelScreen_->controller()) controller->view()->setHidden(true);
        for (const auto& card : cards_) root->bringSubviewToFront(card);
        return;
    }
    levelReset_ = true;
    stopBonusLevel();
    if (closeView_) return;
    // Must stay ahead of the two later calls below, so that it does not cancel the ones just
    // queued.
    cancelPreviousRequests(false);

    levelScreen_->controller()->view()->setHidden(false);
    levelScreen_->replay();
    if (!SoundEffectPlayer::musicOn() && levelScreen_->player()) levelScreen_->player()->setVolume(0);
    for (const auto& card : cards_) root->bringSubviewToFront(card);
    root->bringSubviewToFront(rainbowBorderImgView_);
    root->bringSubviewToFront(levelLbl_);
    root->bringSubviewToFront(exitBtn_);
    root->bringSubviewToFront(sandImageView_);
    if (layout_.isIpad()) levelScreen_->applyAspectFill();

    later(kShowFishDelay, "showNumberOfFishes", [](CatInTheBoxViewController& s) { s.showNumberOfFishes(); });
    later(kResetDelay, "resetLevel:", [](CatInTheBoxViewController& s) { s.resetLevel(0); });
}

void CatInTheBoxViewController::showNumberOfFishes() {
    // Half size for the fish count; the completion restores the full size for the level number
    // that resetLevel writes.
    setLabelFont(fontSize_ / 2);
    levelLbl_->setText(numerOfGoldPerRound_ == -1 ? "" : std::to_string(numerOfGold_));
    levelLbl_->setAlpha(1);
    std::weak_ptr<CatInTheBoxViewController> weak =
        std::static_pointer_cast<CatInTheBoxViewController>(shared_from_this());
    platform::View::animate(
        kFishShowTime, 0, platform::AnimationOptionAllowUserInteraction, [this] { boxLvlImgView_->setAlpha(0.1); },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->levelLbl_->setAlpha(0);
            self->setLabelFont(self->fontSize_);
        });
}

// Loads the level's row into the counters, shows the level number, then hands over to levelStart
// through two chained animations. The argument is ignored. Level 21 goes to the win screen
// instead, and a level without a row stops here with levelReset_ still true.
void CatInTheBoxViewController::resetLevel(int) {
    numerOfGoldPerRound_ = 0;
    levelReset_ = true;
    stopBonusLevel();
    if (closeView_) return;
    cancelPreviousRequests(false);
    if (level_ == 21) {
        presentWinScreen();
        return;
    }
    const LevelRow* row = CatBoxLevelTable::level(level_);
    if (!row) return;
    gapDrop_ = row->gapDrop;
    nrOfFeathers_ = row->feathers;
    nrOfBalls_ = row->balls;
    nrOfMice_ = row->mice;
    nrOfGold_ = row->gold;
    nrOfRainbows_ = row->rainbows;
    nrOfWaterbaloons_ = row->water;
    // Three allowances for each item kind; dropObject lowers them and dropItem refuses a kind once
    // its own reaches 0.
    if (level_ == 20) nrOfFeathers20_ = nrOfBalls20_ = nrOfMice20_ = 3;
    levelLbl_->setText(std::to_string(level_));
    levelLbl_->setAlpha(1);
    boxLvlImgView_->setAlpha(0);

    // The level start that follows cannot be cancelled; leaving makes it do nothing (levelStart).
    std::weak_ptr<CatInTheBoxViewController> weak =
        std::static_pointer_cast<CatInTheBoxViewController>(shared_from_this());
    platform::View::animate(
        kNumberPhase, 0, platform::AnimationOptionAllowUserInteraction,
        [this] {
            levelLbl_->setAlpha(1);
            boxLvlImgView_->setAlpha(0.1);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            platform::View::animate(
                kFadePhase, kFadeDelay, platform::AnimationOptionAllowUserInteraction,
                [s = self.get()] { s->boxLvlImgView_->setAlpha(0); },
                [weak](bool) {
                    if (auto again = weak.lock()) again->levelStart();
                });
        });
}

void CatInTheBoxViewController::levelStart() {
    if (leaving_) return;
    const LevelRow* row = CatBoxLevelTable::level(level_);
    // The label, the clip view and both flags are cleared before the row test, so they are reset
    // even when the level has no row.
    levelLbl_->setAlpha(0);
    if (auto controller = levelScreen_->controller()) controller->view()->setHidden(true);
    levelReset_ = false;
    waitForReset_ = false;
    if (!row) return;

    const bool allCards = level_ >= 4;
    for (size_t k = 0; k < 3; ++k) {
        const bool shown = k == 1 || allCards;
        cards_[k]->setHidden(!shown);
        cards_[k]->setAccessibilityIdentifier("");
        if (row->cards[k]) cards_[k]->setImage(BundleResources::imageNamed(row->cards[k]));
    }

    if (level_ >= 9) {
        dropTimerCount_ = row->countdown;
        sandImageView_->stopAnimating();
        view()->bringSubviewToFront(sandImageView_);
        sandImageView_->setAnimationDuration(static_cast<double>(row->countdown));
        // A clock left paused (the app went inactive before level 9) would hold its first image.
        resumeSandClockIfPaused();
        sandImageView_->startAnimating();
        setTheDropTimer();
    }

    // run keeps the length of the latest water run, so the schedule order matters. If the draw is
    // 3, messages go out at 1, 2 and 3 seconds, and a following entry with delay 1 and afterRun
    // set goes out at 4; before any run it would add 0.
    int64_t run = 0;
    for (int i = 0; i < row->entries; ++i) {
        const ScheduleEntry& entry = row->schedule[static_cast<size_t>(i)];
        if (entry.waterRun) {
            run = randomNumberBetween(2, 4);
            for (int64_t k = 1; k <= run; ++k) send(entry.message, static_cast<double>(k));
            continue;
        }
        double delay = entry.delay;
        if (entry.randomMin >= 0) delay = static_cast<double>(randomNumberBetween(entry.randomMin, entry.randomMax));
        if (entry.afterRun) delay += static_cast<double>(run);
        send(entry.message, delay);
    }
}

// Scheduled drops, retries and chained drops all pass through here: the message is queued under
// its selector name and run by perform when the delay is over.
void CatInTheBoxViewController::send(DropMessage message, double delay) {
    if (sendObserver_) sendObserver_(message, delay);
    later(delay, CatBoxLevelTable::selectorName(message), [message](CatInTheBoxViewController& s) { s.perform(message); });
}

// The observer hears of the message before the drop guards run, so it is also told about messages
// that drop nothing.
void CatInTheBoxViewController::perform(DropMessage message) {
    if (dropObserver_) dropObserver_(message);
    switch (message) {
        case DropMessage::Feather: dropFeather(); break;
        case DropMessage::WoolBall: dropWoolBall(); break;
        case DropMessage::Mouse: dropMouse(); break;
        case DropMessage::GoldenFish: dropGoldenFish(); break;
        case DropMessage::RainbowFish: dropRainbowFish(); break;
        case DropMessage::Waterbomb: dropWaterbomb(); break;
        case DropMessage::Bonus: dropbonus(); break;
    }
}

// Level 20 tests the allowance first, even in a bonus level: with allowance 1 the next drop makes
// it 0 and later messages return at once. Levels 15 to 19 ignore the quota, and so does a bonus
// level.
void CatInTheBoxViewController::dropItem(int64_t kind, int64_t quota, int64_t allowance) {
    if (level_ == 20 && allowance < 1) return;
    if ((level_ >= 15 && level_ <= 19) || quota >= 1 || bonusLevel_) dropObject(kind);
}

void CatInTheBoxViewController::dropFeather() { dropItem(kFeather, nrOfFeathers_, nrOfFeathers20_); }
void CatInTheBoxViewController::dropWoolBall() { dropItem(kWoolBall, nrOfBalls_, nrOfBalls20_); }
void CatInTheBoxViewController::dropMouse() { dropItem(kMouse, nrOfMice_, nrOfMice20_); }

// A message queued before the bonus level began can still arrive; the test here makes it do
// nothing. dropbonus tests the reverse, which ends the biscuit chain.
void CatInTheBoxViewController::dropGoldenFish() {
    if (!bonusLevel_) dropObject(kGoldenFish);
}
void CatInTheBoxViewController::dropRainbowFish() {
    if (!bonusLevel_) dropObject(kRainbowFish);
}
void CatInTheBoxViewController::dropWaterbomb() {
    if (!bonusLevel_) dropObject(kWaterbomb);
}
void CatInTheBoxViewController::dropbonus() {
    if (bonusLevel_) dropObject(kBonus);
}
