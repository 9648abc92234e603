// What the renderer charges the frame's meter for each thing it draws, worked out from the values it draws
// with, before it draws them. Internal to the compositor.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"
#include "platform/layers/FrameMeter.h"

namespace platform {

class Layer;
class ShapeLayer;

class DrawingCharges {
public:
    // A layer's own drawing under m (bounds space to pixels) whose device box (null: unknown) meets the pixels
    // `reach` of a band: the drawing, the pixels of the box in reach, the samples its contents' filter reads
    // there, a gradient's stops over them, and for a shape its edges times the rows of the box in reach (at least
    // one: each edge is built in every band the shape meets) and its dash segments at the frame's scale.
    static bool drawing(FrameMeter::Tab& tab, const Layer& src, const Transform3D& m, const Rect& device,
                        const Rect& reach, double frameRows);
    // An offscreen picture over the device box within reach, composited back.
    static bool picture(FrameMeter::Tab& tab, const Layer& layer, const Rect& device, const Rect& reach);
    // A flat picture of width × height warped onto `warped` device pixels.
    static bool warp(FrameMeter::Tab& tab, const Layer& layer, double width, double height, double warped);
    // A link of a chain of masks or mattes: its picture of `groupPixels` (none when it draws into no picture of its
    // own), and the `foldedPixels` of the chain's alpha it composites into.
    static bool link(FrameMeter::Tab& tab, const Layer& layer, double groupPixels, double foldedPixels);
    // Dash segments of a stroke along the shape's path (0 for a solid stroke).
    static double dashSegments(const ShapeLayer& shape);
    // Bytes charged for a picture of that many pixels, made now on this thread.
    static double pictureBytes(double pixels);
    // Pixels of the box within reach (the whole reach for an unknown box, none for an empty one).
    static double pixelsIn(const Rect& device, const Rect& reach);

    // A layer's own picture (display's backing store) of `pixels`, painted with a gradient of `stops`.
    static bool ownPicture(FrameMeter::Tab& tab, const Layer& layer, double pixels, double stops);
    // `pixels` painted by a gradient of `stops` stops.
    static bool gradient(FrameMeter::Tab& tab, const Layer& layer, double pixels, double stops);
    // What a dashed stroke costs at `deviceScale` pixels a point, in dash segments of a point's width.
    static double dashUnits(const ShapeLayer& shape, double deviceScale);
    // The samples the contents' filter reads for each pixel it paints under m (1 where it does not downscale).
    static double samplesPerPixel(const Layer& src, const Transform3D& m);
    // The engine bringing a layer and `animations` of its animations to the frame's time.
    static bool animations(FrameMeter::Tab& tab, const Layer& layer, double animations);
};

}  // namespace platform
