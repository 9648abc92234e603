// The paw-painting game ("paintingView"): a sheet of paper (the canvas) with paint pots, a water glass and
// the paw/brush picture around it. Taps on the palette's zone map pick paints, which mix red-yellow-blue style
// with the colour already on the paw; the paw picture swaps paw and brush, the glass rinses the colour off.
// Save and share sit behind the parental gate; leaving keeps the painting as the last painting.
//
// Rules:
// - The "storyboard" holds the canvas (made by PaintingView::create; none when GL fails: the scene then logs
//   one line and closes at load) and the background picture; everything else is made in viewDidLoad.
// - Palette taps: five recognisers (tap, swipes left, right, up, down; none cancels touches) on the scene
//   view on iPads, on the playfield on iPhones; a swipe acts like a tap where it started. x below 0 or at or
//   beyond the view's width does nothing; else the zone map's word picks: a pot (RYB black, red, yellow, blue,
//   white, mixed into mixedColor with the choose sound, the paw picture tinted, the brush colour set), the
//   toggle (paw ⇄ brush, silent, colour kept), the rinse (outlines, rinse sound, clear brush, no colour), the
//   egg (the seasonal overlay's state, whose views are not placed) or nothing.
// - Save / share: the gate with goToSaveImage / goToEmail; after its dismissal the picture (getImage: the
//   whole scene with the watermark at the top right, turned by 90°) goes to the photo album ("Image saved"
//   alert, gone 1.0 s later; nothing on failure) or to the share sheet (an HTML text and the picture; on iPads
//   the popover points at (w/2, h/4)).
// - Exit: the canvas area turned by 90° becomes the last drawing and "test.png" (keepPainting); canvas and
//   players go; the scene is dismissed. Quitting the app (applicationWillTerminate) keeps the painting the
//   same way while the scene has its canvas. The bedtime hand-off drops the canvas and players without
//   keeping the painting.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scenes/painting/PaintingView.h"
#include "app/shell/CloseButtonDelegate.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

namespace platform {
class AudioPlayer;
class Button;
class GestureRecognizer;
class ImageView;
}  // namespace platform

class PaintingViewController : public platform::ViewController,
                               public PaintingViewDelegate,
                               public CloseButtonDelegate {
public:
    static constexpr const char* kIdentifier = "paintingView";
    static constexpr const char* kMusic = "RUREVU_BEDROOM_MUSIC_17NOV16.mp3.mp3";
    static constexpr const char* kBackgroundIpad = "PawPainting_BG_iPad";
    static constexpr const char* kBackgroundIphone = "PawPainting_BG_iphone";
    static constexpr const char* kSavedMessage = "Image saved";

    enum Zone : uint32_t {
        kZoneBlack = 0xFF000000,
        kZoneRed = 0xFFFF0000,
        kZoneYellow = 0xFFFFFF00,
        kZoneBlue = 0xFF0000FF,
        kZoneWhite = 0xFFFFFFFF,
        kZoneToggle = 0xFF404040,
        kZoneRinse = 0xFFBFBFBF,
        kZoneEgg = 0xFF007B00,
    };

    // As the storyboard makes it: with a canvas of its own (none when no GL context can be made).
    static std::shared_ptr<PaintingViewController> create();
    // With the given canvas (null: none).
    static std::shared_ptr<PaintingViewController> create(std::shared_ptr<PaintingView> canvas);
    ~PaintingViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    void handleSingleTapGesture(platform::GestureRecognizer& recognizer);
    // The palette at a point of the view that carries the recognisers.
    void handleTap(platform::Point location);
    // The map word under a point of tapView(), read where the scene's picture shows that point; nothing off the map.
    std::optional<uint32_t> zoneWordAt(platform::Point location);
    void addColorToArray(const platform::Color& color);
    static platform::Color colorFromArray(const std::vector<platform::Color>& colors);

    // PaintingViewDelegate
    void playTheSound(bool paw) override;

    void saveToDisk();
    void sendEmail1();
    // CloseButtonDelegate
    void closeButtonTouchedUp() override;
    void openSettings() override { closeButtonTouchedUp(); }
    void saveImageOnDisk() override;
    void sendEmail() override;
    void thisImageHasBeenSavedInPhotoAlbum(const std::shared_ptr<const platform::Image>& image,
                                           const platform::Error* error);

    std::shared_ptr<platform::Image> getImage();
    std::shared_ptr<platform::Image> getScreenShot();
    std::shared_ptr<platform::Image> getImageWithoutWatermark();
    static std::shared_ptr<platform::Image> getSubImageFrom(const platform::Image& image, const platform::Rect& rect);
    static std::shared_ptr<platform::Image> imageRotatedByDegrees(const platform::Image& image, double degrees);

    void exitBtnPressed();
    // The canvas area as the last painting, in memory and in "test.png".
    void keepPainting();
    static std::string shareText();

    // --- state, for the screens around it and tests ---
    const std::optional<platform::Color>& mixedColor() const { return mixedColor_; }
    const std::shared_ptr<PaintingView>& paintingView() const { return paintingView_; }
    const std::shared_ptr<platform::ImageView>& backgroundImgView() const { return backgroundImgView_; }
    const std::shared_ptr<platform::ImageView>& brushImgView() const { return brushImgView_; }
    const std::shared_ptr<platform::ImageView>& brushCloneImgView() const { return brushCloneImgView_; }
    const std::shared_ptr<platform::ImageView>& glassImgView() const { return glassImgView_; }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    const std::shared_ptr<platform::Button>& saveToDiskBtn() const { return saveToDiskBtn_; }
    const std::shared_ptr<platform::Button>& sendEmailBtn() const { return sendEmailBtn_; }
    const std::shared_ptr<platform::ImageView>& eggOverlay() const { return eggOverlay_; }
    const SceneLayout& layout() const { return layout_; }
    SoundEffectPlayer& sounds() { return sounds_; }
    const std::shared_ptr<platform::AudioPlayer>& musicPlayer() const { return musicAudioPlayer_; }
    // The view the palette is read in: the scene view on iPads, the playfield on iPhones.
    std::shared_ptr<platform::View> tapView();
    SleepHandOff& sleepHandOff() { return *handOff_; }

    enum class Place { Exit, PawPicture, Glass, Save, Share, Canvas, Egg };
    platform::Rect frameOf(Place place) const;

private:
    explicit PaintingViewController(std::shared_ptr<PaintingView> canvas);
    void showPawPictures(bool tinted);
    void presentGate(bool save);
    void dropMedia();

    SceneLayout layout_;
    std::unique_ptr<SleepHandOff> handOff_;
    SceneZoneMap zones_{SceneZoneMap::Config{"PawPainting_Zones_iPad.png", "PawPainting_Zones_iPhone.png",
                                             {"PaintingViewController", __LINE__, "handleSingleTapGesture"}, true}};
    SoundEffectPlayer sounds_;
    std::shared_ptr<platform::AudioPlayer> musicAudioPlayer_;
    std::optional<platform::Color> mixedColor_;
    std::shared_ptr<PaintingView> paintingView_;
    std::shared_ptr<platform::ImageView> backgroundImgView_;
    std::shared_ptr<platform::ImageView> brushImgView_;
    std::shared_ptr<platform::ImageView> brushCloneImgView_;
    std::shared_ptr<platform::ImageView> glassImgView_;
    std::shared_ptr<platform::Button> exitBtn_;
    std::shared_ptr<platform::Button> saveToDiskBtn_;
    std::shared_ptr<platform::Button> sendEmailBtn_;
    std::shared_ptr<platform::ImageView> eggOverlay_;
    std::shared_ptr<platform::ImageView> eggPicture_;
    std::vector<std::shared_ptr<platform::GestureRecognizer>> recognizers_;
    platform::NotificationCenter::Token terminating_;
};
