// Falling objects: one object per drop, in a free column, falling (and wobbling) past the bottom edge.
#include "app/scenes/catbox/CatInTheBoxViewController.h"

#include <algorithm>
#include <string>

#include "app/shell/BundleResources.h"
#include "app/shell/SceneRandom.h"
#include "platform/layers/BasicAnimation.h"
#include "platform/layers/Layer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

using platform::Rect;
using platform::Size;

namespace {

// Angles in radians for transform.rotation.z, about 20 and 10 degrees: slow items swing from -20
// to +20 degrees, medium ones from -10 to +10, fast ones not at all.
constexpr double kSlowWobble = 0.34906584;
constexpr double kMediumWobble = 0.17453292;
constexpr double kBiscuitGap = 1.0;

const PerDeviceClass<std::array<double, 3>> kColumnX{
    {167.5, 730, 1050}, {128, 542.5, 781}, {241, 1020, 1464}, {140, 605, 867}};

// Sizes: [kind][speed] for the items (slow, medium, fast), [kind][0] for the others.
const PerDeviceClass<Size> kSizes[7][3] = {
    {{{112.5, 146}, {84.5, 109.5}, {169, 219}, {95, 123}},
     {{104, 136.5}, {78, 102.5}, {156, 205}, {87, 115}},
     {{160.5, 108}, {120.5, 81}, {241, 162}, {135, 91}}},
    {{{103.5, 143}, {77.5, 107.5}, {155, 215}, {87, 120}},
     {{101.5, 134.5}, {76, 101}, {152, 202}, {85, 113}},
     {{157, 130}, {118, 97.5}, {236, 195}, {132, 109}}},
    {{{113.5, 201}, {85, 151}, {170, 302}, {95, 169}},
     {{114, 199.5}, {85.5, 149.5}, {171, 299}, {96, 168}},
     {{178, 145}, {133.5, 109}, {267, 218}, {150, 122}}},
    {{{168, 104}, {126, 78}, {252, 156}, {140, 86}}, {}, {}},
    {{{142.5, 83.5}, {107, 62.5}, {252, 125}, {119, 69}}, {}, {}},
    {{{141.5, 193.5}, {106, 145}, {212, 290}, {118, 161}}, {}, {}},
    {{{136, 87.5}, {102, 65.5}, {191, 123}, {113, 73}}, {}, {}},
};
// Seconds to fall, indexed [kind][speed]: a slow feather takes 5.0, a fast mouse 1.8.
constexpr float kFallTimes[3][3] = {{5.0f, 4.6f, 4.2f}, {3.8f, 3.4f, 3.0f}, {2.6f, 2.2f, 1.8f}};
constexpr const char* kItemImages[3] = {"box_chic", "box_bear", "box_mouse"};
// These names have two uses: they end the item image name, as in box_bear_medium, and
// startDropping reads them back from the accessibility identifier to choose the wobble. Renaming
// one here means changing startDropping too.
constexpr const char* kSpeedNames[3] = {"slow", "medium", "fast"};
constexpr const char* kOtherImages[3] = {"box_fish_golden", "box_fish_rainbow", "box_waterballoon"};
constexpr int kTags[7] = {5, 6, 7, 15, 16, 17, 4};
constexpr DropMessage kMessages[7] = {DropMessage::Feather,    DropMessage::WoolBall,    DropMessage::Mouse,
                                      DropMessage::GoldenFish, DropMessage::RainbowFish, DropMessage::Waterbomb,
                                      DropMessage::Bonus};

}  // namespace

int64_t CatInTheBoxViewController::randomNumberBetween(int64_t minNumber, int64_t maxNumber) {
    return SceneRandom::randomNumberBetween(static_cast<int>(minNumber), static_cast<int>(maxNumber));
}

// Places the object just above the top edge: y is minus the scaled height. On an iPhone with a
// height of 146 and a height factor of 0.5, y is -73 and the height 73, so the lower edge sits at
// 0. The iPad case scales the position but takes the size as it stands in the table.
Rect CatInTheBoxViewController::objectFrame(int column, Size size) const {
    const double X = kColumnX.pick(layout_.deviceClass())[static_cast<size_t>(column)];
    const LayoutFactors& f = layout_.factors();
    switch (layout_.deviceClass()) {
        case DeviceClass::IpadPro: return {X, -size.height, size.width, size.height};
        case DeviceClass::Ipad: return {X * f.scaleForIphone, -size.height * f.scaleForIphoneHeight, size.width, size.height};
        case DeviceClass::SixPlus:
            return {(X + f.iphoneXWidth1920) * f.scaleForIphone1920, -size.height * f.scaleForIphoneHeight1920,
                    size.width * f.scaleForIphone1920, size.height * f.scaleForIphoneHeight1920};
        case DeviceClass::Iphone: break;
    }
    return {(X + f.iphoneXWidth) * f.scaleForIphone, -size.height * f.scaleForIphoneHeight,
            size.width * f.scaleForIphone, size.height * f.scaleForIphoneHeight};
}

void CatInTheBoxViewController::dropObject(int64_t kind) {
    if (kind < kFeather || kind > kBonus) return;
    const auto k = static_cast<size_t>(kind);
    const int c = static_cast<int>(randomNumberBetween(0, 2));
    // A drop needs an empty column, so an object here blocks it until endOfFall or another removal
    // clears the column. Only the drawn column is tested; the retry goes through perform again,
    // which repeats the drop guards and draws a new column.
    if (!columns_[static_cast<size_t>(c)].empty()) {
        // One display frame later, so a full screen waits without spinning at one instant.
        send(kMessages[k], kRetryDelay);
        return;
    }
    const bool item = kind <= kMouse;
    // The other kinds have a size in slot 0 alone, so their speed must stay 1; slots 1 and 2 are
    // empty entries of kSizes.
    const int speed = item ? static_cast<int>(randomNumberBetween(1, 3)) : 1;
    const auto s = static_cast<size_t>(speed - 1);
    const Size size = kSizes[k][s].pick(layout_.deviceClass());
    std::string image;
    float fall = 2.0f;
    if (item) {
        image = std::string(kItemImages[k]) + "_" + kSpeedNames[s];
        fall = kFallTimes[k][s];
    } else if (kind == kBonus) {
        image = "icon_biscuit_feeding_" + std::to_string(randomNumberBetween(1, 3));
    } else {
        image = kOtherImages[k - 3];
    }
    auto object = platform::ImageView::create(objectFrame(c, size));
    object->setImage(BundleResources::imageNamed(image));
    if (item && speed < 3) object->setAccessibilityIdentifier(kSpeedNames[s]);
    object->setTag(kTags[k]);
    columns_[static_cast<size_t>(c)].push_back(object);
    view()->addSubview(object);
    // Counts change only once an object has been added, not on a retry. The item cases lower the
    // level 20 allowances and leave nrOfFeathers_, nrOfBalls_ and nrOfMice_ as resetLevel set
    // them.
    switch (kind) {
        case kFeather: --nrOfFeathers20_; break;
        case kWoolBall: --nrOfBalls20_; break;
        case kMouse: --nrOfMice20_; break;
        case kGoldenFish: --nrOfGold_; break;
        case kRainbowFish: --nrOfRainbows_; break;
        case kWaterbomb: --nrOfWaterbaloons_; break;
        default: break;
    }
    startDropping(object, fall);
    // Each biscuit asks for the next one a second later; the chain ends when dropbonus finds
    // bonusLevel_ false.
    if (kind == kBonus) send(DropMessage::Bonus, kBiscuitGap);

    // With a positive gap, drops keep themselves going. On level 19 the chain alternates: item,
    // waterbomb, random item, waterbomb. On other levels an item asks for its own kind again.
    if (gapDrop_ <= 0) return;
    if (item) {
        send(level_ == 19 ? DropMessage::Waterbomb : kMessages[k], gapDrop_);
    } else if (kind == kWaterbomb) {
        if (level_ == 20) {
            send(DropMessage::Waterbomb, gapDrop_);
        } else if (level_ == 19) {
            send(kMessages[static_cast<size_t>(randomNumberBetween(1, 3) - 1)], gapDrop_);
        } else if (nrOfWaterbaloons_ >= 1) {
            // The count was already lowered above: starting at 3, the first two drops leave 2 and
            // 1 and send again, the third leaves 0 and ends the chain.
            send(DropMessage::Waterbomb, gapDrop_);
        }
    }
}

void CatInTheBoxViewController::startDropping(const std::shared_ptr<platform::ImageView>& object, float duration) {
    const Rect frame = object->frame();
    const double bottom = view()->bounds().height();
    view()->bringSubviewToFront(rainbowBorderImgView_);
    const std::string& marker = object->accessibilityIdentifier();
    const double wobble = marker == "slow" ? kSlowWobble : marker == "medium" ? kMediumWobble : 0;
    if (wobble > 0) {
        auto rotate = platform::BasicAnimation::create("transform.rotation.z");
        rotate->setFromValue(-wobble);
        rotate->setToValue(wobble);
        // One second each way with autoreverse; 10000 repeats far outlast the longest fall of 5
        // seconds.
        rotate->setDuration(1.0);
        rotate->setRepeatCount(10000);
        rotate->setAutoreverses(true);
        object->layer()->addAnimation(rotate, "rotate");
    }
    std::weak_ptr<CatInTheBoxViewController> weak =
        std::static_pointer_cast<CatInTheBoxViewController>(shared_from_this());
    platform::View::transitionWithView(
        object, static_cast<double>(duration), platform::AnimationOptionTransitionNone,
        [object, frame, bottom] { object->setFrame(Rect{frame.origin.x, bottom + 100, frame.width(), frame.height()}); },
        [weak, object](bool) {
            if (auto self = weak.lock()) self->endOfFall(object);
        });
}

void CatInTheBoxViewController::endOfFall(const std::shared_ptr<platform::ImageView>& object) {
    const int tag = object->tag();
    if (tag == kTagCaught) return;
    // On level 20 a missed item restarts the level. waitForReset_ lets one miss through; further
    // misses are ignored until levelStart clears it, so several falling items do not restart it
    // repeatedly.
    if (level_ == 20 && !bonusLevel_ && !waitForReset_ && (tag == kTagFeather || tag == kTagWoolBall || tag == kTagMouse)) {
        waitForReset_ = true;
        playLevel();
    }
    removeFromColumns(object);
    object->removeFromSuperview();
}

// Erases the first match and stops; an object that is in no column is ignored.
void CatInTheBoxViewController::removeFromColumns(const std::shared_ptr<platform::ImageView>& object) {
    for (auto& objects : columns_) {
        auto it = std::find(objects.begin(), objects.end(), object);
        if (it == objects.end()) continue;
        objects.erase(it);
        return;
    }
}
