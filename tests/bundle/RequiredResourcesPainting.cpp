/*
 * Lists the painting screen's resources: two text files, brushes, icons, backgrounds, zone maps
 * and sounds.
 */
#include "tests/bundle/RequiredResources.h"

namespace bundletest {

void painting(std::vector<RequiredResource>& out) {
    using bundle::Kind;
    Collector c{out, "painting"};
    c.add(Kind::Text, "point.vsh");
    c.add(Kind::Text, "point.fsh");
    // These names already end in .png, so they use add; image would double the extension.
    for (const char* brush : {"Particle.png", "paw_stencil_A_1136.png", "paw_stencil_C_1136.png"}) c.add(Kind::Image, brush);
    // Device suffixes vary in form, with _iphone, _iPhone and _1136_iPhone all in use, so the
    // names are copied out whole rather than composed from a base.
    for (const char* n : {"icon_paw", "icon_paw_colour", "icon_brush", "icon_brush_colour", "icon_glass", "icon_exit_to_WIDE",
                          "icon_exit_to_WIDE_1136_iPhone", "icon_InGallery_saveToDisk", "icon_InGallery_sendEMail",
                          "icon_InGallery_credits", "PawPainting_BG_iphone", "PawPainting_BG_iPad",
                          "PawPainting_EasterSpecial_stencil_iPad", "PawPainting_EasterSpecial_stencil_iPhone",
                          "PawPainting_EggON", "PawPainting_EggOFF"})
        c.image(n);
    c.add(Kind::ZoneMap, "PawPainting_Zones_iPad.png");
    c.add(Kind::ZoneMap, "PawPainting_Zones_iPhone.png");
    c.sounds({"pawPainting_chooseColor_sfx.mp3", "pawPainting_pawOnPaper_sfx.mp3", "pawPainting_paintbrushOnPaper_sfx.mp3",
              "pawPainting_waterRinsePaw_sfx.mp3", "pawPainting_waterRinseBrush_sfx.mp3",
              "RUREVU_BEDROOM_MUSIC_17NOV16.mp3.mp3"});
}

}  // namespace bundletest
