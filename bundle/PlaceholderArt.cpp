/*
 * Draws kittens, name cards, zone boxes, eyes and brush shapes into a Cairo context that the
 * caller owns. Most lengths are fractions of the picture's size, so one layout serves many
 * resolutions. Clip frames and cards paint the ground first, then the kitten, then the text, with
 * ground and fur colours taken from the hash of the name. Zone boxes and index patches paint no
 * ground of their own, so they go on after the picture below them. Text drawing holds a shared
 * lock while fonts are looked up and released.
 */
#include "bundle/PlaceholderArt.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "bundle/Manifest.h"
#include "platform/graphics/CairoDrawing.h"

namespace bundle {

namespace {

// Takes 0xRRGGBB and ignores the top byte, so a colour with an alpha byte gives the same result.
void setRGB(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// A sitting kitten centred at (cx, cy) whose body is `size` tall; `phase` (0..1) sways the tail and blinks.
void drawKitten(cairo_t* cr, double cx, double cy, double size, double phase, uint32_t fur) {
    // With size 100 the head has radius 22 and its centre 18 above cy, so it reaches down to cy +
    // 4 and overlaps the body, whose top is at cy - 6.
    const double r = size * 0.22;  // head radius
    const double headY = cy - size * 0.18;
    cairo_save(cr);
    setRGB(cr, fur);
    // Tail.
    cairo_set_line_width(cr, size * 0.07);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // A whole sine turn per cycle brings the tail back to its start at phase 1, so a repeated clip
    // has no jump.
    const double sway = std::sin(phase * 2 * M_PI) * size * 0.15;
    cairo_move_to(cr, cx + size * 0.2, cy + size * 0.35);
    cairo_curve_to(cr, cx + size * 0.5, cy + size * 0.3, cx + size * 0.45 + sway, cy, cx + size * 0.35 + sway,
                   cy - size * 0.1);
    cairo_stroke(cr);
    // Body.
    cairo_save(cr);
    // The scale turns the unit circle into an ellipse. Cairo stores the path already transformed,
    // so restoring before the fill undoes the scale but keeps the shape.
    cairo_translate(cr, cx, cy + size * 0.18);
    cairo_scale(cr, size * 0.28, size * 0.24);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
    // Ears.
    for (int side : {-1, 1}) {
        cairo_move_to(cr, cx + side * r * 0.95, headY - r * 0.2);
        cairo_line_to(cr, cx + side * r * 0.75, headY - r * 1.35);
        cairo_line_to(cr, cx + side * r * 0.2, headY - r * 0.85);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    // Head.
    cairo_arc(cr, cx, headY, r, 0, 2 * M_PI);
    cairo_fill(cr);
    // Eyes: closed for a short moment once per cycle.
    const bool blink = std::fmod(phase, 1.0) > 0.9;
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (int side : {-1, 1}) {
        if (blink) {
            cairo_rectangle(cr, cx + side * r * 0.4 - r * 0.18, headY - r * 0.12, r * 0.36, r * 0.06);
        } else {
            cairo_arc(cr, cx + side * r * 0.4, headY - r * 0.1, r * 0.18, 0, 2 * M_PI);
        }
        cairo_fill(cr);
    }
    if (!blink) {
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        // The pupil moves by at most 0.07 r and has a radius of 0.09 r, so it stays inside the
        // white's radius of 0.18 r.
        const double look = std::sin(phase * 2 * M_PI) * r * 0.07;
        for (int side : {-1, 1}) {
            cairo_arc(cr, cx + side * r * 0.4 + look, headY - r * 0.1, r * 0.09, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    }
    // Nose and whiskers.
    cairo_set_source_rgb(cr, 0.95, 0.5, 0.6);
    cairo_move_to(cr, cx - r * 0.1, headY + r * 0.2);
    cairo_line_to(cr, cx + r * 0.1, headY + r * 0.2);
    cairo_line_to(cr, cx, headY + r * 0.32);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_set_line_width(cr, std::max(1.0, size * 0.008));
    for (int side : {-1, 1})
        for (int k = -1; k <= 1; ++k) {
            // The three whiskers of a side share a start and end 0.10, 0.25 and 0.40 r below the
            // head's centre. All six collect in one path for the single stroke after the loops.
            cairo_move_to(cr, cx + side * r * 0.25, headY + r * 0.3);
            cairo_line_to(cr, cx + side * r * 1.2, headY + r * (0.25 + 0.15 * k));
        }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Writes text centred in the box, shrunk until it fits; long names are broken at '_' into two lines.
void drawText(cairo_t* cr, const std::string& text, double x, double y, double w, double h) {
    // Boxes of 4 pixels or less are left without text, so the first font size below is above 1.6
    // even with two lines.
    if (text.empty() || w <= 4 || h <= 4) return;
    std::string lines[2] = {text, {}};
    int count = 1;
    // The length counts bytes. The '_' stays at the end of the first line:
    // "kitten_plays_with_ball" has its middle at 11 and breaks at index 12, into "kitten_plays_"
    // and "with_ball". A long text without '_' stays on one line.
    if (text.size() > 18) {
        // Break at the '_' nearest the middle.
        size_t best = std::string::npos;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '_' && (best == std::string::npos ||
                                   std::abs(long(i) - long(text.size() / 2)) < std::abs(long(best) - long(text.size() / 2))))
                best = i;
        if (best != std::string::npos) {
            lines[0] = text.substr(0, best + 1);
            lines[1] = text.substr(best + 1);
            count = 2;
        }
    }
    cairo_save(cr);
    // Fonts are found and let go under the lock (see cairoTextMutex).
    std::unique_lock fonts(platform::cairoTextMutex());
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    // The height sets the first size and the measured width can only lower it: two lines in a box
    // 100 high start at 40.
    double size = h / count * 0.8;
    cairo_set_font_size(cr, size);
    double widest = 0;
    for (int i = 0; i < count; ++i) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, lines[i].c_str(), &ext);
        widest = std::max(widest, ext.x_advance);
    }
    if (widest > w * 0.95) size *= w * 0.95 / widest;
    cairo_set_font_size(cr, size);
    // Asking for the scaled font makes Cairo look up the final size now, while the lock is held;
    // otherwise the first measurement after the unlock would do it.
    cairo_get_scaled_font(cr);
    fonts.unlock();
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double lineH = fe.ascent + fe.descent;
    double top = y + (h - lineH * count) / 2;
    for (int i = 0; i < count; ++i) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, lines[i].c_str(), &ext);
        const double tx = x + (w - ext.x_advance) / 2;
        // Cairo places text by its baseline, so the ascent is added to the top of each line.
        const double ty = top + fe.ascent + i * lineH;
        // A light halo keeps the text readable on any ground.
        cairo_move_to(cr, tx, ty);
        cairo_text_path(cr, lines[i].c_str());
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, std::max(1.0, size * 0.12));
        cairo_stroke(cr);
        // The stroke used up the path and the current point with it, so the position is set again.
        // The dark text then covers the inner half of the halo.
        cairo_move_to(cr, tx, ty);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
        cairo_show_text(cr, lines[i].c_str());
    }
    // The restore drops this state's hold on the font, so the lock is taken again first. It is
    // released when fonts goes out of scope, after the restore.
    fonts.lock();
    cairo_restore(cr);
}

// The shift makes the fur depend mostly on hash bits that groundColor does not read, as that uses
// bits 0 to 23. Adding a colour changes the modulus, and with it the fur of many names.
uint32_t furColor(const std::string& name) {
    static const uint32_t kFur[] = {0xE08A3C, 0x8C8C8C, 0x5A4632, 0xC9A27E, 0x3C3C46};
    return kFur[(stableHash(name) >> 20) % (sizeof kFur / sizeof kFur[0])];
}

}  // namespace

uint32_t PlaceholderArt::groundColor(const std::string& name) {
    // The lowest hash byte gives red, the next green, the third blue: a byte of 255 becomes 150 +
    // 55 = 205.
    const uint64_t h = stableHash(name);
    // Pastel: each channel in 150..249.
    return (uint32_t(150 + (h & 0xFF) % 100) << 16) | (uint32_t(150 + ((h >> 8) & 0xFF) % 100) << 8) |
           uint32_t(150 + ((h >> 16) & 0xFF) % 100);
}

void PlaceholderArt::drawKittenFrame(cairo_t* cr, int width, int height, const std::string& name, int frame,
                                     int frames) {
    // The phase stays below 1: frame 23 of 24 has 0.958, and the step to 1 is the next round's
    // frame 0. With no frames the phase is 0 instead of a division by zero.
    const double phase = frames > 0 ? double(frame) / frames : 0;
    setRGB(cr, groundColor(name));
    cairo_paint(cr);
    // A floor line and a marker that crosses the picture once per clip, so every frame differs.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
    cairo_rectangle(cr, 0, height * 0.8, width, height * 0.2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.9, 0.2, 0.2);
    const double marker = std::max(2.0, std::min(width, height) * 0.04);
    // The marker travels over width - marker, not width, so it cannot leave the picture on the
    // right.
    cairo_rectangle(cr, phase * (width - marker), height - marker, marker, marker);
    cairo_fill(cr);
    const double size = std::min(double(width), height * 1.2) * 0.6;
    // The absolute value turns one sine turn into two hops per cycle, each up to 8% of the
    // kitten's size.
    const double hop = std::abs(std::sin(phase * 2 * M_PI)) * size * 0.08;
    drawKitten(cr, width / 2.0, height * 0.52 - hop, size, phase, furColor(name));
    drawText(cr, name, width * 0.03, 0, width * 0.94, height * 0.22);
    drawText(cr, std::to_string(frame + 1) + "/" + std::to_string(frames), width * 0.7, height * 0.82,
             width * 0.28, height * 0.16);
}

void PlaceholderArt::drawCard(cairo_t* cr, int width, int height, const std::string& name, const std::string& text,
                              CardStyle style) {
    setRGB(cr, groundColor(name));
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.35);
    const double line = std::max(1.0, std::min(width, height) * 0.02);
    cairo_set_line_width(cr, line);
    // A stroke lies half on each side of its path, so the rectangle is inset by half the line
    // width to keep the whole frame visible.
    cairo_rectangle(cr, line / 2, line / 2, width - line, height - line);
    cairo_stroke(cr);
    const std::string& shown = text.empty() ? name : text;
    switch (style) {
        case CardStyle::Label:
            drawText(cr, shown, width * 0.05, height * 0.1, width * 0.9, height * 0.8);
            break;
        case CardStyle::Picture:
            // Phase 0.25 shows the tail at its widest sway with the eyes open.
            drawKitten(cr, width / 2.0, height * 0.58, std::min(width, height) * 0.55, 0.25, furColor(name));
            drawText(cr, shown, width * 0.05, height * 0.03, width * 0.9, height * 0.25);
            break;
        case CardStyle::Backdrop:
            drawKitten(cr, width / 2.0, height * 0.55, std::min(width, height) * 0.5, 0.25, furColor(name));
            drawText(cr, shown, width * 0.3, height * 0.9, width * 0.4, height * 0.08);
            break;
    }
}

void PlaceholderArt::drawZoneOverlay(cairo_t* cr, int width, int height, int mapWidth, int mapHeight,
                                     const std::vector<Zone>& zones) {
    // Zone coordinates are map pixels: on a map 1024 wide drawn 2048 wide, sx is 2 and x = 100
    // lands at 200. A map without a size draws nothing, which also keeps zero out of the
    // divisions.
    if (mapWidth <= 0 || mapHeight <= 0) return;
    const double sx = double(width) / mapWidth, sy = double(height) / mapHeight;
    for (const Zone& z : zones) {
        const double x = z.x * sx, y = z.y * sy, w = z.width * sx, h = z.height * sy;
        const double r = ((z.color >> 16) & 0xFF) / 255.0, g = ((z.color >> 8) & 0xFF) / 255.0,
                     b = (z.color & 0xFF) / 255.0;
        cairo_set_source_rgba(cr, r, g, b, 0.35);
        cairo_rectangle(cr, x, y, w, h);
        // The path is kept so that the same box can be outlined in a darker shade of its colour.
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, r * 0.6, g * 0.6, b * 0.6, 0.9);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        // The label's box is 40% of the zone's height but at most 24 pixels: a zone 40 high gets
        // 16, one 100 high gets 24.
        drawText(cr, z.label, x + w * 0.05, y + h * 0.3, w * 0.9, std::min(h * 0.4, 24.0));
    }
}

PlaceholderArt::IndexPatch PlaceholderArt::indexPatch(int width, int height) {
    // Drawing and readIndexPatch both take the cells from here, so they agree on the place. A 1280
    // × 720 picture has cells of 106 × 60 starting at x = (1280 - 848) / 2 = 216, y = 660.
    const int cw = std::max(4, width / 12), ch = std::max(4, height / 12);
    return {(width - IndexPatch::kBits * cw) / 2, height - ch, cw, ch};
}

void PlaceholderArt::drawIndexPatch(cairo_t* cr, int width, int height, int value, bool alpha) {
    const IndexPatch p = indexPatch(width, height);
    for (int bit = 0; bit < IndexPatch::kBits; ++bit) {
        // Value 5 paints cells 0 and 2 white. Only the low eight bits are shown, so 256 looks like
        // 0.
        const double level = alpha || (value >> bit) & 1 ? 1.0 : 0.0;
        cairo_set_source_rgb(cr, level, level, level);
        cairo_rectangle(cr, p.x + bit * p.cellWidth, p.y, p.cellWidth, p.cellHeight);
        cairo_fill(cr);
    }
}

void PlaceholderArt::drawEyeFrame(cairo_t* cr, int width, int height, const std::string& name, int position,
                                  int positions, bool alpha) {
    const double cx = width / 2.0, cy = height / 2.0;
    const double r = std::min(width, height) * 0.4;
    // Position 1 of 5 gives 0.25, halfway between far left and centre; a single position looks
    // straight ahead.
    const double t = positions > 1 ? double(position) / (positions - 1) : 0.5;  // 0 far left, 1 far right
    // The mask uses the same centre and radius as the colour frame, so the two line up; the
    // pupil's position does not matter here.
    if (alpha) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_fill(cr);
        return;
    }
    setRGB(cr, groundColor(name));
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.98, 0.98, 0.9);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    // The iris moves by at most 0.55 r and has a radius of 0.4 r, which ends at 0.95 r, still
    // inside the eyeball.
    const double px = cx + (t * 2 - 1) * r * 0.55;
    cairo_set_source_rgb(cr, 0.2, 0.55, 0.25);
    cairo_arc(cr, px, cy, r * 0.4, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    cairo_arc(cr, px, cy, r * 0.2, 0, 2 * M_PI);
    cairo_fill(cr);
}

}  // namespace bundle

namespace bundle {

void PlaceholderArt::drawBrush(cairo_t* cr, int width, int height, const std::string& shape) {
    const double w = width, h = height, r = std::min(w, h) / 2;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (shape == "dot") {
        cairo_pattern_t* ramp = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, r);
        // The dot is solid up to half the radius, then fades out. A gradient keeps its last stop
        // beyond its end, so the paint leaves the corners transparent.
        cairo_pattern_add_color_stop_rgba(ramp, 0, 1, 1, 1, 1);
        cairo_pattern_add_color_stop_rgba(ramp, 0.5, 1, 1, 1, 1);
        cairo_pattern_add_color_stop_rgba(ramp, 1, 1, 1, 1, 0);
        cairo_set_source(cr, ramp);
        cairo_paint(cr);
        cairo_pattern_destroy(ramp);
    } else {
        const bool line = shape == "pawline" || shape == "brushline";
        cairo_translate(cr, w / 2, h / 2);
        if (shape == "pawtilted") cairo_rotate(cr, 0.35);
        // From here one unit is half the shorter side, with the origin in the middle and y
        // pointing down, so the shapes below lie between -1 and 1.
        cairo_scale(cr, r, r);
        if (line)
            cairo_set_source_rgba(cr, 0.15, 0.1, 0.1, 1);
        else
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
        auto finish = [cr, line] {
            if (!line) {
                cairo_fill(cr);
                return;
            }
            cairo_save(cr);
            // The path is already stored in device space, so dropping the scale changes only the
            // pen: the outline is 3 pixels wide at any picture size.
            cairo_identity_matrix(cr);
            cairo_set_line_width(cr, 3);
            cairo_stroke(cr);
            cairo_restore(cr);
        };
        auto oval = [cr, &finish](double x, double y, double rx, double ry) {
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, rx, ry);
            // Without a new sub-path the arc would be joined by a line to any point left from
            // before. Each oval is finished on its own, so outlines show pad and toes separately.
            cairo_new_sub_path(cr);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            finish();
        };
        // This tests for a prefix, so "brush" and "brushline" share the paintbrush; every other
        // word that gets here draws a paw.
        if (shape.rfind("brush", 0) == 0) {
            cairo_rectangle(cr, -0.12, -0.9, 0.24, 1.0);  // handle
            finish();
            cairo_move_to(cr, -0.22, 0.1);
            cairo_line_to(cr, 0.22, 0.1);
            cairo_curve_to(cr, 0.3, 0.5, 0.1, 0.8, 0, 0.95);
            cairo_curve_to(cr, -0.1, 0.8, -0.3, 0.5, -0.22, 0.1);
            cairo_close_path(cr);
            finish();
        } else {
            oval(0, 0.3, 0.45, 0.38);  // pad
            const double toes[4][2] = {{-0.62, -0.15}, {-0.24, -0.55}, {0.24, -0.55}, {0.62, -0.15}};
            for (const auto& t : toes) oval(t[0], t[1], 0.2, 0.26);
        }
    }
    cairo_restore(cr);
}

}  // namespace bundle
