#pragma once
// Camera views: GUI components that show the world through a fixed isometric-style
// orthographic camera. The game screen's main camera (CGVCam) is one; windows embed small
// ones. Every frame a view rebuilds its matrices, picks the map point under the mouse into
// its cursor, opens train and building windows on a left click and offers the mouse to the
// current tool; its paint runs the scene's world-render list in its own viewport and
// matrices, then the overlays in GUI space.
//
// World coordinates: x and y in tiles along the map's columns and rows (tile (i, j) covers
// [i, i+1) x [j, j+1)); z in world units, a corner height byte counting a quarter unit.
#include <cstdint>

#include "Vorn/src/Stream.h"
#include "Vorn/src/math/Matrix.h"
#include "Vorn/src/math/Vector.h"
#include "src/gui/Component.h"
#include "src/gui/TextState.h"

struct CGVMap;
struct CGVScene;
struct CGVStructure;
struct Sound;

// The map position under the mouse (12 bytes; carried raw in network actions): tile x and
// y, INT32_MIN when the pick misses, and the position inside the tile, 0..65535 across it.
struct CGVCursor {
    int32_t x, y;
    uint16_t fx, fy;
};
static_assert(sizeof(CGVCursor) == 12, "cursors travel as their memory image");

enum : int32_t { CGV_CURSOR_NONE = INT32_MIN };

typedef ValueSource<V3> VsV3;

struct CGVView {
    Component c;
    VsV3 focus;         // the world point at the centre of the view
    VsDouble zoom;      // half the view's height in world units
    VsDouble rotation;  // extra turn about the vertical axis, degrees
    VsV3 pivot;         // the point the rotation turns about
    M4 projection, projectionInverse, modelview, modelviewInverse;
    CGVCursor cursor;   // recomputed on every update
    TextState nameLabel;  // the hovered structure's name
    // The key of the last projection: rebuilt only when one of them changes.
    Rectangle lastDesktopRect, lastViewRect;
    float lastZoom;
    CGVScene *scene;    // the scene the view was built in: its map, lists and desktop
};

// What the views use of the trains and structures. cgvWireServices (src/Wiring.h) fills
// them at start-up; a null member stands for "none there".
struct CGVViewServices {
    // Calls fn(train) for every train whose body covers the tile, in order, until fn
    // returns true; true when one did.
    bool (*forEachTrainAt)(int32_t x, int32_t y, bool (*fn)(void *train));
    // Whether the train's window is open.
    bool (*trainHasWindow)(void *train);
    // Opens the train's window, or raises it when it is open.
    void (*trainShow)(void *train);
    // Calls the structure's select function (it opens the building's window); false when
    // the structure has none.
    bool (*structureSelect)(CGVStructure *structure, int32_t x, int32_t y);
    // Paints, in the view's GUI space, the hovered structure's name label (into label, in
    // ARGB 0x80204080, when it shows one) and the line to its industry's main building
    // (0xFFCCAA88) when it is another building of an industry.
    void (*structureHover)(CGVStructure *structure, TextState *label);
};

extern CGVViewServices cgvViewServices;

// The functions of the scene's tool-input list: (instance, view, mouse in the view's GUI
// coordinates). Registered in the list as InstanceListFn.
typedef void (*CGVToolInputFn)(void *instance, CGVView *view, Point mouse);

// ---------------------------------------------------------------- views

// Both bind the view to the scene being built (the running scene, or the record a quick load
// is building).
CGVView *cgvViewNewL(const char *func, const char *file, int32_t line, VsV3 focus, VsDouble zoom);
void cgvViewInit(CGVView *view, VsV3 focus, VsDouble zoom);
void cgvViewDispose(Disposable *d);
// The component's update, with the mouse in the view's own GUI coordinates.
void cgvViewUpdate(Component *c, int32_t mouseX, int32_t mouseY);
// Builds the modelview and its inverse from focus, zoom, rotation and pivot.
void cgvViewUpdateModelview(CGVView *view);
// Rebuilds the projection and its inverse when the desktop, the view or the zoom changed.
void cgvViewUpdateProjection(CGVView *view);
void cgvViewPaint(Component *c);

// The part of the view that the projection covers (the view cut to the desktop), in the
// view's own GUI coordinates. Empty (w or h below 1) for a hidden view.
Rectangle cgvViewFrame(const CGVView *view);

// ---------------------------------------------------------------- projection

// A world point into the view's GUI coordinates ((0, 0) top-left, y down); z the depth in
// -1..1, w the clip w.
V4 cgvViewProject(V4 point, const CGVView *view);
V3 cgvViewProjectPoint(const CGVView *view, float x, float y, float z);
// Whether the 16 x 16-tile chunk can be on screen.
bool cgvViewChunkVisible(const CGVView *view, uint16_t cx, uint16_t cy);
// Volume and pan of a sound from its world position; false (nothing set) when inaudible.
// A null view plays at the given volume, centred.
bool cgvViewSoundAdjust(const CGVView *view, Sound *sound, V4 position, float volume);
// The gain and pan those two give the sound; false when it cannot be heard.
bool cgvViewSoundPlace(const CGVView *view, V4 position, float volume, float *gain, float *pan);
// The same, then the frequency and the start of the sound when audible.
void cgvViewSoundPlay(const CGVView *view, Sound *sound, V4 position, float volume, float frequency);

// ---------------------------------------------------------------- the main camera

inline constexpr double CGV_ZOOM_MIN = 1.0;
inline constexpr double CGV_ZOOM_MAX = 32.0;
inline constexpr double CGV_ROTATION_MAX = 45.0;  // degrees either way
inline constexpr double CGV_FOCUS_MARGIN = 45.0;  // tiles beyond each edge of the map

struct CGVCam {
    CGVView v;
    Point pressMouse;       // at the last right-button press
    V3 pressFocus;          // the focus at that press
    int32_t rotateMode;     // -1 none, 1 Shift + right drag, 2 middle drag
    uint8_t pivotSet;       // a pivot is chosen for the running gesture
    int32_t rotatePressX;
    double rotationAtPress;
    V3 pivotFrom, pivotTo;  // the pivot glides from one to the other
    float pivotBlend;
    int32_t rightMode;      // 0 idle, 1 pan, 2 zoom drag
    double zoomAtPress;
    int32_t zoomPressY;
    // F2 was pressed: the next paint takes the picture (a pass of the loop may paint nothing,
    // so the key is read with the others and kept until then). The local player's alone.
    uint8_t screenshotPending;
};

// Builds the camera in place, looking at (x, y, 0) from zoom 2.
void cgvCamInit(CGVCam *cam, float x, float y);
V3 cgvCamPivotGet(VsV3 *source);
void cgvCamUpdate(Component *c, int32_t mouseX, int32_t mouseY);
void cgvCamPaint(Component *c);
void cgvCamBeginRotate(CGVCam *cam, Point mouse, int32_t mode);

// The camera section "CAM0": tag, focus (3 floats), zoom and rotation (doubles), 32 bytes.
void cgvCamSave(const CGVCam *cam, OutputStream *out);
// Reads the section. Raises 0xF00 "Expected %#x at %s, got %#x" for a wrong tag and 0x20
// at the end of the stream, leaving the camera unchanged; a focus, zoom or rotation that is
// not finite raises 0xF00 "Invalid camera value" (unchanged as well); zoom and rotation
// are limited to the ranges the controls allow.
void cgvCamLoad(CGVCam *cam, InputStream *in);
