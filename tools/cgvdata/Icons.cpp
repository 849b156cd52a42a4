// The interface icons: pictograms drawn as vector paths in a 32-unit design square, at four
// times the cell size, then reduced to the cell. Every icon has a dark ink outline, flat
// fills from the palette and one highlight; sprites of one icon are its states (on/off,
// directions, levels), drawn as variations of one picture.
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/cgvdata/Icons.h"
#include "tools/cgvdata/Palette.h"

namespace {

// Angles in this file are in radians and measured from the +x axis. Because Cairo's y grows
// downwards, a positive angle turns clockwise on screen: PI / 2 points straight down and 1.5 * PI
// points up in every pictogram below.
const double PI = 3.14159265358979323846;

// Turns a packed colour number plus an optional alpha into a GenColor through palRgb, opaque
// unless alpha is given. This lets palette constants and literal colour numbers go wherever a
// GenColor is wanted.
GenColor C(uint32_t rgb, double a = 1.0) { return palRgb(rgb, a); }

// The pen: a Cairo context in design units and the outline width for this cell size.
struct Pen {
    // The context the icon is drawn into. Pen never creates or destroys it: genIconImage hands in
    // its canvas's context and keeps ownership for the whole draw.
    cairo_t *cr;
    // Set once per icon by genIconImage from the cell size. Every stroke width below is a multiple
    // of it, so all outlines inside one icon share one thickness.
    double lw;       // outline width in design units at scale 1
    // Product of the scales of every enclosing at() call. Strokes divide by it so a picture drawn
    // at half size keeps full-width outlines. rot and flipX leave it untouched because rotating
    // and mirroring keep lengths.
    double k = 1;    // the current picture scale (outlines keep their width)

    // Sets the source for the next fill or stroke. Every paint helper calls this immediately
    // before its Cairo paint call, so no colour leaks from one shape to the next.
    void color(GenColor c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }
    // Fills the current path and outlines it in ink.
    void fs(GenColor fill) {
        // fill_preserve keeps the path alive so the same shape can be stroked right after. The
        // stroke comes second so the ink lies over the fill's edge, half inside and half outside
        // the shape.
        color(fill);
        cairo_fill_preserve(cr);
        color(C(pal::INK));
        // Width lw / k undoes any at() scale. Inside at(x, y, 0.5, ...) k is 0.5, so with lw 2
        // Cairo strokes 4 local units, and the half scale turns them back into 2 design units.
        cairo_set_line_width(cr, lw / k);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // The stroke consumes the path, so the next shape starts from an empty path and needs no
        // new_path call.
        cairo_stroke(cr);
    }
    // Palette-constant overload, so callers can pass pal:: values without wrapping them in C().
    void fs(uint32_t rgb) { fs(C(rgb)); }
    // Fills without outline.
    void fill(GenColor c) {
        // cairo_fill consumes the path without any outline. Details such as pupils, pips, windows
        // and smoke use it so they don't get an ink edge.
        color(c);
        cairo_fill(cr);
    }
    void fill(uint32_t rgb) { fill(C(rgb)); }
    // Strokes the path with a width (in outline units: 1 = one outline) and colour.
    void line(double width, GenColor c, bool round = true) {
        color(c);
        // The width is in outline units. line(0.5, ...) with lw 2 gives a 1-unit hairline at any
        // at() scale. Caps and joins are set on every call because the context keeps them, and an
        // earlier call may have left butt caps.
        cairo_set_line_width(cr, width * lw / k);
        cairo_set_line_cap(cr, round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    void line(double width, uint32_t rgb) { line(width, C(rgb)); }
    // An ink line with a coloured core: a thick stroke outlined.
    void tube(double width, GenColor c) {
        // tube: the path is copied first because the ink stroke consumes it. The ink goes one
        // outline wider than the core, leaving half an outline of ink on each side. Example
        // tube(2.2) with lw 2: ink 6.4 units wide, core 4.4, so 1 unit of ink shows on each side.
        cairo_path_t *p = cairo_copy_path(cr);
        line(width + 1, C(pal::INK));
        // Re-appends the saved path so the coloured core follows exactly the same geometry as the
        // ink beneath it.
        cairo_append_path(cr, p);
        line(width, c);
        // cairo_copy_path returns a path the caller owns, so it is released here once both strokes
        // are done.
        cairo_path_destroy(p);
    }
    void rr(double x, double y, double w, double h, double r) {
        // Clamps the corner radius to half the shorter side so opposite arcs never cross. Example:
        // rr(6, 13.5, 20, 5, 2) keeps r 2 under the 2.5 cap, while a radius of 3 on that box would
        // become 2.5, giving fully round ends.
        r = std::min(r, std::min(w, h) / 2);
        // Starting a new sub-path stops Cairo from drawing a line from the previous point to the
        // first arc. That lets several rounded boxes gather in one path and be filled by one call.
        cairo_new_sub_path(cr);
        // The four quarter arcs run clockwise on screen from the top-right corner. Cairo joins the
        // end of each arc to the start of the next with a straight line, and those joins form the
        // box's straight sides.
        cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
        cairo_arc(cr, x + r, y + r, r, PI, 1.5 * PI);
        cairo_close_path(cr);
    }
    void circ(double x, double y, double r) {
        // Same reason as in rr: a fresh sub-path, so many circles (die pips, grain ovals) can
        // collect in one path without stray connecting lines.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, r, 0, 2 * PI);
        cairo_close_path(cr);
    }
    void poly(std::initializer_list<double> xy) {
        // Values are x,y pairs. n is half the count, so an odd trailing value is ignored. Closing
        // adds the last edge back to the first point, so the ink outline joins cleanly at the
        // start corner.
        const double *p = xy.begin();
        size_t n = xy.size() / 2;
        cairo_move_to(cr, p[0], p[1]);
        for (size_t i = 1; i < n; i++) cairo_line_to(cr, p[2 * i], p[2 * i + 1]);
        cairo_close_path(cr);
    }
    // An open polyline left for a following line or tube call. move_to already starts a new
    // sub-path, so none is opened by hand.
    void path(std::initializer_list<double> xy) {
        const double *p = xy.begin();
        size_t n = xy.size() / 2;
        cairo_move_to(cr, p[0], p[1]);
        for (size_t i = 1; i < n; i++) cairo_line_to(cr, p[2 * i], p[2 * i + 1]);
    }
    // The one highlight: a soft white stroke along a path.
    void shine(std::initializer_list<double> xy) {
        // Strokes the given polyline at 0.8 outline width in 70% highlight. Callers draw it last
        // so it lies over the fills it brightens.
        path(xy);
        line(0.8, C(pal::HIGHLIGHT, 0.7));
    }
    // Draws f scaled by s about the design square's centre, moved by (dx, dy).
    void at(double dx, double dy, double s, const std::function<void()> &f) {
        // Translate to the target centre, scale, then translate back. Design point (16,16) lands
        // on (16+dx, 16+dy) and the rest scales about it. Example at(-6, 2, 0.75): point (8,15)
        // goes to (10 + (8-16)*0.75, 18 + (15-16)*0.75) = (4, 17.25).
        cairo_save(cr);
        cairo_translate(cr, 16 + dx, 16 + dy);
        cairo_scale(cr, s, s);
        cairo_translate(cr, -16, -16);
        // cairo_restore rolls back the transform but not k, so k is saved and restored by hand.
        // Nested calls multiply: a 0.8 inside a 0.5 gives k 0.4 during the inner picture, then 0.5
        // again after it.
        double old = k;
        k *= s;
        f();
        k = old;
        cairo_restore(cr);
    }
    void rot(double angle, const std::function<void()> &f) {
        cairo_save(cr);
        // Rotates about the design square's centre. A positive angle turns the picture clockwise
        // on screen, and k stays as it is since rotation doesn't change stroke widths.
        cairo_translate(cr, 16, 16);
        cairo_rotate(cr, angle);
        cairo_translate(cr, -16, -16);
        f();
        cairo_restore(cr);
    }
    void flipX(const std::function<void()> &f) {
        cairo_save(cr);
        // Mirrors x to 32 - x, reflecting the picture across the square's vertical centre line.
        cairo_translate(cr, 32, 0);
        cairo_scale(cr, -1, 1);
        f();
        cairo_restore(cr);
    }
};

// ---------------------------------------------------------------- pictograms

// A thick arrow from (x0, y0) to (x1, y1).
void arrow(Pen &p, double x0, double y0, double x1, double y1, double w, GenColor c) {
    // L is the arrow's length, (ux, uy) its unit direction, and (nx, ny) that direction turned a
    // quarter. The head takes half the length but never more than 1.6 shaft widths. Example
    // backArrow, arrow(27,16,4,16,7): L 23, u (-1,0), n (0,-1), head min(11.5, 11.2) = 11.2.
    double dx = x1 - x0, dy = y1 - y0, L = std::hypot(dx, dy);
    double ux = dx / L, uy = dy / L, nx = -uy, ny = ux;
    double head = std::min(L * 0.5, w * 1.6);
    // (bx, by) is the base of the head on the centre line. In the backArrow example it sits at x 4
    // + 11.2 = 15.2.
    double bx = x1 - ux * head, by = y1 - uy * head;
    // The outline has seven points: one shaft edge at w/2, the flare to 1.15w at the head base,
    // the tip, the mirrored flare, and the other shaft edge back to the start. With w 7 the shaft
    // spans y 12.5 to 19.5 and the barbs reach 7.95 and 24.05.
    cairo_move_to(p.cr, x0 + nx * w / 2, y0 + ny * w / 2);
    cairo_line_to(p.cr, bx + nx * w / 2, by + ny * w / 2);
    cairo_line_to(p.cr, bx + nx * w * 1.15, by + ny * w * 1.15);
    cairo_line_to(p.cr, x1, y1);
    cairo_line_to(p.cr, bx - nx * w * 1.15, by - ny * w * 1.15);
    cairo_line_to(p.cr, bx - nx * w / 2, by - ny * w / 2);
    cairo_line_to(p.cr, x0 - nx * w / 2, y0 - ny * w / 2);
    cairo_close_path(p.cr);
    p.fs(c);
}

// A curved arrow around (cx, cy) from angle a0 to a1 (radians, clockwise when a1 > a0).
void arcArrow(Pen &p, double cx, double cy, double r, double a0, double a1, double w, GenColor c) {
    // dir is +1 for a clockwise sweep and -1 otherwise. The head length 1.5w is turned into an
    // angle by dividing by r, since arc length equals angle times radius. Example repeat: r 10, w
    // 4 gives 0.6 rad of head.
    double dir = a1 > a0 ? 1 : -1;
    double headAng = dir * (w * 1.5) / r;
    double ae = a1 - headAng;
    cairo_new_sub_path(p.cr);
    // The outer edge runs at r + w/2 from a0 to where the head starts. Choosing cairo_arc or
    // cairo_arc_negative by dir makes Cairo sweep the intended way; cairo_arc alone would add a
    // full turn whenever the end angle is below the start.
    if (dir > 0) {
        cairo_arc(p.cr, cx, cy, r + w / 2, a0, ae);
    } else {
        cairo_arc_negative(p.cr, cx, cy, r + w / 2, a0, ae);
    }
    // The barbs stand 1.15w either side of the centre radius at angle ae, and the tip sits on the
    // centre radius at a1, matching the straight arrow's proportions.
    cairo_line_to(p.cr, cx + std::cos(ae) * (r + w * 1.15), cy + std::sin(ae) * (r + w * 1.15));
    cairo_line_to(p.cr, cx + std::cos(a1) * r, cy + std::sin(a1) * r);
    cairo_line_to(p.cr, cx + std::cos(ae) * (r - w * 1.15), cy + std::sin(ae) * (r - w * 1.15));
    // The inner edge at r - w/2 runs back from ae to a0 in the opposite sense, closing the curved
    // band into one fillable shape.
    if (dir > 0) {
        cairo_arc_negative(p.cr, cx, cy, r - w / 2, ae, a0);
    } else {
        cairo_arc(p.cr, cx, cy, r - w / 2, ae, a0);
    }
    cairo_close_path(p.cr);
    p.fs(c);
}

void check(Pen &p, GenColor c) {
    // A three-point tick drawn as a tube, so it gets an ink rim without being a filled shape.
    p.path({6, 17, 13, 24, 26, 8});
    p.tube(2.2, c);
}

void cross(Pen &p, GenColor c) {
    // Each diagonal is tubed on its own because tube consumes the path. The second stroke's ink
    // crosses the first one's core where they meet.
    p.path({8, 8, 24, 24});
    p.tube(2.2, c);
    p.path({24, 8, 8, 24});
    p.tube(2.2, c);
}

void bell(Pen &p) {
    // The bell's dome curves from the crown at (16,5) down both sides to a flared lip. The
    // straight lip line at y 24 closes the body.
    cairo_move_to(p.cr, 16, 5);
    cairo_curve_to(p.cr, 9, 5, 9, 12, 9, 17);
    cairo_curve_to(p.cr, 9, 21, 6, 23, 6, 24);
    cairo_line_to(p.cr, 26, 24);
    cairo_curve_to(p.cr, 26, 23, 23, 21, 23, 17);
    cairo_curve_to(p.cr, 23, 12, 23, 5, 16, 5);
    cairo_close_path(p.cr);
    p.fs(pal::GOLD);
    // The clapper below the lip and the knob above the crown are drawn after the body so they sit
    // in front of it.
    p.circ(16, 26.5, 2.5);
    p.fs(pal::GOLD_DARK);
    p.circ(16, 4.5, 1.5);
    p.fs(pal::GOLD_DARK);
    p.shine({12, 10, 11.5, 17});
}

void calendar(Pen &p) {
    // The page first, then a red header band of the same width and radius drawn over its top.
    p.rr(5, 7, 22, 21, 2);
    p.fs(pal::PAPER);
    p.rr(5, 7, 22, 6, 2);
    p.fs(pal::ACCENT_RED);
    // Three rows by four columns of day cells, 2.6 by 2.2 units at a 4.4 by 3.8 pitch. All twelve
    // rectangles go into one path and the single fill below paints them without outlines.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) {
            cairo_rectangle(p.cr, 8 + c * 4.4, 15.5 + r * 3.8, 2.6, 2.2);
        }
    p.fill(pal::INK_SOFT);
    // Two binder rings crossing the header's top edge, each stroked separately since line consumes
    // the path.
    p.path({11, 4.5, 11, 9});
    p.line(1.2, pal::INK);
    p.path({21, 4.5, 21, 9});
    p.line(1.2, pal::INK);
}

void card(Pen &p, double cx, double cy, double angle, GenColor face, bool picture = true) {
    // Puts the origin at the card's centre and rotates by angle. Rotation keeps widths, so fs
    // inside this frame still gives the normal outline. save/restore stops the rotation leaking to
    // the caller.
    cairo_save(p.cr);
    cairo_translate(p.cr, cx, cy);
    cairo_rotate(p.cr, angle);
    // The card is 12 by 18 units. With picture set, a coloured panel and two text bars follow; the
    // card drawn last overlaps the ones before it.
    p.rr(-6, -9, 12, 18, 1.8);
    p.fs(C(pal::PAPER));
    if (picture) {
        p.rr(-4, -7, 8, 7, 1);
        p.fs(face);
        cairo_rectangle(p.cr, -4, 2, 8, 1.2);
        cairo_rectangle(p.cr, -4, 4.5, 6, 1.2);
        p.fill(pal::INK_SOFT);
    }
    cairo_restore(p.cr);
}

void cardsFan(Pen &p) {
    // The outer cards sit lower and tilt by ∓0.35 rad. Drawing order left, middle, right makes
    // each card cover part of the one before.
    card(p, 10, 18, -0.35, C(pal::ACCENT_TEAL));
    card(p, 16, 16, 0, C(pal::ACCENT_ORANGE));
    card(p, 22, 18, 0.35, C(pal::ACCENT_BLUE));
}

// A locomotive seen from the side, facing right, on a box 4..28 x 8..26.
void loco(Pen &p, GenColor body, bool electric = false, bool fast = false) {
    // The fast variant is a streamlined body whose nose is one curve down to the rail line, with a
    // sloped windscreen and a highlight stripe along its side.
    if (fast) {
        cairo_move_to(p.cr, 3, 21);
        cairo_line_to(p.cr, 3, 12);
        cairo_line_to(p.cr, 19, 12);
        cairo_curve_to(p.cr, 25, 12, 29, 17, 29, 21);
        cairo_close_path(p.cr);
        p.fs(body);
        p.poly({19, 13.5, 22.5, 13.5, 26, 17.5, 19, 17.5});
        p.fs(pal::SKY);
        cairo_rectangle(p.cr, 3, 18, 25, 1.5);
        p.fill(pal::HIGHLIGHT);
    } else {
        // The ordinary locomotive is a low hood and a taller cab box with a window. Both are
        // filled and outlined separately so the cab's outline shows over the hood.
        p.rr(4, 13, 18, 9, 1);
        p.fs(body);
        p.rr(19, 8, 9, 14, 1);
        p.fs(body);
        p.rr(21, 10, 5, 4, 0.5);
        p.fs(pal::SKY);
        // An electric locomotive gets a zigzag pantograph stroked above the hood; any other gets a
        // chimney box on the hood.
        if (electric) {
            p.path({10, 13, 13, 8, 9, 5, 17, 5});
            p.line(1, pal::INK);
        } else {
            p.rr(7, 8, 4, 5, 0.5);
            p.fs(pal::STEEL_DARK);
        }
        p.shine({6, 15, 17, 15});
    }
    // The underframe and the three wheels at x 8, 14 and 24 are shared by every variant. They come
    // last so they overlap the body's lower edge.
    cairo_rectangle(p.cr, 3, 22, 26, 1.5);
    p.fill(pal::INK);
    for (double x : {8.0, 14.0, 24.0}) {
        p.circ(x, 24.5, 2.6);
        p.fs(pal::STEEL);
    }
}

void wagon(Pen &p, GenColor body, double x0 = 4, double w = 24) {
    // The body box is 11 units tall from y 11. x0 and w let callers place shorter or shifted
    // wagons.
    p.rr(x0, 11, w, 11, 1);
    p.fs(body);
    // Plank lines start 4 units in, every 5 units, and stop before the last 2 units. Defaults x0
    // 4, w 24 give lines at x 8, 13, 18 and 23, since 28 is not below 26.
    for (double x = x0 + 4; x < x0 + w - 2; x += 5) {
        p.path({x, 13, x, 20});
        p.line(0.6, C(pal::INK, 0.6));
    }
    // The underframe sticks out one unit on each side. The two wheels stand 5 units in from each
    // end.
    cairo_rectangle(p.cr, x0 - 1, 22, w + 2, 1.5);
    p.fill(pal::INK);
    p.circ(x0 + 5, 24.5, 2.6);
    p.fs(pal::STEEL);
    p.circ(x0 + w - 5, 24.5, 2.6);
    p.fs(pal::STEEL);
}

// A factory with a saw-tooth roof and a chimney, in an accent colour.
void factory(Pen &p, GenColor roof) {
    // The chimney is drawn first so the roof and wall painted afterwards cover its foot.
    p.rr(21, 4, 4, 14, 0.5);
    p.fs(pal::BRICK);
    // A saw-tooth outline: three teeth each rising from y 16 to 11 with a vertical drop at x 10,
    // 16 and 22. The polygon runs down to y 27, and the wall rectangle then covers its lower part.
    p.poly({4, 27, 4, 16, 10, 11, 10, 16, 16, 11, 16, 16, 22, 11, 22, 16, 28, 16, 28, 27});
    p.fs(roof);
    cairo_rectangle(p.cr, 4, 18, 24, 9);
    p.fs(pal::CONCRETE);
    // Three window rectangles gathered in one path and filled together, without outlines.
    for (double x : {7.0, 13.0, 19.0}) cairo_rectangle(p.cr, x, 20.5, 3.5, 3);
    p.fill(pal::SLATE);
    p.rr(23, 21, 3, 6, 0.3);
    p.fs(pal::TIMBER);
    // A puff of smoke above the chimney top, filled at 80% without ink.
    p.circ(23.5, 3, 1.6);
    p.fill(C(pal::CONCRETE, 0.8));
}

void house(Pen &p, double x, double y, double s, GenColor wall, GenColor roof) {
    // Wrapped in at so the whole house scales about the square's centre while outlines keep their
    // width. house(p, 0, 0, 1, ...) draws it at full size.
    p.at(x, y, s, [&] {
        p.rr(8, 15, 16, 12, 0.5);
        p.fs(wall);
        p.poly({5, 16, 16, 6, 27, 16});
        p.fs(roof);
        p.rr(14, 20, 4, 7, 0.3);
        p.fs(pal::TIMBER);
        p.rr(9.5, 18, 3, 3, 0.3);
        p.fs(pal::SKY);
        p.rr(19.5, 18, 3, 3, 0.3);
        p.fs(pal::SKY);
    });
}

void coin(Pen &p, double cx = 16, double cy = 16, double r = 11) {
    // A darker disc 1.5 units lower is drawn first. The face over it leaves a crescent showing
    // below, which reads as the coin's edge.
    p.circ(cx, cy + 1.5, r);
    p.fs(pal::GOLD_DARK);
    p.circ(cx, cy, r);
    p.fs(pal::GOLD);
    // The inner ring at 0.65r and the hub at 0.3r are only stroked in the dark gold, so the face
    // colour stays between them.
    p.circ(cx, cy, r * 0.65);
    p.line(0.7, pal::GOLD_DARK);
    // A little engraved locomotive wheel: the coin of a railway company.
    p.circ(cx, cy, r * 0.3);
    p.line(0.7, pal::GOLD_DARK);
    p.shine({cx - r * 0.55, cy - r * 0.3, cx - r * 0.3, cy - r * 0.6});
}

void cog(Pen &p, GenColor c, double cx = 16, double cy = 16, double r = 11) {
    // Four vertices per tooth at a step of π/16: the angle is i·π/16 - π/16. Vertices with i%4 of
    // 1 or 2 sit on r and the others on 0.76r. The first tooth's flat top spans 0 to π/16, flanked
    // by roots at -π/16 and π/8; the next tooth's top starts at π/4.
    int teeth = 8;
    cairo_new_sub_path(p.cr);
    for (int i = 0; i < teeth * 4; i++) {
        double a = (i / 4.0) * 2 * PI / teeth - PI / teeth / 2;
        double rr = (i % 4 == 1 || i % 4 == 2) ? r : r * 0.76;
        double x = cx + std::cos(a) * rr, y = cy + std::sin(a) * rr;
        if (i == 0) cairo_move_to(p.cr, x, y);
        else cairo_line_to(p.cr, x, y);
    }
    cairo_close_path(p.cr);
    p.fs(c);
    // The paper hub disc, 0.32r across, is drawn over the cog's centre.
    p.circ(cx, cy, r * 0.32);
    p.fs(pal::PAPER);
}

void crate(Pen &p, GenColor c, double x = 6, double y = 7, double s = 20) {
    // The frame inset and the brace are set as fractions of s. With s 20 the inset is 3.2 units
    // and the brace runs from the frame's lower-left to its upper-right corner.
    p.rr(x, y, s, s, 1);
    p.fs(c);
    p.rr(x + s * 0.16, y + s * 0.16, s * 0.68, s * 0.68, 0.5);
    // The frame and brace use ink at 80% alpha so they read lighter than the crate's outline.
    p.line(0.7, C(pal::INK, 0.8));
    p.path({x + s * 0.16, y + s * 0.84, x + s * 0.84, y + s * 0.16});
    p.line(0.9, C(pal::INK, 0.8));
    p.shine({x + 2, y + 1.6, x + s - 2, y + 1.6});
}

void star(Pen &p, double cx, double cy, double r, GenColor c, int points = 5) {
    // 2·points vertices alternate between r and 0.45r, starting straight up at -π/2 and stepping
    // π/points. For five points the step is 36°, putting the tips at -90°, -18°, 54°, 126° and
    // 198°.
    cairo_new_sub_path(p.cr);
    for (int i = 0; i < points * 2; i++) {
        double a = -PI / 2 + i * PI / points;
        double rr = (i & 1) ? r * 0.45 : r;
        double x = cx + std::cos(a) * rr, y = cy + std::sin(a) * rr;
        if (i == 0) cairo_move_to(p.cr, x, y);
        else cairo_line_to(p.cr, x, y);
    }
    cairo_close_path(p.cr);
    p.fs(c);
}

void pine(Pen &p, double cx, double base, double h, GenColor c) {
    // The trunk is 0.12h wide and 0.2h tall, standing on base. Example tree: h 26 and base 29 give
    // a trunk from y 23.8 to 29 and a tip at y 3.
    cairo_rectangle(p.cr, cx - h * 0.06, base - h * 0.2, h * 0.12, h * 0.2);
    p.fs(pal::TIMBER);
    // The seven-point outline has two tiers. The upper tier spreads to ±0.26h at 0.55h below the
    // tip, notches in to ±0.15h, then widens to ±0.36h at the trunk's top, so the foliage hides
    // the trunk's upper end.
    p.poly({cx, base - h, cx + h * 0.26, base - h * 0.55, cx + h * 0.15, base - h * 0.55, cx + h * 0.36, base - h * 0.2,
            cx - h * 0.36, base - h * 0.2, cx - h * 0.15, base - h * 0.55, cx - h * 0.26, base - h * 0.55});
    p.fs(c);
}

void drop(Pen &p, double cx, double cy, double r, GenColor c) {
    // The tip sits at cy - 1.8r. The right-hand curve ends at cy + 0.1r, where the arc from 0 to π
    // sweeps through the bottom, and the left curve mirrors back up to the tip. Example water: r
    // 9, cy 18 puts the tip at y 1.8 and the bottom at 27.9.
    cairo_move_to(p.cr, cx, cy - r * 1.8);
    cairo_curve_to(p.cr, cx + r * 0.4, cy - r, cx + r, cy - r * 0.4, cx + r, cy + r * 0.1);
    cairo_arc(p.cr, cx, cy + r * 0.1, r, 0, PI);
    cairo_curve_to(p.cr, cx - r, cy - r * 0.4, cx - r * 0.4, cy - r, cx, cy - r * 1.8);
    cairo_close_path(p.cr);
    p.fs(c);
    p.shine({cx - r * 0.55, cy, cx - r * 0.3, cy + r * 0.55});
}

void bolt(Pen &p, GenColor c, double dx = 0, double dy = 0, double s = 1) {
    // Drawn through at so small inset bolts keep full outlines. bolt(p, c, 7, -6, 0.5) is a
    // half-size bolt centred at (23, 10).
    p.at(dx, dy, s, [&] {
        p.poly({19, 2, 6, 18, 14.5, 18, 11, 30, 26.5, 12.5, 17.5, 12.5, 23.5, 2});
        p.fs(c);
    });
}

void flame(Pen &p, double cx, double base, double h, GenColor outer, GenColor inner) {
    // The outer tongue rises h above base. The inner core runs from 0.55h up to 0.05h above base
    // and is filled without outline, so it reads as a glow inside the flame.
    cairo_move_to(p.cr, cx, base - h);
    cairo_curve_to(p.cr, cx + h * 0.1, base - h * 0.6, cx + h * 0.45, base - h * 0.55, cx + h * 0.42, base - h * 0.25);
    cairo_curve_to(p.cr, cx + h * 0.4, base, cx - h * 0.4, base, cx - h * 0.42, base - h * 0.25);
    cairo_curve_to(p.cr, cx - h * 0.42, base - h * 0.5, cx - h * 0.15, base - h * 0.6, cx, base - h);
    cairo_close_path(p.cr);
    p.fs(outer);
    cairo_move_to(p.cr, cx, base - h * 0.55);
    cairo_curve_to(p.cr, cx + h * 0.2, base - h * 0.3, cx + h * 0.22, base - h * 0.05, cx, base - h * 0.05);
    cairo_curve_to(p.cr, cx - h * 0.22, base - h * 0.05, cx - h * 0.2, base - h * 0.3, cx, base - h * 0.55);
    p.fill(inner);
}

void skull(Pen &p) {
    // The cranium arches from (7,15) to (25,15), narrowing into the jaw between x 10 and 22. The
    // eyes and nose are filled without outlines, and the teeth are three short ink lines.
    cairo_move_to(p.cr, 7, 15);
    cairo_curve_to(p.cr, 7, 4, 25, 4, 25, 15);
    cairo_curve_to(p.cr, 25, 19, 22, 20, 22, 22);
    cairo_line_to(p.cr, 22, 26);
    cairo_line_to(p.cr, 10, 26);
    cairo_line_to(p.cr, 10, 22);
    cairo_curve_to(p.cr, 10, 20, 7, 19, 7, 15);
    cairo_close_path(p.cr);
    p.fs(pal::PAPER);
    p.circ(12, 15, 2.8);
    p.fill(pal::INK);
    p.circ(20, 15, 2.8);
    p.fill(pal::INK);
    p.poly({16, 18, 14.5, 21, 17.5, 21});
    p.fill(pal::INK);
    for (double x : {13.0, 16.0, 19.0}) {
        p.path({x, 23, x, 26});
        p.line(0.6, pal::INK);
    }
}

void die(Pen &p, int pips, GenColor face = C(pal::PAPER)) {
    // pos holds seven pip spots: centre, four corners, middle-left and middle-right. Row pips-1 of
    // use lists the spots to draw and n gives how many. Example die(p, 5): five spots 0 to 4,
    // which are the centre and the four corners.
    p.rr(6, 6, 20, 20, 3.5);
    p.fs(face);
    static const double pos[7][2] = {{16, 16}, {11, 11}, {21, 21}, {21, 11}, {11, 21}, {11, 16}, {21, 16}};
    static const int use[7][7] = {{0}, {1, 2}, {0, 1, 2}, {1, 2, 3, 4}, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}};
    static const int n[7] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < n[pips - 1]; i++) {
        int k = use[pips - 1][i];
        p.circ(pos[k][0], pos[k][1], 2);
    }
    // All pips are collected in one path, since circ opens a new sub-path each time, and painted
    // by this single fill.
    p.fill(pal::INK);
}

void pin(Pen &p, GenColor c) {
    // The pin's point is at (16,29). Its sides curve up into a head of radius 9 centred at
    // (16,12); the arc from π to 2π passes over the top because 1.5π points up.
    cairo_move_to(p.cr, 16, 29);
    cairo_curve_to(p.cr, 12, 22, 7, 18, 7, 12);
    cairo_arc(p.cr, 16, 12, 9, PI, 2 * PI);
    cairo_curve_to(p.cr, 25, 18, 20, 22, 16, 29);
    cairo_close_path(p.cr);
    p.fs(c);
    p.circ(16, 12, 3.5);
    p.fs(pal::PAPER);
}

void floppy(Pen &p, GenColor c) {
    // A five-point body with the top-right corner cut off. The metal shutter and its slot come
    // next, then the paper label with two lines.
    p.poly({5, 5, 23, 5, 27, 9, 27, 27, 5, 27});
    p.fs(c);
    cairo_rectangle(p.cr, 10, 5, 11, 8);
    p.fs(pal::STEEL);
    cairo_rectangle(p.cr, 17, 6.5, 2.5, 5);
    p.fill(pal::INK);
    p.rr(8.5, 16, 15, 11, 1);
    p.fs(pal::PAPER);
    for (double y : {19.5, 22.5}) {
        p.path({11, y, 21, y});
        p.line(0.5, pal::INK_SOFT);
    }
}

void folder(Pen &p) {
    // The back of the folder with its tab first, then a slanted front flap drawn over its lower
    // part.
    p.poly({4, 9, 12, 9, 14, 11, 28, 11, 28, 26, 4, 26});
    p.fs(pal::TIMBER_LIGHT);
    p.poly({4, 26, 7, 15, 31, 15, 28, 26});
    p.fs(pal::GOLD);
}

void paperSheet(Pen &p, double x = 7, double y = 4, double w = 18, double h = 24, int lines = 5) {
    // The page has its top-right corner cut 5 units for a dog ear. The folded triangle is drawn
    // separately in the shade colour over that corner.
    p.poly({x, y, x + w - 5, y, x + w, y + 5, x + w, y + h, x, y + h});
    p.fs(pal::PAPER);
    p.poly({x + w - 5, y, x + w - 5, y + 5, x + w, y + 5});
    p.fs(pal::PAPER_SHADE);
    for (int i = 0; i < lines; i++) {
        double ly = y + 8 + i * (h - 11) / std::max(1, lines);
        p.path({x + 3, ly, x + w - 3 - (i == lines - 1 ? 5 : 0), ly});
        p.line(0.6, pal::INK_SOFT);
    }
}

void clock(Pen &p, double cx = 16, double cy = 16, double r = 11, GenColor face = C(pal::PAPER)) {
    p.circ(cx, cy, r);
    p.fs(face);
    // i takes 0, 3, 6 and 9, so there are four ticks at angles i·π/6 = 0, π/2, π and 3π/2 (the 3,
    // 6, 9 and 12 o'clock marks), each running from 0.75r to 0.9r.
    for (int i = 0; i < 12; i += 3) {
        double a = i * PI / 6;
        p.path({cx + std::cos(a) * r * 0.75, cy + std::sin(a) * r * 0.75, cx + std::cos(a) * r * 0.9, cy + std::sin(a) * r * 0.9});
        p.line(0.6, pal::INK);
    }
    // Both hands are one polyline: from 0.6r above the centre, down to the centre, then out to the
    // right and slightly down.
    p.path({cx, cy - r * 0.6, cx, cy, cx + r * 0.45, cy + r * 0.2});
    p.line(0.9, pal::INK);
}

void hourglass(Pen &p) {
    // The top and bottom timber caps come first. The glass is a six-point outline whose waist is
    // at y 16, and the sand is a top wedge and a bottom heap filled without ink.
    cairo_rectangle(p.cr, 8, 4, 16, 3);
    p.fs(pal::TIMBER);
    cairo_rectangle(p.cr, 8, 25, 16, 3);
    p.fs(pal::TIMBER);
    p.poly({10, 7, 22, 7, 17, 16, 22, 25, 10, 25, 15, 16});
    p.fs(C(pal::SKY, 0.6));
    p.poly({12, 10, 20, 10, 16, 15});
    p.fill(pal::SAND);
    p.poly({16, 19, 21, 25, 11, 25});
    p.fill(pal::SAND);
}

void person(Pen &p, double cx, double cy, double s, GenColor shirt) {
    // at(cx - 16, cy - 16, s) moves the figure's design centre (16,16) to (cx, cy) and scales it
    // there. The shoulders are a curve closed along y 29, and the head is a circle above.
    p.at(cx - 16, cy - 16, s, [&] {
        cairo_move_to(p.cr, 6, 29);
        cairo_curve_to(p.cr, 6, 20, 26, 20, 26, 29);
        cairo_close_path(p.cr);
        p.fs(shirt);
        p.circ(16, 12, 6);
        p.fs(0xF0C8A0);
    });
}

void gauge(Pen &p, double level) {
    // The dial is the upper half of a circle of radius 12 centred at (16,20): the arc from π to 2π
    // goes over the top, and closing it draws the flat base.
    cairo_arc(p.cr, 16, 20, 12, PI, 2 * PI);
    cairo_close_path(p.cr);
    p.fs(pal::PAPER);
    // Five ticks at π + i·π/4: left, upper-left, top, upper-right and right.
    for (int i = 0; i <= 4; i++) {
        double a = PI + i * PI / 4;
        p.path({16 + std::cos(a) * 9, 20 + std::sin(a) * 9, 16 + std::cos(a) * 11, 20 + std::sin(a) * 11});
        p.line(0.5, pal::INK);
    }
    // The needle angle is π + level·π. Level 0 points left, 0.5 straight up and 1 right.
    // waitForAmount's 0.85 lands near the right end and 0.15 near the left.
    double a = PI + level * PI;
    p.path({16, 20, 16 + std::cos(a) * 9, 20 + std::sin(a) * 9});
    p.line(1.1, pal::ACCENT_RED);
    p.circ(16, 20, 1.8);
    p.fs(pal::INK);
}

// Two rails with sleepers between (x0, y0) and (x1, y1), seen from above.
void track(Pen &p, double x0, double y0, double x1, double y1, double gauge = 7) {
    // The rails lie gauge apart and each sleeper spans 1.6 gauges. n = int(L / 4.5), and n + 1
    // sleepers sit in the centres of n + 1 equal slots. Example track(16,29,16,3,9): L 26, n 5,
    // six sleepers 26/6 ≈ 4.33 apart, the first 2.17 from the start.
    double dx = x1 - x0, dy = y1 - y0, L = std::hypot(dx, dy), ux = dx / L, uy = dy / L, nx = -uy, ny = ux;
    int n = int(L / 4.5);
    for (int i = 0; i <= n; i++) {
        double t = (i + 0.5) * L / (n + 1);
        double x = x0 + ux * t, y = y0 + uy * t;
        p.path({x - nx * gauge * 0.8, y - ny * gauge * 0.8, x + nx * gauge * 0.8, y + ny * gauge * 0.8});
        // Butt caps make each sleeper end square at its computed length instead of growing a round
        // cap.
        p.line(1.0, C(pal::TIMBER), false);
    }
    for (double side : {-0.5, 0.5}) {
        // Each rail is stroked twice on a rebuilt copy of the same line, because line consumes the
        // path: ink at 0.9 outline, then a 0.4 steel core. The result is a steel rail edged in
        // ink.
        p.path({x0 + nx * gauge * side, y0 + ny * gauge * side, x1 + nx * gauge * side, y1 + ny * gauge * side});
        p.line(0.9, C(pal::INK), false);
        p.path({x0 + nx * gauge * side, y0 + ny * gauge * side, x1 + nx * gauge * side, y1 + ny * gauge * side});
        p.line(0.4, C(pal::STEEL), false);
    }
}

void signalMast(Pen &p, int lit) {
    // The post first, then the lamp housing over its top. The upper lamp is lit red only when lit
    // is 0 and the lower one green only when lit is 1; any other value leaves both in their unlit
    // colours.
    cairo_rectangle(p.cr, 15, 14, 2.5, 14);
    p.fs(pal::STEEL_DARK);
    p.rr(10, 3, 12, 14, 3);
    p.fs(pal::INK_SOFT);
    p.circ(16, 7, 2.8);
    p.fs(lit == 0 ? C(pal::ACCENT_RED) : C(0x552222));
    p.circ(16, 13, 2.8);
    p.fs(lit == 1 ? C(pal::ACCENT_GREEN) : C(0x224422));
}

void station(Pen &p) {
    // The roof goes first and the walls start at the roof's lower edge. A door, two windows, a
    // platform slab and a small clock disc in the gable follow.
    p.poly({3, 12, 16, 6, 29, 12});
    p.fs(pal::SLATE);
    p.rr(6, 12, 20, 11, 0.5);
    p.fs(pal::PLASTER);
    p.rr(14, 16, 4, 7, 0.3);
    p.fs(pal::TIMBER);
    p.rr(8.5, 15, 3.5, 3.5, 0.3);
    p.fs(pal::SKY);
    p.rr(20, 15, 3.5, 3.5, 0.3);
    p.fs(pal::SKY);
    cairo_rectangle(p.cr, 2, 23, 28, 3);
    p.fs(pal::CONCRETE);
    p.circ(16, 9.5, 1.4);
    p.fs(pal::PAPER);
}

void silo(Pen &p, double x, GenColor c) {
    // The body is a 9 by 16 box. The dome is a half disc of radius 4.5 on its top, shaded through
    // genShade with factor 0.8. The move_to lands on the arc's own start, so closing gives a clean
    // half disc.
    cairo_rectangle(p.cr, x, 11, 9, 16);
    p.fs(c);
    cairo_move_to(p.cr, x, 11);
    cairo_arc(p.cr, x + 4.5, 11, 4.5, PI, 2 * PI);
    cairo_close_path(p.cr);
    p.fs(genShade(c, 0.8));
    p.shine({x + 2, 13, x + 2, 24});
}

void tunnel(Pen &p) {
    // A hill, then a concrete portal, then the dark opening 2.5 units inside the portal. The
    // opening is filled without ink so the portal's outline frames it.
    cairo_move_to(p.cr, 2, 27);
    cairo_curve_to(p.cr, 5, 8, 27, 8, 30, 27);
    cairo_close_path(p.cr);
    p.fs(pal::FOLIAGE);
    cairo_move_to(p.cr, 9, 27);
    cairo_line_to(p.cr, 9, 20);
    cairo_arc(p.cr, 16, 20, 7, PI, 2 * PI);
    cairo_line_to(p.cr, 23, 27);
    cairo_close_path(p.cr);
    p.fs(pal::CONCRETE);
    cairo_move_to(p.cr, 11.5, 27);
    cairo_line_to(p.cr, 11.5, 20.5);
    cairo_arc(p.cr, 16, 20.5, 4.5, PI, 2 * PI);
    cairo_line_to(p.cr, 20.5, 27);
    cairo_close_path(p.cr);
    p.fill(pal::INK);
}

void bridge(Pen &p) {
    // Water with two crest strokes sits at the bottom. Then comes the deck, the zigzag truss and
    // top chord stroked in ink, and finally the two piers, which overlap the water.
    cairo_rectangle(p.cr, 2, 23, 28, 5);
    p.fill(pal::WATER);
    p.path({4, 25.5, 8, 25.5});
    p.line(0.5, pal::WATER_CREST);
    p.path({20, 26, 26, 26});
    p.line(0.5, pal::WATER_CREST);
    cairo_rectangle(p.cr, 2, 12, 28, 4);
    p.fs(pal::STEEL);
    p.path({4, 12, 9, 7, 14, 12, 19, 7, 24, 12, 28, 8});
    p.line(0.9, pal::INK);
    p.path({4, 7, 28, 7});
    p.line(0.9, pal::INK);
    cairo_rectangle(p.cr, 6, 16, 4, 9);
    p.fs(pal::CONCRETE);
    cairo_rectangle(p.cr, 22, 16, 4, 9);
    p.fs(pal::CONCRETE);
}

void turntable(Pen &p) {
    // The pit, then an unfilled rim ring. The bridge track is rotated -0.5 rad (anticlockwise),
    // and the pivot disc is drawn on top of it.
    p.circ(16, 16, 12);
    p.fs(pal::CONCRETE);
    p.circ(16, 16, 9.5);
    p.line(0.5, pal::INK_SOFT);
    p.rot(-0.5, [&] { track(p, 5, 16, 27, 16, 6); });
    p.circ(16, 16, 1.6);
    p.fs(pal::STEEL_DARK);
}

void anchor(Pen &p) {
    // The ring is stroked only. The shank and stock are tubes, and the arms are one arc from 0.95π
    // down through π/2 (the bottom) to 0.05π, made with arc_negative so it takes the lower way
    // round.
    p.circ(16, 7, 2.8);
    p.line(1, pal::INK);
    p.path({16, 10, 16, 27});
    p.tube(1.2, C(pal::STEEL));
    p.path({10, 14, 22, 14});
    p.tube(1.2, C(pal::STEEL));
    cairo_new_sub_path(p.cr);
    cairo_arc_negative(p.cr, 16, 18, 10, PI * 0.95, PI * 0.05);
    p.tube(1.2, C(pal::STEEL));
}

void ship(Pen &p, GenColor hull) {
    // The hull trapezoid comes first, then two containers and a bridge house standing on its deck.
    // A water band is filled over the hull's lower edge without outline.
    p.poly({3, 18, 29, 18, 25, 25, 6, 25});
    p.fs(hull);
    p.rr(8, 11, 7, 7, 0.5);
    p.fs(pal::LOCO);
    p.rr(16, 11, 7, 7, 0.5);
    p.fs(pal::ACCENT_ORANGE);
    p.rr(23, 7, 4, 11, 0.5);
    p.fs(pal::PLASTER);
    cairo_rectangle(p.cr, 1, 26, 30, 3);
    p.fill(pal::WATER);
}

void pickaxe(Pen &p) {
    // The handle is tubed first so the steel head drawn after covers its upper end.
    p.path({8, 26, 22, 9});
    p.tube(1.3, C(pal::TIMBER_LIGHT));
    cairo_move_to(p.cr, 10, 6);
    cairo_curve_to(p.cr, 17, 4, 24, 7, 28, 13);
    cairo_curve_to(p.cr, 23, 10, 17, 9, 12, 10);
    cairo_close_path(p.cr);
    p.fs(pal::STEEL);
}

void rock(Pen &p, double cx, double cy, double s, GenColor c) {
    // A six-point lump scaled by s about (cx, cy), with one ridge line from its top point across
    // to its right edge at 60% ink.
    p.poly({cx - 8 * s, cy + 5 * s, cx - 6 * s, cy - 2 * s, cx - 1 * s, cy - 6 * s, cx + 5 * s, cy - 4 * s,
            cx + 8 * s, cy + 1 * s, cx + 7 * s, cy + 5 * s});
    p.fs(c);
    p.path({cx - 1 * s, cy - 6 * s, cx + 0.5 * s, cy + 0.5 * s, cx + 8 * s, cy + 1 * s});
    p.line(0.5, C(pal::INK, 0.6));
}

void eye(Pen &p) {
    // Two mirrored curves make the almond shape between (3,16) and (29,16). The iris is outlined
    // and the pupil is filled plainly.
    cairo_move_to(p.cr, 3, 16);
    cairo_curve_to(p.cr, 9, 7, 23, 7, 29, 16);
    cairo_curve_to(p.cr, 23, 25, 9, 25, 3, 16);
    cairo_close_path(p.cr);
    p.fs(pal::PAPER);
    p.circ(16, 16, 5);
    p.fs(pal::ACCENT_BLUE);
    p.circ(16, 16, 2);
    p.fill(pal::INK);
}

void sun(Pen &p, double cx, double cy, double r) {
    // Eight rays at 45° steps, each running from 1.3r to 1.7r, so they stand clear of the disc
    // drawn afterwards.
    for (int i = 0; i < 8; i++) {
        double a = i * PI / 4;
        p.path({cx + std::cos(a) * r * 1.3, cy + std::sin(a) * r * 1.3, cx + std::cos(a) * r * 1.7, cy + std::sin(a) * r * 1.7});
        p.tube(0.8, C(pal::SUN));
    }
    p.circ(cx, cy, r);
    p.fs(pal::SUN);
}

void cloud(Pen &p, double cx, double cy, double s, GenColor c) {
    // Three arcs make the lobes; Cairo joins each arc's start to the previous end with a line, and
    // closing the path draws the flat base. Wrapped in at, so the cloud's design centre lands on
    // (cx, cy) at scale s.
    p.at(cx - 16, cy - 16, s, [&] {
        cairo_new_sub_path(p.cr);
        cairo_arc(p.cr, 11, 18, 5, PI / 2, PI * 1.5);
        cairo_arc(p.cr, 16, 13, 6, PI * 1.1, PI * 1.9);
        cairo_arc(p.cr, 22, 17, 5, PI * 1.4, PI / 2);
        cairo_close_path(p.cr);
        p.fs(c);
    });
}

void snowflake(Pen &p, double cx = 16, double cy = 16, double r = 12) {
    // Three full diameters at 0°, 60° and 120° give six arms. Each arm has two side branches of
    // length 0.3r leaving 0.6r out at ±45°. Every stroke is a separate tube, so later strokes lay
    // their ink over earlier cores where they cross.
    for (int i = 0; i < 3; i++) {
        double a = i * PI / 3;
        p.path({cx + std::cos(a) * r, cy + std::sin(a) * r, cx - std::cos(a) * r, cy - std::sin(a) * r});
        p.tube(0.9, C(pal::SNOW));
    }
    for (int i = 0; i < 6; i++) {
        double a = i * PI / 3;
        double bx = cx + std::cos(a) * r * 0.6, by = cy + std::sin(a) * r * 0.6;
        for (double s : {-1.0, 1.0}) {
            double b = a + s * PI / 4;
            p.path({bx, by, bx + std::cos(b) * r * 0.3, by + std::sin(b) * r * 0.3});
            p.tube(0.6, C(pal::SNOW));
        }
    }
}

void trophy(Pen &p) {
    // The cup's bowl is closed by a flat rim at y 5. The left handle is an arc from π/2 through π,
    // the right one arc_negative from π/2 back through 0; both are only stroked. The stem and
    // plinth follow.
    cairo_move_to(p.cr, 9, 5);
    cairo_line_to(p.cr, 23, 5);
    cairo_curve_to(p.cr, 23, 15, 20, 18, 16, 18);
    cairo_curve_to(p.cr, 12, 18, 9, 15, 9, 5);
    cairo_close_path(p.cr);
    p.fs(pal::GOLD);
    cairo_new_sub_path(p.cr);
    cairo_arc(p.cr, 9, 9.5, 3.5, PI / 2, PI * 1.5);
    p.line(1, pal::INK);
    cairo_new_sub_path(p.cr);
    cairo_arc_negative(p.cr, 23, 9.5, 3.5, PI / 2, -PI / 2);
    p.line(1, pal::INK);
    cairo_rectangle(p.cr, 14.5, 18, 3, 5);
    p.fs(pal::GOLD_DARK);
    p.rr(10, 23, 12, 4, 1);
    p.fs(pal::TIMBER);
    p.shine({12, 7, 12.5, 12});
}

void laurel(Pen &p, GenColor c) {
    for (double side : {-1.0, 1.0}) {
        for (int i = 0; i < 5; i++) {
            // Five leaves a side at angles π/2 ± (0.5 + 0.45i) on radius 11. Since π/2 points
            // down, they climb from near the bottom up around each side. Each leaf is tilted a
            // further 1/2.6 of a half-turn towards its side.
            double a = PI / 2 + side * (0.5 + i * 0.45);
            double x = 16 + std::cos(a) * 11, y = 16 + std::sin(a) * 11;
            cairo_save(p.cr);
            cairo_translate(p.cr, x, y);
            cairo_rotate(p.cr, a + side * PI / 2.6);
            // Each leaf is a circle squashed to 0.45 inside its own frame. The path is built under
            // the squash, but fs runs after restore, so the stroke uses the unsquashed matrix and
            // the outline stays even instead of thinning across the leaf.
            cairo_scale(p.cr, 1, 0.45);
            p.circ(0, 0, 3.2);
            cairo_restore(p.cr);
            p.fs(c);
        }
    }
}

void plug(Pen &p) {
    // The cable is tubed first, the body drawn over its top end, then two gold prongs standing out
    // of the body's top.
    p.path({16, 22, 16, 29});
    p.tube(1.2, C(pal::INK_SOFT));
    p.rr(9, 10, 14, 12, 3);
    p.fs(pal::STEEL);
    for (double x : {12.5, 19.5}) {
        cairo_rectangle(p.cr, x - 1, 3, 2, 7);
        p.fs(pal::GOLD);
    }
}

void chip(Pen &p, GenColor c) {
    // Pins are four full-width lines each way at x and y 10, 14, 18 and 22. The body drawn over
    // them hides their crossings, so only stubs show outside it. The inner square is shaded to
    // factor 0.7.
    for (int i = 0; i < 4; i++) {
        double v = 10 + i * 4;
        p.path({v, 3, v, 29});
        p.line(0.8, pal::STEEL);
        p.path({3, v, 29, v});
        p.line(0.8, pal::STEEL);
    }
    p.rr(7, 7, 18, 18, 2);
    p.fs(c);
    p.rr(12, 12, 8, 8, 1);
    p.fs(genShade(c, 0.7));
}

void gift(Pen &p, GenColor c) {
    // The box body, then a wider lid lightened by factor 1.15, then the ribbon down the middle.
    // The two bow loops are full circles stroked in dark gold without fill.
    p.rr(6, 13, 20, 14, 1);
    p.fs(c);
    p.rr(4, 9, 24, 5, 1);
    p.fs(genShade(c, 1.15));
    cairo_rectangle(p.cr, 14.5, 9, 3, 18);
    p.fs(pal::GOLD);
    cairo_new_sub_path(p.cr);
    cairo_arc(p.cr, 12.5, 6.5, 3, 0, 2 * PI);
    p.line(0.9, pal::GOLD_DARK);
    cairo_new_sub_path(p.cr);
    cairo_arc(p.cr, 19.5, 6.5, 3, 0, 2 * PI);
    p.line(0.9, pal::GOLD_DARK);
}

void scales(Pen &p) {
    // The post and beam are tubes and the foot is a rounded box. Each pan hangs from a beam end on
    // two strings, and its bowl is the lower half of a circle made with arc_negative from π to 0.
    p.path({16, 5, 16, 26});
    p.tube(1, C(pal::GOLD_DARK));
    p.path({5, 9, 27, 9});
    p.tube(1, C(pal::GOLD_DARK));
    p.rr(10, 25, 12, 3, 1);
    p.fs(pal::GOLD_DARK);
    for (double x : {7.0, 25.0}) {
        p.path({x, 9, x - 4, 18});
        p.line(0.5, pal::INK);
        p.path({x, 9, x + 4, 18});
        p.line(0.5, pal::INK);
        cairo_move_to(p.cr, x - 5, 18);
        cairo_arc_negative(p.cr, x, 18, 5, PI, 0);
        cairo_close_path(p.cr);
        p.fs(pal::GOLD);
    }
}

void network(Pen &p, bool broken) {
    // Node 3 is the hub at (16,14) and is linked to the three outer nodes. When broken, the
    // hub-to-bottom link is left out. The nodes are drawn after the links so their discs cover the
    // line ends.
    double pts[4][2] = {{8, 9}, {24, 9}, {16, 24}, {16, 14}};
    auto link = [&](int a, int b) {
        p.path({pts[a][0], pts[a][1], pts[b][0], pts[b][1]});
        p.line(1, pal::INK);
    };
    link(3, 0);
    link(3, 1);
    if (!broken) link(3, 2);
    for (auto &q : pts) {
        p.circ(q[0], q[1], 3.3);
        p.fs(pal::ACCENT_BLUE);
    }
}

void leaf(Pen &p, double cx, double cy, double s, double angle, GenColor c) {
    // The frame is only moved and rotated, not scaled, so fs inside it keeps the normal outline.
    // The vein uses the leaf colour shaded to 0.6.
    cairo_save(p.cr);
    cairo_translate(p.cr, cx, cy);
    cairo_rotate(p.cr, angle);
    cairo_move_to(p.cr, 0, -8 * s);
    cairo_curve_to(p.cr, 6 * s, -4 * s, 6 * s, 4 * s, 0, 8 * s);
    cairo_curve_to(p.cr, -6 * s, 4 * s, -6 * s, -4 * s, 0, -8 * s);
    cairo_close_path(p.cr);
    p.fs(c);
    p.path({0, -6 * s, 0, 7 * s});
    p.line(0.5, genShade(c, 0.6));
    cairo_restore(p.cr);
}

void barrel(Pen &p, GenColor c) {
    // Two hoops at y 10 and 21 are stroked across the barrel, then the highlight runs down its
    // left side.
    p.rr(8, 5, 16, 22, 2.5);
    p.fs(c);
    for (double y : {10.0, 21.0}) {
        p.path({8, y, 24, y});
        p.line(0.8, pal::INK);
    }
    p.shine({11, 7.5, 11, 24});
}

void wheat(Pen &p, double cx, double base, double h) {
    // The stalk reaches 0.9h. Three pairs of grains sit 0.45h, 0.62h and 0.79h above base, tilted
    // ±0.45 rad and squashed to 0.6 width. Each oval is built under that transform and painted
    // after restore, so its thin outline keeps an even width.
    p.path({cx, base, cx, base - h * 0.9});
    p.line(0.6, pal::TIMBER);
    for (int i = 0; i < 3; i++) {
        double y = base - h * 0.45 - i * h * 0.17;
        for (double s : {-1.0, 1.0}) {
            cairo_save(p.cr);
            cairo_translate(p.cr, cx + s * 1.9, y);
            cairo_rotate(p.cr, s * 0.45);
            cairo_scale(p.cr, 0.6, 1);
            p.circ(0, 0, 2.8);
            cairo_restore(p.cr);
            // The fill and the 0.35 timber outline are done by hand because fs would use the full
            // ink outline, which is too heavy for these small grains.
            p.color(C(pal::SAND));
            cairo_fill_preserve(p.cr);
            p.line(0.35, pal::TIMBER);
        }
    }
    cairo_save(p.cr);
    cairo_translate(p.cr, cx, base - h);
    cairo_scale(p.cr, 0.6, 1);
    p.circ(0, 0, 2.6);
    cairo_restore(p.cr);
    p.color(C(pal::SAND));
    cairo_fill_preserve(p.cr);
    p.line(0.35, pal::TIMBER);
}

// The symbol of each good in its own hue.
void good(Pen &p, int g) {
    // Each good takes its colour from PAL_GOODS[g]. Cases 0 to 14 pick a symbol, and any other
    // index falls to the default plastics picture.
    GenColor c = C(PAL_GOODS[g]);
    switch (g) {
    case 0:  // ore: a heap of lumps
        rock(p, 11, 20, 0.9, c);
        rock(p, 21, 21, 0.9, genShade(c, 0.85));
        rock(p, 16, 13, 0.8, genShade(c, 1.1));
        break;
    case 1:  // metal: stacked ingots
        for (int i = 0; i < 3; i++) {
            // The two bottom ingots sit at x 4 and 16 on y 18 and the third lies on top at x 10, y
            // 9. Example i 1: x = 4 + 12 = 16.
            double x = i == 2 ? 10 : 4 + i * 12, y = i == 2 ? 9 : 18;
            p.poly({x + 2, y, x + 12, y, x + 14, y + 8, x, y + 8});
            p.fs(c);
            p.shine({x + 3, y + 2, x + 10, y + 2});
        }
        break;
    case 2:  // minerals: a crystal
        p.poly({16, 3, 24, 11, 21, 28, 11, 28, 8, 11});
        p.fs(c);
        p.path({8, 11, 16, 14, 24, 11});
        p.line(0.6, pal::INK);
        p.path({16, 14, 16, 28});
        p.line(0.6, pal::INK);
        p.shine({11, 13, 12.5, 24});
        break;
    case 3:  // glass: a bottle
        cairo_move_to(p.cr, 13.5, 4);
        cairo_line_to(p.cr, 18.5, 4);
        cairo_line_to(p.cr, 18.5, 10);
        cairo_curve_to(p.cr, 23, 12, 23, 14, 23, 17);
        cairo_line_to(p.cr, 23, 27);
        cairo_line_to(p.cr, 9, 27);
        cairo_line_to(p.cr, 9, 17);
        cairo_curve_to(p.cr, 9, 14, 9, 12, 13.5, 10);
        cairo_close_path(p.cr);
        p.fs(C(PAL_GOODS[g], 0.85));
        p.shine({12, 16, 12, 24});
        break;
    case 4:  // logs: three log ends
        for (int i = 0; i < 3; i++) {
            // Same stacking as the ingots: the bottom log ends at (10,21) and (22,21), the top one
            // at (16,11).
            double x = i == 2 ? 16 : 10 + i * 12, y = i == 2 ? 11 : 21;
            p.circ(x, y, 6.5);
            p.fs(c);
            p.circ(x, y, 3.5);
            p.fs(pal::TIMBER_LIGHT);
            p.circ(x, y, 1.3);
            p.line(0.4, pal::TIMBER);
        }
        break;
    case 5:  // lumber: planks
        for (int i = 0; i < 3; i++) {
            double y = 8 + i * 6.5;
            // Each plank is shifted 2 units right and 6.5 down from the one above and darkened a
            // further 7%, so lower planks read as behind.
            p.poly({3.0 + i * 2, y, 27.0 + i * 2, y, 29.0, y + 5, 5.0 + i * 2, y + 5});
            p.fs(genShade(c, 1 - i * 0.07));
        }
        break;
    case 6:  // produce: a sheaf of grain with leaves
        wheat(p, 11, 28, 20);
        wheat(p, 21, 28, 20);
        leaf(p, 16, 18, 1.1, 0, c);
        break;
    case 7:  // food: a tin can
        p.rr(8, 8, 16, 19, 2);
        p.fs(pal::STEEL);
        p.rr(8, 12, 16, 11, 0.5);
        p.fs(c);
        cairo_save(p.cr);
        cairo_translate(p.cr, 16, 8);
        // The can's lid ellipse is squashed to 0.3 height inside save/restore, then outlined after
        // restore so its rim keeps the normal width.
        cairo_scale(p.cr, 1, 0.3);
        p.circ(0, 0, 8);
        cairo_restore(p.cr);
        p.fs(0xC8CCD0);
        p.shine({11, 14, 11, 21});
        break;
    case 8:  // oil: a black drop
        drop(p, 16, 19, 8, c);
        break;
    case 9:  // fuel: a jerrycan
        p.poly({7, 9, 17, 9, 17, 6, 22, 6, 25, 9, 25, 28, 7, 28});
        p.fs(c);
        p.path({10, 13, 22, 24});
        p.line(0.8, genShade(c, 0.7));
        p.path({22, 13, 10, 24});
        p.line(0.8, genShade(c, 0.7));
        p.rr(9, 5, 6, 3, 1);
        p.fs(pal::INK_SOFT);
        break;
    case 10:  // semiconductors: a chip
        chip(p, c);
        break;
    case 11:  // cement: a sack tied at the neck
        cairo_move_to(p.cr, 12, 11);
        cairo_curve_to(p.cr, 5, 15, 4, 24, 8, 28);
        cairo_line_to(p.cr, 24, 28);
        cairo_curve_to(p.cr, 28, 24, 27, 15, 20, 11);
        cairo_close_path(p.cr);
        p.fs(c);
        p.poly({12, 11, 10, 4, 16, 7, 22, 4, 20, 11});
        p.fs(genShade(c, 0.85));
        p.path({11.5, 11, 20.5, 11});
        p.line(1, pal::TIMBER);
        cairo_rectangle(p.cr, 10, 18, 12, 5);
        p.fill(genShade(c, 0.75));
        p.shine({9, 16, 8.5, 24});
        break;
    case 12:  // explosives: dynamite sticks with a lit fuse
        for (int i = 0; i < 3; i++) {
            p.rr(6 + i * 7, 12, 6, 16, 1.5);
            p.fs(c);
        }
        cairo_rectangle(p.cr, 5, 18, 22, 3);
        p.fs(pal::INK_SOFT);
        p.path({16, 12, 17, 8, 21, 6});
        p.line(0.7, pal::INK);
        // A six-point star at the fuse's end stands for its spark.
        star(p, 22.5, 5, 3, C(pal::SUN), 6);
        break;
    case 13:  // goods: a parcel
        p.poly({16, 4, 28, 10, 16, 16, 4, 10});
        p.fs(genShade(c, 1.2));
        p.poly({4, 10, 16, 16, 16, 29, 4, 23});
        p.fs(c);
        p.poly({28, 10, 16, 16, 16, 29, 28, 23});
        p.fs(genShade(c, 0.8));
        p.path({10, 7, 22, 13, 22, 19});
        p.line(0.9, pal::PAPER);
        break;
    case 14:  // waste: a bin bag
        cairo_move_to(p.cr, 13, 8);
        cairo_curve_to(p.cr, 5, 12, 4, 24, 8, 28);
        cairo_line_to(p.cr, 24, 28);
        cairo_curve_to(p.cr, 28, 24, 27, 12, 19, 8);
        cairo_close_path(p.cr);
        p.fs(c);
        p.poly({13, 8, 16, 10, 19, 8, 21, 4, 16, 6, 11, 4});
        p.fs(genShade(c, 0.8));
        p.shine({10, 15, 9, 22});
        break;
    default:  // plastics: pellets and a bottle
        cairo_move_to(p.cr, 17, 4);
        cairo_line_to(p.cr, 21, 4);
        cairo_line_to(p.cr, 21, 8);
        cairo_curve_to(p.cr, 25, 10, 25, 12, 25, 15);
        cairo_line_to(p.cr, 25, 27);
        cairo_line_to(p.cr, 13, 27);
        cairo_line_to(p.cr, 13, 15);
        cairo_curve_to(p.cr, 13, 12, 13, 10, 17, 8);
        cairo_close_path(p.cr);
        p.fs(c);
        for (double y : {20.0, 25.0}) {
            p.circ(7, y, 2.5);
            p.fs(genShade(c, 1.1));
        }
        p.shine({16, 14, 16, 22});
        break;
    }
}

// A little tag in a corner: a plus, a minus, a check or a cross on a round badge.
void badge(Pen &p, double cx, double cy, GenColor c, char what) {
    // The disc is always drawn. A character other than those tested below leaves a plain disc with
    // no sign.
    p.circ(cx, cy, 5.5);
    p.fs(c);
    if (what == '+' || what == '-') {
        p.path({cx - 3, cy, cx + 3, cy});
        p.line(1, pal::PAPER);
        if (what == '+') {
            p.path({cx, cy - 3, cx, cy + 3});
            p.line(1, pal::PAPER);
        }
    } else if (what == 'v') {
        p.path({cx - 3, cy, cx - 1, cy + 2.5, cx + 3, cy - 2.5});
        p.line(1, pal::PAPER);
    } else if (what == 'x') {
        p.path({cx - 2.3, cy - 2.3, cx + 2.3, cy + 2.3});
        p.line(1, pal::PAPER);
        p.path({cx + 2.3, cy - 2.3, cx - 2.3, cy + 2.3});
        p.line(1, pal::PAPER);
    } else if (what == '!') {
        p.path({cx, cy - 3, cx, cy + 0.5});
        p.line(1, pal::PAPER);
        p.circ(cx, cy + 2.8, 0.7);
        p.fill(pal::PAPER);
    } else if (what == '?') {
        cairo_new_sub_path(p.cr);
        // The question mark's hook is an arc from π to 2.4π, over the top and round to the lower
        // right. A line then runs down to the centre, and the dot sits below.
        cairo_arc(p.cr, cx, cy - 1.3, 1.8, PI, PI * 2.4);
        cairo_line_to(p.cr, cx, cy + 1);
        p.line(0.8, pal::PAPER);
        p.circ(cx, cy + 3, 0.6);
        p.fill(pal::PAPER);
    }
}

void noEntry(Pen &p, double cx = 16, double cy = 16, double r = 11) {
    // The bar is 1.3r wide and 0.36r high, centred on the disc, so it scales with the sign.
    p.circ(cx, cy, r);
    p.fs(pal::ACCENT_RED);
    p.rr(cx - r * 0.65, cy - r * 0.18, r * 1.3, r * 0.36, 0.5);
    p.fs(pal::PAPER);
}

void slash(Pen &p) {
    p.path({6, 6, 26, 26});
    p.tube(1.6, C(pal::ACCENT_RED));
}

void stopSign(Pen &p, GenColor c) {
    cairo_new_sub_path(p.cr);
    for (int i = 0; i < 8; i++) {
        // Vertices at π/8 + i·π/4 put an edge, not a corner, at the top, bottom and sides, giving
        // an upright octagon 12 units to each vertex.
        double a = PI / 8 + i * PI / 4;
        double x = 16 + std::cos(a) * 12, y = 16 + std::sin(a) * 12;
        if (i == 0) cairo_move_to(p.cr, x, y);
        else cairo_line_to(p.cr, x, y);
    }
    cairo_close_path(p.cr);
    p.fs(c);
    // A raised hand stands for "stop" without letters.
    p.rr(11, 11, 10, 10, 2);
    p.fs(pal::PAPER);
}

void playTriangle(Pen &p, GenColor c) {
    p.poly({9, 5, 27, 16, 9, 27});
    p.fs(c);
    p.shine({11.5, 9, 11.5, 20});
}

void warnTriangle(Pen &p, double cx, double cy, double s) {
    // Drawn through at, so status case 5 shows it at full size while go and goAlt place a
    // 0.4-scale copy centred at (24,24) with full-width outlines.
    p.at(cx - 16, cy - 16, s, [&] {
        p.poly({16, 3, 30, 28, 2, 28});
        p.fs(pal::SUN);
        p.path({16, 11, 16, 20});
        p.line(1.4, pal::INK);
        p.circ(16, 24, 1.6);
        p.fill(pal::INK);
    });
}

void infoDisc(Pen &p, double cx = 16, double cy = 16, double r = 12, GenColor c = C(pal::ACCENT_BLUE)) {
    p.circ(cx, cy, r);
    p.fs(c);
    // The dot and stem are sized from r, so infoDisc(p, 23, 22, 7) in cargoInfo stays in
    // proportion. Both are filled without ink.
    p.circ(cx, cy - r * 0.45, r * 0.14);
    p.fill(pal::PAPER);
    p.rr(cx - r * 0.12, cy - r * 0.18, r * 0.24, r * 0.65, r * 0.06);
    p.fill(pal::PAPER);
}

void trainCoreShape(Pen &p, GenColor c) {
    // The Train Core: a hexagonal hub with rails leaving it.
    track(p, 2, 25, 30, 25, 5);
    cairo_new_sub_path(p.cr);
    for (int i = 0; i < 6; i++) {
        // Vertices at π/6 + i·π/3 put corners at the top and bottom (π/2 and 3π/2) and flat
        // vertical sides. Centred at (16,14) with radius 11, the hexagon sits over the track drawn
        // first at y 25.
        double a = PI / 6 + i * PI / 3;
        double x = 16 + std::cos(a) * 11, y = 14 + std::sin(a) * 11;
        if (i == 0) cairo_move_to(p.cr, x, y);
        else cairo_line_to(p.cr, x, y);
    }
    cairo_close_path(p.cr);
    p.fs(c);
    p.circ(16, 14, 4.5);
    p.fs(pal::SKY);
    p.shine({10, 9, 14, 6.5});
}

void loadArrowWagon(Pen &p, int mode) {
    // mode 0 unload, 1 load, 2 both, 3 transfer, 4 load all, 5 unload all.
    p.at(0, 4, 0.85, [&] { wagon(p, C(pal::WAGON)); });
    GenColor g = C(pal::ACCENT_GREEN), r = C(pal::ACCENT_ORANGE);
    if (mode == 0 || mode == 5) arrow(p, 16, 13, 16, 1, 4.5, r);
    if (mode == 1 || mode == 4) arrow(p, 16, 1, 16, 13, 4.5, g);
    if (mode == 2) {
        arrow(p, 10, 1, 10, 12, 3.5, g);
        arrow(p, 22, 12, 22, 1, 3.5, r);
    }
    if (mode == 3) arrow(p, 4, 6, 28, 6, 4, C(pal::ACCENT_BLUE));
    // Modes 4 and 5 reuse the arrows of 1 and 0 and add a gold star, so "all" differs from the
    // single action by shape as well as colour.
    if (mode >= 4) star(p, 26, 5, 3.5, C(pal::GOLD));
}

void mountain(Pen &p, GenColor c) {
    // A two-peak outline with a snow cap filled over the left peak's tip without outline.
    p.poly({2, 26, 12, 9, 18, 17, 22, 12, 30, 26});
    p.fs(c);
    p.poly({12, 9, 15, 13.5, 12, 13, 9.5, 13});
    p.fill(pal::SNOW);
}

// ---------------------------------------------------------------- the icons by name

using Draw = std::function<void(Pen &, int index, int count)>;

// The map is built on the first call by a lambda run immediately into a function-local static. C++
// runs that initialisation once even if first calls race, and every later call returns the same
// map.
const std::map<std::string, Draw> &iconTable() {
    static const std::map<std::string, Draw> table = [] {
        std::map<std::string, Draw> t;
        // Each entry receives the pen, the sprite index and the sprite count. The index picks the
        // state as described at each entry; only fractions uses the count.
        t["advisor"] = [](Pen &p, int, int) {
            person(p, 13, 17, 0.85, C(pal::ACCENT_TEAL));
            p.rr(17, 3, 13, 9, 3);
            p.fs(pal::PAPER);
            p.poly({20, 11.5, 19, 15, 23, 11.5});
            p.fs(pal::PAPER);
            // Three dots inside the speech bubble, gathered in one path and filled together; the
            // bubble's tail is a separate outlined triangle.
            for (double x : {20.5, 23.5, 26.5}) p.circ(x, 7.5, 0.9);
            p.fill(pal::INK);
        };
        t["airDrop"] = [](Pen &p, int, int) {
            // The canopy is a dome closed along y 12. Three cords converge on the small crate
            // hanging below it.
            cairo_move_to(p.cr, 4, 12);
            cairo_curve_to(p.cr, 4, 1, 28, 1, 28, 12);
            cairo_close_path(p.cr);
            p.fs(pal::ACCENT_RED);
            p.path({4, 12, 13, 20});
            p.line(0.5, pal::INK);
            p.path({28, 12, 19, 20});
            p.line(0.5, pal::INK);
            p.path({16, 12, 16, 20});
            p.line(0.5, pal::INK);
            crate(p, C(pal::TIMBER_LIGHT), 11, 19, 10);
        };
        t["alarmBell"] = [](Pen &p, int, int) {
            bell(p);
            // s of ±1 mirrors the same two ringing strokes onto both sides of the bell.
            for (double s : {-1.0, 1.0}) {
                p.path({16 + s * 11, 8, 16 + s * 13.5, 5});
                p.line(0.8, pal::ACCENT_RED);
                p.path({16 + s * 12, 13, 16 + s * 15, 12});
                p.line(0.8, pal::ACCENT_RED);
            }
        };
        t["anger"] = [](Pen &p, int, int) {
            // The cartoon anger mark: four arcs bulging towards a common centre.
            for (int i = 0; i < 4; i++)
                p.rot(i * PI / 2, [&] {
                    // Each quarter is an arc of radius 9 about the upper-left point (4,4).
                    // Rotating it four times by π/2 about the centre places one arc in every
                    // corner, each bulging towards the middle.
                    cairo_new_sub_path(p.cr);
                    cairo_arc(p.cr, 4, 4, 9, 0.12, PI / 2 - 0.12);
                    p.tube(2.2, C(pal::ACCENT_RED));
                });
        };
        t["anyCargo"] = [](Pen &p, int, int) {
            crate(p, C(pal::TIMBER_LIGHT), 4, 8, 18);
            badge(p, 24, 22, C(pal::ACCENT_BLUE), '?');
        };
        t["autoStop"] = [](Pen &p, int i, int) {
            // 0 runs on, 1 stops once, 2 stops every time, 3 no order.
            stopSign(p, i == 3 ? C(pal::CONCRETE) : i == 0 ? C(0xC8A0A0) : C(pal::ACCENT_RED));
            if (i == 1) badge(p, 25, 25, C(pal::ACCENT_BLUE), '!');
            if (i == 2) arcArrow(p, 16, 16, 13.5, PI * 0.1, PI * 0.9, 3, C(pal::ACCENT_BLUE));
        };
        t["backArrow"] = [](Pen &p, int, int) { arrow(p, 27, 16, 4, 16, 7, C(pal::ACCENT_BLUE)); };
        t["backArrow2"] = [](Pen &p, int, int) {
            cairo_new_sub_path(p.cr);
            arcArrow(p, 16, 18, 9, 0.1, -PI * 1.0, 4.5, C(pal::ACCENT_BLUE));
        };
        t["backspace"] = [](Pen &p, int, int) {
            p.poly({11, 7, 28, 7, 28, 25, 11, 25, 3, 16});
            p.fs(pal::PAPER);
            p.path({15, 12, 23, 20});
            p.line(1.2, pal::ACCENT_RED);
            p.path({23, 12, 15, 20});
            p.line(1.2, pal::ACCENT_RED);
        };
        // A tick box: empty (0, not done yet) or ticked (1, done). The shapes differ, not only
        // the colours, because the menus tint the icon with one dark text colour.
        t["bigCheck"] = [](Pen &p, int i, int) {
            p.rr(5, 5, 22, 22, 3);
            // A nonzero index fills the box and adds a tick. Index 0 only strokes the rounded
            // square, since line consumes the path without filling it.
            if (i) {
                p.fs(pal::PAPER);
                check(p, C(pal::ACCENT_GREEN));
            } else {
                p.line(1.2, C(pal::CONCRETE));
            }
        };
        t["biofuel"] = [](Pen &p, int, int) {
            drop(p, 13, 19, 8, C(PAL_GOODS[9]));
            leaf(p, 23, 12, 0.9, 0.6, C(pal::SPRING));
        };
        t["bonus"] = [](Pen &p, int i, int) { gift(p, i ? C(pal::ACCENT_VIOLET) : C(pal::ACCENT_TEAL)); };
        t["bridge"] = [](Pen &p, int, int) { bridge(p); };
        t["calendar"] = [](Pen &p, int, int) { calendar(p); };
        t["cardSlot"] = [](Pen &p, int, int) {
            p.rr(9, 4, 14, 24, 2);
            // Cairo keeps the dash pattern in the context, so it is switched off right after the
            // border. Otherwise the plus sign and any later stroke would come out dashed as well.
            double dash[2] = {2.2, 1.6};
            cairo_set_dash(p.cr, dash, 2, 0);
            p.line(0.8, pal::INK_SOFT);
            cairo_set_dash(p.cr, nullptr, 0, 0);
            p.path({16, 12, 16, 20});
            p.line(1, pal::INK_SOFT);
            p.path({12, 16, 20, 16});
            p.line(1, pal::INK_SOFT);
        };
        t["cards"] = [](Pen &p, int, int) { cardsFan(p); };
        // Copies the stored std::function. Inserting a key into a std::map never invalidates
        // references to other elements, so reading t["cards"] while t["cards12"] is being inserted
        // holds in any evaluation order. The same applies to pause12.
        t["cards12"] = t["cards"];
        t["cargoBridge"] = [](Pen &p, int i, int) {
            // A crane arm lifting a crate over a wagon; the second state is the crate set down.
            p.path({5, 28, 5, 5, 27, 5});
            p.tube(1.4, C(pal::ACCENT_ORANGE));
            p.path({5, 11, 11, 5});
            p.line(0.8, pal::INK);
            // The hook line runs down to y 8 with the crate lifted in state 0, and to y 17 with
            // the crate set down on the small wagon in state 1.
            double y = i ? 17 : 8;
            p.path({21, 5, 21, y});
            p.line(0.5, pal::INK);
            crate(p, C(pal::TIMBER_LIGHT), 16, y, 10);
            p.at(4, 6, 0.6, [&] { wagon(p, C(pal::WAGON)); });
        };
        t["cargoInfo"] = [](Pen &p, int, int) {
            crate(p, C(pal::TIMBER_LIGHT), 3, 9, 18);
            infoDisc(p, 23, 22, 7);
        };
        t["check"] = [](Pen &p, int, int) { check(p, C(pal::ACCENT_GREEN)); };
        t["clone2"] = [](Pen &p, int, int) {
            p.rr(4, 4, 16, 18, 1.5);
            p.fs(pal::PAPER_SHADE);
            p.rr(12, 10, 16, 18, 1.5);
            p.fs(pal::PAPER);
            badge(p, 20, 19, C(pal::ACCENT_GREEN), '+');
        };
        t["cloneTrain"] = [](Pen &p, int, int) {
            // Two locomotives at 0.7 scale, offset up-left and down-right, so the original sits
            // behind its copy; the plus badge marks the clone action.
            p.at(-3, -5, 0.7, [&] { loco(p, C(pal::CONCRETE)); });
            p.at(3, 4, 0.7, [&] { loco(p, C(pal::LOCO)); });
            badge(p, 25, 7, C(pal::ACCENT_GREEN), '+');
        };
        t["cog"] = [](Pen &p, int, int) { cog(p, C(pal::STEEL)); };
        t["coin"] = [](Pen &p, int, int) { coin(p); };
        t["contractSelected"] = [](Pen &p, int, int) {
            paperSheet(p, 6, 4, 18, 24, 4);
            badge(p, 23, 23, C(pal::ACCENT_GREEN), 'v');
        };
        t["contracts"] = [](Pen &p, int i, int) {
            paperSheet(p, 6, 4, 18, 24, 4);
            // A wax seal on the contract; the second state without it (offers).
            p.circ(22, 22, 5);
            // State 0 has a red seal with a pale star, and state 1 greys both.
            p.fs(i ? C(pal::CONCRETE) : C(pal::ACCENT_RED));
            star(p, 22, 22, 2.5, i ? C(0xD0D0D0) : C(0xF0A090));
        };
        t["convertRail"] = [](Pen &p, int, int) {
            track(p, 4, 10, 28, 10, 6);
            track(p, 4, 24, 28, 24, 6);
            arcArrow(p, 16, 17, 7, -PI * 0.35, PI * 0.35, 3, C(pal::ACCENT_ORANGE));
        };
        t["copypaste"] = [](Pen &p, int i, int) {
            // State 0 shows two offset sheets; any other index shows a clipboard with a sheet on
            // it.
            if (i == 0) {
                p.rr(4, 4, 15, 19, 1.5);
                p.fs(pal::PAPER_SHADE);
                p.rr(12, 9, 15, 19, 1.5);
                p.fs(pal::PAPER);
            } else {
                p.rr(6, 6, 20, 23, 2);
                p.fs(pal::TIMBER_LIGHT);
                p.rr(10, 3, 12, 5, 1);
                p.fs(pal::STEEL);
                p.rr(9, 10, 14, 16, 1);
                p.fs(pal::PAPER);
            }
        };
        t["crate"] = [](Pen &p, int, int) { crate(p, C(pal::TIMBER_LIGHT)); };
        t["cross"] = [](Pen &p, int, int) { cross(p, C(pal::ACCENT_RED)); };
        t["dash"] = [](Pen &p, int, int) {
            p.rr(6, 13.5, 20, 5, 2);
            p.fs(pal::INK_SOFT);
        };
        t["death"] = [](Pen &p, int, int) { skull(p); };
        t["demolition"] = [](Pen &p, int i, int) {
            // A wrecking ball swinging at a wall: 0 one building, 1 an area, 2 everything.
            double bx = i ? 18 : 14;
            p.path({6, 3, bx, 17});
            p.line(0.7, pal::INK);
            for (int k = 0; k <= i; k++) {
                cairo_rectangle(p.cr, 19 + k * 0, 28 - (k + 1) * 6, 10, 6);
                p.fs(pal::BRICK);
            }
            p.circ(bx, 20, 5);
            p.fs(pal::INK_SOFT);
            p.shine({bx - 2, 18, bx - 1, 17});
        };
        t["deposits"] = [](Pen &p, int i, int) {
            // What lies in the ground, in the order of the deposit types: ore, minerals,
            // crude oil, geothermal heat; each on a mound of earth.
            cairo_move_to(p.cr, 2, 29);
            cairo_curve_to(p.cr, 6, 21, 26, 21, 30, 29);
            cairo_close_path(p.cr);
            p.fs(pal::EARTH);
            if (i == 0) {
                // Lumps of ore with metal glinting in them.
                rock(p, 11, 20, 0.75, C(PAL_GOODS[0]));
                rock(p, 21, 21, 0.7, C(PAL_GOODS[0]));
                rock(p, 16, 13, 0.8, C(PAL_GOODS[0]));
                // Three small steel dots filled over the rocks without outline, standing for
                // glints.
                const double glints[3][2] = {{14, 12}, {20, 20}, {10, 19}};
                for (const auto &q : glints) {
                    p.circ(q[0], q[1], 1.2);
                    p.fill(pal::STEEL);
                }
            } else if (i == 1) {
                // A cluster of crystals.
                const double cr[3][4] = {{10, 24, 3.2, 11}, {22, 24, 3.2, 10}, {16, 25, 4, 17}};
                for (const auto &c : cr) {
                    double x = c[0], y = c[1], w = c[2], h = c[3];
                    // Each crystal is a five-point house shape with half-width w and height h
                    // standing on y. A faint highlight line runs up its middle.
                    p.poly({x - w, y, x - w, y - h * 0.7, x, y - h, x + w, y - h * 0.7, x + w, y});
                    p.fs(C(PAL_GOODS[2]));
                    p.path({x, y, x, y - h});
                    p.line(0.5, C(pal::HIGHLIGHT, 0.5));
                }
            } else if (i == 2) {
                // A drop of crude oil welling up.
                drop(p, 16, 15, 7, C(PAL_GOODS[8]));
            } else {
                // Steam rising from a glowing crack.
                p.path({9, 27, 13, 24, 16, 26, 19, 23, 23, 27});
                p.line(1.6, C(pal::FIRE));
                for (int k = 0; k < 3; k++) {
                    double x = 10 + k * 6;
                    cairo_move_to(p.cr, x, 21);
                    cairo_curve_to(p.cr, x - 4, 16, x + 4, 12, x, 5);
                    p.tube(1.4, C(pal::CLOUD));
                }
            }
        };
        t["die"] = [](Pen &p, int, int) { die(p, 5); };
        t["discard"] = [](Pen &p, int i, int) {
            // A waste basket; the second state with a card dropping in.
            p.poly({7, 11, 25, 11, 23, 28, 9, 28});
            p.fs(pal::STEEL);
            for (double x : {12.0, 16.0, 20.0}) {
                p.path({x, 14, x, 25});
                p.line(0.5, pal::INK);
            }
            p.rr(5, 8, 22, 3.5, 1);
            p.fs(pal::STEEL_DARK);
            // In the second state a card without a picture is drawn above the basket, tilted 0.3
            // rad.
            if (i) card(p, 16, 5, 0.3, C(pal::ACCENT_TEAL), false);
        };
        t["disconnect"] = [](Pen &p, int, int) {
            // The two plug halves and their gold contacts are rotated -π/4 (anticlockwise). Two
            // red sparks are then drawn outside that rotation.
            p.rot(-PI / 4, [&] {
                p.rr(3, 12, 10, 8, 2);
                p.fs(pal::STEEL);
                p.rr(19, 12, 10, 8, 2);
                p.fs(pal::STEEL);
                cairo_rectangle(p.cr, 13, 13.5, 3, 1.5);
                cairo_rectangle(p.cr, 13, 17, 3, 1.5);
                p.fs(pal::GOLD);
            });
            p.path({12, 24, 10, 28});
            p.line(0.7, pal::ACCENT_RED);
            p.path({20, 8, 22, 4});
            p.line(0.7, pal::ACCENT_RED);
        };
        t["displayDeposits"] = [](Pen &p, int, int) {
            rock(p, 16, 23, 1.1, C(PAL_GOODS[0]));
            p.at(0, -7, 0.7, [&] { eye(p); });
        };
        t["displaySignalArrows"] = [](Pen &p, int, int) {
            track(p, 4, 16, 28, 16, 8);
            arrow(p, 6, 16, 26, 16, 5, C(pal::ACCENT_GREEN));
        };
        t["electric"] = [](Pen &p, int, int) { bolt(p, C(pal::SUN)); };
        t["electricity"] = [](Pen &p, int i, int) {
            if (i == 0) bolt(p, C(pal::SUN));
            else plug(p);
        };
        t["electrofuel"] = [](Pen &p, int, int) {
            drop(p, 13, 19, 8, C(PAL_GOODS[9]));
            bolt(p, C(pal::SUN), 7, -6, 0.5);
        };
        t["eventLog"] = [](Pen &p, int, int) {
            p.rr(5, 4, 22, 24, 2);
            p.fs(pal::PAPER);
            GenColor dots[4] = {C(pal::ACCENT_GREEN), C(pal::ACCENT_RED), C(pal::ACCENT_BLUE), C(pal::GOLD)};
            for (int k = 0; k < 4; k++) {
                double y = 9 + k * 5;
                p.circ(9.5, y, 1.6);
                p.fs(dots[k]);
                // The text lines alternate in length: odd rows end 3 units earlier, at x 20
                // instead of 23.
                p.path({13, y, 23.0 - (k & 1) * 3, y});
                p.line(0.6, pal::INK_SOFT);
            }
        };
        t["exportPort12"] = [](Pen &p, int, int) {
            ship(p, C(pal::ACCENT_RED));
        };
        t["exports"] = [](Pen &p, int i, int) {
            p.at(0, 4, 0.8, [&] { ship(p, C(pal::ACCENT_RED)); });
            // A nonzero index turns the arrow grey; ship and arrow stay the same in both states.
            arrow(p, 14, 8, 29, 8, 4, i ? C(pal::CONCRETE) : C(pal::ACCENT_GREEN));
        };
        t["imports"] = [](Pen &p, int i, int) {
            p.at(0, 4, 0.8, [&] { ship(p, C(pal::LOCO)); });
            arrow(p, 29, 8, 14, 8, 4, i ? C(pal::CONCRETE) : C(pal::ACCENT_ORANGE));
        };
        t["fractions"] = [](Pen &p, int i, int n) {
            // A pie filled to (i + 1) / n.
            p.circ(16, 16, 12);
            p.fs(pal::PAPER);
            // The slice starts at the top (-π/2) and covers a share (i + 1) / n of the turn.
            // Example i 1 of n 4: the end angle is -π/2 + π = π/2, which fills the right half.
            double a1 = -PI / 2 + 2 * PI * (i + 1) / n;
            // Starting at the centre and closing back to it turns the arc into a pie slice.
            cairo_move_to(p.cr, 16, 16);
            cairo_arc(p.cr, 16, 16, 12, -PI / 2, a1);
            cairo_close_path(p.cr);
            p.fs(pal::ACCENT_TEAL);
        };
        t["go"] = [](Pen &p, int i, int) {
            // 0 stopped, 1 running; 2 and 3 the same with a problem.
            if (i & 1) playTriangle(p, C(pal::ACCENT_GREEN));
            else stopSign(p, C(pal::ACCENT_RED));
            // i & 1 picks play or stop, and i ≥ 2 adds the small warning triangle. Example i 3: a
            // play triangle with a warning.
            if (i >= 2) warnTriangle(p, 24, 24, 0.4);
        };
        t["goAlt"] = [](Pen &p, int i, int) {
            if (i & 1) playTriangle(p, C(pal::ACCENT_TEAL));
            else {
                p.rr(7, 6, 7, 20, 1.5);
                p.fs(pal::ACCENT_ORANGE);
                p.rr(18, 6, 7, 20, 1.5);
                p.fs(pal::ACCENT_ORANGE);
            }
            if (i >= 2) warnTriangle(p, 24, 24, 0.4);
        };
        t["goTo"] = [](Pen &p, int i, int) {
            // A destination flag over a target: train station, industry, Train Core, town,
            // depot, anywhere.
            GenColor c[6] = {C(pal::ACCENT_BLUE), C(pal::ACCENT_ORANGE), C(pal::ACCENT_TEAL),
                             C(pal::ACCENT_VIOLET), C(pal::ACCENT_GREEN), C(pal::CONCRETE)};
            p.path({9, 29, 9, 4});
            p.line(1, pal::INK);
            p.poly({9, 4, 26, 8, 9, 13});
            // i % 6 picks the flag colour in the order of the target list, so indices past 5 wrap
            // around. The small white arrow over the flag is drawn at 0.45 scale.
            p.fs(c[i % 6]);
            p.at(5, 8, 0.45, [&] { arrow(p, 4, 16, 28, 16, 8, C(pal::PAPER)); });
        };
        t["halo"] = [](Pen &p, int, int) {
            cairo_save(p.cr);
            cairo_translate(p.cr, 16, 16);
            // The ring is built squashed to 0.4 height inside save/restore and tubed afterwards,
            // so its ink and gold keep full width all the way round.
            cairo_scale(p.cr, 1, 0.4);
            p.circ(0, 0, 12);
            cairo_restore(p.cr);
            p.tube(1.5, C(pal::GOLD));
        };
        t["harvest"] = [](Pen &p, int, int) {
            wheat(p, 10, 28, 20);
            wheat(p, 16, 28, 22);
            wheat(p, 22, 28, 20);
            // A red band tied across the three stalks, giving a bundled sheaf.
            p.path({7, 22, 25, 22});
            p.tube(0.8, C(pal::ACCENT_RED));
        };
        t["hourglass"] = [](Pen &p, int, int) { hourglass(p); };
        t["housing"] = [](Pen &p, int, int) {
            house(p, -6, 2, 0.75, C(pal::PLASTER), C(pal::BRICK));
            house(p, 6, -2, 0.8, C(pal::PLASTER), C(pal::SLATE));
        };
        t["hsr"] = [](Pen &p, int, int) {
            loco(p, C(pal::PAPER), false, true);
            // Two short speed lines behind the streamlined locomotive.
            for (double y : {10.0, 14.0}) {
                p.path({0.5, y, 3, y});
                p.line(0.6, pal::INK_SOFT);
            }
        };
        t["industry"] = [](Pen &p, int, int) { factory(p, C(pal::ACCENT_ORANGE)); };
        t["inf"] = [](Pen &p, int, int) {
            // Two loops through the centre (16,16), one to each side, traced as one continuous
            // curve and tubed.
            cairo_move_to(p.cr, 16, 16);
            cairo_curve_to(p.cr, 21, 8, 28, 10, 28, 16);
            cairo_curve_to(p.cr, 28, 22, 21, 24, 16, 16);
            cairo_curve_to(p.cr, 11, 8, 4, 10, 4, 16);
            cairo_curve_to(p.cr, 4, 22, 11, 24, 16, 16);
            p.tube(1.5, C(pal::ACCENT_BLUE));
        };
        t["info"] = [](Pen &p, int, int) { infoDisc(p); };
        t["info12"] = [](Pen &p, int i, int) {
            GenColor c[3] = {C(pal::ACCENT_BLUE), C(pal::ACCENT_ORANGE), C(pal::ACCENT_RED)};
            // i % 3 picks blue, orange or red, so indices past 2 wrap.
            infoDisc(p, 16, 16, 13, c[i % 3]);
        };
        t["landscaping"] = [](Pen &p, int i, int) {
            // Raise, lower, level, smooth.
            mountain(p, C(pal::FOLIAGE));
            // Raise gets an up arrow, lower a down arrow, level a flat bar, and smooth a wave,
            // each placed over the mountain's right shoulder.
            if (i == 0) arrow(p, 25, 14, 25, 2, 4, C(pal::ACCENT_GREEN));
            if (i == 1) arrow(p, 25, 2, 25, 14, 4, C(pal::ACCENT_RED));
            if (i == 2) {
                p.rr(17, 5, 13, 4, 1);
                p.fs(pal::ACCENT_BLUE);
            }
            if (i == 3) {
                cairo_move_to(p.cr, 17, 9);
                cairo_curve_to(p.cr, 21, 3, 25, 11, 30, 5);
                p.tube(1, C(pal::ACCENT_BLUE));
            }
        };
        t["landscaping12"] = [](Pen &p, int i, int) {
            mountain(p, C(pal::FOLIAGE));
            // State 0 has a green arrow pointing up and state 1 a red one pointing down.
            arrow(p, 25, i ? 3 : 15, 25, i ? 15 : 3, 5, i ? C(pal::ACCENT_RED) : C(pal::ACCENT_GREEN));
        };
        t["load"] = [](Pen &p, int, int) { folder(p); };
        t["load2"] = [](Pen &p, int, int) {
            folder(p);
            arrow(p, 17, 4, 17, 19, 4, C(pal::ACCENT_GREEN));
        };
        t["loadUnload"] = [](Pen &p, int i, int) { loadArrowWagon(p, i); };
        t["location"] = [](Pen &p, int, int) { pin(p, C(pal::ACCENT_RED)); };
        t["mapGenConf"] = [](Pen &p, int i, int) {
            // The map generator's settings: size, height, water, forests, towns, industry,
            // deposits, desert, snow, rivers, seed, start.
            switch (i) {
            // Index order follows the settings list in the comment above. Case 0 draws a square of
            // land with a diagonal white arrow across it.
            case 0:
                p.rr(5, 5, 22, 22, 1);
                p.fs(pal::GRASS);
                arrow(p, 9, 23, 24, 8, 3, C(pal::PAPER));
                break;
            case 1: mountain(p, C(pal::ROCK)); break;
            case 2:
                cairo_rectangle(p.cr, 3, 10, 26, 16);
                p.fs(pal::WATER);
                // Two wave strokes inside the water box, each made of two S-shaped curves.
                for (double y : {15.0, 21.0}) {
                    cairo_move_to(p.cr, 6, y);
                    cairo_curve_to(p.cr, 10, y - 3, 14, y + 3, 18, y);
                    cairo_curve_to(p.cr, 21, y - 3, 24, y + 3, 26, y);
                    p.line(0.6, pal::WATER_CREST);
                }
                break;
            case 3:
                pine(p, 10, 28, 22, C(pal::FOLIAGE));
                pine(p, 21, 28, 18, C(pal::GRASS));
                break;
            case 4:
                house(p, -5, 1, 0.75, C(pal::PLASTER), C(pal::BRICK));
                house(p, 6, -1, 0.8, C(pal::PLASTER), C(pal::SLATE));
                break;
            case 5: factory(p, C(pal::ACCENT_ORANGE)); break;
            case 6: rock(p, 16, 17, 1.3, C(PAL_GOODS[0])); break;
            case 7:
                // A dune curve closed along the bottom edge, with a small sun above it.
                cairo_move_to(p.cr, 2, 24);
                cairo_curve_to(p.cr, 10, 12, 20, 14, 30, 22);
                cairo_line_to(p.cr, 30, 28);
                cairo_line_to(p.cr, 2, 28);
                cairo_close_path(p.cr);
                p.fs(pal::SAND);
                sun(p, 22, 8, 3.5);
                break;
            case 8: mountain(p, C(pal::SNOW)); break;
            case 9:
                cairo_rectangle(p.cr, 3, 3, 26, 26);
                p.fs(pal::GRASS);
                cairo_move_to(p.cr, 8, 3);
                // A river drawn as one S-curve tube crossing the grass square from top to bottom.
                cairo_curve_to(p.cr, 22, 10, 6, 20, 22, 29);
                p.tube(2, C(pal::WATER));
                break;
            case 10: die(p, 3); break;
            // Index 11 and any higher index fall here and get the green map pin.
            default: pin(p, C(pal::ACCENT_GREEN)); break;
            }
        };
        // The main menu's buttons: menuA challenge mode, custom game, load game, options;
        // menuB progress, quit, start game, scenarios; menuC joining a game.
        t["menuA"] = [](Pen &p, int i, int) {
            if (i == 0) {
                // Against the clock.
                clock(p, 13, 18, 10);
                flame(p, 24, 15, 13, C(pal::FIRE), C(pal::SUN));
            } else if (i == 1) {
                // Three sliders set to different values.
                const double knobs[3] = {20, 10, 16};
                for (int k = 0; k < 3; k++) {
                    double y = 8 + 8 * k;
                    p.path({5, y, 27, y});
                    p.tube(1.5, C(pal::PAPER_SHADE));
                    p.rr(knobs[k] - 3, y - 4, 6, 8, 1.5);
                    p.fs(pal::ACCENT_GREEN);
                }
            } else if (i == 2) folder(p);
            else cog(p, C(pal::STEEL));
        };
        t["menuB"] = [](Pen &p, int i, int) {
            if (i == 0) trophy(p);
            else if (i == 1) {
                // Out through the door.
                p.rr(6, 4, 14, 24, 1);
                p.fs(pal::TIMBER);
                arrow(p, 14, 16, 29, 16, 4.5, C(pal::ACCENT_RED));
            } else if (i == 2) {
                p.circ(16, 16, 12);
                p.fs(pal::ACCENT_GREEN);
                p.poly({13, 10, 13, 22, 23, 16});
                p.fs(pal::PAPER);
            } else {
                // A route across a map.
                p.rr(4, 6, 24, 20, 2);
                p.fs(pal::PAPER_SHADE);
                cairo_move_to(p.cr, 7, 21);
                cairo_curve_to(p.cr, 12, 10, 19, 22, 25, 10);
                double dash[2] = {1.5, 1.5};
                cairo_set_dash(p.cr, dash, 2, 0);
                p.line(0.8, pal::ACCENT_RED);
                cairo_set_dash(p.cr, nullptr, 0, 0);
                // The red cross, shrunk to 0.35 and placed at the route's end, marks the
                // destination.
                p.at(9, -6, 0.35, [&] { cross(p, C(pal::ACCENT_RED)); });
            }
        };
        t["menuC"] = [](Pen &p, int, int) { network(p, false); };
        t["minedOut"] = [](Pen &p, int, int) {
            cairo_rectangle(p.cr, 2, 22, 28, 7);
            p.fs(pal::EARTH);
            cairo_move_to(p.cr, 8, 22);
            cairo_curve_to(p.cr, 10, 15, 22, 15, 24, 22);
            p.fill(pal::INK);
            // A pit dug into the earth band, the pickaxe at 0.6 scale above it, and the red slash
            // over everything.
            p.at(0, -5, 0.6, [&] { pickaxe(p); });
            slash(p);
        };
        t["miniDodo"] = [](Pen &p, int, int) { loco(p, C(0x6A8F3A)); };
        t["miniHermes"] = [](Pen &p, int, int) { loco(p, C(pal::ACCENT_RED), true); };
        t["miniMamut"] = [](Pen &p, int, int) { loco(p, C(pal::TIMBER)); };
        t["miniSpingaru"] = [](Pen &p, int, int) { loco(p, C(pal::ACCENT_VIOLET), true, true); };
        t["miniRepeat"] = [](Pen &p, int, int) {
            // A single arc arrow of about 1.3π, running clockwise from the upper left round to the
            // lower left.
            arcArrow(p, 16, 16, 9, -PI * 0.9, PI * 0.4, 4, C(pal::ACCENT_TEAL));
        };
        t["miniStructure"] = [](Pen &p, int, int) { house(p, 0, 0, 1, C(pal::PLASTER), C(pal::BRICK)); };
        t["minicar"] = [](Pen &p, int, int) { wagon(p, C(pal::WAGON)); };
        t["miniloco"] = [](Pen &p, int, int) { loco(p, C(pal::LOCO)); };
        t["miniturntable"] = [](Pen &p, int, int) { turntable(p); };
        t["multiCrate"] = [](Pen &p, int, int) {
            // Three crates of side 13: two on the ground, one stacked above them.
            crate(p, C(pal::TIMBER), 3, 15, 13);
            crate(p, C(pal::TIMBER_LIGHT), 16, 15, 13);
            crate(p, C(pal::TIMBER_LIGHT), 9.5, 3, 13);
        };
        // Index 0 shows the full network. Any other index leaves the hub-to-bottom link out.
        t["network"] = [](Pen &p, int i, int) { network(p, i != 0); };
        t["network2"] = [](Pen &p, int, int) {
            p.circ(16, 16, 12);
            p.fs(pal::WATER);
            // The globe's meridian is a circle squashed to 0.45 width inside save/restore and
            // stroked after, so the thin line keeps its width. Three horizontal lines stand for
            // the equator and two parallels.
            cairo_save(p.cr);
            cairo_translate(p.cr, 16, 16);
            cairo_scale(p.cr, 0.45, 1);
            p.circ(0, 0, 12);
            cairo_restore(p.cr);
            p.line(0.6, pal::PAPER);
            p.path({4, 16, 28, 16});
            p.line(0.6, pal::PAPER);
            p.path({6, 10, 26, 10});
            p.line(0.5, pal::PAPER);
            p.path({6, 22, 26, 22});
            p.line(0.5, pal::PAPER);
        };
        t["noDice"] = [](Pen &p, int, int) {
            // die(p, 3) on an off-white face, crossed out by the red slash.
            die(p, 3, C(0xE0D8C8));
            slash(p);
        };
        t["o"] = [](Pen &p, int, int) {
            p.circ(16, 16, 9);
            p.tube(2, C(pal::ACCENT_GREEN));
        };
        t["options2"] = [](Pen &p, int, int) {
            for (int k = 0; k < 3; k++) {
                double y = 8 + k * 8;
                p.path({5, y, 27, y});
                p.line(0.8, pal::INK_SOFT);
                // The handle positions 20, 10 and 16 match the menuA slider picture, drawn here
                // with thinner tracks and paper handles.
                double x = k == 0 ? 20 : k == 1 ? 10 : 16;
                p.rr(x - 2.5, y - 3.5, 5, 7, 1.5);
                p.fs(pal::PAPER);
            }
        };
        t["orderCopy"] = [](Pen &p, int, int) {
            p.rr(4, 3, 16, 21, 1.5);
            p.fs(pal::PAPER_SHADE);
            p.rr(11, 8, 17, 21, 1.5);
            p.fs(pal::PAPER);
            for (int k = 0; k < 3; k++) {
                // Three order rows with a blue dot and a text line each, on the front sheet of
                // two.
                p.circ(15, 14 + k * 5, 1.3);
                p.fs(pal::ACCENT_BLUE);
                p.path({18, 14 + k * 5.0, 25, 14 + k * 5.0});
                p.line(0.6, pal::INK_SOFT);
            }
        };
        t["orders"] = [](Pen &p, int, int) {
            p.rr(6, 5, 20, 24, 2);
            p.fs(pal::TIMBER_LIGHT);
            p.rr(8, 8, 16, 19, 1);
            p.fs(pal::PAPER);
            p.rr(12, 3, 8, 4, 1);
            p.fs(pal::STEEL);
            for (int k = 0; k < 3; k++) {
                double y = 12.5 + k * 5;
                // Each order row has a small blue play-style triangle filled without ink, then a
                // text line.
                p.poly({10, y - 1.5, 13, y, 10, y + 1.5});
                p.fill(pal::ACCENT_BLUE);
                p.path({15, y, 22, y});
                p.line(0.6, pal::INK_SOFT);
            }
        };
        t["pNote"] = [](Pen &p, int, int) {
            p.rr(6, 6, 21, 21, 1);
            // A yellow note with a red pin at its top and three text lines of shrinking length.
            p.fs(0xF6E08A);
            p.circ(16.5, 7, 2.5);
            p.fs(pal::ACCENT_RED);
            for (int k = 0; k < 3; k++) {
                p.path({10, 14 + k * 4.0, 23.0 - k * 3, 14 + k * 4.0});
                p.line(0.6, pal::INK_SOFT);
            }
        };
        t["paper"] = [](Pen &p, int, int) {
            // A folded newspaper.
            p.rr(4, 7, 24, 19, 1);
            p.fs(pal::PAPER);
            // A black headline bar, a grey picture block and four text lines beside it.
            cairo_rectangle(p.cr, 7, 10, 18, 3);
            p.fill(pal::INK);
            cairo_rectangle(p.cr, 7, 15, 7, 7);
            p.fill(pal::CONCRETE);
            for (int k = 0; k < 4; k++) {
                p.path({16, 15.5 + k * 2.0, 25, 15.5 + k * 2.0});
                p.line(0.45, pal::INK_SOFT);
            }
        };
        t["pause"] = [](Pen &p, int, int) {
            p.rr(8, 6, 6, 20, 1.5);
            // Two blue bars of identical size, drawn as separate outlined shapes.
            p.fs(pal::ACCENT_BLUE);
            p.rr(18, 6, 6, 20, 1.5);
            p.fs(pal::ACCENT_BLUE);
        };
        t["pause12"] = t["pause"];
        t["petroleumLimit"] = [](Pen &p, int, int) {
            barrel(p, C(PAL_GOODS[8]));
            // A red band over the barrel's middle, marking the limit.
            p.rr(3, 14, 26, 4, 1);
            p.fs(pal::ACCENT_RED);
        };
        t["port"] = [](Pen &p, int i, int) {
            // State 0 is the anchor and any other index is the ship.
            if (i == 0) anchor(p);
            else ship(p, C(pal::ACCENT_RED));
        };
        t["radioButton"] = [](Pen &p, int i, int) {
            p.circ(16, 16, 9);
            p.fs(pal::PAPER);
            // A nonzero index fills the selected dot, filled without outline.
            if (i) {
                p.circ(16, 16, 4.5);
                p.fill(pal::INK);
            }
        };
        t["railModifiers"] = [](Pen &p, int i, int) {
            // Plain track, electrified track, high-speed track.
            track(p, 4, 26, 28, 6, 8);
            if (i == 1) bolt(p, C(pal::SUN), 7, -5, 0.6);
            if (i == 2)
                for (double y : {8.0, 12.0, 16.0}) {
                    p.path({18, y, 28, y});
                    p.line(0.8, pal::ACCENT_BLUE);
                }
        };
        t["rails"] = [](Pen &p, int i, int) {
            // 0 the rail construction tool; 1 to 5 the drawing modes as the screen shows
            // their track: any direction (a straight and a curve), vertical, diagonal to the
            // right, horizontal, diagonal to the left.
            switch (i) {
            // States 0 and 2 draw the same vertical track. State 1 joins a short stem to two
            // branches to show a straight and a curve together.
            case 0: track(p, 16, 29, 16, 3, 9); break;
            case 1:
                track(p, 16, 29, 16, 19, 9);
                track(p, 16, 19, 28, 7, 9);
                track(p, 16, 19, 4, 7, 9);
                break;
            case 2: track(p, 16, 29, 16, 3, 9); break;
            case 3: track(p, 4, 28, 28, 4, 9); break;
            case 4: track(p, 3, 16, 29, 16, 9); break;
            default: track(p, 4, 4, 28, 28, 9); break;
            }
        };
        t["repeat"] = [](Pen &p, int, int) {
            // Two half-circle arrows on one radius, the upper one sweeping through -π/2 (the top)
            // and the lower through π/2, chase each other round clockwise.
            arcArrow(p, 16, 16, 10, -PI * 0.95, -PI * 0.05, 4, C(pal::ACCENT_TEAL));
            arcArrow(p, 16, 16, 10, PI * 0.05, PI * 0.95, 4, C(pal::ACCENT_TEAL));
        };
        t["reputation"] = [](Pen &p, int i, int) {
            // 0 reputation, 1 stigma, 2 lost reputation.
            if (i == 0) star(p, 16, 17, 13, C(pal::GOLD));
            else if (i == 1) {
                // The stigma star uses its own colour and a slash. State 2 greys the star and adds
                // a red arrow pointing down.
                star(p, 16, 17, 13, C(0x6E5A7E));
                p.path({9, 22, 23, 10});
                p.line(0.8, pal::INK);
            } else {
                star(p, 16, 17, 13, C(pal::CONCRETE));
                arrow(p, 24, 14, 24, 30, 4, C(pal::ACCENT_RED));
            }
        };
        t["reputation16"] = [](Pen &p, int i, int) { star(p, 16, 17, 14, i ? C(0x6E5A7E) : C(pal::GOLD)); };
        t["reputation2"] = [](Pen &p, int i, int) {
            star(p, 11, 19, 10, i ? C(0x6E5A7E) : C(pal::GOLD));
            // Two overlapping stars; the rear one is drawn first and in a different shade from the
            // front.
            star(p, 21, 12, 10, i ? C(0x8E7A9E) : C(0xF0CC60));
        };
        t["reputationMultiplier"] = [](Pen &p, int, int) {
            star(p, 13, 17, 12, C(pal::GOLD));
            // Two plus badges, at the lower and upper right, beside one star.
            badge(p, 24, 24, C(pal::ACCENT_GREEN), '+');
            badge(p, 24, 8, C(pal::ACCENT_GREEN), '+');
        };
        // i % 16 maps the index onto good's indices 0 to 15. Index 15 lands on its default, the
        // plastics picture.
        t["resources"] = [](Pen &p, int i, int) { good(p, i % 16); };
        t["sandbox12"] = [](Pen &p, int, int) {
            // A sand bucket with a spade.
            cairo_rectangle(p.cr, 2, 24, 28, 5);
            p.fs(pal::SAND);
            // A sand strip, a red bucket tapered towards its base, and a spade handle leaning on
            // it.
            p.poly({7, 11, 21, 11, 19, 26, 9, 26});
            p.fs(pal::ACCENT_RED);
            p.path({23, 26, 28, 6});
            p.tube(1, C(pal::TIMBER_LIGHT));
        };
        t["save"] = [](Pen &p, int, int) { floppy(p, C(pal::ACCENT_BLUE)); };
        t["save2"] = [](Pen &p, int, int) {
            floppy(p, C(pal::ACCENT_BLUE));
            // The same floppy as save, with a green tick badge.
            badge(p, 25, 25, C(pal::ACCENT_GREEN), 'v');
        };
        t["saveLoad2"] = [](Pen &p, int, int) {
            // The floppy and folder at 0.65 scale, offset up-left and down-right so they overlap.
            p.at(-5, -5, 0.65, [&] { floppy(p, C(pal::ACCENT_BLUE)); });
            p.at(5, 5, 0.65, [&] { folder(p); });
        };
        t["scales"] = [](Pen &p, int, int) { scales(p); };
        t["scenario2"] = [](Pen &p, int, int) {
            // A map scroll with a route.
            p.rr(4, 7, 24, 18, 1);
            p.fs(pal::PAPER);
            // Two rollers at the ends of the scroll, drawn after the sheet so they cover its
            // edges.
            p.rr(2, 5, 4, 22, 2);
            p.fs(pal::TIMBER_LIGHT);
            p.rr(26, 5, 4, 22, 2);
            p.fs(pal::TIMBER_LIGHT);
            cairo_move_to(p.cr, 9, 20);
            cairo_curve_to(p.cr, 12, 10, 17, 22, 22, 11);
            double dash[2] = {1.6, 1.6};
            // Same dash handling as cardSlot: the pattern is reset before the end-point dot, which
            // uses fs with a solid outline.
            cairo_set_dash(p.cr, dash, 2, 0);
            p.line(0.8, pal::ACCENT_RED);
            cairo_set_dash(p.cr, nullptr, 0, 0);
            p.circ(22, 11, 2);
            p.fs(pal::ACCENT_RED);
        };
        t["scrap2"] = [](Pen &p, int, int) {
            // A jagged heap outline, then a wheel, a bent bar and a small wagon body lying in it.
            cairo_move_to(p.cr, 2, 28);
            cairo_line_to(p.cr, 6, 18);
            cairo_line_to(p.cr, 11, 20);
            cairo_line_to(p.cr, 15, 11);
            cairo_line_to(p.cr, 20, 16);
            cairo_line_to(p.cr, 25, 14);
            cairo_line_to(p.cr, 30, 28);
            cairo_close_path(p.cr);
            p.fs(0x8A7A6A);
            p.circ(11, 23, 3);
            p.fs(pal::STEEL);
            p.path({17, 14, 23, 24});
            p.tube(0.8, C(pal::STEEL_DARK));
            p.rr(20, 20, 6, 4, 0.5);
            p.fs(pal::WAGON);
        };
        t["scrollArrows"] = [](Pen &p, int i, int) {
            // Left, right, up, down.
            static const double d[4][4] = {{24, 16, 6, 16}, {8, 16, 26, 16}, {16, 24, 16, 6}, {16, 8, 16, 26}};
            // The table holds the base centre (d[i][0], d[i][1]) and the tip (d[i][2], d[i][3]).
            // The base corners sit 0.6 of the base-to-tip vector off the base, turned a quarter.
            // Example i 0: base (24,16), tip (6,16), corners (24, 5.2) and (24, 26.8). Index must
            // be 0 to 3.
            p.poly({d[i][0] + (d[i][1] - d[i][3]) * 0.6, d[i][1] + (d[i][2] - d[i][0]) * 0.6, d[i][2], d[i][3],
                    d[i][0] - (d[i][1] - d[i][3]) * 0.6, d[i][1] - (d[i][2] - d[i][0]) * 0.6});
            p.fs(pal::INK_SOFT);
        };
        t["se"] = [](Pen &p, int, int) {
            // The resize grip: three diagonal ridges in the lower right corner.
            for (int k = 0; k < 3; k++) {
                // Ridges from (o, 28) to (28, o) with o at 9, 16 and 23, each shorter towards the
                // corner.
                double o = 9 + k * 7;
                p.path({o, 28, 28, o});
                p.tube(1, C(pal::PAPER));
            }
        };
        t["shunt"] = [](Pen &p, int i, int) {
            p.at(-6, 0, 0.6, [&] { loco(p, C(pal::LOCO)); });
            p.at(8, 0, 0.6, [&] { wagon(p, C(pal::WAGON)); });
            // State 0 has an orange arrow over the train, and state 1 a red cross over it.
            if (i == 0) {
                arrow(p, 10, 6, 24, 6, 3.5, C(pal::ACCENT_ORANGE));
            } else {
                cross(p, C(pal::ACCENT_RED));
            }
        };
        t["shuntDirections"] = [](Pen &p, int i, int) {
            // Wagons go to the other train from the front or back, or come from it.
            p.at(0, 5, 0.7, [&] { wagon(p, C(pal::WAGON)); });
            // Bit 0 picks right or left and bit 1 picks taking over giving. Taking reverses the
            // arrow and turns it green. Example i 3: an arrow from x 25 to x 7, green.
            bool right = i & 1, take = i & 2;
            double x0 = right ? 7 : 25, x1 = right ? 25 : 7;
            arrow(p, take ? x1 : x0, 6, take ? x0 : x1, 6, 4, take ? C(pal::ACCENT_GREEN) : C(pal::ACCENT_ORANGE));
        };
        t["signals"] = [](Pen &p, int i, int) {
            // One-way, two-way and path signals.
            signalMast(p, i == 1 ? 1 : 0);
            if (i == 0) arrow(p, 22, 26, 30, 26, 3, C(pal::ACCENT_BLUE));
            if (i == 1) {
                arrow(p, 22, 26, 30, 26, 2.5, C(pal::ACCENT_BLUE));
                arrow(p, 10, 26, 2, 26, 2.5, C(pal::ACCENT_BLUE));
            }
            if (i == 2) badge(p, 25, 24, C(pal::ACCENT_VIOLET), '!');
        };
        t["snowflake"] = [](Pen &p, int, int) { snowflake(p); };
        t["star"] = [](Pen &p, int i, int) { star(p, 16, 17, 13, i ? C(pal::CONCRETE) : C(pal::GOLD)); };
        t["status"] = [](Pen &p, int i, int) {
            // 0 running, 1 done, 2 waiting, 3 delayed, 4 victory, 5 attention, 6 information,
            // 7 stuck.
            switch (i) {
            // Index order follows the list above. Each state changes the shape, not only the
            // colour.
            case 0: playTriangle(p, C(pal::ACCENT_GREEN)); break;
            case 1:
                p.circ(16, 16, 12);
                p.fs(pal::ACCENT_GREEN);
                p.path({10, 16, 14.5, 20.5, 22, 11});
                // A white tick on a green disc for done.
                p.line(1.6, pal::PAPER);
                break;
            case 2: hourglass(p); break;
            case 3: clock(p, 16, 16, 12, C(0xF0D8A0)); break;
            case 4: trophy(p); break;
            case 5: warnTriangle(p, 16, 16, 1); break;
            case 6: infoDisc(p); break;
            // Index 7 and any higher index show the no-entry sign.
            default: noEntry(p); break;
            }
        };
        t["storage"] = [](Pen &p, int, int) {
            // Two silos, then a small crate in front of the right one.
            silo(p, 5, C(pal::CONCRETE));
            silo(p, 15, C(pal::PLASTER));
            crate(p, C(pal::TIMBER_LIGHT), 21, 19, 9);
        };
        t["sweatdrop"] = [](Pen &p, int i, int) {
            // A falling drop, four frames.
            double y = 10 + i * 4;
            drop(p, 16 + i * 0.5, y, 5.5 - i * 0.4, C(0x8CC8F0, 1.0 - i * 0.18));
        };
        t["targetDepot"] = [](Pen &p, int, int) {
            p.at(0, 2, 0.85, [&] { station(p); });
            // A white disc with a red centre marks the target, shared with targetTrain.
            p.circ(24, 8, 6);
            p.fs(pal::PAPER);
            p.circ(24, 8, 2.5);
            p.fs(pal::ACCENT_RED);
        };
        t["targetTrain"] = [](Pen &p, int, int) {
            p.at(-2, 3, 0.85, [&] { loco(p, C(pal::LOCO)); });
            p.circ(24, 8, 6);
            p.fs(pal::PAPER);
            p.circ(24, 8, 2.5);
            p.fs(pal::ACCENT_RED);
        };
        t["thermal"] = [](Pen &p, int, int) {
            // A tapered concrete tower, a flame above it and a small cloud at 0.4 scale to its
            // left.
            p.poly({6, 28, 9, 10, 23, 10, 26, 28});
            p.fs(pal::CONCRETE);
            flame(p, 16, 8, 9, C(pal::FIRE), C(pal::SUN));
            cloud(p, 10, 4, 0.4, C(pal::CLOUD));
        };
        t["timeUnit"] = [](Pen &p, int, int) { clock(p); };
        t["town"] = [](Pen &p, int, int) {
            house(p, -7, 3, 0.65, C(pal::PLASTER), C(pal::BRICK));
            house(p, 7, 3, 0.65, C(pal::PLASTER), C(pal::SLATE));
            // A brick tower with a clock, drawn after the two houses so it stands in front of
            // them.
            p.at(0, -3, 0.8, [&] {
                p.rr(11, 8, 10, 20, 0.5);
                p.fs(pal::BRICK);
                p.poly({10, 9, 16, 2, 22, 9});
                p.fs(pal::SLATE);
                p.circ(16, 13, 2.5);
                p.fs(pal::PAPER);
            });
        };
        t["train2"] = [](Pen &p, int, int) {
            // Locomotive and wagon at 0.62 scale, placed side by side.
            p.at(-7, 0, 0.62, [&] { loco(p, C(pal::LOCO)); });
            p.at(8, 0, 0.62, [&] { wagon(p, C(pal::WAGON)); });
        };
        t["trainCore"] = [](Pen &p, int, int) { trainCoreShape(p, C(pal::ACCENT_TEAL)); };
        t["trainCore2"] = [](Pen &p, int, int) { trainCoreShape(p, C(pal::LOCO)); };
        t["trainCoreL"] = [](Pen &p, int, int) {
            trainCoreShape(p, C(pal::ACCENT_TEAL));
            // The same core with a gold plus badge in the upper right.
            badge(p, 25, 7, C(pal::GOLD_DARK), '+');
        };
        t["trainListToTop"] = [](Pen &p, int i, int) {
            for (int k = 0; k < 3; k++) {
                // Three list rows with the top one in the locomotive colour. State 1 flips the
                // arrow to point down.
                p.rr(4, 8 + k * 7, 16, 5, 1);
                p.fs(k == 0 ? C(pal::LOCO) : C(pal::PAPER));
            }
            arrow(p, 25, i ? 6 : 27, 25, i ? 27 : 6, 4, C(pal::ACCENT_BLUE));
        };
        t["trainStation"] = [](Pen &p, int, int) { station(p); };
        t["trainStationX"] = [](Pen &p, int, int) {
            p.at(0, -2, 0.8, [&] { station(p); });
            // The station shrunk a little above a horizontal narrow track. trainStationY places a
            // vertical track on the right instead.
            track(p, 2, 28, 30, 28, 4);
        };
        t["trainStationY"] = [](Pen &p, int, int) {
            p.at(-3, 0, 0.8, [&] { station(p); });
            track(p, 28, 30, 28, 2, 4);
        };
        t["trains"] = [](Pen &p, int, int) {
            // Two locomotives offset diagonally, the red one behind.
            p.at(-4, -6, 0.62, [&] { loco(p, C(pal::ACCENT_RED)); });
            p.at(4, 5, 0.62, [&] { loco(p, C(pal::LOCO)); });
        };
        t["tree"] = [](Pen &p, int, int) { pine(p, 16, 29, 26, C(pal::FOLIAGE)); };
        t["tunnel"] = [](Pen &p, int, int) { tunnel(p); };
        t["turn"] = [](Pen &p, int, int) {
            // A U-turn arrow.
            p.path({9, 28, 9, 14});
            cairo_arc(p.cr, 16, 14, 7, PI, 2 * PI);
            cairo_line_to(p.cr, 23, 18);
            p.tube(2, C(pal::ACCENT_BLUE));
            p.poly({17.5, 17, 28.5, 17, 23, 26});
            p.fs(pal::ACCENT_BLUE);
        };
        t["turntable"] = [](Pen &p, int, int) { turntable(p); };
        t["turntable2"] = [](Pen &p, int i, int) {
            p.circ(16, 16, 12);
            p.fs(pal::CONCRETE);
            // Each index turns the bridge a further π/4 clockwise about the pit's centre.
            p.rot(i * PI / 4, [&] { track(p, 5, 16, 27, 16, 6); });
            p.circ(16, 16, 1.6);
            p.fs(pal::STEEL_DARK);
        };
        t["unavailable"] = [](Pen &p, int, int) { noEntry(p); };
        t["upgrade"] = [](Pen &p, int, int) {
            p.rr(5, 5, 22, 22, 3);
            p.fs(pal::ACCENT_GREEN);
            // A white arrow pointing up on a green rounded square.
            arrow(p, 16, 24, 16, 7, 6, C(pal::PAPER));
        };
        t["vicBorder"] = [](Pen &p, int, int) { laurel(p, C(pal::GOLD)); };
        t["victoryConditions"] = [](Pen &p, int i, int) {
            trophy(p);
            // A nonzero index crosses the trophy out with the red slash.
            if (i) slash(p);
        };
        t["victoryConditions12"] = [](Pen &p, int, int) { trophy(p); };
        // Index 0 sets the needle to 0.85, index 1 to 0.15, and any other index to 0.5, the
        // middle.
        t["waitForAmount"] = [](Pen &p, int i, int) { gauge(p, i == 0 ? 0.85 : i == 1 ? 0.15 : 0.5); };
        t["water"] = [](Pen &p, int, int) { drop(p, 16, 18, 9, C(pal::WATER)); };
        t["weather"] = [](Pen &p, int i, int) {
            // Sun, wind, rain: the status bar's weather, the solar and the wind farm.
            if (i == 0) {
                sun(p, 16, 16, 7);
            } else if (i == 1) {
                // Three gusts, each a stroke that ends in a curl.
                const double gusts[3][3] = {{5, 10, 19}, {3, 17, 24}, {7, 24, 17}};
                for (const auto &g : gusts) {
                    // Each gust is a straight stroke from x0 to x1 at height y that ends in a curl
                    // of radius about 3.2. up is true for y below 20, so the gusts at y 10 and 17
                    // curl upward and the one at 24 curls down.
                    double x0 = g[0], y = g[1], x1 = g[2], r = 3.2;
                    bool up = y < 20;
                    double d = up ? -1 : 1;
                    cairo_move_to(p.cr, x0, y);
                    cairo_line_to(p.cr, x1, y);
                    cairo_curve_to(p.cr, x1 + r * 1.4, y, x1 + r * 1.4, y + d * r * 2, x1, y + d * r * 2);
                    cairo_curve_to(p.cr, x1 - r * 0.8, y + d * r * 2, x1 - r * 0.9, y + d * r * 1.1, x1 - r * 0.2, y + d * r);
                    p.tube(1.0, C(pal::CLOUD));
                }
            } else {
                // A rain cloud, then three slanted streaks below it in the water colour.
                cloud(p, 16, 11, 1, C(0xB8C4CC));
                for (double x : {11.0, 17.0, 23.0}) {
                    p.path({x, 21, x - 2, 27});
                    p.line(0.8, pal::WATER);
                }
            }
        };
        t["wildcard"] = [](Pen &p, int, int) {
            // A picture-less card with a gold star over its face.
            card(p, 16, 16, 0.15, C(pal::ACCENT_VIOLET), false);
            star(p, 16.5, 16, 6.5, C(pal::GOLD));
        };
        t["x"] = [](Pen &p, int, int) {
            // The close and self-destruct mark: white (its users tint it), a size smaller than
            // the red cross.
            p.at(0, 0, 0.75, [&] { cross(p, C(pal::PAPER)); });
        };
        return t;
    }();
    return table;
}

}  // namespace

// Looks the name up in the shared table without drawing anything, so callers can check a name
// before genIconImage, which throws on unknown names.
bool genIconKnown(const std::string &name) { return iconTable().count(name) != 0; }

GenImage genIconImage(const std::string &name, int index, int count, int width, int height) {
    const auto &table = iconTable();
    auto it = table.find(name);
    // Unknown names throw before any canvas is made, so nothing is allocated for them.
    if (it == table.end()) throw std::runtime_error("no pictogram for icon " + name);
    const int S = 4;  // supersampling factor
    // The canvas is S times larger in each direction. Pictograms draw at that size, and the loop
    // below averages each S by S block into one output pixel.
    GenCanvas big(width * S, height * S);
    // The 32-unit design square is fitted to the shorter side. Example 48 by 32: scale = 32·4/32 =
    // 4, so the square covers 128 supersampled pixels.
    double scale = std::min(width, height) * S / 32.0;
    // Centres the design square in the cell. In the 48 by 32 example the x offset is (192 - 128)/2
    // = 32 supersampled pixels, or 8 output pixels, and y gets none.
    cairo_translate(big.cr, (width * S - 32 * scale) / 2, (height * S - 32 * scale) / 2);
    cairo_scale(big.cr, scale, scale);
    // Outlines are two pixels at 32 and never thinner than one pixel in small cells.
    Pen pen{big.cr, std::max(2.0, 32.0 / std::min(width, height))};
    // Runs the entry's drawing with the requested index and count. The pen's state is fresh for
    // each image.
    it->second(pen, index, count);
    // Box-filter reduction in premultiplied form, so transparent edges keep their colour.
    cairo_surface_flush(big.surface);
    const unsigned char *d = cairo_image_surface_get_data(big.surface);
    int stride = cairo_image_surface_get_stride(big.surface);
    GenImage out(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < S; j++)
                for (int i = 0; i < S; i++) {
                    uint32_t v;
                    // Cairo's ARGB32 stores each pixel as a native-endian 32-bit word with alpha
                    // in the top byte, so the shifts below pick channels regardless of byte order.
                    // memcpy reads the word without unaligned or type-punned access.
                    std::memcpy(&v, d + size_t(y * S + j) * stride + size_t(x * S + i) * 4, 4);
                    sum[0] += v >> 16 & 0xFF;
                    sum[1] += v >> 8 & 0xFF;
                    sum[2] += v & 0xFF;
                    sum[3] += v >> 24;
                }
            uint8_t *p = out.at(x, y);
            uint32_t a = sum[3];
            // A block with no coverage at all is skipped and the output pixel stays as the
            // GenImage constructor left it.
            if (a == 0) continue;
            // The sums are premultiplied, so dividing by the summed alpha un-premultiplies while
            // averaging, with a/2 for rounding. Example: 8 of 16 samples opaque red gives R sum
            // 2040 and a 2040, so R = (2040·255 + 1020)/2040 = 255; the edge keeps its full red.
            for (int c = 0; c < 3; c++) p[c] = uint8_t(std::min<uint32_t>(255, (sum[c] * 255 + a / 2) / a));
            // Alpha is the rounded mean of the 16 samples. In the same example it is (2040 + 8)/16
            // = 128, about half coverage.
            p[3] = uint8_t((a + S * S / 2) / (S * S));
        }
    return out;
}
