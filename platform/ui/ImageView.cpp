/*
 * Keeps the still picture in the layer's own contents and plays frames as an animation over it, so
 * removing the animation is enough to show the still picture again. setImage and setTemplateTint
 * both go through show(), which picks the plain or the tinted version. Starting and stopping share
 * animating_ and run_, and update the engine after changing the animation so that
 * displayedImage(), which reads the render layer, follows at once.
 */
#include "platform/ui/ImageView.h"

#include <limits>

#include "platform/layers/AnimationEngine.h"
#include "platform/layers/KeyframeAnimation.h"
#include "platform/layers/Layer.h"

namespace platform {

std::shared_ptr<ImageView> ImageView::create(std::shared_ptr<const Image> image) {
    std::shared_ptr<ImageView> view(new ImageView());
    // The size is read before the next line moves the pointer away.
    if (image) view->setFrame(Rect(Point(), image->size()));
    view->setImage(std::move(image));
    return view;
}

std::shared_ptr<ImageView> ImageView::create(const Rect& frame) {
    std::shared_ptr<ImageView> view(new ImageView());
    view->setFrame(frame);
    return view;
}

ImageView::ImageView() { setUserInteractionEnabled(false); }

ImageView::~ImageView() = default;

void ImageView::setImage(std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    show(image_);
}

namespace {

std::shared_ptr<const Image> tinted(const Image& image, const Color& tint) {
    const Color c = tint.clamped();
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Coverage is the pixel's alpha byte over 255: 128 with a tint alpha of 0.5 gives
            // 0.502 × 0.5, about 0.25.
            const double coverage = (image.pixelARGB(x, y) >> 24) / 255.0;
            pixels[static_cast<size_t>(y) * image.width() + x] = c.withAlpha(c.alpha * coverage).toPremultipliedARGB32();
        }
    return Image::fromPixels(image.width(), image.height(), std::move(pixels), image.scale());
}

}  // namespace

void ImageView::setTemplateTint(std::optional<Color> tint) {
    tint_ = tint;
    show(image_);
}

void ImageView::show(const std::shared_ptr<const Image>& image) {
    // With no image the null pointer goes through even when a tint is set, which clears the
    // contents; the scale then stays as it was.
    layer()->setContents(image && tint_ ? tinted(*image, *tint_) : image);
    if (image) layer()->setContentsScale(image->scale());
}

std::shared_ptr<const Image> ImageView::displayedImage() const { return layer()->renderLayer().contents(); }

void ImageView::setAnimationImages(std::vector<std::shared_ptr<const Image>> images) {
    stopAnimating();
    frames_ = std::move(images);
}

void ImageView::startAnimating() {
    stopAnimating();
    if (frames_.empty()) return;
    // Without a set duration, 12 frames last 12 / 30 = 0.4 s per cycle.
    const double duration = duration_ > 0 ? duration_ : static_cast<double>(frames_.size()) / 30.0;
    auto animation = KeyframeAnimation::create("contents");
    std::vector<LayerValue> values;
    for (const auto& frame : frames_) values.emplace_back(frame);
    animation->setValues(std::move(values));
    animation->setCalculationMode("discrete");
    animation->setDuration(duration);
    animation->setRepeatCount(repeatCount_ > 0 ? repeatCount_ : std::numeric_limits<double>::infinity());
    const unsigned run = ++run_;
    // A weak pointer, so that a running animation does not keep the view alive.
    std::weak_ptr<ImageView> weak = std::static_pointer_cast<ImageView>(shared_from_this());
    animation->setCompletion([weak, run](bool finished) {
        auto self = weak.lock();
        // A completion from an earlier run finds a different run_ and leaves the newer run's
        // animating_ alone.
        if (!self || !finished || self->run_ != run) return;
        self->animating_ = false;
    });
    animating_ = true;
    layer()->addAnimation(animation, "contents");
    AnimationEngine::main().update();  // the first frame shows at once
}

void ImageView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    ++run_;
    layer()->removeAnimation("contents");
    AnimationEngine::main().update();
}

}  // namespace platform
