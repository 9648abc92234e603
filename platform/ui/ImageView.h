// Shows an image (placed by the view's contentMode), or plays a frame animation over animationImages.
//
// Frame animation: startAnimating() shows the frames in order, each for animationDuration / count seconds
// (duration 0: 1/30 s per frame), as a discrete animation of the layer's contents under the key
// "contents". It runs in the layer's time: a layer whose speed is 0 holds its frame (a frame animation
// started on such a layer stays on its first frame), and the frames go on when the layer runs again. With
// animationRepeatCount n > 0 it stops after n cycles, else it runs until stopAnimating(); stopped, the view
// shows `image` again. Starting again restarts from the first frame; starting with no frames does nothing.
// A view that goes away ends its animation. Not interactive by default.
//
// Template tint: while a tint is set, the still picture (image) is drawn as a template: each pixel keeps
// only its coverage (alpha), filled with the tint (components clamped to 0…1, the tint's alpha multiplying
// the coverage). Animation frames are shown as they are.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Color.h"

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform {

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
    bool isAnimating() const { return animating_; }

    std::optional<Color> templateTint() const { return tint_; }
    void setTemplateTint(std::optional<Color> tint);

    // The picture shown now (a frame while animating).
    std::shared_ptr<const Image> displayedImage() const;

protected:
    ImageView();

private:
    void show(const std::shared_ptr<const Image>& image);

    std::shared_ptr<const Image> image_;
    std::vector<std::shared_ptr<const Image>> frames_;
    double duration_ = 0;
    int repeatCount_ = 0;
    bool animating_ = false;
    unsigned run_ = 0;  // which start an animation's completion belongs to
    std::optional<Color> tint_;
};

}  // namespace platform
