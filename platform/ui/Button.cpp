/*
 * Keeps a table per state for titles, title colours, images and backgrounds, and shows the entries
 * that fit the current state. Setters, state changes, size changes and layout passes all end in
 * refresh, which sets the layer's contents, the image view and the title label anew. Getters and
 * refresh share the fallback rule in lookup, so what they report is what is shown.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/layers/Layer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform {

std::shared_ptr<Button> Button::create(ButtonType type) {
    std::shared_ptr<Button> button(new Button(type));
    // Runs after the constructor, so the button is already owned by a shared_ptr when its subviews
    // are added.
    button->build();
    return button;
}

std::shared_ptr<Button> Button::create(const Rect& frame) {
    auto button = create(ButtonType::Custom);
    button->setFrame(frame);
    return button;
}

Button::Button(ButtonType type) : type_(type) {}

void Button::build() {
    imageView_ = ImageView::create();
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    titleLabel_ = Label::create();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refresh();
}

// Tries the exact state, then plain Highlighted if that bit is set, then Normal. So Highlighted
// combined with another bit uses the Highlighted entry unless the combination has its own. An
// entry holding a null image still counts as found: setting null for Highlighted hides the image
// during a press instead of showing Normal's. The pointer leads into the map, so callers copy the
// value at once.
template <typename V>
const V* Button::lookup(const std::map<unsigned, V>& values, unsigned state) {
    auto it = values.find(state);
    if (it == values.end() && (state & ControlStateHighlighted)) it = values.find(ControlStateHighlighted);
    if (it == values.end()) it = values.find(ControlStateNormal);
    return it == values.end() ? nullptr : &it->second;
}

void Button::setTitle(const std::string& title, unsigned state) {
    titles_[state] = title;
    refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    auto* title = lookup(titles_, state);
    return title ? std::optional<std::string>(*title) : std::nullopt;
}

void Button::setTitleColor(const Color& color, unsigned state) {
    titleColors_[state] = color;
    refresh();
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
    auto* color = lookup(titleColors_, state);
    return color ? std::optional<Color>(*color) : std::nullopt;
}

void Button::setImage(std::shared_ptr<const Image> image, unsigned state) {
    images_[state] = std::move(image);
    refresh();
}

std::shared_ptr<const Image> Button::imageForState(unsigned state) const {
    auto* image = lookup(images_, state);
    return image ? *image : nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<const Image> image, unsigned state) {
    backgrounds_[state] = std::move(image);
    refresh();
}

std::shared_ptr<const Image> Button::backgroundImageForState(unsigned state) const {
    auto* image = lookup(backgrounds_, state);
    return image ? *image : nullptr;
}

std::string Button::currentTitle() const { return titleForState(state()).value_or(""); }
std::shared_ptr<const Image> Button::currentImage() const { return imageForState(state()); }
std::shared_ptr<const Image> Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

void Button::layoutSubviews() { refresh(); }

void Button::refresh() {
    // State and size hooks also lead here and may fire before build has run. The label is created
    // after the image view, so once it exists both do.
    if (!titleLabel_) return;  // still being built
    unsigned s = state();
    auto background = backgroundImageForState(s);
    // Without a background this passes null, which clears an image left from the previous state.
    layer()->setContents(background);
    if (background) layer()->setContentsScale(background->scale());

    Rect b = bounds();
    auto image = imageForState(s);
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    if (image) {
        Size size = image->size();
        // The smallest ratio wins and 1 caps it, so the image keeps its proportions and is not
        // enlarged. A 200 by 50 image in bounds of 100 by 50 gets 0.5 and is shown as 100 by 25,
        // 12.5 below the top. A zero side counts as 1, which avoids dividing by zero.
        double fit = std::min({1.0, size.width > 0 ? b.width() / size.width : 1.0,
                               size.height > 0 ? b.height() / size.height : 1.0});
        Size shown(size.width * fit, size.height * fit);
        imageView_->setFrame(Rect(b.midX() - shown.width / 2, b.midY() - shown.height / 2, shown.width, shown.height));
    }
    // Used when neither the current state nor its fallbacks have a title colour: blue for System
    // buttons, white for the others.
    Color fallback = type_ == ButtonType::System ? Color{0, 0.48, 1, 1} : Color::white();
    titleLabel_->setTextColor(titleColorForState(s).value_or(fallback));
    titleLabel_->setText(currentTitle());
    titleLabel_->setFrame(b);
}

}  // namespace platform
