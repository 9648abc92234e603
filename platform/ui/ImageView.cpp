#include "platform/ui/ImageView.h"

#include "platform/foundation/Timer.h"
#include "platform/layers/Layer.h"

namespace platform {

std::shared_ptr<ImageView> ImageView::create(std::shared_ptr<const Image> image) {
    std::shared_ptr<ImageView> view(new ImageView());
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

ImageView::~ImageView() {
    if (timer_) timer_->invalidate();
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    if (!timer_) show(image_);
}

namespace {

std::shared_ptr<const Image> tinted(const Image& image, const Color& tint) {
    const Color c = tint.clamped();
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double coverage = (image.pixelARGB(x, y) >> 24) / 255.0;
            pixels[static_cast<size_t>(y) * image.width() + x] = c.withAlpha(c.alpha * coverage).toPremultipliedARGB32();
        }
    return Image::fromPixels(image.width(), image.height(), std::move(pixels), image.scale());
}

}  // namespace

void ImageView::setTemplateTint(std::optional<Color> tint) {
    tint_ = tint;
    show(timer_ && !frames_.empty() ? frames_[(shown_ + frames_.size() - 1) % frames_.size()] : image_);
}

void ImageView::show(const std::shared_ptr<const Image>& image) {
    layer()->setContents(image && tint_ ? tinted(*image, *tint_) : image);
    if (image) layer()->setContentsScale(image->scale());
}

std::shared_ptr<const Image> ImageView::displayedImage() const { return layer()->contents(); }

void ImageView::setAnimationImages(std::vector<std::shared_ptr<const Image>> images) {
    stopAnimating();
    frames_ = std::move(images);
}

void ImageView::startAnimating() {
    stopAnimating();
    if (frames_.empty()) return;
    double frameTime = (duration_ > 0 ? duration_ : static_cast<double>(frames_.size()) / 30.0) /
                       static_cast<double>(frames_.size());
    shown_ = 1;
    show(frames_.front());
    std::weak_ptr<ImageView> weak = std::static_pointer_cast<ImageView>(shared_from_this());
    timer_ = Timer::schedule(frameTime, true, [weak] {
        if (auto self = weak.lock()) self->advance();
    }, RunLoopMode::Common);
}

void ImageView::advance() {
    if (repeatCount_ > 0 && shown_ >= frames_.size() * static_cast<size_t>(repeatCount_)) {
        stopAnimating();
        return;
    }
    show(frames_[shown_ % frames_.size()]);
    ++shown_;
}

void ImageView::stopAnimating() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
    show(image_);
}

}  // namespace platform
