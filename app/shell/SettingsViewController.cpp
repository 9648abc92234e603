/*
 * Builds the settings screen and turns taps on it into changes of music, sleep timer and
 * navigation. viewDidLoad takes the layout first, then places the views from per-class design
 * rectangles and sets them from the saved game record. A tap is looked up as a colour in the zone
 * map, through the background's frame, and the colour selects the action. Actions update three
 * places that have to agree: the pictures with their flags, the record, and the delegate's timer
 * or the music notification. Recommend, rate and exit are real buttons beside that path.
 */
#include "app/shell/SettingsViewController.h"

#include <algorithm>
#include <array>

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LocalizedStrings.h"
#include "platform/ui/StoreReview.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {

// Every cell is in its own class's design space (see kDesign), so numbers cannot be copied across
// classes: the title is 652 wide in the 1920 design and 386 in the 1136 one, about 34% of each.
const PerDeviceClass<Rect> kTitle{{0, 252, 465, 229.5}, {0, 189, 348.5, 172}, {0, 90, 652, 323}, {0, 59, 386, 191}};
const PerDeviceClass<Rect> kMusic{
    {580, 512, 435.33, 206}, {434.5, 384, 326.5, 154.5}, {814, 455, 613, 290}, {481, 270, 363, 172}};
const PerDeviceClass<Rect> kRecommend{
    {472, 284.5, 287, 145}, {353.5, 213, 277, 140}, {664, 132, 519, 262}, {392, 78, 307, 155}};
const PerDeviceClass<Rect> kRate{
    {850, 284.5, 225, 145}, {637, 213, 217.5, 140}, {1196, 132, 408, 262}, {707, 78, 241, 155}};
// The iPad Pro cells of these rows depend on the view's size (see viewDidLoad).
const PerDeviceClass<Rect> kPrivacyIcon{{}, {502, 685, 27.5, 35}, {1701, 915, 55, 70}, {1006, 545, 31, 39}};
const PerDeviceClass<Rect> kPrivacyLabel{{}, {467, 725, 96, 18.5}, {1631, 994, 192, 37}, {968, 587, 107, 30}};
// The zero widths are filled in by viewDidLoad, which works out the width separately for each
// class; x, y and height come from here.
const PerDeviceClass<Rect> kSleepTimer{{0, 634.5, 0, 262.6}, {0, 476, 0, 197}, {0, 626, 0, 371}, {0, 371, 0, 220}};

// Ring x per minute choice (5 … 30), then its y, width and height.
const PerDeviceClass<std::array<double, 6>> kRingX{{450.5, 523.3, 606, 691.3, 779.3, 867.3},
                                                   {338, 392.5, 454.5, 518.5, 584.5, 650.5},
                                                   {632, 735, 850, 971, 1097, 1218},
                                                   {374, 435, 503, 575, 648, 721}};
// x is left at 0 because ringFrame takes it from kRingX for the chosen minutes.
const PerDeviceClass<Rect> kRing{{0, 803, 76.5, 72}, {0, 601.5, 57.5, 54}, {0, 864, 108, 101}, {0, 510, 64, 60}};

// The whole design of each class (the iPad Pro's is its screen): the background picture shows it, so that
// what the picture draws lies under the items placed in the same design.
const PerDeviceClass<Rect> kDesign{{}, {0, 0, 1024, 768}, {0, 0, 1920, 1080}, {0, 0, 1136, 640}};

// The storyboard's exit button.
const PerDeviceClass<platform::Size> kExitSize{{86, 130}, {64, 97}, {48.25, 73}, {48.25, 73}};
constexpr const char* kExitImage = "Exit_Button";
constexpr const char* kBackgroundIpad = "Settings_Screen_2048";
constexpr const char* kBackgroundIphone = "Settings_Screen_iPhones";

// The localized string is used as the image name, so the string table decides which picture a
// language shows.
std::shared_ptr<const platform::Image> localizedImage(const char* key) {
    return BundleResources::imageNamed(platform::LocalizedStrings::localizedString(key));
}

std::shared_ptr<platform::ImageView> makeImageView(const Rect& frame, std::shared_ptr<const platform::Image> image) {
    auto view = platform::ImageView::create(frame);
    view->setImage(std::move(image));
    view->setContentMode(platform::ContentMode::ScaleToFill);
    return view;
}

// Null when there is no delegate or it holds no record. Callers must check; the screen then still
// responds but saves nothing.
std::shared_ptr<GameInfo> record() {
    auto delegate = AppDelegate::shared();
    return delegate ? delegate->gameInfo() : nullptr;
}

}  // namespace

// The object has to be owned by a shared_ptr, because viewDidLoad and toggleMusic call
// shared_from_this.
std::shared_ptr<SettingsViewController> SettingsViewController::create() {
    return std::shared_ptr<SettingsViewController>(new SettingsViewController());
}

// Only the width is replaced; x, y and height stay as mapped. The ring, the sleep timer picture
// and the background are mapped without this adjustment.
Rect SettingsViewController::place(const PerDeviceClass<Rect>& design) const {
    Rect r = layout_.screenRect(design);
    // The 6-Plus class keeps the 1136 design's width factor here.
    if (layout_.isSixPlus()) r.size.width = design.sixPlus.size.width * layout_.factors().scaleForIphone;
    return r;
}

// minutes must be a multiple of 5 from 5 to 30, as nothing is checked here: 15 gives index 2 and
// 30 gives index 5, the last entry, while 0 would give -1.
Rect SettingsViewController::ringFrame(int minutes) const {
    const int index = minutes / 5 - 1;
    Rect design = kRing.pick(layout_.deviceClass());
    design.origin.x = kRingX.pick(layout_.deviceClass())[size_t(index)];
    return layout_.mapDesign(design);
}

void SettingsViewController::viewDidLoad() {
    layout_ = SceneLayout::load();
    auto self = std::static_pointer_cast<SettingsViewController>(shared_from_this());
    auto sceneView = view();
    const double W = sceneView->bounds().size.width;
    const double H = sceneView->bounds().size.height;

    // What the storyboard scene holds: the background and the exit button.
    backgroundImgView_ = platform::ImageView::create(sceneView->bounds());
    sceneView->addSubview(backgroundImgView_);
    exitBtn_ = platform::Button::create(platform::ButtonType::Custom);
    exitBtn_->setImage(BundleResources::imageNamed(kExitImage), platform::ControlStateNormal);
    exitBtn_->addTarget(self, &SettingsViewController::exitButtonPressed, platform::ControlEventTouchUpInside);
    sceneView->addSubview(exitBtn_);

    auto tap = platform::TapGestureRecognizer::create();
    tap->addTarget(self, &SettingsViewController::handleSingleTapGesture);
    if (layout_.isIpad()) {
        sceneView->addGestureRecognizer(tap);
    } else {
        // addPlayfield returns null on iPads, so the result can be used directly only in this
        // branch. The playfield must exist before tapView is first called below.
        layout_.addPlayfield(sceneView, SceneLayout::standardLadder())->addGestureRecognizer(tap);
    }

    backgroundImgView_->setContentMode(platform::ContentMode::ScaleToFill);
    // The iPad Pro cell of kDesign is empty, so that class keeps the view's bounds. handleTap
    // later converts touches through this frame, so moving the background also moves the tap
    // zones.
    if (!layout_.isPro()) backgroundImgView_->setFrame(layout_.screenRect(kDesign));
    if (layout_.isIpad()) backgroundImgView_->setImage(BundleResources::imageNamed(kBackgroundIpad));
    if (auto info = record()) {
        musicOn_ = info->musicOn();
        sleepTimerOn_ = info->timeForSleep() != 0;
    }

    const platform::Size exitSize = kExitSize.pick(layout_.deviceClass());
    // On iPhones this is the playfield's left edge: a playfield at x = 60 puts the exit button at
    // 72. The button's size is in points and is not mapped.
    const double left = tapView()->frame().origin.x;
    exitBtn_->setFrame({left + 12, 12, exitSize.width, exitSize.height});
    if (!layout_.isIpad()) backgroundImgView_->setImage(BundleResources::imageNamed(kBackgroundIphone));

    Rect sleepTimer = layout_.screenRect(kSleepTimer);
    switch (layout_.deviceClass()) {
        // The iPad Pro takes the design rectangle unmapped, then shares the full view width with
        // the other iPads.
        case DeviceClass::IpadPro: sleepTimer = kSleepTimer.ipadPro; [[fallthrough]];
        case DeviceClass::Ipad: sleepTimer.size.width = W; break;
        case DeviceClass::SixPlus: sleepTimer.size.width = 1928 * layout_.factors().scaleForIphoneHeight1920; break;
        case DeviceClass::Iphone: {
            // The screen less the side offsets is the design's width, except on a screen narrower than the
            // design (the 4s): there the picture keeps the design's width, so its minutes stay under the ring.
            const double sI = layout_.factors().scaleForIphone;
            // With a factor of 0.5, no side offset and a view 480 wide, this is max(480, 568) =
            // 568, so the picture runs past the screen's edge.
            sleepTimer.size.width = std::max(W - 2 * layout_.factors().iphoneXWidth * sI, kDesign.iphone.width() * sI);
            break;
        }
    }
    // These values serve the iPad Pro, measured from the bottom of the view: at 1366 × 1024 the
    // icon is at (683, 924) and the label at (653, 964).
    Rect privacyIcon{W / 2, H - 100, 27.5, 35};
    Rect privacyLabel{W / 2 - 30, H - 60, 96, 18.5};
    if (!layout_.isPro()) {
        privacyIcon = place(kPrivacyIcon);
        privacyLabel = place(kPrivacyLabel);
    }
    // Icon and label move together, out from under a curtain and back onto short or narrow screens.
    const Rect privacy = privacyIcon.unionWith(privacyLabel);
    // The pair is tested as one rectangle and both get the same shift, so if it has to move 20 to
    // the left, their spacing is unchanged.
    const Rect shown = layout_.keepOnScreen(privacy, SceneLayout::kEdgeGap);
    privacyIcon = privacyIcon.offsetBy(shown.minX() - privacy.minX(), shown.minY() - privacy.minY());
    privacyLabel = privacyLabel.offsetBy(shown.minX() - privacy.minX(), shown.minY() - privacy.minY());

    recommendBtn_ = platform::Button::create(place(kRecommend));
    recommendBtn_->setImage(
        BundleResources::imageNamed(layout_.isIpad() ? "Recommend_English_2048" : "Recommend_English_1136"),
        platform::ControlStateNormal);
    recommendBtn_->setContentMode(platform::ContentMode::ScaleToFill);
    recommendBtn_->addTarget(self, &SettingsViewController::recommentBtnPressed, platform::ControlEventTouchDown);
    rateBtn_ = platform::Button::create(place(kRate));
    rateBtn_->setImage(BundleResources::imageNamed(layout_.isIpad() ? "Rate_English_2048" : "Rate_English_1136"),
                       platform::ControlStateNormal);
    rateBtn_->setContentMode(platform::ContentMode::ScaleToFill);
    rateBtn_->addTarget(self, &SettingsViewController::rateBtnPressed, platform::ControlEventTouchDown);

    // The title starts at the design's left edge, beside recommend and, on iPhones, level with the exit:
    // where the exit or a curtain covers that edge, or the design's width factor carries it under recommend,
    // it shrinks into the room between.
    const Rect title = place(kTitle);
    const Rect exit = exitBtn_->frame();
    // With the exit ending at 60.25 and recommend starting at 196, titleFrom is 68.25 and the room
    // ends at 188, 8 points short of the button. Both buttons therefore need their frames before
    // this point.
    const double titleFrom = exit.intersects(title) ? exit.maxX() + SceneLayout::kEdgeGap : 0;
    const Rect beside{titleFrom, 0, recommendBtn_->frame().minX() - SceneLayout::kEdgeGap - titleFrom, H};
    // The gap is 0 because the room already holds the distance to the buttons; against a curtain
    // or the screen's edge the title may touch.
    settingsImgView_ = makeImageView(layout_.fitOnScreen(title, 0, beside), localizedImage("Settings language"));
    privacyPolicyImgView_ = makeImageView(privacyIcon, BundleResources::imageNamed("SETTINGS_privacyPolicyIcon_2048"));
    sleepTimerImgView_ = makeImageView(sleepTimer, localizedImage("Sleep timer on"));
    musicImgView_ = makeImageView(place(kMusic), localizedImage(musicOn_ ? "music on" : "music off"));

    selectionImgView_ = makeImageView(ringFrame(5), BundleResources::imageNamed("Sleep_Timer_Selection"));
    selectionImgView_->setHidden(true);
    // Needs both the sleep timer picture and the ring, so it follows their creation. A stored 20
    // shows the ring at 20, and 0 switches to the "off" picture. A value such as 7 leaves the "on"
    // picture with the ring hidden.
    setFrameForSelection(record() ? int(record()->timeForSleep()) : 0);

    privacyLabel_ = platform::Label::create(privacyLabel);
    privacyLabel_->setText(platform::LocalizedStrings::localizedString("Privacy policy"));
    privacyLabel_->setTextColor(platform::Color::white());
    privacyLabel_->setAdjustsFontSizeToFitWidth(true);
    privacyLabel_->setMinimumScaleFactor(0.1);

    // Later views lie on top: the ring has to come after the sleep timer picture it marks, and the
    // curtains are added after all of these.
    for (const std::shared_ptr<platform::View>& v : std::initializer_list<std::shared_ptr<platform::View>>{
             musicImgView_, sleepTimerImgView_, selectionImgView_, settingsImgView_, recommendBtn_, rateBtn_,
             privacyPolicyImgView_, privacyLabel_})
        sceneView->addSubview(v);
    layout_.addRightCurtainIphoneX(sceneView);
    layout_.addLeftCurtainIphoneX(sceneView);
    // Over the title image and the curtains, where a parent can find it.
    sceneView->bringSubviewToFront(exitBtn_);
}

void SettingsViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

// Both the tap's location and the zone lookup use this view, which keeps them in one coordinate
// system.
std::shared_ptr<platform::View> SettingsViewController::tapView() {
    return layout_.viewForIphonex() ? layout_.viewForIphonex() : view();
}

// Changes the display alone: sleepTimerOn_, the record and the running timer stay as they are. A
// non-zero value does not bring back the "on" picture either.
void SettingsViewController::setFrameForSelection(int minutes) {
    if (minutes == 0) {
        sleepTimerImgView_->setImage(localizedImage("Sleep timer off"));
        selectionImgView_->setHidden(true);
        return;
    }
    // Keeps ringFrame's index in range; values such as 7 or 35 leave the ring where it is.
    if (minutes % 5 != 0 || minutes < 5 || minutes > 30) return;
    selectionImgView_->setFrame(ringFrame(minutes));
    selectionImgView_->setHidden(false);
}

void SettingsViewController::handleSingleTapGesture(platform::TapGestureRecognizer& recognizer) {
    handleTap(recognizer.locationInView(tapView()));
}

// A tap without a word, for example when the map could not be made, does nothing, and so does a
// colour that is not listed. Some actions have two colours, which lead to the same call.
void SettingsViewController::handleTap(platform::Point location) {
    const auto word = zones_.lookup(location, layout_, *tapView(), *backgroundImgView_);
    if (!word) return;
    auto delegate = AppDelegate::shared();
    switch (*word) {
        case kZoneSleepTimer: toggleSleepTimer(); return;
        case kZoneMusic: toggleMusic(); return;
        case kZonePrivacy1:
        case kZonePrivacy2: openScheme(kPrivacyUrl); return;
        case kZone5: chooseMinutes(5); return;
        case kZone10: chooseMinutes(10); return;
        case kZone15a:
        case kZone15b:
            if (delegate) Pressed15(*delegate);
            return;
        case kZone20:
            if (delegate) Pressed20(*delegate);
            return;
        case kZone25: chooseMinutes(25); return;
        case kZone30: chooseMinutes(30); return;
        case kZoneExit: close(); return;
        default: return;
    }
}

// Sets the flag, the picture and the ring's visibility together so that they cannot disagree. The
// ring's position, the record and the timer are left to the caller.
void SettingsViewController::showSleepTimer(bool on) {
    sleepTimerOn_ = on;
    sleepTimerImgView_->setImage(localizedImage(on ? "Sleep timer on" : "Sleep timer off"));
    selectionImgView_->setHidden(!on);
}

// Switching on starts at 5 minutes, whatever was chosen before. Switching off stores 0, which
// viewDidLoad reads as "off" when the screen is next opened.
void SettingsViewController::toggleSleepTimer() {
    auto delegate = AppDelegate::shared();
    auto info = record();
    if (sleepTimerOn_) {
        showSleepTimer(false);
        if (delegate) delegate->setTimer(0);
        if (info) {
            info->setTimeForSleep(0);
            info->save();
        }
        return;
    }
    showSleepTimer(true);
    platform::log("5");
    if (info) {
        info->setTimeForSleep(5);
        info->save();
    }
    if (delegate) delegate->setTimer(300);
    selectionImgView_->setFrame(ringFrame(5));
}

// The record keeps minutes and the delegate gets seconds: 25 is saved as 25 and sets a timer of
// 1500. minutes must be a value ringFrame accepts.
void SettingsViewController::chooseMinutes(int minutes) {
    platform::log("%d", minutes);
    if (auto info = record()) {
        info->setTimeForSleep(minutes);
        info->save();
    }
    if (auto delegate = AppDelegate::shared()) delegate->setTimer(std::int64_t(minutes) * 60);
    selectionImgView_->setFrame(ringFrame(minutes));
    // A choice made while the display says "off" arms the timer: show it as on.
    if (!sleepTimerOn_) showSleepTimer(true);
}

void SettingsViewController::Pressed15(AppDelegate&) { chooseMinutes(15); }

void SettingsViewController::Pressed20(AppDelegate&) { chooseMinutes(20); }

// The flag flips first and everything after reads the new value. The record is saved before the
// notification goes out, so an observer that reads it finds the new setting.
void SettingsViewController::toggleMusic() {
    musicOn_ = !musicOn_;
    if (auto info = record()) {
        info->setMusicOn(musicOn_);
        info->save();
    }
    musicImgView_->setImage(localizedImage(musicOn_ ? "music on" : "music off"));
    platform::NotificationCenter::defaultCenter().post(musicOn_ ? "STARTMUSIC" : "STOPMUSIC", shared_from_this());
}

// The callback holds its own copy of url, because it may run after this method has returned and
// the argument is gone.
void SettingsViewController::openScheme(const std::string& url) {
    platform::Application::shared().openURL(
        url, [url](bool opened) { platform::log("Open %s: %d", url.c_str(), opened ? 1 : 0); });
}

void SettingsViewController::rateBtnPressed(platform::Button&) { platform::StoreReview::requestReview(); }

void SettingsViewController::recommentBtnPressed(platform::Button&) {
    const std::string text =
        std::string("<html><body>Your child may like Purrwick, a kitten to play with: <a href=\"") + kAppStoreUrl +
        "\">Purrwick</a>. There are stickers too: <a href=\"" + kStickersUrl +
        "\">Purrwick stickers</a>.</body></html>";
    auto sheet = platform::ActivityViewController::create(
        {platform::ActivityItem{text, nullptr}, platform::ActivityItem{"", BundleResources::imageNamed("pisica.jpg")}});
    // On iPads the sheet gets a source to point at: an empty rectangle at half the width and a
    // quarter of the height, (512, 192) in a 1024 × 768 view.
    if (layout_.isIpad()) {
        const platform::Size size = view()->bounds().size;
        sheet->setPopoverSource(view(), {size.width / 2, size.height / 4, 0, 0});
    }
    presentViewController(sheet, true);
}

void SettingsViewController::exitButtonPressed(platform::Button&) { close(); }

// Reached from both the button and the exit zone. A second call finds the dismissal under way or
// no presenter left, and a screen that was never presented stays put.
void SettingsViewController::close() {
    // The exit button lies on the exit zone: one press, one dismissal.
    if (isBeingDismissed() || !presentingViewController()) return;
    dismissViewControllerAnimated(false);
}
