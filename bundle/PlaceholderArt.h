// The pictures of the placeholder bundle, drawn with Cairo: a simple kitten that moves from frame to frame
// with the resource's name written over it, name cards for still images, and the eye crops' colour and
// alpha frames. Colours come from a hash of the name, so every clip looks different and reruns look the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bundle/Manifest.h"

typedef struct _cairo cairo_t;

namespace bundle {

class PlaceholderArt {
public:
    // Frame `frame` of `frames` of a clip: background, kitten, name and frame number.
    static void drawKittenFrame(cairo_t* cr, int width, int height, const std::string& name, int frame, int frames);
    // Stills: a label card (the text fills it), a picture (a kitten under a heading) or a backdrop for a zone
    // overlay (a kitten and a small caption at the bottom, leaving the picture to the zones).
    enum class CardStyle { Label, Picture, Backdrop };
    // A still: background, a frame line and the text (the name when empty) in the style's layout.
    static void drawCard(cairo_t* cr, int width, int height, const std::string& name, const std::string& text,
                         CardStyle style);
    // The zones of a map of mapWidth × mapHeight, scaled over the whole picture: each a tinted box in its
    // own colour with its label, so a player can see where to tap on a placeholder background.
    static void drawZoneOverlay(cairo_t* cr, int width, int height, int mapWidth, int mapHeight,
                                const std::vector<Zone>& zones);
    // One eye at position `position` of `positions` (pupil from far left to far right). The colour frame shows
    // the eye on a coloured ground; the alpha frame shows the eye's shape in white on black.
    static void drawEyeFrame(cairo_t* cr, int width, int height, const std::string& name, int position,
                             int positions, bool alpha);
    // A brush picture in white on a transparent ground: "dot" a soft round dot (opaque in the middle, fading
    // to nothing at the edge), "paw" a paw print (pad and four toes), "pawtilted" the same print turned,
    // "brush" a paintbrush; "pawline" and "brushline" their outlines in dark ink.
    static void drawBrush(cairo_t* cr, int width, int height, const std::string& shape);
    // A frame index as a row of eight cells along the bottom middle, bit 0 leftmost: white for 1, black for 0
    // (on an alpha frame all eight are white, so the colour frame's cells show). Readable after lossy coding
    // and scaling: each cell is a twelfth of the picture wide and tall.
    struct IndexPatch {
        int x, y, cellWidth, cellHeight;
        static constexpr int kBits = 8;
    };
    static IndexPatch indexPatch(int width, int height);
    static void drawIndexPatch(cairo_t* cr, int width, int height, int value, bool alpha);
    // Reads the value from a picture of the same proportions (luma(x, y) in its pixels, 0–255).
    template <typename Luma>
    static int readIndexPatch(int width, int height, Luma luma) {
        const IndexPatch p = indexPatch(width, height);
        int value = 0;
        for (int bit = 0; bit < IndexPatch::kBits; ++bit)
            if (luma(p.x + bit * p.cellWidth + p.cellWidth / 2, p.y + p.cellHeight / 2) > 128) value |= 1 << bit;
        return value;
    }
    // Opaque background colour of a name, 0xRRGGBB (light, so text in dark ink reads well).
    static uint32_t groundColor(const std::string& name);

    PlaceholderArt() = delete;
};

}  // namespace bundle
