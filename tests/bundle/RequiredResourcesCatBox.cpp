/*
 * Lists the resources of the cat in the box game, writing irregular names out and composing those
 * that vary by size, speed or number.
 */
#include "tests/bundle/RequiredResources.h"

namespace bundletest {

void catBox(std::vector<RequiredResource>& out) {
    Collector c{out, "cat in the box"};
    // Ten bases at four sizes give 40 assets, such as subGame_box_leftPaw_2732.
    c.each(bundle::Kind::Asset, "%s_%s",
           {"subGame_box_leftPaw", "subGame_box_center", "subGame_box_rightPaw", "subGame_box_leftTail",
            "subGame_box_centerSpecial", "subGame_box_rightFoot", "subGame_box_leftBomb", "subGame_box_centerBomb",
            "subGame_box_rightBomb", "box_level_screen_COMP"},
           kClassKeys);
    c.each(bundle::Kind::Movie, "%s_%s.mp4", {"win_screen_catbox"}, kIpadAlikeKeys);
    c.add(bundle::Kind::ZoneMap, "box_zones_iPad2.png");
    c.add(bundle::Kind::ZoneMap, "box_zones_iPhone2.png");
    for (const char* name : {"subGame_box_BG_iPad", "subGame_box_BG_iPhone", "subGame_box_exit", "subGame_box_bonus_timer",
                             "CatBox_LevelBox", "rainbow_bonus_level_boarder_iPad", "rainbow_bonus_level_boarder_iPhone",
                             "win_screen_bigFish", "box_fish_golden", "box_fish_rainbow", "box_waterballoon",
                             "winCards_tick"})
        c.image(name);
    // Each item is asked for at each speed, nine images from box_chic_slow.png to
    // box_mouse_fast.png.
    for (const char* kind : {"box_chic", "box_bear", "box_mouse"})
        for (const char* speed : {"slow", "medium", "fast"}) c.image(std::string(kind) + "_" + speed);
    for (int i = 1; i <= 3; ++i) c.image("icon_biscuit_feeding_" + std::to_string(i));
    // Only the 1 and 3 cards are asked for, so a counting loop would add a _2 name that nothing
    // here needs.
    for (const char* card : {"winCards_chic", "winCards_bear", "winCards_mouseFurry"})
        for (const char* n : {"_1", "_3"}) c.image(std::string(card) + n);
    // The number follows the word directly and without padding: Sandclock1.png to Sandclock10.png.
    for (int i = 1; i <= 10; ++i) c.image("Sandclock" + std::to_string(i));
    c.sounds({"subGame_box_GrabLeft_sfx.mp3", "subGame_box_GrabMiddle_sfx.mp3", "subGame_box_GrabRight_sfx.mp3",
              "subGame_box_item_grab.mp3", "subGame_box_GoldFish_SFX.mp3", "subGame_box_RainbowFish_SFX.mp3",
              "subGame_box_BalloonSplash_sfx.mp3", "subGame_box_music_default.mp3",
              "subGame_box_music_bonusLevel.mp3"});
}

}  // namespace bundletest
