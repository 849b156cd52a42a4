/*
 * Holds the one guiState and converts between pixels and GUI units. Each frame guiResize sizes the
 * root, guiUpdate hit-tests the mouse and then updates the tree, and guiPaint sets the GL state,
 * paints the tree, then the tooltip. guiMouseButton runs a capture machine: a press on a component
 * captures it for that button until the release frees it, and meanwhile other components see
 * nothing. paintPush and paintPop must be paired and nested, because each pushes GL matrix and
 * scissor state that the other pops.
 */
#include "src/gui/GUI.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/gui/Container.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"

static const char VORN_SRC[] = "src/gui/GUI";

GuiState guiState;

void guiInit(double scale, BMFont *font, BMFont *smallFont) {
    std::memset(&guiState, 0, sizeof guiState);
    // Registers guiDispose so that disposing guiState frees the tooltip's text.
    disposableInitL("guiInit", VORN_SRC, __LINE__, &guiState.d, guiDispose);
    guiState.palette = &paletteDefault;
    guiState.scale = scale;
    guiState.font = font;
    guiState.smallFont = smallFont;
    guiState.doubleClickTime = 0.4;
}

void guiDispose(Disposable *d) { textStateDestroy(&reinterpret_cast<GuiState *>(d)->tooltipText); }

// round(pixels / scale), halves away from zero; out-of-range results are limited.
static int32_t toGui(int32_t pixels) {
    double s = guiState.scale;
    // A scale of 0 or below gives 0. Example: 1000 pixels at scale 1.5 is 666.67, so 667; 5 at
    // scale 2 is 2.5, so 3.
    double v = s > 0.0 ? std::round(double(pixels) / s) : 0.0;
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return int32_t(v);
}

void guiResize(Component *root, int32_t pixelWidth, int32_t pixelHeight) {
    guiState.pixelWidth = pixelWidth;
    guiState.pixelHeight = pixelHeight;
    guiState.width = toGui(pixelWidth);
    guiState.height = toGui(pixelHeight);
    root->x = 0;
    root->y = 0;
    root->w = guiState.width;
    root->h = guiState.height;
}

void guiUpdate(Component *root, int32_t mouseX, int32_t mouseY) {
    // Hover is set before the update, so every component updating this frame sees the same hovered
    // component.
    int32_t x = toGui(mouseX), y = toGui(mouseY);
    guiState.hover = root->componentAt(root, x, y);
    root->update(root, x, y);
}

void guiReset() {
    guiState.hover = nullptr;
    guiState.captured = nullptr;
    guiState.captureMask = 0;
}

bool guiPointerOn(const Component *c, int32_t button) {
    const Component *h = guiState.hover;
    if (!c || !h) return false;
    if (h == c) return true;
    // Only buttons 0 to 7 have an asks bit; for any other button only a direct hover counts.
    uint32_t asks = button >= 0 && button < 8 ? COMPONENT_ASKS_BUTTON0 << button : 0;
    if (!asks || !(c->flags & asks)) return false;
    // Up from the hovered component: the first one that takes this button itself owns it.
    for (const Component *p = h; p; p = p->parent) {
        if (p == c) return true;
        // The walk stops at a component that takes the button itself, or at a window or desktop,
        // so a press never reaches past its own window.
        if (p->flags & (asks | COMPONENT_WINDOW | COMPONENT_DESKTOP)) return false;
    }
    return false;
}

GuiMouseState guiMouseButton(Component *c, int32_t button) {
    bool valid = button >= 0 && button < MB_STATE_COUNT;
    // The flag only makes c claim presses on its descendants in guiPointerOn from this call on.
    if (valid && button < 8) c->flags |= COMPONENT_ASKS_BUTTON0 << button;
    uint8_t bits = valid ? mbState[button] : 0;
    // Capture is tracked only for buttons below 32. Example: a press frame returns PRESSED and
    // captures; the next frames return HELD; the release frame clears the bit, returns RELEASED
    // and frees the capture once no bit is left.
    uint32_t bit = valid && button < 32 ? 1u << button : 0;
    bool down = (bits & (INPUT_HELD | INPUT_PRESSED)) != 0;
    bool pressedNow = (bits & INPUT_PRESSED) != 0;
    bool mine = guiState.captured == c && (guiState.captureMask & bit);
    if (down) {
        if (mine) return GUI_MOUSE_HELD;
        // While another component holds the capture, c gets nothing.
        if (guiState.captured && guiState.captured != c) return GUI_MOUSE_NONE;
        if (!guiPointerOn(c, button)) return GUI_MOUSE_NONE;
        // A button that is held but was not pressed this frame only counts as hover.
        if (!pressedNow) return GUI_MOUSE_HOVER;
        guiState.captured = c;
        guiState.captureMask |= bit;
        return GUI_MOUSE_PRESSED;
    }
    if (mine) {
        guiState.captureMask &= ~bit;
        if (!guiState.captureMask) guiState.captured = nullptr;
        return GUI_MOUSE_RELEASED;
    }
    // c holds the capture through another button, so for this one it is just hovered.
    if (guiState.captured == c) return GUI_MOUSE_HOVER;
    if (guiState.captured) return GUI_MOUSE_NONE;
    return guiPointerOn(c, button) ? GUI_MOUSE_HOVER : GUI_MOUSE_NONE;
}

bool guiMouseHeld(const Component *c, int32_t button) {
    if (button < 0 || button >= 32) return false;
    return guiState.captured == c && (guiState.captureMask & (1u << button));
}

bool guiMouseDropped(const Component *c, int32_t button) {
    if (button < 0 || button >= MB_STATE_COUNT) return false;
    uint8_t bits = mbState[button];
    // True only on the frame the button was let go and not pressed again.
    if (!(bits & INPUT_RELEASED) || (bits & (INPUT_HELD | INPUT_PRESSED))) return false;
    // The holder may have seen the release before c in this update, or not yet.
    if (guiState.captured == c) return false;
    return guiPointerOn(c, button);
}

bool guiIsActive(const Component *c) {
    // Active means holding the capture, or being under the pointer for button 0 while nothing is
    // captured.
    return guiState.captured == c || (!guiState.captured && guiPointerOn(c, 0));
}

Point guiMousePos(bool clamp) {
    int mx = 0, my = 0;
    glfwGetMousePos(&mx, &my);
    double s = guiState.scale;
    // Truncates toward zero rather than rounding like toGui: 5 pixels at scale 2 give 2.
    double fx = s > 0.0 ? std::trunc(mx / s) : 0.0, fy = s > 0.0 ? std::trunc(my / s) : 0.0;
    int32_t x = fx > INT32_MAX ? INT32_MAX : fx < INT32_MIN ? INT32_MIN : int32_t(fx);
    int32_t y = fy > INT32_MAX ? INT32_MAX : fy < INT32_MIN ? INT32_MIN : int32_t(fy);
    if (clamp) {
        // With a width of 0 the upper bound is -1, and the next line then lifts x to 0.
        if (x > guiState.width - 1) x = guiState.width - 1;
        if (x < 0) x = 0;
        if (y > guiState.height - 1) y = guiState.height - 1;
        if (y < 0) y = 0;
    }
    return Point{x, y};
}

int32_t guiScaleLength(double length) {
    double v = std::round(length * guiState.scale);
    if (!(v < 2147483647.0)) return INT32_MAX;
    // Any result below 1, zero and negatives included, becomes 1.
    return v < 1.0 ? 1 : int32_t(v);
}

// ---------------------------------------------------------------- painting

// v x n / d with halves away from zero, in 64 bits; 0 for an empty GUI.
static int32_t toPixels(int32_t v, int32_t n, int32_t d) {
    if (d <= 0) return 0;
    int64_t p = int64_t(v) * n;
    // Example: v 3, n 1500, d 1000 gives 4500, and (4500 + 500) / 1000 is 5.
    int64_t r = p >= 0 ? (p + d / 2) / d : (p - d / 2) / d;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return int32_t(r);
}

void guiClipToScissor(int32_t x, int32_t y, int32_t w, int32_t h, int32_t out[4]) {
    int32_t pw = guiState.pixelWidth, ph = guiState.pixelHeight;
    out[0] = toPixels(x, pw, guiState.width);
    // The GL scissor counts y from the bottom, so the bottom edge y + h is converted and
    // subtracted from the pixel height. Example: height 300, 600 pixels, y 10, h 20 gives 600 - 60
    // = 540.
    out[1] = int32_t(int64_t(ph) - toPixels(int32_t(int64_t(y) + h), ph, guiState.height));
    out[2] = toPixels(w, pw, guiState.width);
    out[3] = toPixels(h, ph, guiState.height);
}

PaintState paintPush(int32_t x, int32_t y, int32_t w, int32_t h) {
    PaintState saved{guiState.originX, guiState.originY, guiState.clipX, guiState.clipY, guiState.clipW, guiState.clipH};
    // The sums run in 64 bits so that the clip bounds cannot overflow.
    int64_t cx = int64_t(guiState.originX) + x, cy = int64_t(guiState.originY) + y;
    guiState.originX = int32_t(cx);
    guiState.originY = int32_t(cy);
    int64_t left = std::max<int64_t>(cx, guiState.clipX), top = std::max<int64_t>(cy, guiState.clipY);
    int64_t right = std::min<int64_t>(cx + w, int64_t(guiState.clipX) + guiState.clipW);
    int64_t bottom = std::min<int64_t>(cy + h, int64_t(guiState.clipY) + guiState.clipH);
    // An empty intersection becomes a 0-size clip, so the scissor cuts off everything painted
    // inside.
    if (right - left < 1 || bottom - top < 1) {
        guiState.clipX = guiState.clipY = guiState.clipW = guiState.clipH = 0;
    } else {
        guiState.clipX = int32_t(left);
        guiState.clipY = int32_t(top);
        guiState.clipW = int32_t(right - left);
        guiState.clipH = int32_t(bottom - top);
    }
    // The matrix and the scissor attribute pushed here are popped by paintPop, in reverse order.
    guiGL.pushMatrix();
    guiGL.translatef(GLfloat(x), GLfloat(y), 0.0f);
    guiGL.pushAttrib(GL_SCISSOR_BIT);
    int32_t s[4];
    guiClipToScissor(guiState.clipX, guiState.clipY, guiState.clipW, guiState.clipH, s);
    guiGL.scissor(s[0], s[1], s[2], s[3]);
    GGL_CHECK();
    return saved;
}

void paintPop(PaintState saved) {
    guiGL.popAttrib();
    guiGL.popMatrix();
    GGL_CHECK();
    guiState.originX = saved.originX;
    guiState.originY = saved.originY;
    guiState.clipX = saved.clipX;
    guiState.clipY = saved.clipY;
    guiState.clipW = saved.clipW;
    guiState.clipH = saved.clipH;
}

static void paintTooltip() {
    Component *c = guiState.hover;
    // No tooltip while the mouse is captured or nothing is hovered.
    if (guiState.captured || !c) return;
    const char *text = vsGet(c->tooltip);
    if (!text) return;
    textStateValidate(&guiState.tooltipText, guiState.font, text, 0, guiState.width, 0.0f, 0.0f);
    int32_t tw = guiState.tooltipText.width, th = guiState.tooltipText.height;
    Point a = vsGet(c->tooltipAnchor);
    a = componentToRoot(c, a.x, a.y);
    FloatPair align = vsGet(c->tooltipAlign);
    // The align fraction sets where the anchor falls on the tooltip: an anchor at y 100 with
    // height 20 and align 1 puts the top at 80.
    int32_t y = guiClampI32(std::trunc(double(float(a.y) - float(th) * align.y)));
    if (y < 0) y = 0;
    else if (int64_t(y) + th > guiState.height) y = componentToRoot(c, 0, -th).y;
    int32_t x = guiClampI32(std::trunc(double(float(a.x) - float(tw) * align.x)));
    if (x < 0) x = 0;
    else if (int64_t(x) + tw > guiState.width) x = guiState.width - tw;
    guiGL.pushMatrix();
    guiGL.disable(GL_TEXTURE_2D);
    guiGL.translatef(GLfloat(x), GLfloat(y), 0.0f);
    // A pale yellow box first, then the text in black at 75% opacity over it.
    guiGL.color4f(1.0f, 1.0f, 0.75f, 1.0f);
    gglBegin(GL_TRIANGLE_STRIP);
    guiGL.vertex2f(0.0f, GLfloat(th));
    guiGL.vertex2f(0.0f, 0.0f);
    guiGL.vertex2f(GLfloat(tw), GLfloat(th));
    guiGL.vertex2f(GLfloat(tw), 0.0f);
    gglEnd();
    guiGL.color4f(0.0f, 0.0f, 0.0f, 0.75f);
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.textRender(&guiState.tooltipText.mesh);
    guiGL.popMatrix();
    GGL_CHECK();
}

void guiPaint(Component *root) {
    if (guiState.width < 1 || guiState.height < 1) return;
    guiState.originX = guiState.originY = 0;
    guiState.clipX = guiState.clipY = 0;
    guiState.clipW = guiState.width;
    guiState.clipH = guiState.height;
    // A view may have left its own viewport behind in the last frame.
    guiGL.viewport(0, 0, guiState.pixelWidth, guiState.pixelHeight);
    guiGL.scissor(0, 0, guiState.pixelWidth, guiState.pixelHeight);
    guiGL.enable(GL_SCISSOR_TEST);
    guiGL.depthFunc(GL_ALWAYS);
    guiGL.enable(GL_DEPTH_TEST);
    guiGL.matrixMode(GL_PROJECTION);
    guiGL.loadIdentity();
    // Top 0 and bottom height make y grow downward in GUI units.
    guiGL.ortho(0.0, double(guiState.width), double(guiState.height), 0.0, -256.0, 256.0);
    guiGL.matrixMode(GL_MODELVIEW);
    guiGL.loadIdentity();
    GGL_CHECK();
    root->paint(root);
    // Painted after the tree, so the tooltip lies above every component.
    paintTooltip();
}
