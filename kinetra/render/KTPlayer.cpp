/*
 * Plays and scrubs an animation, showing its time as a knob on a line and as labels. During
 * playback time flows out of the animation: a clock tick runs layoutKnob, which places the knob
 * and refreshes the labels. While the user scrolls or drags the knob it flows the other way, from
 * the offset or knob position into setTime. setPlaying resumes or pauses the animation and the
 * clock together. Instances come from create, because build calls shared_from_this, which needs an
 * owning shared pointer.
 */
#include "kinetra/render/KTPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kinetra/clock/BKiAnimationCall.h"
#include "kinetra/model/BKRemap.h"
#include "kinetra/render/KTAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Transaction.h"
#include "platform/text/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {

constexpr double kBackHeight = 40;
constexpr double kTopHeight = 80;
constexpr double kLineHeight = 3;
constexpr double kKnobSize = 20;
constexpr double kButtonScale = 0.18;

platform::FontRef labelFont() {
    // The italic face the design names, else the oblique face of the system family.
    if (auto font = platform::Font::named("Futura-MediumItalic", 12)) return font;
    if (auto font = platform::Font::named("DejaVuSans-Oblique", 12)) return font;
    return platform::Font::systemFont(12);
}

// The pattern must take exactly one double; text beyond 63 characters is cut off.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

void setLeft(platform::View& view, double x) {
    platform::Rect f = view.frame();
    f.origin.x = x;
    view.setFrame(f);
}

// Moves the view without resizing it: a right edge at 300 on a view 40 wide puts its left at 260.
void setRight(platform::View& view, double x) { setLeft(view, x - view.frame().width()); }

void setTop(platform::View& view, double y) {
    platform::Rect f = view.frame();
    f.origin.y = y;
    view.setFrame(f);
}

void setCenterX(platform::View& view, double x) { view.setCenter({x, view.center().y}); }
void setCenterY(platform::View& view, double y) { view.setCenter({view.center().x, y}); }

}  // namespace

std::shared_ptr<KTPlayer> KTPlayer::create(const platform::Rect& frame) {
    std::shared_ptr<KTPlayer> player(new KTPlayer());
    player->setFrame(frame);
    player->build(frame);
    return player;
}

KTPlayer::~KTPlayer() {
    // The clock would tick on after the view has gone.
    if (updateAnimation_) updateAnimation_->cancel();
}

std::shared_ptr<platform::Label> KTPlayer::label() {
    auto label = platform::Label::create();
    label->setFont(labelFont());
    label->setTextColor(platform::Color::white());
    return label;
}

void KTPlayer::build(const platform::Rect& frame) {
    const double w = frame.width(), h = frame.height();
    auto self = std::static_pointer_cast<KTPlayer>(shared_from_this());
    scrollView_ = platform::ScrollView::create(platform::Rect(0, 0, w, h));
    scrollView_->setDelegate(std::static_pointer_cast<platform::ScrollViewDelegate>(self));
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setDecelerationEnabled(true);
    addSubview(scrollView_);

    // The two strips stack up from the bottom edge: at a height of 600 backView_ starts at 560 and
    // topView_ at 480.
    backView_ = platform::View::create(platform::Rect(0, h - kBackHeight, w, kBackHeight));
    addSubview(backView_);
    labelTime_ = label();
    labelDuration_ = label();
    labelFrame_ = label();
    labelTime_->setTextColor(platform::Color(0, 178.0 / 255, 180.0 / 255, 1));
    backView_->addSubview(labelFrame_);
    backView_->addSubview(labelDuration_);
    backView_->addSubview(labelTime_);

    topView_ = platform::View::create(platform::Rect(0, h - kBackHeight - kTopHeight, w, kTopHeight));
    addSubview(topView_);
    line_ = platform::View::create(platform::Rect(0, 0, w, kLineHeight));
    line_->layer()->setCornerRadius(kLineHeight / 2);
    line_->setBackgroundColor(platform::Color::white());
    knob_ = platform::View::create(platform::Rect(0, 0, kKnobSize, kKnobSize));
    knob_->layer()->setCornerRadius(kKnobSize / 2);
    knob_->setBackgroundColor(platform::Color::white());
    topView_->addSubview(line_);
    topView_->addSubview(knob_);

    // The player owns the clock, so a strong capture here would keep both alive and the destructor
    // would never cancel it.
    std::weak_ptr<KTPlayer> weak = self;
    updateAnimation_ = BKiAnimationCall::animationCallWithDuration(1.0, [weak](BKiAnimationCall&) {
        if (auto player = weak.lock()) {
            // layoutKnob may pause the clock at the end of the line; a restart in
            // applyPlaybackType resumes it through setPlaying.
            player->layoutKnob();
            player->applyPlaybackType();
        }
    });
    updateAnimation_->setFrequency(1);
    updateAnimation_->start();

    auto pan = platform::PanGestureRecognizer::create();
    pan->addTarget(self, &KTPlayer::onPan);
    knob_->addGestureRecognizer(pan);
    tapRecognizer_ = platform::TapGestureRecognizer::create();
    tapRecognizer_->addTarget(self, &KTPlayer::onTap);
    scrollView_->addGestureRecognizer(tapRecognizer_);
    // The scroll view's pan waits for the tap to fail, so one touch does not both toggle playback
    // and scrub.
    scrollView_->panGestureRecognizer()->requireGestureRecognizerToFail(tapRecognizer_);

    platform::Transaction::begin();
    // Without this the first placement of the button could run as an implicit animation.
    platform::Transaction::setDisableActions(true);
    playAnimation_ = KTKinetraAnimation::animationFromBundle("play.kna");
    if (playAnimation_) {
        playAnimation_->setTransform(platform::Transform3D::scale(kButtonScale, kButtonScale, 1));
        backView_->layer()->addSublayer(playAnimation_);
    }
    // Must be set before the call below, which otherwise returns at once.
    built_ = true;
    layout();
    platform::Transaction::commit();
}

double KTPlayer::duration() const {
    return animation_ ? animation_->animationDuration() : 0;
}

// Inverse of scrollOffsetForTime. The scrollable distance is content less width, 300 points per
// second: with 2 s it is 600, so offset 0 gives 2 s, 150 gives 1.5 s and 600 gives 0.
double KTPlayer::timeForScrollOffset(double x) const {
    const double content = scrollView_->contentSize().width, width = scrollView_->bounds().width();
    return (content - width - x) / kPointsPerSecond;
}

double KTPlayer::scrollOffsetForTime(double t) const {
    const double content = scrollView_->contentSize().width, width = scrollView_->bounds().width();
    return content - kPointsPerSecond * t - width;
}

void KTPlayer::setAnimation(const std::shared_ptr<KTAnimation>& animation) {
    animation_ = animation;
    if (!animation_) return;
    // Gives the scroll view a content width for the new duration, on which the offset and time
    // conversions depend.
    layout();
    updateTime();
    playing_ = false;
    setPlaying(true);
}

// Works without an animation too: the button and the clock still switch. Needs the clock that
// build makes.
void KTPlayer::setPlaying(bool playing) {
    playing_ = playing;
    if (playing) {
        if (animation_) animation_->play();
        keepShowing_ = false;
        showPlayer(false);
        if (playAnimation_) playAnimation_->play();
    } else {
        if (playAnimation_) playAnimation_->playBackwards();
        showPlayer(true);
        keepShowing_ = true;
        if (animation_) animation_->pause();
    }
    updateAnimation_->setPaused(!playing);
}

void KTPlayer::setPlaybackType(unsigned type) {
    playbackType_ = type;
    // Applied at once, since at the end the clock may already be paused and no tick would come to
    // do it.
    applyPlaybackType();
}

void KTPlayer::applyPlaybackType() {
    if (!animation_ || animation_->progress() != 1 || playbackType_ != 1) return;
    animation_->setTime(0);
    setPlaying(true);
}

void KTPlayer::layout() {
    // A size change before build has made the subviews gets here through boundsSizeDidChange, when
    // their pointers are still null.
    if (!built_) return;
    const double w = bounds().width();
    platform::Rect lineFrame = line_->frame();
    lineFrame.size.width = w - 2 * inset_;
    line_->setFrame(lineFrame);
    setCenterY(*line_, topView_->bounds().height() / 2);
    setCenterY(*knob_, line_->center().y);

    scrollView_->setFrame(bounds());
    // One view width more than the scrub distance, so a 2 s animation in a view 340 wide gets 340
    // + 600 = 940.
    if (animation_)
        scrollView_->setContentSize(platform::Size(scrollView_->bounds().width() + duration() * kPointsPerSecond, 0));

    if (playAnimation_) {
        const platform::Rect f = playAnimation_->frame();
        const platform::Point p = playAnimation_->position();
        // Shifts the position by the distance the frame is off, which centres the button with its
        // top at 8 whatever its anchor point or scale.
        playAnimation_->setPosition({p.x + w / 2 - f.midX(), p.y + 8 - f.minY()});
    }
    setLeft(*labelTime_, inset_);
    setLeft(*labelDuration_, labelTime_->frame().maxX() + 10);
    setRight(*labelFrame_, w - inset_);
    for (const auto& label : {labelTime_, labelDuration_, labelFrame_}) setTop(*label, 10);
}

void KTPlayer::layoutKnob() {
    if (!animation_) return;
    const double w = bounds().width();
    // During a scroll the offset leads, so the knob follows the finger and not the animation's own
    // clock.
    const double t = scrolling_ ? timeForScrollOffset(scrollView_->contentOffset().x) : animation_->time();
    const double half = knob_->frame().width() / 2;
    // The range is for the knob's centre: with a width of 340, an inset of 20 and a half knob of
    // 10 it runs from 30 to 310, and half the duration lands on 170.
    setCenterX(*knob_, BKRemap::remapValue(t, 0, duration(), inset_ + half, w - inset_ - half));

    const platform::Rect knob = knob_->frame();
    // A knob beyond the inset takes the line along with it; the line shifts as a whole, keeping
    // its width.
    setLeft(*line_, knob.minX() < inset_ ? knob.minX() : inset_);
    if (knob.maxX() > w - inset_) setRight(*line_, knob.maxX());
    else if (knob.minX() >= inset_) setRight(*line_, w - inset_);

    // At the right end the knob has nowhere further to go, so ticking stops until setPlaying(true)
    // or the end of a knob drag resumes it.
    if (knob_->center().x >= line_->frame().maxX() - half) updateAnimation_->setPaused(true);
    updateTime();
}

void KTPlayer::updateTime() {
    if (!animation_) return;
    const double w = bounds().width();
    const double time = animation_->time();
    labelTime_->setText(format("%.2fs", time));
    labelTime_->sizeToFit();
    labelDuration_->setText(format("%.2f", animation_->animationDuration()));
    labelDuration_->sizeToFit();
    // A wider time text pushes the duration right, but a narrower one does not pull it back, so it
    // does not jitter as digits change; layout resets it.
    setLeft(*labelDuration_, std::max(labelTime_->frame().maxX() + 10, labelDuration_->frame().minX()));
    char frame[64];
    // Partial frames round up. Narrowing to float first drops rounding noise: 25 × 0.28 is
    // slightly above 7 in double and would otherwise show as frame 8.
    std::snprintf(frame, sizeof frame, "Frame %i",
                  static_cast<int>(std::ceil(static_cast<float>(animation_->frameRate() * time))));
    labelFrame_->setText(frame);
    labelFrame_->sizeToFit();
    setRight(*labelFrame_, w - inset_);
}

void KTPlayer::onTap(platform::TapGestureRecognizer&) {
    // Scroll callbacks still arriving after the tap must not move the time; the next drag clears
    // this.
    dontScroll_ = true;
    setPlaying(!playing_);
}

void KTPlayer::onPan(platform::PanGestureRecognizer& recognizer) {
    using State = platform::GestureRecognizerState;
    const State state = recognizer.state();
    if (state == State::Began) {
        // A running clock would pull the knob back to the animation's time while the finger moves
        // it.
        updateAnimation_->setPaused(true);
        if (animation_) animation_->pause();
        if (playAnimation_) playAnimation_->playBackwards();
        // The translation counts from the start of the gesture, so it is added to this fixed
        // centre, not to the current one.
        panStart_ = knob_->center().x;
    } else if (state == State::Ended || state == State::Cancelled) {
        updateAnimation_->setPaused(false);
        setPlaying(true);
    }
    const double half = knob_->frame().width() / 2;
    const double low = line_->frame().minX() + half, high = line_->frame().maxX() - half;
    // std::clamp is undefined when its upper bound is below its lower, which a line narrower than
    // the knob would cause.
    const double x = std::clamp(panStart_ + recognizer.translationInView(this).x, low, std::max(low, high));
    setCenterX(*knob_, x);
    if (!animation_) return;
    // Maps the limits of the knob's travel to 0 and the full duration. The last position is
    // applied after an end or cancel as well.
    animation_->setTime(BKRemap::remapValue(x, low, high, 0, duration()));
    updateTime();
}

void KTPlayer::correctScrollOffset(double x) {
    // A scrollViewDidScroll raised while the offset is being set is ignored, so that placing the
    // offset from the time does not write the time back.
    correctOffset_ = true;
    scrollView_->setContentOffset({x, scrollView_->contentOffset().y});
    correctOffset_ = false;
}

void KTPlayer::setTimeFromScrollOffset() {
    if (!animation_) return;
    animation_->setTime(timeForScrollOffset(scrollView_->contentOffset().x));
    layoutKnob();
}

void KTPlayer::tryAndHidePlayer() {
    if (!keepShowing_) showPlayer(false);
}

void KTPlayer::scrollViewWillBeginDragging(platform::ScrollView&) {
    setPlaying(false);
    if (playAnimation_) playAnimation_->play();
    dontScroll_ = false;
    // Playback does not move the offset, so it is brought to the current time first; otherwise the
    // first scroll event would make the time jump.
    if (animation_) correctScrollOffset(scrollOffsetForTime(animation_->time()));
    showPlayer(true);
    keepShowing_ = true;
    scrolling_ = true;
}

void KTPlayer::scrollViewDidScroll(platform::ScrollView&) {
    if (!correctOffset_ && !dontScroll_) setTimeFromScrollOffset();
}

void KTPlayer::scrollViewDidEndDragging(platform::ScrollView&, bool decelerate) {
    // The content is still gliding and scrubbing; scrollViewDidEndDecelerating resumes playback
    // when it stops.
    if (decelerate) return;
    setPlaying(true);
    scrolling_ = false;
}

void KTPlayer::scrollViewDidEndDecelerating(platform::ScrollView&) {
    setPlaying(true);
    // From here layoutKnob reads the animation's time again instead of the offset.
    scrolling_ = false;
}
