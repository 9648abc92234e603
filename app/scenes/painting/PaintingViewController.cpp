/*
 * Runs the painting scene around the canvas: colour pots, a switch between paw and brush, saving,
 * sharing and leaving. viewDidLoad stacks the views and adds tap and swipe recognisers; a touch is
 * looked up in the background picture as a zone word, which picks a colour, the mode or a rinse.
 * The mixed colour goes to the canvas, which in turn asks for a sound at every touch down. Saving
 * and sharing pass through a gate first. Leaving keeps a cut-out of the paper, which has to happen
 * before the canvas is dropped.
 */
#include "app/scenes/painting/PaintingViewController.h"

#include <cmath>

#include "app/scenes/painting/UIColorMixing.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/GameInfo.h"
#include "app/shell/GateViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ViewSnapshot.h"

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

constexpr double kAlertSeconds = 1.0;
constexpr float kMusicVolume = 0.3f;

// iPhones keep the exit top right, as the other scenes do: between the paper and the pots, above the glass,
// where no curtain, no button and no stroke reaches it (left of the paper lie save and the left curtain).
const PerDeviceClass<Rect> kExit{
    {22.5, 21, 195.5, 129}, {16.5, 16, 146.5, 97}, {1420, 68, 135, 135}, {840, 40, 80, 80}};
const PerDeviceClass<Rect> kPawPicture{
    {1010, 589.5, 109.5, 112}, {757.5, 442.5, 82, 84}, {1421, 649, 164, 168}, {840, 384, 91, 93}};
const PerDeviceClass<Rect> kGlass{{1005, 328, 116, 103.5}, {753.5, 246, 87, 77.5}, {1412, 281, 174, 155}, {834, 166, 96, 86}};
const PerDeviceClass<Rect> kSave{{0, 244, 79, 69}, {0, 183, 59, 51.5}, {0, 163, 111, 97}, {0, 96, 66, 58}};
const PerDeviceClass<Rect> kShare{{0, 366, 79, 118.5}, {0, 274.5, 59.5, 89}, {0, 335, 111, 167}, {0, 198, 66, 99}};
const PerDeviceClass<Rect> kCanvas{
    {88.5, 165.5, 891, 703.5}, {66, 124, 667.5, 527}, {123, 54, 1255, 985}, {73, 32, 745, 586}};
const PerDeviceClass<Rect> kEgg{{1008, 471, 112.5, 84.5}, {755, 353, 84.5, 63.5}, {1416, 481, 158, 119}, {838, 285, 93, 70}};

// The watermark's size in points, mapped by each class's own factors.
platform::Size watermarkSize(const SceneLayout& layout) {
    // getImage stamps the mark before it turns the picture by 90 degrees, so these sizes are tall
    // and narrow and come out lying. The iPhone case leaves the switch and uses the final return.
    const auto& f = layout.factors();
    switch (layout.deviceClass()) {
        case DeviceClass::IpadPro: return {87.5, 516.5};
        case DeviceClass::Ipad: return {65.5 * f.scaleForIphone, 386.5 * f.scaleForIphoneHeight};
        case DeviceClass::SixPlus: return {123 * f.scaleForIphone1920, 762 * f.scaleForIphoneHeight1920};
        case DeviceClass::Iphone: break;
    }
    return {73 * f.scaleForIphone, 431 * f.scaleForIphoneHeight};
}

// The playfield: notched 2436/2532-pixel screens and the 896/926-point ones have fixed sizes; the rest span
// the screen between the side margins (the 6-Plus class with its own factors).
std::vector<PlayfieldStep> playfieldLadder() {
    using platform::DeviceProfile;
    // The last step has no test and takes whatever the others leave, so a new rung belongs above
    // it.
    return {
        {[](const DeviceProfile& d) { return d.nativeBounds.height == 2436 || d.nativeBounds.height == 2532; },
         PlayfieldRung::Notched667},
        {[](const DeviceProfile& d) { return d.bounds.width == 896 || d.bounds.width == 926; }, PlayfieldRung::Wide736},
        {[](const DeviceProfile& d) { return DeviceClasses::iPhone6PlusDevice(d); }, PlayfieldRung::SixPlus1920},
        {{}, PlayfieldRung::Generic},
    };
}

// A new picture of `w` × `h` pixels at scale 1, drawn by `draw` into a bitmap context (bottom-left origin).
template <typename Draw>
std::shared_ptr<platform::Image> drawPicture(int w, int h, double scale, Draw draw) {
    if (w <= 0 || h <= 0) return nullptr;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0);
    auto context = platform::BitmapContext::create(pixels.data(), w, h, static_cast<size_t>(w) * 4,
                                                   platform::PixelFormat::ARGB32Premultiplied);
    if (!context) return nullptr;
    draw(*context);
    // Drawing has to reach the pixel memory before the vector is moved into the image.
    context->flush();
    return platform::Image::fromPixels(w, h, std::move(pixels), scale);
}

// Part pixels round up, so 667.5 becomes 668. The small subtraction keeps rounding noise such as
// 891.0000000001 from turning 891 into 892.
int pixelsOf(double points) { return static_cast<int>(std::ceil(points - 1e-9)); }

}  // namespace

// The canvas starts with the screen's bounds and gets its real frame in viewDidLoad. It is null
// when there is no GL context; the controller is still made and closes itself once loaded.
std::shared_ptr<PaintingViewController> PaintingViewController::create() {
    return create(PaintingView::create(platform::Screen::mainScreen().bounds()));
}

std::shared_ptr<PaintingViewController> PaintingViewController::create(std::shared_ptr<PaintingView> canvas) {
    return std::shared_ptr<PaintingViewController>(new PaintingViewController(std::move(canvas)));
}

PaintingViewController::PaintingViewController(std::shared_ptr<PaintingView> canvas)
    : paintingView_(std::move(canvas)) {}

PaintingViewController::~PaintingViewController() = default;

Rect PaintingViewController::frameOf(Place place) const {
    switch (place) {
        // Whole on every screen: the iPads whose screen cuts the design's top (ipad11Y) shrink it into the band
        // above the paper.
        case Place::Exit: return layout_.fitOnScreen(layout_.screenRect(kExit), SceneLayout::kEdgeGap);
        case Place::PawPicture: return layout_.screenRect(kPawPicture);
        case Place::Glass: return layout_.screenRect(kGlass);
        case Place::Save: return layout_.screenRect(kSave);
        case Place::Share: return layout_.screenRect(kShare);
        case Place::Canvas: return layout_.screenRect(kCanvas);
        case Place::Egg: return layout_.screenRect(kEgg);
    }
    return {};
}

// The layout is loaded before the first use of frameOf, which reads it, and a missing canvas is
// allowed for until the end, where the scene closes. shared_from_this needs a shared_ptr to own
// the controller already, which create ensures.
void PaintingViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<PaintingViewController>(shared_from_this());
    std::weak_ptr<platform::ViewController> owner = self;
    handOff_ = std::make_unique<SleepHandOff>(
        owner, SleepHandOff::Config{SleepHandOff::topMostIs<PaintingViewController>(), [this] { dropMedia(); }, true});
    handOff_->observeSleepingTime();
    // A painting left open when the app quits is kept, as leaving by the exit keeps it.
    terminating_ = platform::NotificationCenter::defaultCenter().addObserver(
        kApplicationWillTerminate, [this](const platform::Notification&) {
            // After dropMedia there is no canvas, and keepPainting would then hand a null picture
            // to the game info in place of the one already kept.
            if (paintingView_) keepPainting();
        });
    layout_ = SceneLayout::load();
    auto sceneView = view();

    // The storyboard's part: the background picture, then the canvas.
    backgroundImgView_ = platform::ImageView::create(sceneView->bounds());
    sceneView->addSubview(backgroundImgView_);
    if (paintingView_) sceneView->addSubview(paintingView_);

    // The action runs on touch down, as soon as the finger lands. The controller holds the button
    // and the button holds the handler, so the handler keeps only a weak pointer; a shared one
    // would form a cycle and the scene would not be freed.
    auto button = [&](Place place, const char* image, void (PaintingViewController::*action)()) {
        auto b = platform::Button::create(frameOf(place));
        b->setBackgroundImage(BundleResources::imageNamed(image), platform::ControlStateNormal);
        std::weak_ptr<PaintingViewController> weak = self;
        b->addTarget(
            [weak, action](platform::Control&) {
                if (auto s = weak.lock()) ((*s).*action)();
            },
            platform::ControlEventTouchDown);
        return b;
    };
    exitBtn_ = button(Place::Exit, layout_.isIpad() ? "icon_exit_to_WIDE" : "icon_exit_to_WIDE_1136_iPhone",
                      &PaintingViewController::exitBtnPressed);
    // Two pictures lie on the same spot: this one takes the tint of the mixed colour, and the
    // clone, added after it, draws the outline on top.
    brushImgView_ = platform::ImageView::create(frameOf(Place::PawPicture));
    brushCloneImgView_ = platform::ImageView::create(frameOf(Place::PawPicture));
    glassImgView_ = platform::ImageView::create(frameOf(Place::Glass));
    saveToDiskBtn_ = button(Place::Save, "icon_InGallery_saveToDisk", &PaintingViewController::saveToDisk);
    sendEmailBtn_ = button(Place::Share, "icon_InGallery_sendEMail", &PaintingViewController::sendEmail1);
    if (paintingView_) {
        paintingView_->setFrame(frameOf(Place::Canvas));
        paintingView_->setDelegate(std::weak_ptr<PaintingViewDelegate>(self));
    }
    brushImgView_->setImage(BundleResources::imageNamed("icon_paw"));
    brushCloneImgView_->setImage(BundleResources::imageNamed("icon_paw"));
    glassImgView_->setImage(BundleResources::imageNamed("icon_glass"));

    // The seasonal overlay and its palette picture exist but are not placed in the scene.
    eggOverlay_ = platform::ImageView::create(sceneView->bounds());
    eggOverlay_->setImage(BundleResources::imageNamed(layout_.isIpad() ? "PawPainting_EasterSpecial_stencil_iPad"
                                                                         : "PawPainting_EasterSpecial_stencil_iPhone"));
    eggOverlay_->setContentMode(layout_.isIpad() ? platform::ContentMode::ScaleAspectFill
                                                 : platform::ContentMode::ScaleAspectFit);
    eggPicture_ = platform::ImageView::create(frameOf(Place::Egg));
    eggPicture_->setImage(BundleResources::imageNamed("PawPainting_EggOFF"));

    layout_.addRightCurtainIphoneX(sceneView);
    layout_.addLeftCurtainIphoneX(sceneView);
    for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
             exitBtn_, brushImgView_, brushCloneImgView_, glassImgView_, saveToDiskBtn_, sendEmailBtn_})
        sceneView->addSubview(v);

    // A tap and four swipes, one recogniser for each direction, share one handler, so a finger
    // that slides across a pot still picks its colour.
    auto tap = platform::TapGestureRecognizer::create();
    recognizers_.push_back(tap);
    for (unsigned direction : {platform::SwipeDirectionLeft, platform::SwipeDirectionRight, platform::SwipeDirectionUp,
                               platform::SwipeDirectionDown}) {
        auto swipe = platform::SwipeGestureRecognizer::create();
        swipe->setDirection(direction);
        recognizers_.push_back(swipe);
    }
    std::shared_ptr<platform::View> carrier = sceneView;
    if (layout_.isIpad()) {
        backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
        backgroundImgView_->setImage(BundleResources::imageNamed(kBackgroundIpad));
    } else {
        carrier = layout_.addPlayfield(sceneView, playfieldLadder());
        backgroundImgView_->setImage(BundleResources::imageNamed(kBackgroundIphone));
        // The picture lies where its zones are read.
        backgroundImgView_->setFrame(carrier->frame());
    }
    for (auto& r : recognizers_) {
        // On iPads the paper lies inside the view that carries the recognisers. If a recognised
        // swipe cancelled the touches, it would cut off the stroke being painted.
        r->setCancelsTouchesInView(false);
        r->addTarget(self, &PaintingViewController::handleSingleTapGesture);
        carrier->addGestureRecognizer(r);
    }

    if (!paintingView_) {
        // No GL context for the paper: nothing could be painted or kept, so the scene closes, as pounce does.
        platform::log("painting: no GL context, closing the scene");
        dismissViewControllerAnimated(false);
        return;
    }
    // Starts with no colour, to match the empty mixedColor_. Before its first layout the canvas
    // only stores the value and sends it to the shader when its GL set-up runs.
    paintingView_->setBrushColorWithRed(0, 0, 0, 0);
    paintingView_->setBackgroundColor(Color::clear());
    paintingView_->setIsPaw(true);
    if (SoundEffectPlayer::musicOn()) {
        musicAudioPlayer_ = platform::AudioPlayer::create(BundleResources::resourcePath() + "/" + kMusic);
        if (musicAudioPlayer_) {
            musicAudioPlayer_->setNumberOfLoops(-1);
            musicAudioPlayer_->setVolume(kMusicVolume);
            musicAudioPlayer_->play();
        }
    }
    // The playfield and the pictures were added after the paper and could cover it, so the paper
    // goes to the front. The buttons are raised after it to stay reachable.
    sceneView->bringSubviewToFront(paintingView_);
    for (const auto& b : {exitBtn_, sendEmailBtn_, saveToDiskBtn_}) sceneView->bringSubviewToFront(b);
}

void PaintingViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

std::shared_ptr<platform::View> PaintingViewController::tapView() {
    return layout_.viewForIphonex() ? layout_.viewForIphonex() : view();
}

// --- the palette ---

void PaintingViewController::handleSingleTapGesture(platform::GestureRecognizer& recognizer) {
    handleTap(recognizer.locationInView(tapView()));
}

std::optional<uint32_t> PaintingViewController::zoneWordAt(Point location) {
    return zones_.lookup(location, layout_, *tapView(), *backgroundImgView_, ZoneMap::Outside::NoZone);
}

void PaintingViewController::handleTap(Point location) {
    auto carrier = tapView();
    const double width = carrier->bounds().width();
    // The right edge is excluded: with a width of 667, x = 666.5 passes and x = 667 does not. The
    // negated form also drops a NaN.
    if (!(location.x >= 0 && location.x < width)) return;
    const auto word = zoneWordAt(location);
    if (!word) return;
    switch (*word) {
        // The arguments are amounts of red, yellow and blue, not red, green and blue: the yellow
        // pot passes (0, 1, 0).
        case kZoneBlack: addColorToArray(UIColorMixing::rybColorWithRed(0, 0, 0, 1)); return;
        case kZoneRed: addColorToArray(UIColorMixing::rybColorWithRed(1, 0, 0, 1)); return;
        case kZoneYellow: addColorToArray(UIColorMixing::rybColorWithRed(0, 1, 0, 1)); return;
        case kZoneBlue: addColorToArray(UIColorMixing::rybColorWithRed(0, 0, 1, 1)); return;
        case kZoneWhite: addColorToArray(UIColorMixing::rybColorWithRed(1, 1, 1, 1)); return;
        case kZoneToggle:
            // Flipped before showPawPictures, which reads the mode from the canvas. The canvas
            // picks its sprite at the next touch down, and the mixed colour stays.
            if (paintingView_) paintingView_->setIsPaw(!paintingView_->isPaw());
            showPawPictures(mixedColor_.has_value());
            return;
        case kZoneRinse: {
            const bool paw = !paintingView_ || paintingView_->isPaw();
            showPawPictures(false);
            sounds_.playSound(paw ? "pawPainting_waterRinsePaw_sfx.mp3" : "pawPainting_waterRinseBrush_sfx.mp3");
            if (paintingView_) {
                paintingView_->setBrushColorWithRed(0, 0, 0, 0);
                paintingView_->setBackgroundColor(Color::clear());
            }
            // Without a stored mix the next pot gives its own colour instead of being mixed with
            // the rinsed one.
            mixedColor_.reset();
            return;
        }
        case kZoneEgg: {
            const bool show = eggOverlay_->isHidden();
            eggOverlay_->setHidden(!show);
            eggPicture_->setImage(BundleResources::imageNamed(show ? "PawPainting_EggOFF" : "PawPainting_EggON"));
            return;
        }
        default: return;
    }
}

// Pass true for tinted only when mixedColor_ holds a colour: addColorToArray sets it first and the
// toggle passes has_value(). Without a canvas the paw is shown.
void PaintingViewController::showPawPictures(bool tinted) {
    const bool paw = !paintingView_ || paintingView_->isPaw();
    const char* outline = paw ? "icon_paw" : "icon_brush";
    brushCloneImgView_->setImage(BundleResources::imageNamed(outline));
    if (tinted) {
        brushImgView_->setImage(BundleResources::imageNamed(paw ? "icon_paw_colour" : "icon_brush_colour"));
        brushImgView_->setTemplateTint(mixedColor_);
    } else {
        brushImgView_->setTemplateTint(std::nullopt);
        brushImgView_->setImage(BundleResources::imageNamed(outline));
    }
}

Color PaintingViewController::colorFromArray(const std::vector<Color>& colors) {
    return UIColorMixing::rybMixForColors(colors);
}

void PaintingViewController::addColorToArray(const Color& color) {
    // Each pot is mixed with the result so far, not with a list of all pots: red, yellow, blue
    // gives mix(blue, mix(yellow, red)). The first pot after a rinse is taken as it is.
    // mixedColor_ has to be set before showPawPictures reads it.
    mixedColor_ = mixedColor_ ? colorFromArray({color, *mixedColor_}) : color;
    showPawPictures(true);
    sounds_.playSound("pawPainting_chooseColor_sfx.mp3");
    if (paintingView_)
        paintingView_->setBrushColorWithRed(mixedColor_->red, mixedColor_->green, mixedColor_->blue, mixedColor_->alpha);
}

void PaintingViewController::playTheSound(bool paw) {
    sounds_.playSound(paw ? "pawPainting_pawOnPaper_sfx.mp3" : "pawPainting_paintbrushOnPaper_sfx.mp3");
}

// --- saving and sharing behind the gate ---

void PaintingViewController::saveToDisk() { presentGate(true); }
void PaintingViewController::sendEmail1() { presentGate(false); }

// Exactly one of the save and e-mail flags is set, which tells the gate what it guards.
// saveImageOnDisk and sendEmail begin by dismissing the gate, so they expect it on top.
void PaintingViewController::presentGate(bool save) {
    auto gate = GateViewController::create();
    gate->setCloseButtonDelegate(std::static_pointer_cast<PaintingViewController>(shared_from_this()));
    gate->setGoToSettings(false);
    gate->setGoToSaveImage(save);
    gate->setGoToEmail(!save);
    gate->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(gate, false);
}

// While the gate is on top, this closes the gate and not the scene. exitBtnPressed makes the same
// call with nothing presented and so leaves the scene itself.
void PaintingViewController::closeButtonTouchedUp() { dismissViewControllerAnimated(false); }

void PaintingViewController::saveImageOnDisk() {
    std::weak_ptr<PaintingViewController> weak = std::static_pointer_cast<PaintingViewController>(shared_from_this());
    // The work waits until the gate is gone: the alert that follows the save can only be presented
    // when nothing else is. Both callbacks hold the controller weakly and do nothing if the scene
    // has closed meanwhile.
    dismissViewControllerAnimated(false, [weak] {
        auto self = weak.lock();
        if (!self) return;
        platform::PhotoAlbum::writeImage(self->getImage(), [weak](const std::shared_ptr<const platform::Image>& image,
                                                                  const platform::Error* error) {
            if (auto s = weak.lock()) s->thisImageHasBeenSavedInPhotoAlbum(image, error);
        });
    });
}

void PaintingViewController::thisImageHasBeenSavedInPhotoAlbum(const std::shared_ptr<const platform::Image>&,
                                                               const platform::Error* error) {
    if (error) {
        platform::log("photo album: %s", error->message.c_str());
        return;
    }
    auto alert = platform::AlertController::create("", kSavedMessage);
    presentViewController(alert, true);
    std::weak_ptr<platform::AlertController> weakAlert = alert;
    // No button is added to the alert, so this timer closes it. It may be gone or dismissed by
    // then, hence the weak pointer and the test for a presenter.
    platform::RunLoop::main().performAfter(kAlertSeconds, [weakAlert] {
        if (auto a = weakAlert.lock())
            if (a->presentingViewController()) a->dismissViewControllerAnimated(true);
    });
}

std::string PaintingViewController::shareText() {
    return "<html><body><p>Hello! I painted this picture for you with Purrwick. I hope you like it!</p>"
           "<p><a href=\"https://apps.purrwick.org/purrwick\">Purrwick</a></p>"
           "<p>Try our free sticker app too: <a href=\"https://apps.purrwick.org/kitten-stickers\">Kitten Stickers</a>"
           "</p></body></html>";
}

void PaintingViewController::sendEmail() {
    std::weak_ptr<PaintingViewController> weak = std::static_pointer_cast<PaintingViewController>(shared_from_this());
    dismissViewControllerAnimated(false, [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto sheet = platform::ActivityViewController::create({{shareText(), nullptr}, {"", self->getImage()}});
        const Rect b = self->view()->bounds();
        // On iPads a share sheet is a popover and needs an anchor. This is an empty rectangle at
        // half the width, a quarter of the way down: (512, 192) in a view of 1024 by 768.
        sheet->setPopoverSource(self->view(), Rect(b.width() / 2, b.height() / 4, 0, 0));
        self->presentViewController(sheet, true);
    });
}

// --- pictures ---

std::shared_ptr<platform::Image> PaintingViewController::getScreenShot() {
    return platform::ViewSnapshot::image(*view(), platform::Screen::mainScreen().scale(), true);
}

// Takes a snapshot of the whole scene, draws the mark over it and gives it a quarter turn. The
// drawing is in pixels, so the mark's size in points is multiplied by the scale: 73 points at
// scale 3 are 219 pixels.
std::shared_ptr<platform::Image> PaintingViewController::getImage() {
    auto shot = getScreenShot();
    if (!shot) return nullptr;
    auto watermark = BundleResources::imageNamed("icon_InGallery_credits");
    const double s = shot->scale();
    auto marked = drawPicture(shot->width(), shot->height(), s, [&](platform::BitmapContext& c) {
        c.drawImage(*shot, Rect(0, 0, shot->width(), shot->height()));
        if (!watermark) return;
        const platform::Size size = watermarkSize(layout_);
        const double w = size.width * s, h = size.height * s;
        // The origin is at the bottom left, so this is the top right corner, which the clockwise
        // quarter turn moves to the bottom right.
        c.drawImage(*watermark, Rect(shot->width() - w, shot->height() - h, w, h));
    });
    return marked ? imageRotatedByDegrees(*marked, 90) : nullptr;
}

// The cut comes from a snapshot of the scene, so the background under the transparent canvas is in
// it. The canvas's frame serves as the rectangle because the canvas is a direct subview of the
// view in the snapshot.
std::shared_ptr<platform::Image> PaintingViewController::getImageWithoutWatermark() {
    auto shot = getScreenShot();
    if (!shot || !paintingView_) return nullptr;
    auto sub = getSubImageFrom(*shot, paintingView_->frame());
    return sub ? imageRotatedByDegrees(*sub, 90) : nullptr;
}

std::shared_ptr<platform::Image> PaintingViewController::getSubImageFrom(const platform::Image& image, const Rect& rect) {
    const int w = pixelsOf(rect.width()), h = pixelsOf(rect.height());
    const platform::Size size = image.size();
    return drawPicture(w, h, 1, [&](platform::BitmapContext& c) {
        c.clipToRect(Rect(0, 0, w, h));
        // Top-left space of the new picture: the image's top-left corner at minus the rectangle's origin.
        c.drawImage(image, Rect(-rect.minX(), h + rect.minY() - size.height, size.width, size.height));
    });
}

std::shared_ptr<platform::Image> PaintingViewController::imageRotatedByDegrees(const platform::Image& image,
                                                                              double degrees) {
    const double angle = degrees * M_PI / 180;
    const platform::Size size = image.size();
    // The box around the turned picture gives the new size: 1024 by 768 turned by 90 degrees needs
    // 768 by 1024. Sizes are in points and the result has scale 1, so it has one pixel to a point.
    const Rect turned = platform::AffineTransform::rotation(angle).apply(Rect(0, 0, size.width, size.height));
    // The cosine of 90 degrees is not exactly 0 in floating point, so the box can be a hair too
    // large. Rounding to six decimals first stops the round-up from adding an empty row or column.
    const int w = pixelsOf(std::round(turned.width() * 1e6) / 1e6), h = pixelsOf(std::round(turned.height() * 1e6) / 1e6);
    return drawPicture(w, h, 1, [&](platform::BitmapContext& c) {
        // The top-left space a picture context starts with, then: to the centre, turn, flip, draw centred.
        c.translateCTM(0, h);
        c.scaleCTM(1, -1);
        c.translateCTM(w / 2.0, h / 2.0);
        c.rotateCTM(angle);
        // This second flip undoes the first, so the picture is not mirrored. The turn lies between
        // the two, so positive degrees go clockwise.
        c.scaleCTM(1, -1);
        c.drawImage(image, Rect(-size.width / 2, -size.height / 2, size.width, size.height));
    });
}

// --- leaving ---

void PaintingViewController::dropMedia() {
    // Runs on leaving and from the sleep hand-off. The scene's view holds the canvas too, so it is
    // removed there first; dropping only the member would leave the canvas and its GL objects
    // alive. The pointers are cleared, so a second call finds neither canvas nor music.
    if (paintingView_) {
        paintingView_->removeFromSuperview();
        paintingView_.reset();
    }
    if (musicAudioPlayer_) musicAudioPlayer_->stop();
    musicAudioPlayer_.reset();
    sounds_.stopAndDrop();
}

// Needs the canvas still in the scene, since the picture is cut from a snapshot. Nothing is stored
// when the app delegate or its game info is missing.
void PaintingViewController::keepPainting() {
    auto picture = getImageWithoutWatermark();
    if (auto delegate = AppDelegate::shared(); delegate && delegate->gameInfo()) {
        delegate->gameInfo()->setLastDraw(picture);
        delegate->gameInfo()->saveImage(picture);
    }
}

void PaintingViewController::exitBtnPressed() {
    keepPainting();
    dropMedia();
    dismissViewControllerAnimated(true);
}
