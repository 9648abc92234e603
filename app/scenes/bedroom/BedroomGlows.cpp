/*
 * Holds the glow picture of each object and the order in which the glows are stacked; entry i must
 * have id i + 1, because the views are looked up by id minus one.
 */
#include "app/scenes/bedroom/BedroomGlows.h"

namespace bedroom {

const std::array<BedroomGlow, 22> kGlows{{
    {1, "W_bedbounce_glow"},
    {2, "W_hideSeek_glow"},
    {3, "W_toy_aeroplane_glow"},
    {4, "W_toy_alarmClock_glow"},
    {5, "W_toy_amulance_glow"},
    {6, "W_toy_AnimalMix_glow"},
    {7, "W_toy_ballRing_glow"},
    {8, "W_toy_bowl_glow"},
    {9, "W_toy_box_glow"},
    {10, "W_toy_chestBear_glow"},
    {11, "W_toy_chick_glow"},
    {12, "W_toy_doll_glow"},
    {13, "W_toy_easel_glow"},
    {14, "W_toy_firetruck_glow"},
    {15, "W_toy_giraffe_glow"},
    {16, "W_toy_jack_glow"},
    {17, "W_toy_lamp_glow"},
    {18, "W_toy_mouse_glow"},
    {19, "W_toy_rabbit_glow"},
    {20, "W_toy_radio_glow"},
    {21, "W_toy_skateboard_glow"},
    {22, "W_toy_TumbloWallMotif_glow"},
}};

// Back to front: 10 lies above 11 and 12, and 3 above all others. Each id appears exactly once.
const std::array<int, 22> kGlowStacking{1, 2, 4, 5, 6, 7, 8, 9, 11, 12, 10, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 3};

}  // namespace bedroom
