// A button: a control with a title, an image and a background image per state. A state without a value of
// its own shows the Normal state's. The background image fills the bounds; the image is centred (scaled
// down to fit when larger); the title is drawn centred over them in titleLabel's font.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"

namespace platform {

class ImageView;
class Label;

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> create(const Rect& frame);

    ButtonType buttonType() const { return type_; }

    void setTitle(const std::string& title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(const Color& color, unsigned state);
    std::optional<Color> titleColorForState(unsigned state) const;
    void setImage(std::shared_ptr<const Image> image, unsigned state);
    std::shared_ptr<const Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<const Image> image, unsigned state);
    std::shared_ptr<const Image> backgroundImageForState(unsigned state) const;

    // For the state that holds now ("" when no title).
    std::string currentTitle() const;
    std::shared_ptr<const Image> currentImage() const;
    std::shared_ptr<const Image> currentBackgroundImage() const;

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    void layoutSubviews() override;

protected:
    explicit Button(ButtonType type);
    void stateDidChange() override { refresh(); }
    void boundsSizeDidChange() override { refresh(); }

private:
    void build();
    void refresh();
    template <typename V>
    static const V* lookup(const std::map<unsigned, V>& values, unsigned state);

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<const Image>> images_;
    std::map<unsigned, std::shared_ptr<const Image>> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace platform
