/*
 * Lists the hide-and-seek game's resources, mostly by combining hiding places with clip states and
 * sizes. Places found on all devices and those only on iPads go through the same two helpers but
 * with different suffix lists.
 */
#include "tests/bundle/RequiredResources.h"

#include <cctype>
#include <string>

namespace bundletest {

using bundle::Kind;

void hideAndSeek(std::vector<RequiredResource>& out) {
    Collector c{out, "hide-and-seek"};
    const char* everywhere[] = {"ambulance", "bear", "bed",  "box",  "bunny",      "draw",
                                "frog",      "giraffe", "koala", "lamp", "skateboard", "windowRight"};
    const char* ipadOnly[] = {"ring", "windowLeft", "windowMid"};
    const std::vector<std::string> ipadSuffixes = {"2732_2_3_2", "2048_1_2_2"};
    const std::vector<std::string> allSuffixes = {"2732_2_3_2", "2048_1_2_2", "1920", "1136_05_1_2"};
    // Adds a Hidden and a Found clip per suffix, such as subGame_hideSeek_bearFound_CROP_1920.
    // That is eight clips for a place with all suffixes and four for an iPad-only one.
    auto clips = [&](const char* place, const std::vector<std::string>& suffixes) {
        for (const char* kind : {"Hidden", "Found"})
            for (const auto& suffix : suffixes)
                c.add(Kind::Asset, std::string("subGame_hideSeek_") + place + kind + "_CROP_" + suffix);
    };
    auto still = [](const char* place) {
        std::string name = std::string("hideSeek") + place + "Hidden";
        // Index 8 is the first letter after the eight characters of hideSeek, so bear becomes
        // hideSeekBearHidden. Changing the prefix length means changing this index. The cast is
        // needed because toupper is undefined for negative char values.
        name[8] = char(std::toupper(static_cast<unsigned char>(name[8])));
        return name;
    };
    for (const char* place : everywhere) {
        clips(place, allSuffixes);
        c.image(still(place));
        c.image(still(place) + "_1136");
    }
    for (const char* place : ipadOnly) {
        clips(place, ipadSuffixes);
        // No _1136 picture here, matching the iPad-only suffixes.
        c.image(still(place));
    }
    for (const char* key : {"2732", "2048", "1920", "1136"}) {
        c.add(Kind::Asset, std::string("hideseek_tut_COMP_") + key);
        for (const char* letter : {"A", "B", "C"})
            c.add(Kind::Image, std::string("winCard_HideAndSeek_") + letter + "_" + key + ".png");
    }
    for (int i = 1; i <= 19; ++i) c.add(Kind::Image, "subGame_hideSeek_eyeClose." + std::to_string(i) + ".png");
    // Number 19 appears in both runs but under different names, eyeClose.19.png and
    // eyeOpen.19.png. The numbers are not zero-padded.
    for (int i = 19; i <= 25; ++i) c.add(Kind::Image, "subGame_hideSeek_eyeOpen." + std::to_string(i) + ".png");
    c.add(Kind::ZoneMap, "HideSeek_Screen_Zones_iPads.png");
    c.add(Kind::ZoneMap, "HideSeek_Screen_Zones_iPhones.png");
    for (const char* n : {"icon_biscuit_1", "icon_exit", "subGame_hideSeek_BG_1136", "subGame_hideSeek_BG_2048"})
        c.image(n);
    c.sounds({"HIDE_SEEK_MUSIC.mp3", "subGame_hideSeek_footsteps_sfx.mp3", "subGame_hideSeek_drawFound_sfx.mp3",
              "subGame_hideSeek_FoundGiggle_2_sfx.mp3", "winScreen_sfx.mp3"});
    for (const auto& key : kIpadAlikeKeys) c.add(Kind::Movie, format("win_screen_5biscuits_%s.mp4", key));
}

}  // namespace bundletest
