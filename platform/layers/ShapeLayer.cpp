#include "platform/layers/ShapeLayer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/graphics/CairoDrawing.h"
#include "platform/graphics/PathFlattener.h"
#include "platform/graphics/Polyline.h"
#include "platform/graphics/StrokeOutline.h"
#include "platform/layers/LayerGeometry.h"
#include "platform/layers/SharedOutlines.h"

namespace platform {

std::atomic<uint64_t> ShapeLayer::outlinesBuilt_{0};

namespace {

// The path flattened as Cairo would flatten it under the context's transform, in user space.
void flattenOutline(cairo_t* cr, const Path& path, std::vector<Polyline>& lines) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    AffineTransform ctm(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    PathFlattener::flatten(path, ctm, cairo_get_tolerance(cr), lines);
    AffineTransform back = ctm.inverted();
    for (Polyline& l : lines)
        for (Point& p : l.points) p = back.apply(p);
}

double distance(Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);  // coordinates are finite and modest; hypot's care costs here
}

// The stretch [from, to] of the outline's length (fractions of it). A closed polyline shown whole stays closed,
// keeping its closing join. `out`'s polylines are written over, keeping their storage: it is rebuilt for shape
// after shape every frame.
void trimmedOutline(const std::vector<Polyline>& lines, double startFraction, double endFraction,
                    std::vector<Polyline>& out) {
    size_t used = 0;
    auto startLine = [&](Point p) {
        if (used == out.size()) out.emplace_back();
        Polyline& line = out[used++];
        line.points.clear();
        line.points.push_back(p);
        line.closed = false;
    };
    double total = 0;
    for (const Polyline& l : lines)
        for (size_t k = 1; k < l.points.size(); ++k) total += distance(l.points[k - 1], l.points[k]);
    if (!(total > 0)) {
        out.clear();
        return;
    }
    double from = startFraction * total, to = endFraction * total, walked = 0;
    for (const Polyline& l : lines) {
        double lineStart = walked;
        bool drawing = false;
        for (size_t k = 1; k < l.points.size(); ++k) {
            Point a = l.points[k - 1], b = l.points[k];
            double len = distance(a, b), s = walked, e = walked + len;
            walked = e;
            if (e < from || s > to || len <= 0) continue;
            double t0 = std::max(0.0, (from - s) / len), t1 = std::min(1.0, (to - s) / len);
            if (!drawing) {
                startLine(a + (b - a) * t0);
                drawing = true;
            }
            out[used - 1].points.push_back(a + (b - a) * t1);
        }
        if (drawing && l.closed && from <= lineStart && to >= walked) out[used - 1].closed = true;
    }
    out.resize(used);
}

// Device units per user unit along the transform's longest axis.
double largestScale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
}

}  // namespace

std::shared_ptr<Layer> ShapeLayer::makeCopy() const { return std::shared_ptr<ShapeLayer>(new ShapeLayer(*this)); }

void ShapeLayer::setPath(const Path& path) {
    update(path_, path);
    pathLines_ = pathCurves_ = 0;
    for (const PathElement& e : path_.elements()) {
        if (e.type == PathElementType::LineTo || e.type == PathElementType::Close) ++pathLines_;
        else if (e.type != PathElementType::MoveTo) ++pathCurves_;
    }
}
void ShapeLayer::setFillColor(std::optional<Color> c) { update(fillColor_, c); }
void ShapeLayer::setFillRule(FillRule r) { update(fillRule_, r); }
void ShapeLayer::setStrokeColor(std::optional<Color> c) { update(strokeColor_, c); }
void ShapeLayer::setLineWidth(double w) { update(style_.lineWidth, w); }
void ShapeLayer::setLineCap(LineCap c) { update(style_.cap, c); }
void ShapeLayer::setLineJoin(LineJoin j) { update(style_.join, j); }
void ShapeLayer::setMiterLimit(double m) { update(style_.miterLimit, m); }
void ShapeLayer::setLineDashPattern(const std::vector<double>& p) { update(style_.dashes, p); }
void ShapeLayer::setLineDashPhase(double p) { update(style_.dashPhase, p); }
void ShapeLayer::setStrokeStart(double s) { update(strokeStart_, s); }
void ShapeLayer::setStrokeEnd(double e) { update(strokeEnd_, e); }

void ShapeLayer::renderContent(cairo_t* cr) const {
    if (path_.isEmpty()) return;
    bool fill = fillColor_ && fillColor_->alpha > 0;
    double start = std::isnan(strokeStart_) ? 0 : std::clamp(strokeStart_, 0.0, 1.0);
    double end = std::isnan(strokeEnd_) ? 1 : std::clamp(strokeEnd_, 0.0, 1.0);
    bool stroke = strokeColor_ && strokeColor_->alpha > 0 && style_.lineWidth > 0 && std::isfinite(style_.lineWidth) &&
                  end > start;
    bool trim = stroke && (start > 0 || end < 1);
    bool solid = stroke && !hasUsableDashes(style_);
    // Flattened once for the fill, the trim and the stroke's outline: once per frame when bands cut the shape.
    const ShapeOutline* outline = nullptr;
    if (trim || solid) {
        auto build = [&](ShapeOutline& o) {
            outlinesBuilt_.fetch_add(1, std::memory_order_relaxed);
            flattenOutline(cr, path_, o.path);
            if (trim) trimmedOutline(o.path, start, end, o.trimmed);
            // Cairo's pen keeps to about a quarter of its tolerance; the outline is built in user units.
            double tolerance = cairo_get_tolerance(cr) / 4 / largestScale(cr);
            o.hasStroke = solid && std::isfinite(tolerance) && tolerance > 0;
            if (o.hasStroke) strokeOutline(trim ? o.trimmed : o.path, style_, tolerance, o.stroke);
        };
        int top = 0, bottom = 0;
        if (SharedOutlines* shared = SharedOutlines::current(&top, &bottom)) {
            cairo_matrix_t m;
            cairo_get_matrix(cr, &m);
            AffineTransform ctm(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
            // Only a shape that other bands draw too goes to the shared outlines: the others stay in this
            // thread's buffers, which its next shape reuses while they are still in its caches.
            Rect device = ctm.apply(drawnExtent());
            if (!(device.minY() - 2 >= top && device.maxY() + 2 <= bottom))
                outline = &shared->outline(this, ctm, cairo_get_tolerance(cr), std::ref(build));  // no copy on the heap
        }
        if (!outline) {
            thread_local ShapeOutline own;
            build(own);
            outline = &own;
        }
    }
    // The fill and the stroke's outline go through one check of the context: nothing changes it in between.
    DirectFills direct(cr);
    if (fill && !(outline ? direct.fillOutline(outline->path, fillRule_, *fillColor_)
                          : fillSolidDirect(cr, path_, fillRule_, *fillColor_))) {
        cairo_save(cr);
        setCairoPath(cr, path_);
        cairo_set_fill_rule(cr, fillRule_ == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setCairoColor(cr, *fillColor_);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    if (!stroke) return;
    if (solid && outline->hasStroke && direct.fillOutline(outline->stroke, FillRule::Winding, *strokeColor_)) return;
    cairo_save(cr);
    if (trim) setCairoPolylines(cr, outline->trimmed);
    else setCairoPath(cr, path_);
    setCairoStroke(cr, style_);
    setCairoColor(cr, *strokeColor_);
    cairo_stroke(cr);
    cairo_restore(cr);
}

uint64_t ShapeLayer::outlinesBuilt() { return outlinesBuilt_.load(std::memory_order_relaxed); }

Rect ShapeLayer::drawnExtent() const {
    Rect extent = Layer::drawnExtent();
    Rect path = path_.controlPointBounds();
    if (path.isNull()) return extent;
    double w = style_.lineWidth;
    if (strokeColor_ && std::isfinite(w) && w > 0) {
        // Square caps reach w/2·√2 beyond an end; miters up to miterLimit·w/2 beyond a corner.
        double reach = w / 2 * std::max(style_.join == LineJoin::Miter ? style_.miterLimit : 1.0, M_SQRT2);
        if (std::isfinite(reach)) path = path.insetBy(-reach, -reach);
    }
    // Asked of every shape by every walk and band.
    return unionOfBoxes(extent, path);
}

bool ShapeLayer::setBuiltInValue(const std::string& key, const LayerValue& v, bool* ok) {
    if (key == "path") {
        *ok = std::holds_alternative<Path>(v) || std::holds_alternative<std::monostate>(v);
        if (*ok) setPath(layerValueAs<Path>(v).value_or(Path()));
        return true;
    }
    if (key == "fillColor" || key == "strokeColor") {
        *ok = std::holds_alternative<Color>(v) || std::holds_alternative<std::monostate>(v);
        if (*ok && key == "fillColor") setFillColor(layerValueAs<Color>(v));
        if (*ok && key == "strokeColor") setStrokeColor(layerValueAs<Color>(v));
        return true;
    }
    if (key == "lineWidth") return assign<double>(v, ok, [&](double w) { setLineWidth(w); });
    if (key == "miterLimit") return assign<double>(v, ok, [&](double m) { setMiterLimit(m); });
    if (key == "lineDashPhase") return assign<double>(v, ok, [&](double p) { setLineDashPhase(p); });
    if (key == "lineDashPattern")
        return assign<std::vector<double>>(v, ok, [&](const std::vector<double>& p) { setLineDashPattern(p); });
    if (key == "strokeStart") return assign<double>(v, ok, [&](double s) { setStrokeStart(s); });
    if (key == "strokeEnd") return assign<double>(v, ok, [&](double e) { setStrokeEnd(e); });
    return Layer::setBuiltInValue(key, v, ok);
}

bool ShapeLayer::builtInValue(const std::string& key, LayerValue* out) const {
    if (key == "path") *out = path_;
    else if (key == "fillColor") *out = toLayerValue(fillColor_);
    else if (key == "strokeColor") *out = toLayerValue(strokeColor_);
    else if (key == "lineWidth") *out = style_.lineWidth;
    else if (key == "miterLimit") *out = style_.miterLimit;
    else if (key == "lineDashPhase") *out = style_.dashPhase;
    else if (key == "lineDashPattern") *out = style_.dashes;
    else if (key == "strokeStart") *out = strokeStart_;
    else if (key == "strokeEnd") *out = strokeEnd_;
    else return Layer::builtInValue(key, out);
    return true;
}

}  // namespace platform
