// The iPhone clips of the placeholder bundle against the rectangles the scenes play them in (in 1136 by
// 640 design units): a clip of another shape would be letterboxed or stretched there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bundle/Manifest.h"
#include "platform/media/Asset.h"

namespace {

struct ClipRect {
    const char* clip;
    double width, height;  // the rectangle the scene plays it in
};

const ClipRect kClips[] = {
    // Hallway
    {"H_idleAnims_breath_CROP_1136", 418, 190},
    {"H_idleAnims_blink_CROP_1136", 418, 190},
    {"H_idleAnims_flick_CROP_1136", 418, 190},
    {"H_idleAnims_look_CROP_1136", 418, 190},
    {"H_Anims_nod_CROP_1136", 418, 190},
    {"H_stairZoom_1136", 1136, 640},
    {"H_cuckooScare_COMP_KITTEN_1136", 416, 318},
    {"H_cuckcooScare_COMP_CUCKCOO_1136", 166, 186},
    {"H_gumboots_1136", 286, 170},
    {"H_umbrellas_1136", 366, 370},
    {"H_pens_1136", 246, 170},
    {"H_angryMouse_CROP_1136", 122, 78},
    // Bedtime
    {"yawn_sleepTimer_COMP_1136", 1136, 640},
    {"bedtime_IN_COMP_1136", 432, 220},
    {"bedtime_SLEEP_COMP_1136", 432, 220},
    {"bedtime_OUT_COMP_1136", 432, 220},
    {"bedtime_STARS_COMP_1136", 218, 252},
    {"bedtime_TumblZzz_COMP_1136", 192, 186},
    {"bedtime_RABBIT_1136", 350, 324},
    // Intro
    {"intro_1136.mp4", 1136, 640},
    {"intro_BowTie_1136.mp4", 1136, 640},
};

}  // namespace

TEST(Bundle, IphoneClipsKeepTheAspectOfTheirRectangles) {
    std::string error;
    const auto manifest = bundle::Manifest::load(PURRWICK_MANIFEST, &error);
    ASSERT_TRUE(manifest) << error;
    for (const auto& c : kClips) {
        SCOPED_TRACE(c.clip);
        const bundle::ManifestEntry* entry = manifest->find(c.clip);
        ASSERT_TRUE(entry);
        auto asset = platform::Asset::create(std::string(PURRWICK_BUNDLE_DIR) + "/" + entry->relativePath());
        const auto video = asset->tracksWithMediaType(platform::MediaType::Video);
        ASSERT_EQ(video.size(), 1u);
        const double clipAspect = double(video[0].width) / video[0].height;
        EXPECT_NEAR(clipAspect / (c.width / c.height), 1.0, 0.01) << video[0].width << "x" << video[0].height;
    }
}
