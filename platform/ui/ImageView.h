// Shows an image (placed by the view's contentMode), or plays a frame animation over animationImages.
//
// Frame animation: startAnimating() shows the frames in order, each for animationDuration / count seconds
// of media time (duration 0: 1/30 s per frame), from a repeating run-loop timer in the common modes. With
// animationRepeatCount n > 0 it stops after n cycles, else it runs until stopAnimating(); stopped, the view
// shows `image` again. Starting again restarts from the first frame; starting with no frames does nothing.
// The timer holds the view weakly: a view that goes away stops its animation. Not interactive by default.
//
// Template tint: while a tint is set, every picture the view shows is drawn as a template: each pixel
// keeps only its coverage (alpha), filled with the tint (components clamped to 0…1, the tint's alpha
// multiplying the coverage).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Color.h"

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform {

class Timer;

class ImageView : public View {
public:
    // Frame: the image's size in points at the origin (zero without an image).
    static std::shared_ptr<ImageView> create(std::shared_ptr<const Image> image = nullptr);
    static std::shared_ptr<ImageView> create(const Rect& frame);
    ~ImageView() override;

    std::shared_ptr<const Image> image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);

    const std::vector<std::shared_ptr<const Image>>& animationImages() const { return frames_; }
    void setAnimationImages(std::vector<std::shared_ptr<const Image>> images);
    double animationDuration() const { return duration_; }
    void setAnimationDuration(double seconds) { duration_ = seconds; }
    int animationRepeatCount() const { return repeatCount_; }
    void setAnimationRepeatCount(int count) { repeatCount_ = count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }

    std::optional<Color> templateTint() const { return tint_; }
    void setTemplateTint(std::optional<Color> tint);

    // The picture shown now (a frame while animating).
    std::shared_ptr<const Image> displayedImage() const;

protected:
    ImageView();

private:
    void show(const std::shared_ptr<const Image>& image);
    void advance();

    std::shared_ptr<const Image> image_;
    std::vector<std::shared_ptr<const Image>> frames_;
    double duration_ = 0;
    int repeatCount_ = 0;
    std::shared_ptr<Timer> timer_;
    size_t shown_ = 0;   // frames shown since start
    std::optional<Color> tint_;
};

}  // namespace platform
