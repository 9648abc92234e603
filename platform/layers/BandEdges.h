// Where a frame drawn in bands is cut: so that the bands, drawn at once, take about as long as each other.
// A band draws every layer it crosses, and for each pixel row a shape crosses the rasterizer does work that
// outweighs a few hundred pixels of painting; so a row costs about a set-up per painted box across it (plus
// its pixels within the span of redrawn columns), counted only where the row is redrawn. Each cut lies at its share of that cost, moved within a
// sixteenth of a band's share to where the fewest boxes are cut in two (a box cut in two is set up in both
// bands).
#pragma once

#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform {

// The first row of each of at most `bands` bands of a frame of width × height pixels, then `height`; each band
// at least one row when the frame has as many rows as bands. `painted`: the device boxes the layers paint
// (antialiased edges may reach 2 pixels past them); `drawn`: the pixels redrawn. Fewer bands (at least one)
// where the frame's work would leave each band less than `minWork` (in set-ups of a box's row). `leadShare`: the
// share of the work that band 0 takes beyond each other band's (see BandBalance), from −0.5 to leadShareLimit.
std::vector<int> bandEdges(const std::vector<Rect>& painted, const std::vector<Rect>& drawn, int width, int height,
                           int bands, double minWork = 0, double leadShare = 0);

// The most band 0 may lead by: twice another band's work. It is the calling thread's band, and on a UI
// thread that time is wanted for the next frame.
double leadShareLimit(int bands);

}  // namespace platform
