// Our geometry and styles applied to a Cairo context, for every drawing over Cairo (bitmap contexts, layers).
// Each call leaves Cairo out of its error states: values Cairo would refuse are replaced by safe ones.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Polyline.h"
#include "platform/graphics/StrokeStyle.h"

typedef struct _cairo cairo_t;

namespace platform {

// Held wherever Cairo may find or let go of a scaled font: setting a context's font face or size together with
// cairo_get_scaled_font (which finds it), and the restore or destroy that drops it. Cairo 1.16 can free a
// scaled font on one thread while another takes it back from its cache of released fonts, and then aborts
// ("! scaled_font->cache_frozen"); bands and tools draw text on several threads at once. Drawing and measuring
// with the font so found need not hold it.
std::mutex& cairoTextMutex();

// Replaces the current path with the path (quadratic segments become the equal cubics).
void setCairoPath(cairo_t* cr, const Path& path);
// Replaces the current path with the polylines (closed ones end with a close, for their joins).
void setCairoPolylines(cairo_t* cr, const std::vector<Polyline>& lines);
// Source colour, clamped, with its alpha multiplied by `alpha`.
void setCairoColor(cairo_t* cr, const Color& color, double alpha = 1);
// A non-empty dash list of finite, non-negative lengths with a positive sum; others stroke solid.
bool hasUsableDashes(const StrokeStyle& style);
// Width, cap, join, miter limit (below 1 or non-finite: 10) and dashes (unusable lists: solid).
void setCairoStroke(cairo_t* cr, const StrokeStyle& style);

// Fills the path with a solid colour (its alpha times `alpha`) OVER the context's target through our own
// rasterizer, flattened under the context's transform and tolerance, when the context allows it: operator
// OVER, antialiasing on, an ARGB32 image target at device scale 1, a clip made of whole-pixel rectangles and
// a finite invertible transform. Returns false, having drawn nothing, otherwise (the caller fills with Cairo).
// Leaves the context's path alone.
bool fillSolidDirect(cairo_t* cr, const Path& path, FillRule rule, const Color& color, double alpha = 1);
// The same for polylines in user space, each filled as closed. Under the nonzero rule overlapping pieces (a
// stroke's outline) give their union.
bool fillOutlineDirect(cairo_t* cr, const std::vector<Polyline>& outline, FillRule rule, const Color& color,
                       double alpha = 1);

// The clip of a context as the code that set it knows it, so that direct fills on the context need not copy
// the clip out of Cairo for each fill: a copy goes through Cairo's process-wide pools, on which threads that
// draw bands at once wait for each other. `rects`: disjoint whole-pixel rectangles inside the target, in its
// user space at identity; null: not known (hides a clip told further out). It holds on the calling thread
// while the scope lives, for fills on that context while its target is the one it has now. The code that made
// the scope must not clip the context further meanwhile; as a check, a fill asks Cairo for the clip when its
// extents are no longer the rectangles'.
class KnownClip {
public:
    KnownClip(cairo_t* cr, const std::vector<Rect>* rects);
    ~KnownClip();
    KnownClip(const KnownClip&) = delete;
    KnownClip& operator=(const KnownClip&) = delete;

private:
    struct Told {
        cairo_t* cr = nullptr;
        const void* target = nullptr;
        const std::vector<Rect>* rects = nullptr;
        Rect extents;
    };
    friend struct KnownClipAccess;
    static thread_local Told told_;
    Told outer_;
};

// fillOutlineDirect several times on one context that nothing changes in between (target, clip, transform,
// operator): the context is checked and its clip copied once, not per fill (a shape's fill and stroke).
class DirectFills {
public:
    explicit DirectFills(cairo_t* cr) : cr_(cr) {}
    bool fillOutline(const std::vector<Polyline>& outline, FillRule rule, const Color& color, double alpha = 1);

private:
    cairo_t* cr_;
    // What the check found, and which check of this thread it was (another context checked on the thread
    // in between calls for a new one).
    int route_ = -1;
    uint64_t check_ = 0;
};

}  // namespace platform
