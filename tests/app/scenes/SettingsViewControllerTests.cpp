// The settings screen under the manual clock, opened over the hallway: the saved state it shows, the sleep
// timer armed and stopped by its zones, the music switch, the links and the exits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/shell/BundleResources.h"
#include "app/shell/SettingsViewController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SystemEventLog.h"
#include "tests/app/scenes/PlaceholderManifest.h"
#include "tests/app/scenes/RoomPicture.h"
#include "tests/app/scenes/WalkThroughSupport.h"

using platform::Point;

namespace {

// Zone centres in the iPad settings map (1024 × 768, one point per pixel on the 1024-point iPad).
constexpr Point kSleepTimer{170, 575};
constexpr Point kMusic{597, 459};
constexpr Point kExit{60, 60};
// The tests use this point for a tap that must change nothing: the count of opened links and the
// presented screen stay as they were.
constexpr Point kNothing{900, 700};
// Two points for one link: each tap must open the address, so a test tapping both expects two
// OpenURL events.
constexpr Point kPrivacy1{485, 720};
constexpr Point kPrivacy2{535, 720};

// A tap point with the minutes the record must hold after it.
struct MinuteZone {
    Point where;
    int minutes;
};
// The 15 stands twice because its drawn zone has two parts, and both must give 15. Tests also
// index this table: [1] must stay the 10-minute zone (600 s) and [4] the 20-minute one (1200 s),
// so a reorder or an insertion breaks them.
const MinuteZone kMinuteZones[] = {{{364, 628}, 5},  {{423, 628}, 10}, {{470, 628}, 15}, {{502, 628}, 15},
                                   {{551, 628}, 20}, {{617, 628}, 25}, {{683, 628}, 30}};

// Compares the encoded PNG bytes, so two separately loaded copies of a picture count as the same.
// A null on either side gives false, so two missing pictures never pass as a match.
bool sameImage(const std::shared_ptr<const platform::Image>& a, const std::shared_ptr<const platform::Image>& b) {
    return a && b && a->encodePNG() == b->encodePNG();
}

// Adds ways to open the settings screen to the walk-through fixture, and readers for the two
// places a choice ends up: the saved record and the armed timer.
class SettingsViewControllerTest : public WalkThroughTest {
protected:
    // The hallway with settings on top, over a record holding these values.
    std::shared_ptr<SettingsViewController> openSettings(int savedMinutes = 0, bool musicOn = true) {
        // Launches a new game on every call, which lets a test open settings several times in a
        // loop with a different record each time.
        enterHallway();
        auto info = delegate->gameInfo();
        // The record is filled before the controller is created and presented, so the screen can
        // show these values as it loads. The helper itself arms no timer; a test that needs a
        // running one calls setTimer.
        info->setTimeForSleep(savedMinutes);
        info->setMusicOn(musicOn);
        auto settings = SettingsViewController::create();
        hallway()->presentViewController(settings, false);
        run(0);
        EXPECT_EQ(hallway()->presentedViewController(), settings);
        return settings;
    }
    // Settings over the intro of a game launched on `device`, as every-profile tables open it.
    std::shared_ptr<SettingsViewController> openSettingsOn(const std::string& device) {
        // Stops at the intro, which saves the walk to the hallway for each device. The saved
        // minutes and the music setting stay as the launch leaves them.
        launchGame(device.c_str());
        auto settings = SettingsViewController::create();
        intro->presentViewController(settings, false);
        run(0);
        return settings;
    }
    // The key goes through the localized strings to get the picture's name, so the expected
    // picture follows the language in use. A view without an image gives false.
    static bool shows(const std::shared_ptr<platform::ImageView>& view, const char* key) {
        return sameImage(view->image(), BundleResources::imageNamed(platform::LocalizedStrings::localizedString(key)));
    }
    std::int64_t savedMinutes() const { return delegate->gameInfo()->timeForSleep(); }
    // Gives the full interval the timer was armed with, not the time left: five minutes read as
    // 300 however far the clock has moved. Zero means no timer, or one that is no longer valid.
    double armedSeconds() const {
        const auto& timer = delegate->sleepingTimer();
        return timer && timer->isValid() ? timer->interval() : 0;
    }
};

}  // namespace

TEST_F(SettingsViewControllerTest, LoadShowsTheSavedState) {
    struct Case {
        int minutes;
        bool music;
        const char* timerImage;
        bool ringShown;
    };
    // The third case is why ringShown is separate from the minutes: 7 is a saved time that turns
    // the timer display on, yet none of the choices from 5 to 30, so no ring may show.
    for (const Case& c : {Case{0, true, "Sleep timer off", false}, Case{15, false, "Sleep timer on", true},
                          Case{7, true, "Sleep timer on", false}}) {
        SCOPED_TRACE(c.minutes);
        auto settings = openSettings(c.minutes, c.music);
        EXPECT_EQ(settings->sleepTimerOn(), c.minutes != 0);
        EXPECT_EQ(settings->musicOn(), c.music);
        EXPECT_TRUE(shows(settings->sleepTimerImgView(), c.timerImage));
        EXPECT_TRUE(shows(settings->musicImgView(), c.music ? "music on" : "music off"));
        EXPECT_EQ(!settings->selectionImgView()->isHidden(), c.ringShown);
        if (c.ringShown) {
            EXPECT_EQ(settings->selectionImgView()->frame(), settings->ringFrame(c.minutes));
        }
        EXPECT_EQ(settings->privacyLabel()->text(), "Privacy policy");
        // Destroys this round's host before the next launch. Otherwise launchGame would construct
        // the new host while the old one was still alive, and the old one would be torn down after
        // the new one had set itself up.
        host.reset();
    }
}

TEST_F(SettingsViewControllerTest, MinuteZonesSaveAndRestartTheTimer) {
    auto settings = openSettings(0);
    for (const MinuteZone& zone : kMinuteZones) {
        SCOPED_TRACE(zone.minutes);
        // A fresh capture for each zone, so the number has to be logged in this round and cannot
        // be found in an earlier zone's output.
        platform::LogCapture log;
        // Ten seconds is well short of the shortest choice, 300 s, so the timer armed by the
        // previous zone is not yet due when the next tap replaces it.
        run(10);
        host->tap(zone.where);
        EXPECT_TRUE(log.contains(std::to_string(zone.minutes)));
        EXPECT_EQ(savedMinutes(), zone.minutes);
        EXPECT_EQ(armedSeconds(), zone.minutes * 60.0);
        EXPECT_EQ(settings->selectionImgView()->frame(), settings->ringFrame(zone.minutes));
    }
    // The same choice again starts the countdown afresh.
    auto first = delegate->sleepingTimer();
    // The last entry of the table armed 1800 s, so after 100 s that timer is still pending.
    run(100);
    host->tap(kMinuteZones[4].where);
    // Compares the timer objects, not their intervals: the tap must arm a new timer instead of
    // leaving the old one to run on.
    EXPECT_NE(delegate->sleepingTimer(), first);
    EXPECT_EQ(armedSeconds(), 1200.0);
}

TEST_F(SettingsViewControllerTest, SleepTimerZoneTogglesOffAndOnAtFiveMinutes) {
    auto settings = openSettings(15);
    // Arms a countdown to match the saved 15 minutes (15 × 60 = 900), so that the first tap has a
    // running timer to stop.
    delegate->setTimer(900);
    host->tap(kSleepTimer);
    EXPECT_FALSE(settings->sleepTimerOn());
    // Off is saved as 0 minutes, the same value that makes the screen load with the timer shown as
    // off.
    EXPECT_EQ(savedMinutes(), 0);
    EXPECT_EQ(armedSeconds(), 0.0) << "the timer is stopped";
    EXPECT_TRUE(settings->selectionImgView()->isHidden());
    EXPECT_TRUE(shows(settings->sleepTimerImgView(), "Sleep timer off"));

    platform::LogCapture log;
    host->tap(kSleepTimer);
    EXPECT_TRUE(log.contains("5"));
    EXPECT_TRUE(settings->sleepTimerOn());
    // Turning the timer back on gives 5 minutes, not the 15 saved before: the toggle does not
    // bring back the earlier choice.
    EXPECT_EQ(savedMinutes(), 5);
    EXPECT_EQ(armedSeconds(), 300.0);
    EXPECT_FALSE(settings->selectionImgView()->isHidden());
    EXPECT_EQ(settings->selectionImgView()->frame(), settings->ringFrame(5));
    EXPECT_TRUE(shows(settings->sleepTimerImgView(), "Sleep timer on"));
}

TEST_F(SettingsViewControllerTest, MinuteChoiceWhileOffShowsTheTimerOn) {
    auto settings = openSettings(0);
    host->tap(kMinuteZones[1].where);  // 10 minutes while the display says "off"
    EXPECT_EQ(armedSeconds(), 600.0);
    // The toggle's own state has to follow a minute choice. If it stayed off, the next tap on the
    // sleep timer zone would switch on at five minutes instead of stopping the countdown.
    EXPECT_TRUE(settings->sleepTimerOn());
    EXPECT_TRUE(shows(settings->sleepTimerImgView(), "Sleep timer on"));
    EXPECT_FALSE(settings->selectionImgView()->isHidden());
    EXPECT_EQ(settings->selectionImgView()->frame(), settings->ringFrame(10));

    host->tap(kSleepTimer);  // the parent turns off what the screen shows as on
    EXPECT_EQ(savedMinutes(), 0);
    EXPECT_EQ(armedSeconds(), 0.0);
}

TEST_F(SettingsViewControllerTest, MusicZoneSwitchesSavesAndAnnounces) {
    // Starts with the music off, so the first tap switches it on and the expected order is start,
    // then stop.
    auto settings = openSettings(0, false);
    std::vector<std::string> posted;
    std::vector<platform::NotificationCenter::Token> tokens;
    // One handler and one list serve both names, so the list records the order of the
    // notifications as well as their number.
    for (const char* name : {"STARTMUSIC", "STOPMUSIC"})
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, [&posted, settings](const platform::Notification& note) {
                // The sender must be this very controller, so the addresses are compared.
                EXPECT_EQ(note.object.get(), static_cast<void*>(settings.get()));
                posted.push_back(note.name);
            }));
    host->tap(kMusic);
    EXPECT_TRUE(delegate->gameInfo()->musicOn());
    EXPECT_TRUE(shows(settings->musicImgView(), "music on"));
    host->tap(kMusic);
    EXPECT_FALSE(delegate->gameInfo()->musicOn());
    EXPECT_TRUE(shows(settings->musicImgView(), "music off"));
    // Compares the whole list: a repeated, missing or swapped notification fails here.
    EXPECT_EQ(posted, (std::vector<std::string>{"STARTMUSIC", "STOPMUSIC"}));
}

TEST_F(SettingsViewControllerTest, LinksRatingAndShareSheet) {
    auto settings = openSettings();
    platform::LogCapture log;
    host->tap(kPrivacy1);
    host->tap(kPrivacy2);
    // The count adds up over the test: two after the privacy taps, and still two after the tap on
    // nothing.
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::OpenURL), 2u);
    EXPECT_TRUE(log.contains(std::string("Open ") + SettingsViewController::kPrivacyUrl + ": 1"));

    host->tap(kNothing);
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::OpenURL), 2u);
    EXPECT_EQ(hallway()->presentedViewController(), settings) << "an unknown colour does nothing";

    host->tap({735, 283});  // the rate button
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::ReviewPrompt), 1u);

    host->tap({490, 283});  // the recommend button
    // The sheet gets half a second of clock time to appear, where the unanimated presentations in
    // these tests need only run(0).
    run(0.5);
    auto sheet = std::dynamic_pointer_cast<platform::ActivityViewController>(settings->presentedViewController());
    ASSERT_TRUE(sheet);
    // Must stop the test on failure, because the next lines index both items. Their order matters
    // too: the text with the link comes first, the image second.
    ASSERT_EQ(sheet->activityItems().size(), 2u);
    EXPECT_NE(sheet->activityItems()[0].text.find("<a href"), std::string::npos);
    EXPECT_TRUE(sheet->activityItems()[1].image);
    // An empty rectangle, so the popover points at a spot: half of the 1024 width and a quarter of
    // the 768 height.
    EXPECT_EQ(sheet->popoverSourceRect(), (platform::Rect{512, 192, 0, 0}));
}

TEST_F(SettingsViewControllerTest, ExitZoneAndButtonCloseWithoutAnimation) {
    for (bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "exit button" : "exit zone");
        auto settings = openSettings(5);
        if (byButton)
            tapView(settings->exitBtn());
        else
            host->tap(kExit);
        // No clock time passes, so the screen has to be gone at once; a dismissal that waited for
        // an animation would still show it on the next line.
        run(0);
        EXPECT_FALSE(hallway()->presentedViewController());
        EXPECT_EQ(savedMinutes(), 5) << "nothing is undone";
        host.reset();
    }
}

TEST_F(SettingsViewControllerTest, IphoneTapsAreReadInThePlayfield) {
    // Presents the screen by hand because openSettings walks to the hallway on the default iPad.
    enterHallway("iphone-x");
    auto settings = SettingsViewController::create();
    hallway()->presentViewController(settings, false);
    run(0);
    // On this device the tap below is given in the playfield's own coordinates, not the window's,
    // so the view is passed along with the point.
    auto playfield = settings->layout().viewForIphonex();
    ASSERT_TRUE(playfield);
    EXPECT_EQ(playfield->frame().size, (platform::Size{667, 375}));
    ASSERT_TRUE(settings->layout().curtainLeftForiPhoneX());
    // The 25-minute zone of the 1136 × 640 map, scaled to the playfield.
    host->tap({684.0 * 667 / 1136, 540.0 * 375 / 640}, playfield.get());
    // The tap lands at about (401.6, 316.4) in the playfield: 684 × 667 / 1136 and 540 × 375 /
    // 640.
    EXPECT_EQ(delegate->gameInfo()->timeForSleep(), 25);
    EXPECT_EQ(settings->selectionImgView()->frame(), settings->ringFrame(25));
}

TEST_F(SettingsViewControllerTest, TheTitleAndPrivacyItemsStayOnScreenAndClearOfTheCurtainsOnEveryProfile) {
    for (const auto& device : platform::DeviceProfile::all()) {
        SCOPED_TRACE(device.name);
        auto settings = openSettingsOn(device.name);
        const SceneLayout& layout = settings->layout();
        // The band left between the curtains, with one curtain width taken off each side. The
        // curtains limit only x, so the checks on y use the full height of the view.
        const double left = layout.curtainWidth(), right = settings->view()->bounds().width() - layout.curtainWidth();
        const platform::Rect icon = settings->privacyPolicyImgView()->frame(), label = settings->privacyLabel()->frame();
        const platform::Rect title = settings->settingsImgView()->frame();
        for (const platform::Rect& item : {icon, label, title}) {
            EXPECT_GE(item.minX(), left);
            EXPECT_LE(item.maxX(), right);
            EXPECT_GE(item.minY(), 0);
            EXPECT_LE(item.maxY(), settings->view()->bounds().height());
        }
        // The centres may differ by up to half the label's width: 48 points for a label 96 wide.
        EXPECT_NEAR(icon.midX() - label.midX(), 0, label.width() / 2) << "the icon stands over its label";
        EXPECT_FALSE(title.intersects(settings->recommendBtn()->frame()))
            << "the title runs under recommend, to x " << title.maxX();
        EXPECT_FALSE(title.intersects(settings->exitBtn()->frame()))
            << "the exit, to x " << settings->exitBtn()->frame().maxX() << ", lies on the title from x " << title.minX();
        host.reset();
    }
}

namespace {

// Where a picture of the placeholder bundle draws the zones of a label (all of them: 15 has two), as
// fractions of its `region` of the zone map (the whole map without one).
platform::Rect drawnZones(const char* mapName, const std::string& label, const platform::Rect& region) {
    // Returned still null when the map is missing or no zone carries the label; otherwise it grows
    // to enclose each matching zone, so both parts of the 15 end up in one rectangle.
    platform::Rect all = platform::Rect::null();
    const bundle::ManifestEntry* map = placeholderManifest().find(mapName);
    if (!map) return all;
    // Each zone is moved by the region's origin and divided by its size. With the region
    // 0,476,1024,197, a zone edge at y 574.5 becomes (574.5 − 476) / 197 = 0.5, halfway down the
    // picture.
    for (const bundle::Zone& z : map->zones())
        if (z.label == label)
            all = all.unionWith({(z.x - region.minX()) / region.width(), (z.y - region.minY()) / region.height(),
                                 z.width / region.width(), z.height / region.height()});
    return all;
}

// The part of the zone map a picture draws ("region=x,y,w,h"), or the whole map.
platform::Rect regionOf(const char* pictureName, const char* mapName) {
    const bundle::ManifestEntry* map = placeholderManifest().find(mapName);
    // A missing map counts as 1 × 1, so the region never starts out with a zero size that
    // drawnZones would divide by.
    const auto size = map ? map->size() : std::pair<int, int>{1, 1};
    platform::Rect region{0, 0, double(size.first), double(size.second)};
    const bundle::ManifestEntry* picture = placeholderManifest().find(pictureName);
    // The four numbers overwrite the whole-map default in place, so a picture that is missing or
    // has no such parameter keeps the whole map.
    if (const auto value = picture ? picture->param("region") : std::nullopt)
        std::sscanf(value->c_str(), "%lf,%lf,%lf,%lf", &region.origin.x, &region.origin.y, &region.size.width,
                    &region.size.height);
    return region;
}

}  // namespace

// The background and the sleep-timer picture both draw the minutes: on every profile they draw each one in
// the same place (once, to the eye), and the ring of a choice stands on it.
TEST_F(SettingsViewControllerTest, TheMinutesShowOnceWithTheRingOnThemOnEveryProfile) {
    for (const auto& device : platform::DeviceProfile::all()) {
        SCOPED_TRACE(device.name);
        auto settings = openSettingsOn(device.name);
        // Picks the background and its zone map together, since the fractions are right only when
        // both belong to the same device class.
        const bool ipad = settings->layout().isIpad();
        const char* backgroundMap = ipad ? "Setting_Zones_iPad.png" : "Setting_Zones_iPhone.png";
        const char* background = ipad ? "Settings_Screen_2048.png" : "Settings_Screen_iPhones.png";
        // The sleep timer picture is measured against the iPad map on every device, iPhones
        // included; only the background changes its map.
        const platform::Rect timerRegion = regionOf("SleepTimer_on_English.png", "Setting_Zones_iPad.png");
        // Checked before any minutes are compared: if the parameter were lost, the region would
        // fall back to the whole map and every fraction below would be wrong.
        ASSERT_EQ(timerRegion, (platform::Rect{0, 476, 1024, 197}));
        for (int minutes : {5, 10, 15, 20, 25, 30}) {
            SCOPED_TRACE(minutes);
            const std::string label = std::to_string(minutes);
            const platform::Rect onBackground = roompicture::shownPart(
                *settings->backgroundImgView(),
                drawnZones(backgroundMap, label, regionOf(background, backgroundMap)));
            const platform::Rect onTimer = roompicture::shownPart(
                *settings->sleepTimerImgView(), drawnZones("Setting_Zones_iPad.png", label, timerRegion));
            // Only the centres are compared, with 4 points of play; the two drawings may differ in
            // size.
            EXPECT_NEAR(onTimer.midX(), onBackground.midX(), 4);
            EXPECT_NEAR(onTimer.midY(), onBackground.midY(), 4)
                << "drawn twice, at y " << onBackground.midY() << " and " << onTimer.midY();
            // Asked for directly, without a tap, so no choice has to be saved to check where its
            // ring would stand.
            const platform::Rect ring = settings->ringFrame(minutes);
            // Only the ring's centre has to lie within the drawn minutes, so the ring may reach
            // beyond them.
            EXPECT_TRUE(onBackground.contains({ring.midX(), ring.midY()}))
                << "the ring at " << ring.midX() << "," << ring.midY() << " beside the minutes drawn over "
                << onBackground.minX() << "-" << onBackground.maxX() << " x " << onBackground.minY() << "-"
                << onBackground.maxY();
        }
        host.reset();
    }
}

TEST_F(SettingsViewControllerTest, LayoutOfTheLargeClasses) {
    // iPad Pro: its values as they stand, the privacy items from the view's size.
    enterHallway("ipad-pro-12.9");
    auto pro = SettingsViewController::create();
    hallway()->presentViewController(pro, false);
    run(0);
    EXPECT_EQ(pro->sleepTimerImgView()->frame(), (platform::Rect{0, 634.5, 1366, 262.6}));
    EXPECT_EQ(pro->ringFrame(30), (platform::Rect{867.3, 803, 76.5, 72}));
    // Written out from the 1366 × 1024 view: half the width less 30 is 653, and the height less 60
    // is 964.
    EXPECT_EQ(pro->privacyLabel()->frame(), (platform::Rect{683 - 30, 1024 - 60, 96, 18.5}));
    host.reset();

    // 6-Plus class: 1920-design positions, but the 1136 design's width factor for the items.
    enterHallway("iphone-8-plus");
    auto plus = SettingsViewController::create();
    hallway()->presentViewController(plus, false);
    run(0);
    // Read after the launch, so the factors belong to the device under test and the expected
    // frames follow from them instead of fixed numbers.
    const LayoutFactors f = delegate->layoutFactors();
    const double sI = f.scaleForIphone, sI1920 = f.scaleForIphone1920, sIH1920 = f.scaleForIphoneHeight1920;
    // The position and the height take the 1920 factors, and only the width of 613 takes sI; using
    // one factor throughout would miss this mix.
    EXPECT_EQ(plus->musicImgView()->frame(),
              (platform::Rect{(814 + double(f.iphoneXWidth1920)) * sI1920, 455 * sIH1920, 613 * sI, 290 * sIH1920}));
    // This width is scaled by the height factor, unlike the music picture's.
    EXPECT_NEAR(plus->sleepTimerImgView()->frame().size.width, 1928 * sIH1920, 1e-3);
    EXPECT_DOUBLE_EQ(plus->ringFrame(5).size.width, 108 * sI1920) << "the ring keeps the 1920 factor";
}
