// Structures on the screen: their industry windows, whether the view shows them, their
// labels, and the views' select and hover services (see Structure.h).
#include "src/structures/Structure.h"

#include <cmath>

#include "src/CGVArt.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/tiles/TileBuild.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"
#include "src/gui/Window.h"
#include "src/gui/TextState.h"

// Decides whether a structure or its name label falls inside the view being drawn, paints that
// label, and opens or raises industry windows. Every test takes its view from cgvStructureView,
// which uses the screen's current view when there is one and the camera's view otherwise. World
// points go through cgvViewProjectPoint, and the results are compared in view pixels. The hover
// service finds a spot where the label shows whole before painting it. cgvStructureUIInstall must
// run first, because it is what puts viewSelect, viewHover and tileGround into the global service
// tables.
static const char VORN_SRC[] = "src/structures/StructureView";

// Returns true only when the industry already has a window, after bringing that window to the
// front of the scene's desktop; false tells the caller there is nothing to raise.
bool cgvIndustryWindowRaise(CGVIndustry *industry) {
    if (!industry || !industry->window) return false;
    desktopRaise(&industry->scene->screen->desktop, reinterpret_cast<Window *>(industry->window));
    return true;
}

// Yields null for a null industry or one whose window is open, so it never makes a second window;
// otherwise the window comes from the structure window services.
Window *cgvIndustryWindowOpen(CGVIndustry *industry) {
    if (!industry || industry->window) return nullptr;
    return cgvStructureWindowServices.industryWindow(industry);
}

// A second click on a structure raises its industry window instead of opening another; a structure
// without an industry does nothing.
void cgvIndustrySelect(CGVStructure *structure) {
    CGVIndustry *industry = structure->industry;
    if (!industry || cgvIndustryWindowRaise(industry)) return;
    // The palette is switched only on the path that opens a new window.
    guiState.palette = &paletteOrange;
    cgvIndustryWindowOpen(industry);
}

// ---------------------------------------------------------------- on screen

bool cgvStructureVisibleProjected(double px, double py, double viewWidth, double viewHeight, double zoom,
                                  int32_t width, int32_t height, double modelHeight) {
    if (!(zoom > 0.0)) return false;  // a degenerate view shows nothing
    // The margin grows with the longer side of the footprint and shrinks as zoom rises, so a large
    // structure can show while its centre is off screen. For width 2, height 1, viewHeight 600 and
    // zoom 1: r = 2 × 0.3536 × 600 ≈ 424 px.
    double r = double(width > height ? width : height) * 0.3536 * viewHeight / zoom;
    double r2 = modelHeight * 0.21650635094610965 * viewHeight / zoom + r * 0.5;
    // The vertical margin adds the model height to half of r. The bounds are strict, so a centre
    // exactly on a padded edge counts as hidden.
    return -r < px && px < viewWidth + r && -r2 < py && py < viewHeight + r2;
}

void cgvStructurePaintNameAt(CGVStructure *structure, TextState *text, uint32_t argb, double px, double py) {
    // A point that no view projects (a hidden view) or far beyond any screen: no label.
    if (!cgvArt.ubuntu12 || !(std::fabs(px) < 1e9) || !(std::fabs(py) < 1e9)) return;
    // The label is laid out before its size is read, since the box below is built from text->width
    // and text->height.
    textStateValidate(text, cgvArt.ubuntu12, structure->d.name, 0, 0, 0.5f, 1.0f);
    int32_t tw = text->width, th = text->height;
    // The box is two pixels wider than the text on each side and runs from th + 1 above the anchor
    // to 1 below it; for tw 40 and th 12 it spans x −22..22 and y −13..1.
    float x0 = float(-(tw / 2) - 2), y0 = float(-th - 1), x1 = x0 + float(tw + 4), y1 = y0 + float(th + 2);
    guiGL.pushMatrix();
    // The anchor is cut to whole pixels, toward zero, before translating.
    guiGL.translatef(GLfloat(int32_t(px)), GLfloat(int32_t(py)), 0.0f);
    guiGL.disable(GL_TEXTURE_2D);
    // argb is unpacked byte by byte: 0x80204080 gives red 0x20, green 0x40, blue 0x80 and alpha
    // 0x80.
    guiGL.color4ub(GLubyte(argb >> 16), GLubyte(argb >> 8), GLubyte(argb), GLubyte(argb >> 24));
    gglBegin(GL_TRIANGLE_STRIP);
    guiGL.vertex2f(x0, y1);
    guiGL.vertex2f(x0, y0);
    guiGL.vertex2f(x1, y1);
    guiGL.vertex2f(x1, y0);
    gglEnd();
    // The colour goes back to opaque white and texturing is turned back on before the text mesh is
    // drawn.
    guiGL.color4f(1.0f, 1.0f, 1.0f, 1.0f);
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.textRender(&text->mesh);
    guiGL.popMatrix();
    GGL_CHECK();
}

const CGVView *cgvStructureView(const CGVScene *scene) { return scene->screen->currentView ? scene->screen->currentView : &scene->screen->camera.v; }

bool cgvStructureVisibleInView(const CGVView *view, const CGVRect *rect, uint8_t groundHeight, double modelHeight) {
    Rectangle frame = cgvViewFrame(view);
    // A frame under one pixel wide or high shows nothing.
    if (frame.w < 1 || frame.h < 1) return false;
    // The footprint's centre is projected at a quarter of the ground height plus half the model
    // height.
    V3 p = cgvViewProjectPoint(view, float(rect->x + rect->width * 0.5), float(rect->y + rect->height * 0.5),
                               float(groundHeight * 0.25 + modelHeight * 0.5));
    return cgvStructureVisibleProjected(p.x, p.y, frame.w, frame.h, vsGet(view->zoom), rect->width, rect->height,
                                        modelHeight);
}

bool cgvStructureVisible(const CGVScene *scene, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint8_t groundHeight, double modelHeight) {
    CGVRect rect{x, y, width, height};
    return cgvStructureVisibleInView(cgvStructureView(scene), &rect, groundHeight, modelHeight);
}

void cgvStructurePaintName(CGVStructure *structure, TextState *text, uint32_t argb) {
    // The anchor is the footprint corner at (x + width, y), half a unit above ground level; the
    // hover service starts from the same point.
    V3 p = cgvViewProjectPoint(cgvStructureView(structure->scene), float(structure->x + structure->width), float(structure->y),
                               float(structure->groundHeight * 0.25 + 0.5));
    cgvStructurePaintNameAt(structure, text, argb, p.x, p.y);
}

// Whether a name label of tw x th centred above (px, py) of the view shows whole: inside the
// view's frame and, in the main camera, under no window of the desktop.
static bool nameShowsWhole(const CGVStructure *structure, const CGVView *view, int32_t tw, int32_t th, double px, double py) {
    // Out-of-range positions, NaN included, never show. The box is then built in 64 bits.
    if (!(std::fabs(px) < 1e9) || !(std::fabs(py) < 1e9)) return false;
    int64_t x0 = int64_t(px) - tw / 2 - 2, y0 = int64_t(py) - th - 1, x1 = x0 + tw + 4, y1 = y0 + th + 2;
    Rectangle f = cgvViewFrame(view);
    // The box must lie wholly inside the frame; touching the frame's far edge still counts as
    // inside.
    if (x0 < f.x || y0 < f.y || x1 > int64_t(f.x) + f.w || y1 > int64_t(f.y) + f.h) return false;
    const CGVSceneScreen *sc = structure->scene->screen;
    // Views other than the main camera are not checked against windows.
    if (view != &sc->camera.v) return true;
    Point at = componentToRoot(&view->c, 0, 0);
    const Desktop *desktop = &sc->desktop;
    // The box is moved into root coordinates through the view's origin and tested against each
    // desktop window's rectangle; any overlap, however small, hides it.
    for (uint32_t i = 0; i < desktopCount(desktop); i++) {
        const Window *w = desktopGet(desktop, i);
        Point o = componentToRoot(&desktop->c, w->c.x, w->c.y);
        if (at.x + x0 < int64_t(o.x) + w->c.w && o.x < at.x + x1 && at.y + y0 < int64_t(o.y) + w->c.h && o.y < at.y + y1)
            return false;
    }
    return true;
}

void cgvStructureHoverNameAt(CGVStructure *structure, TextState *label, double *px, double *py) {
    const CGVView *view = cgvStructureView(structure->scene);
    float z = float(structure->groundHeight * 0.25 + 0.5);
    // This corner is the default. It stays when no font is loaded or no candidate below shows
    // whole, so the label can then be clipped or lie under a window.
    V3 far = cgvViewProjectPoint(view, float(structure->x + structure->width), float(structure->y), z);
    *px = far.x, *py = far.y;
    if (!cgvArt.ubuntu12) return;
    textStateValidate(label, cgvArt.ubuntu12, structure->d.name, 0, 0, 0.5f, 1.0f);
    const int32_t corners[4][2] = {{structure->x + structure->width, structure->y},
                                   {structure->x, structure->y},
                                   {structure->x + structure->width, structure->y + structure->height},
                                   {structure->x, structure->y + structure->height}};
    // The four footprint corners are tried in order, the default one first, and the first where
    // the whole label shows wins.
    for (const auto &c : corners) {
        V3 p = cgvViewProjectPoint(view, float(c[0]), float(c[1]), z);
        if (nameShowsWhole(structure, view, label->width, label->height, p.x, p.y)) {
            *px = p.x, *py = p.y;
            return;
        }
    }
    // Last candidate: the mouse pointer, moved into the view's coordinates and 4 px up so the
    // label sits above it.
    Point m = guiMousePos(true);
    Point at = componentToRoot(&view->c, 0, 0);
    double mx = double(m.x) - at.x, my = double(m.y) - at.y - 4;
    if (nameShowsWhole(structure, view, label->width, label->height, mx, my)) *px = mx, *py = my;
}

// The views' services: a click opens the structure's window, the hovered structure shows its
// name, and a building of another structure's industry a line to that structure.
static bool viewSelect(CGVStructure *structure, int32_t, int32_t) {
    // A false result reports that the structure takes no clicks.
    if (!structure->select) return false;
    structure->select(structure);
    return true;
}

static void viewHover(CGVStructure *structure, TextState *label) {
    // The line is drawn only for a structure that has an industry shared with an owner other than
    // itself; the owner test keeps an owner from drawing a line to itself.
    if ((structure->flags & (CGV_STRUCT_HAS_INDUSTRY | CGV_STRUCT_SHARED_INDUSTRY)) ==
            (CGV_STRUCT_HAS_INDUSTRY | CGV_STRUCT_SHARED_INDUSTRY) &&
        structure->industry && structure->industry->owner && structure->industry->owner != structure) {
        const CGVView *view = cgvStructureView(structure->scene);
        const CGVStructure *main = structure->industry->owner;
        V3 a = cgvViewProjectPoint(view, float(structure->x + structure->width * 0.5),
                                   float(structure->y + structure->height * 0.5), float(structure->groundHeight * 0.25));
        V3 b = cgvViewProjectPoint(view, float(main->x + main->width * 0.5), float(main->y + main->height * 0.5),
                                   float(main->groundHeight * 0.25));
        // Both ends are footprint centres at ground level, a quarter of each structure's ground
        // height.
        guiGL.disable(GL_TEXTURE_2D);
        guiGL.color4ub(0xCC, 0xAA, 0x88, 0xFF);
        gglBegin(GL_LINES);
        guiGL.vertex2f(a.x, a.y);
        guiGL.vertex2f(b.x, b.y);
        gglEnd();
        guiGL.enable(GL_TEXTURE_2D);
    }
    // The name is painted after the line, so it lies over it.
    if (structure->flags & CGV_STRUCT_NAMED) {
        double px, py;
        cgvStructureHoverNameAt(structure, label, &px, &py);
        cgvStructurePaintNameAt(structure, label, 0x80204080u, px, py);
    }
}

// The tile builder's call for a tile whose ground the owner paints.
static void tileGround(CGVTileLayers *store, CGVStructure *owner, const TileRecord *record, const TileRecord *work,
                       bool, uint32_t word) {
    // The builder's own flag is ignored: the owner is told whether any of the tile word's low six
    // bits is set. Owners without a tileGround callback are skipped.
    if (owner->tileGround) owner->tileGround(store, record, work, (word & 0x3F) != 0, word);
}

// Until this runs, neither the view services nor the tile builder reach the three functions above.
void cgvStructureUIInstall() {
    cgvViewServices.structureSelect = viewSelect;
    cgvViewServices.structureHover = viewHover;
    cgvTileGroundHook = tileGround;
}
