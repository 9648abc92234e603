// A transport view a host lays over an animation: a time line with a knob, a small play-state button
// animation ("play.kna" from the host's bundle; none without that file) and labels for time, duration and
// frame. The whole view scrolls sideways: dragging scrubs at 300 points per second (offset 0 is the end),
// the knob drags along the line, a tap toggles play and pause, letting go plays on. A clock of its own on
// the main loop keeps the knob and labels in step; it is cancelled when the view goes.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class BKiAnimationCall;
class KTAnimation;
class KTKinetraAnimation;

namespace platform {
class Label;
class PanGestureRecognizer;
class TapGestureRecognizer;
}

class KTPlayer : public platform::View, public platform::ScrollViewDelegate {
public:
    static constexpr double kPointsPerSecond = 300;

    static std::shared_ptr<KTPlayer> create(const platform::Rect& frame);
    ~KTPlayer() override;

    const std::shared_ptr<KTAnimation>& animation() const { return animation_; }
    void setAnimation(const std::shared_ptr<KTAnimation>& animation);
    bool playing() const { return playing_; }
    void setPlaying(bool playing);
    unsigned playbackType() const { return playbackType_; }
    void setPlaybackType(unsigned type);
    // Type 1 at the end starts again from 0.
    void applyPlaybackType();

    void layout();
    void layoutKnob();
    void updateTime();
    void onTap(platform::TapGestureRecognizer& recognizer);
    void onPan(platform::PanGestureRecognizer& recognizer);
    void correctScrollOffset(double x);
    void setTimeFromScrollOffset();
    void showPlayer(bool show) { (void)show; }
    void tryAndHidePlayer();

    // Scroll view delegate.
    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

    const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
    void setScrollView(std::shared_ptr<platform::ScrollView> view) { scrollView_ = std::move(view); }
    const std::shared_ptr<platform::TapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }
    void setTapRecognizer(std::shared_ptr<platform::TapGestureRecognizer> r) { tapRecognizer_ = std::move(r); }
    const std::shared_ptr<platform::View>& knob() const { return knob_; }
    const std::shared_ptr<platform::View>& line() const { return line_; }
    const std::shared_ptr<platform::Label>& labelTime() const { return labelTime_; }
    const std::shared_ptr<platform::Label>& labelDuration() const { return labelDuration_; }
    const std::shared_ptr<platform::Label>& labelFrame() const { return labelFrame_; }
    const std::shared_ptr<BKiAnimationCall>& updateAnimation() const { return updateAnimation_; }
    const std::shared_ptr<KTKinetraAnimation>& playAnimation() const { return playAnimation_; }

    // Scrub mapping over the scroll view's content width.
    double timeForScrollOffset(double x) const;
    double scrollOffsetForTime(double t) const;

protected:
    KTPlayer() = default;
    void boundsSizeDidChange() override { layout(); }

private:
    void build(const platform::Rect& frame);
    std::shared_ptr<platform::Label> label();
    double duration() const;

    std::shared_ptr<KTAnimation> animation_;
    bool playing_ = false;
    unsigned playbackType_ = 0;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::TapGestureRecognizer> tapRecognizer_;
    double inset_ = 20;
    std::shared_ptr<platform::View> backView_;
    std::shared_ptr<platform::View> topView_;
    std::shared_ptr<platform::View> line_;
    std::shared_ptr<platform::View> knob_;
    std::shared_ptr<BKiAnimationCall> updateAnimation_;
    std::shared_ptr<KTKinetraAnimation> playAnimation_;
    std::shared_ptr<platform::Label> labelTime_, labelDuration_, labelFrame_;
    double panStart_ = 0;
    bool correctOffset_ = false;
    bool keepShowing_ = false;
    bool dontScroll_ = false;
    bool scrolling_ = false;
    bool built_ = false;
};
