/*
 * Lists the close-up screen's resources: sized animation assets, their sounds, still pictures and
 * tap and stroke zone maps.
 */
#include "tests/bundle/RequiredResources.h"

namespace bundletest {

using bundle::Kind;

void closeUp(std::vector<RequiredResource>& out) {
    Collector c{out, "close-up"};
    // Gives names like CU_Jump_COMP_2048_2_4_1, 68 in all from 17 bases.
    c.each(Kind::Asset, "%s_%s_2_4_1",
           {"CU_IdleBreath_COMP", "CU_IdleMeow_COMP", "CU_IdleLook_COMP", "CU_IdlePatMe_COMP", "CU_Stroke_COMP",
            "CU_Jump_COMP", "CU_TouchingTail_COMP", "CU_ChasingTail_COMP", "CU_StretchWide_COMP", "CU_StretchUp_COMP",
            "CU_LayDownA_COMP", "CU_LayDownB_COMP", "CU_LayDownC_COMP", "CU_FaceSwat_COMP", "CU_backLeg_COMP",
            "CU_tummyTickle_COMP", "CU_micBlow_COMP"},
           kClassKeys);
    // Not derived from the bases above, because four of them have no sound here: IdleBreath,
    // IdleLook, LayDownA and backLeg.
    c.sounds({"CU_tummyTickle_sfx.mp3", "CU_Stroke_sfx.mp3", "CU_Jump_sfx.mp3", "CU_TouchingTail_sfx.mp3",
              "CU_ChasingTail_sfx.mp3", "CU_StretchWide_sfx.mp3", "CU_StretchUp_sfx.mp3", "CU_LayDownB_sfx.mp3",
              "CU_LayDownC_sfx.mp3", "CU_FaceSwat_sfx.mp3", "CU_micBlow_sfx.mp3", "CU_IdleMeow_sfx.mp3",
              "CU_IdlePatMe_sfx.mp3"});
    for (const char* n : {"CU_standing_COMP", "CU_layDown_COMP", "CU_standing_COMP_1136", "CU_layDown_COMP_1136",
                          "Exit_Button"})
        c.image(n);
    // The pattern needs its own .png, since each hands names to add unchanged, unlike image.
    c.each(Kind::Image, "%s_%s.png", {"icon_Mouse"}, kClassKeys);
    for (const char* map : {"CU_Tap_Zones.png", "CU_Tap_Zones_iPhone.png", "CU_Stroke_Zones.png",
                            "CU_Stroke_Zones_iPhone.png"})
        c.add(Kind::ZoneMap, map);
}

}  // namespace bundletest
