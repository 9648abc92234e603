// A layer's own picture: the backing store Layer::display draws (drawInContext) and keeps as the contents, on
// the grid of bounds × contentsScale pixels. Internal to the layers.
//
// It is drawn only where the frame can show it: the compositor's display pass, which knows where each layer
// lands in the frame, sets a Window around the layers it displays, and the picture covers the part of that
// grid the frame shows (with the margin its filter reads), never the rest. A picture that would still hold
// more pixels than four frames (a layer shown far smaller than its grid) is drawn on a coarser grid. Before it
// is drawn it is charged to the frame's meter (its pixels, and its gradient's stops); a spent budget leaves it
// undrawn and due. The animation engine, which displays layers before any frame places them, leaves the
// picture due for the next display pass. Where no window is set (display called directly), the picture is
// drawn whole, as it always was.
//
// Where the part drawn is the whole grid, the contents are exactly the whole picture of before; a part is
// the same pixels of that grid, placed where they were.
#pragma once

#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"
#include "platform/layers/FrameMeter.h"

namespace platform {

class Layer;

class LayerPicture {
public:
    struct Window {
        Rect shown = Rect::null();  // the part of the bounds the frame shows; null: all of it
        double mostPixels = 0;      // a picture's most pixels (0: no bound)
        FrameMeter::Tab* tab = nullptr;
        bool defer = false;         // leave the picture due: where the frame shows the layer is not known
        // Works out `shown` and `defer` the first time a picture asks: most layers a display pass walks draw
        // none, and need no placement worked out.
        void (*locate)(Window& window, const void* context) = nullptr;
        const void* context = nullptr;
        void located() {
            if (!locate) return;
            auto run = locate;
            locate = nullptr;
            run(*this, context);
        }
    };
    // Sets the thread's window while it lives.
    class Scope {
    public:
        explicit Scope(Window* window);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Window* previous_;
    };

    // Layer::display's backing store, under the thread's window.
    static void display(Layer& layer);
    // True when the display pass must draw the layer's picture for the window: it is due, or drawn for a part
    // that does not hold the window's `shown`, or for other bounds, or on another grid than the window needs.
    static bool due(const Layer& layer, const Window& window);
    // False when due() is false wherever the layer is shown.
    static bool mayBeDue(const Layer& layer);
    static void draw(Layer& layer, const Window& window);
    // The part of the bounds of `src` that the placement m (bounds space to frame pixels) shows in `frame`,
    // with the margin the contents filter reads around it; null where it is not known (a projective
    // placement) or it is all of the bounds.
    static Rect shownPart(const Layer& src, const Transform3D& m, const Rect& frame);

private:
    // The grid a picture of bounds b is drawn on for a window, and the cells of it the window shows; false when
    // there is no picture to draw (no area, or past the largest side).
    struct Grid;
    static bool gridFor(const Rect& b, double scale, const std::string& gravity, const Rect& shown, double mostPixels,
                        Grid* grid);
};

}  // namespace platform
