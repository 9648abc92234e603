// Edge and centre accessors of a view's frame, in its superview's space, for any view type that offers
// frame(), setFrame(), center() and setCenter() (the platform's views do). The edge setters move the view
// through its center so that the named edge or middle lies at the value, without resizing it; setWidth and
// setHeight resize it keeping its origin. Reads come from the frame, so they hold for any anchor point.
#pragma once

#include "platform/graphics/Geometry.h"

class ViewPositioning {
public:
    ViewPositioning() = delete;

    template <class View> static double width(const View& view) { return view.frame().size.width; }
    template <class View> static double height(const View& view) { return view.frame().size.height; }
    template <class View> static double minX(const View& view) { return view.frame().origin.x; }
    template <class View> static double minY(const View& view) { return view.frame().origin.y; }
    template <class View> static double midX(const View& view) { return minX(view) + width(view) / 2; }
    template <class View> static double midY(const View& view) { return minY(view) + height(view) / 2; }
    template <class View> static double maxX(const View& view) { return minX(view) + width(view); }
    template <class View> static double maxY(const View& view) { return minY(view) + height(view); }

    template <class View> static void setWidth(View& view, double width) {
        platform::Rect frame = view.frame();
        view.setFrame({frame.origin, {width, frame.size.height}});
    }
    template <class View> static void setHeight(View& view, double height) {
        platform::Rect frame = view.frame();
        view.setFrame({frame.origin, {frame.size.width, height}});
    }

    template <class View> static void setMinX(View& view, double x) { moveBy(view, x - minX(view), 0); }
    template <class View> static void setMidX(View& view, double x) { moveBy(view, x - midX(view), 0); }
    template <class View> static void setMaxX(View& view, double x) { moveBy(view, x - maxX(view), 0); }
    template <class View> static void setMinY(View& view, double y) { moveBy(view, 0, y - minY(view)); }
    template <class View> static void setMidY(View& view, double y) { moveBy(view, 0, y - midY(view)); }
    template <class View> static void setMaxY(View& view, double y) { moveBy(view, 0, y - maxY(view)); }

private:
    template <class View> static void moveBy(View& view, double dx, double dy) {
        const platform::Point c = view.center();
        view.setCenter({c.x + dx, c.y + dy});
    }
};
