/*
 * Builds the full list of resources the tests expect by running one function per screen over a
 * single shared vector. Each function wraps that vector in a Collector carrying the screen's name,
 * so an entry records who asks for it. Screens in the unnamed namespace are defined here, and the
 * others are declared in the header. Nothing removes duplicates, so a name used by two screens
 * appears once for each.
 */
#include "tests/bundle/RequiredResources.h"

#include <cstdio>
#include <initializer_list>

namespace bundletest {

namespace {

using bundle::Kind;

void shell(std::vector<RequiredResource>& out) {
    Collector c{out, "shell"};
    c.add(Kind::String, "Answer to continue");  // the parental gate's headline
    c.add(Kind::Font, "Playlist-Script.otf");
    c.image("pw1_curtainsLeft");
    c.image("pw1_curtainsRight");
    // The pattern has a single %s; format also passes an empty second string, which snprintf
    // ignores. The first name made is win_screen_6biscuits_2048.mp4.
    for (const auto& key : kIpadAlikeKeys) c.add(Kind::Movie, format("win_screen_6biscuits_%s.mp4", key));
    c.sounds({"winScreen_sfx.mp3"});
}

void launchJob(std::vector<RequiredResource>& out) {
    Collector c{out, "launch-time media job"};
    // Eleven bases times the five launch keys give 55 names, the first being
    // B_subGame_bedBounce_airSleep_KITTEN_COMP_2732.m4v.
    c.each(Kind::Movie, "%s_%s.m4v",
           {"B_subGame_bedBounce_airSleep_KITTEN_COMP", "B_subGame_bedBounce_airWalk_KITTEN_COMP",
            "B_subGame_bedBounce_bigJumpLoop_KITTEN_COMP", "B_subGame_bedBounce_bomb_KITTEN_COMP",
            "B_subGame_bedBounce_drill_KITTEN_COMP", "B_subGame_bedBounce_littleJump_KITTEN_COMP",
            "B_subGame_bedBounce_onBed_KITTEN_COMP", "B_subGame_bedBounce_waitingLoop_KITTEN_COMP",
            "B_subGame_bedBounce_somersault_KITTEN_COMP", "B_subGame_bedBounce_cheer_RABBIT_COMP",
            "B_subGame_bedBounce_RABBIT_signUP_COMP"},
           kLaunchKeys);
    // The key goes between the base and a fixed tail, as in subGame_feeding_EyesOuter_1334_27.m4v.
    c.each(Kind::Movie, "%s_%s_27.m4v", {"subGame_feeding_EyesOuter", "subGame_feeding_EyesInner"}, kLaunchKeys);
    c.each(Kind::Movie, "%s_%s_5_10_1.m4v", {"W_idleDance_in_COMP", "W_idleDance_loop_COMP", "W_idleDance_out_COMP"},
           kLaunchKeys);
    // Eye crops are a kind of their own: their manifest lines need pairs=N where movies need
    // frames=N. They use the four class keys, so no 1334 name is asked for.
    c.each(Kind::EyeCrop, "%s_%s.m4v", {"subGame_PounceEyesOuterCrop", "subGame_PounceEyesInnerCrop"}, kClassKeys);
    c.each(Kind::Movie, "%s_%s.mp4",
           {"subGame_PouncePounce", "subGame_PounceStand", "subGame_PounceTailWiggle", "subGame_PounceIdle",
            "subGame_PounceCrouch", "subGame_PounceBiteGrab", "subGame_PouncePawGrab", "subGame_PouncePawStep",
            "subGame_PounceSwipeRight"},
           kLaunchKeys);
    // Kept apart from the list above because only two sizes are asked for; adding it there would
    // demand 1920, 1334 and 1136 files too.
    c.each(Kind::Movie, "%s_%s.mp4", {"subGame_PounceSwipeLeft"}, {"2732", "2048"});
}

void intro(std::vector<RequiredResource>& out) {
    Collector c{out, "intro"};
    c.add(Kind::Movie, "logoAnim_Tumblodon_2D_6s_1280.mp4");
    c.each(Kind::Movie, "%s_%s.mp4", {"intro", "intro_BowTie"}, kIpadAlikeKeys);
    for (const auto& key : kIpadAlikeKeys)
        for (int i = 1; i <= 35; ++i) {
            // The longest name here takes 35 characters and the terminator, so 64 bytes are
            // enough. A longer pattern would be cut without an error and ask for a wrong name.
            char frame[64];
            // %03d pads the frame number, so frame 7 at 2048 is
            // intro_BowTie_placement_2048.007.png. Three keys times 35 frames give 105 images.
            std::snprintf(frame, sizeof frame, "intro_BowTie_placement_%s.%03d.png", key.c_str(), i);
            // The name already ends in .png, so it goes through add; image would append a second
            // .png.
            c.add(Kind::Image, frame);
        }
    // These keys are written out because 1648 is in none of the shared key lists. The pattern
    // carries .jpg itself, since image can only produce .png names.
    c.each(Kind::Image, "%s_%s.jpg", {"intro_s080_COMP"}, {"2048", "1648", "1920", "1136"});
    c.image("Loading_2048");
    c.image("Skip_2048");
    c.add(Kind::String, "intro_title");
    c.image("intro_title_English");  // the value of "intro_title"
    c.sounds({"intro_musicAndSfx.mp3", "intro_bowtieTap_sfx.mp3"});
}

void hallway(std::vector<RequiredResource>& out) {
    Collector c{out, "hallway"};
    // Assets have no extension: H_pens with 1136 becomes H_pens_1136. The two cuckoo scare names
    // are spelled differently, and since each is used literally, changing a letter asks for
    // another resource.
    c.each(Kind::Asset, "%s_%s",
           {"H_stairZoom", "H_Anims_nod_CROP", "H_cuckooScare_COMP_KITTEN", "H_cuckcooScare_COMP_CUCKCOO",
            "H_gumboots", "H_umbrellas", "H_pens", "H_angryMouse_CROP", "H_idleAnims_breath_CROP",
            "H_idleAnims_blink_CROP", "H_idleAnims_flick_CROP", "H_idleAnims_look_CROP"},
           kClassKeys);
    // The intro screen asks for the same movies. The repeat keeps the hallway's need on the list
    // even if the intro's list changes.
    c.each(Kind::Movie, "%s_%s.mp4", {"intro"}, kIpadAlikeKeys);
    c.add(Kind::ZoneMap, "Hallway_Zones_iPad.png");
    c.add(Kind::ZoneMap, "Hallway_Zones_iPhone.png");
    c.image("Hallway_BG_1136");
    c.image("Hallway_BG_2048");  // the iPad background the hallway screen shows
    c.sounds({"Hallway_Music_Loop.mp3", "hallway_stairsZoomMagic_sfx.mp3", "hallway_cuckooScare_sfx.mp3",
              "hallway_gumboots_sfx.mp3", "hallway_umbrellas_sfx.mp3", "hallway_pens_sfx.mp3",
              "hallway_mouse_sfx.mp3", "intro_musicAndSfx.mp3"});
}

void settings(std::vector<RequiredResource>& out) {
    Collector c{out, "settings"};
    c.add(Kind::ZoneMap, "Setting_Zones_iPad.png");
    c.add(Kind::ZoneMap, "Setting_Zones_iPhone.png");
    // These keys contain spaces, so their manifest lines must quote the name.
    for (const char* key : {"Settings language", "Sleep timer on", "Sleep timer off", "music on", "music off",
                            "Privacy policy"})
        c.add(Kind::String, key);
    // The images the localized values name.
    for (const char* n : {"Settings_title_English", "SleepTimer_on_English", "SleepTimer_off_English",
                          "Music_on_English", "Music_off_English"})
        c.image(n);
    // Sizes are spelled out because they are uneven: the recommend and rate pictures come in 2048
    // and 1136, the privacy icon only in 2048.
    for (const char* n : {"Settings_Screen_iPhones", "Sleep_Timer_Selection", "SETTINGS_privacyPolicyIcon_2048",
                          "Recommend_English_2048", "Recommend_English_1136", "Rate_English_2048",
                          "Rate_English_1136"})
        c.image(n);
    c.image("Settings_Screen_2048");  // the iPad background of the settings screen
    c.image("Exit_Button");           // the exit button of settings, bedtime and the photo album
    // Added directly because it is a .jpg.
    c.add(Kind::Image, "pisica.jpg");
}

void bedtime(std::vector<RequiredResource>& out) {
    Collector c{out, "bedtime"};
    c.each(Kind::Asset, "%s_%s",
           {"yawn_sleepTimer_COMP", "bedtime_IN_COMP", "bedtime_SLEEP_COMP", "bedtime_OUT_COMP", "bedtime_STARS_COMP",
            "bedtime_TumblZzz_COMP", "bedtime_RABBIT"},
           kClassKeys);
    c.add(Kind::ZoneMap, "Bedtime_Zones_iPad.png");
    c.add(Kind::ZoneMap, "Bedtime_Zones_iPhone.png");
    // Listed one by one since the sizes follow no shared key list: the waking rabbit is asked for
    // only at 2208, the sleeping one at 2048, 2208 and 1136.
    for (const char* n : {"Bedtime_BG_1136", "bedtime_OUT", "bedtime_OUT_COMP_1136_iphone", "yawn_sleepTimer_2048",
                          "yawn_sleepTimer_1920", "bedtime_RABBIT_wake_2208", "bedtime_RABBIT_asleep_2048",
                          "bedtime_RABBIT_asleep_2208", "bedtime_RABBIT_asleep_1136"})
        c.image(n);
    c.image("Bedtime_BG_2048");  // the iPad background of the bedtime screen
    c.image("Close_Button");     // its close button
    c.sounds({"RUREVU_BEDROOM_AMBIENCE_NIGHT+MUS.mp3", "StarTwinkle_sfx.mp3", "snoringZzz_sfx.mp3",
              "Kitten_purring_loop.mp3"});
}

void photoAlbum(std::vector<RequiredResource>& out) {
    Collector c{out, "photo album and credits"};
    // Seven pictures in two sizes give 14 images, from airplane_2048.png to skateboard_1136.png.
    for (const char* base : {"airplane", "ambulance", "bedtimeYawn", "homeSweetHome", "party", "pounce", "skateboard"}) {
        c.image(std::string(base) + "_2048");
        c.image(std::string(base) + "_1136");
    }
    c.image("introBox_1136");
    c.image("Credits_iPhone_1136");
    c.image("Credits_iPad_2048");  // the credits picture on iPads
}

}  // namespace

std::vector<RequiredResource> requiredResources() {
    std::vector<RequiredResource> out;
    // The functions share one signature, so auto deduces a plain function pointer. A new screen
    // must be called here, or its names are never checked. The order decides only the order of the
    // entries.
    for (auto add : {shell, launchJob, intro, hallway, settings, bedtime, photoAlbum, painting, bedBounce, animalMix,
                     closeUp, hideAndSeek, pounce, feeding, bedroom})
        add(out);
    catBox(out);
    return out;
}

}  // namespace bundletest
