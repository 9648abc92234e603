// What one frame of a built animation will cost the compositor, counted over its layer tree when a player is
// built, and the bounds past which the build is refused (as the reader refuses a model past its budget).
//
// Counted along every path from the composition's layer, through sublayers and masks alike (parenting's
// static layers and track mattes are layers of that tree):
// - levels: the deepest nesting; the compositor and its damage walk descend it level by level;
// - drawings: every layer, once per copy of each repeater above it (nested repeaters multiply; a keyed count
//   counts at the greatest its keys and timing curves reach; at most the 4,096 copies the renderer draws of
//   one repeater), and a mask or matte once per drawing of the layer it masks. Hidden and transparent layers
//   count too: in and out points and opacity change while the animation plays. A count set by an expression
//   counts at its value at the build: its later values are the frame meter's to stop;
// - coverage: the area those drawings paint, each by the box of its own drawing at the time of the build, cut
//   to the composition, in compositions (2 is the composition's area painted twice over);
// - offscreen: the most that one path holds in offscreen surfaces at once, in compositions: a translucent
//   layer holds one the size of the box of its subtree while that is drawn, a masked layer two (its content,
//   then its mask, whose own chain of masks the renderer folds into that one picture, where MaskChain
//   says it goes on), a tilted layer one (drawn flat, then warped), a repeater whose copies are tinted or fade
//   one; copies of a repeater spread over the whole composition. Opacity and tilt are those of the build's
//   first frame.
// Areas are measured against the composition, so the bounds hold at any size the host shows it: a frame paints
// and holds those multiples of the animation's area on screen, in device pixels (at scale 4 a 512 × 512
// composition is 2,048 × 2,048 pixels, 16 MB a surface).
#pragma once

#include <cstddef>
#include <string>

namespace platform {
class Layer;
}
class KTAnimationInformation;

class KTRenderBudget {
public:
    static constexpr std::size_t kMostLevels = 4096;
    static constexpr double kMostDrawings = 262144;
    static constexpr double kMostCoverage = 4096;
    static constexpr double kMostOffscreen = 32;

    struct Cost {
        std::size_t levels = 0;
        double drawings = 0;
        double coverage = 0;
        double offscreen = 0;
    };

    // The cost of a frame of the tree under `composition` (the layer of the information's first layer). The
    // walk stops once the nesting passes kMostLevels: levels is then kMostLevels + 1 and the rest is partial.
    static Cost measure(const platform::Layer& composition, const KTAnimationInformation& information);
    // Why a frame of that cost is refused; empty when it is within every bound.
    static std::string refusal(const Cost& cost);
};
