/*
 * A fake GL layer, in-memory fonts and a mouse driver for testing the GUI toolkit without a
 * window. recordGL replaces the guiGL function table with the rec* functions, which log each call
 * into the global rec and track only the translation, colour, texture coordinate and scissor that
 * the checks read. fontFile writes a BMFont binary in memory, and makeFont parses it into a real
 * BMFont. The frame driver injects mouse events through the window layer, then delivers them with
 * inputSwap before layout and update. GuiTest puts these together in a set order in SetUp and
 * undoes them in TearDown.
 */
#pragma once
// Test fixtures of the GUI toolkit: a recorder of the toolkit's GL calls (no GL context
// needed), a synthetic bitmap font of known metrics, and a frame driver that feeds the mouse
// through the window layer's injection seam.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"
#include "src/gui/Sprite.h"
#include "testkit/FailureKit.h"

namespace gk {

// ---------------------------------------------------------------- exceptions

using ::Failure;
using ::failureOf;

// ---------------------------------------------------------------- GL recorder

struct Colour {
    // Opaque white by default, and argb agrees with the floats.
    float r = 1, g = 1, b = 1, a = 1;
    uint32_t argb = 0xFFFFFFFF;  // from the bytes, or the floats rounded
};

// ax and ay add the translation built up by recTranslate since the last loadIdentity or popMatrix;
// e.g. translate(10, 5) then vertex(1, 2) gives ax 11, ay 7.
struct Vertex {
    float x, y;      // as sent
    float ax, ay;    // plus the current translation
    float s, t;
    Colour colour;
};

struct Primitive {
    GLenum mode;
    std::vector<Vertex> vertices;
};

struct TextDraw {
    BmfText *text;
    float x, y;      // the translation when drawn
    Colour colour;
    int32_t scissor[4];
};

// Only translation is modelled, with no rotation or scale, and the scissor box is the only
// attribute that push and pop save.
struct Recorder {
    std::vector<std::string> calls;  // one line per call, for order checks
    std::vector<Primitive> primitives;
    std::vector<TextDraw> texts;
    std::vector<std::vector<int32_t>> scissors;
    std::vector<std::vector<int32_t>> viewports;
    std::vector<Tex *> binds;
    Colour colour;
    float s = 0, t = 0;
    float tx = 0, ty = 0;
    std::vector<std::pair<float, float>> matrixStack;
    std::vector<std::vector<int32_t>> attribStack;
    int32_t scissor[4] = {0, 0, 0, 0};
    bool inBegin = false;
    bool texture2D = false;
    int32_t pushes = 0;
};

// One recorder shared by every test; recordGL resets it.
inline Recorder rec;

// Rounds then clamps to 0..255: 0.5 gives 127.5, rounded to 128; 1.2 gives 306, clamped to 255.
inline uint8_t toByte(float v) {
    float c = std::round(v * 255.0f);
    return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c);
}

inline void line(const std::string &s) { rec.calls.push_back(s); }

inline void recBegin(GLenum mode) {
    rec.primitives.push_back(Primitive{mode, {}});
    rec.inBegin = true;
    line("begin " + std::to_string(mode));
}
inline void recEnd() {
    rec.inBegin = false;
    line("end");
}
inline void recVertex(GLfloat x, GLfloat y) {
    // A vertex sent before any begin goes into a primitive of mode 0, so it is not lost.
    if (rec.primitives.empty()) rec.primitives.push_back(Primitive{0, {}});
    rec.primitives.back().vertices.push_back(Vertex{x, y, x + rec.tx, y + rec.ty, rec.s, rec.t, rec.colour});
}
inline void recTexCoord(GLfloat s, GLfloat t) {
    rec.s = s;
    rec.t = t;
}
inline void recColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    // argb packs the bytes exactly as given, while the floats are those bytes divided by 255.
    rec.colour = Colour{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f, uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b};
    line("color");
}
inline void recColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    rec.colour = Colour{r, g, b, a, uint32_t(toByte(a)) << 24 | uint32_t(toByte(r)) << 16 | uint32_t(toByte(g)) << 8 | toByte(b)};
    line("color");
}
inline void recColor3f(GLfloat r, GLfloat g, GLfloat b) { recColor4f(r, g, b, 1.0f); }
inline void recEnable(GLenum cap) {
    if (cap == GL_TEXTURE_2D) rec.texture2D = true;
    line("enable " + std::to_string(cap));
}
inline void recDisable(GLenum cap) {
    if (cap == GL_TEXTURE_2D) rec.texture2D = false;
    line("disable " + std::to_string(cap));
}
inline void recScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    rec.scissors.push_back({x, y, w, h});
    rec.scissor[0] = x, rec.scissor[1] = y, rec.scissor[2] = w, rec.scissor[3] = h;
    line("scissor");
}
inline void recViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    rec.viewports.push_back({x, y, w, h});
    line("viewport");
}
inline void recPushMatrix() {
    rec.matrixStack.push_back({rec.tx, rec.ty});
    rec.pushes++;
    line("pushMatrix");
}
// Popping an empty stack leaves the translation as it is, but the call is still logged for order
// checks.
inline void recPopMatrix() {
    if (!rec.matrixStack.empty()) {
        rec.tx = rec.matrixStack.back().first;
        rec.ty = rec.matrixStack.back().second;
        rec.matrixStack.pop_back();
    }
    line("popMatrix");
}
inline void recTranslate(GLfloat x, GLfloat y, GLfloat) {
    rec.tx += x;
    rec.ty += y;
    line("translate");
}
// Saves the scissor box whatever the mask asks for.
inline void recPushAttrib(GLbitfield) {
    rec.attribStack.push_back({rec.scissor[0], rec.scissor[1], rec.scissor[2], rec.scissor[3]});
    line("pushAttrib");
}
inline void recPopAttrib() {
    if (!rec.attribStack.empty()) {
        for (int i = 0; i < 4; i++) rec.scissor[i] = rec.attribStack.back()[i];
        rec.attribStack.pop_back();
    }
    line("popAttrib");
}
inline void recMatrixMode(GLenum) { line("matrixMode"); }
// Resets the translation only; pushed matrices stay on the stack.
inline void recLoadIdentity() {
    rec.tx = rec.ty = 0;
    line("loadIdentity");
}
inline void recOrtho(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) { line("ortho"); }
inline void recDepthFunc(GLenum) { line("depthFunc"); }
inline void recTexBind(Tex *tex) {
    rec.binds.push_back(tex);
    line("texBind");
}
inline void recTextRender(BmfText *text) {
    // Text is recorded by where and how it is drawn: the translation, colour and scissor at the
    // call, with no vertices.
    TextDraw d{text, rec.tx, rec.ty, rec.colour, {rec.scissor[0], rec.scissor[1], rec.scissor[2], rec.scissor[3]}};
    rec.texts.push_back(d);
    line("text");
}
// Nothing to check, because no real GL is called.
inline void recCheck(const char *, const char *, int32_t) {}

inline void recordGL() {
    // The recorder is reset before the table is swapped, and the initializer's order must match
    // the order of GuiGL's fields.
    rec = Recorder{};
    guiGL = GuiGL{recBegin,     recEnd,        recVertex,    recTexCoord,     recColor4ub,   recColor4f,
                  recColor3f,   recEnable,     recDisable,   recScissor,      recViewport,   recPushMatrix,
                  recPopMatrix, recTranslate,  recPushAttrib, recPopAttrib,   recMatrixMode, recLoadIdentity,
                  recOrtho,     recDepthFunc,  recTexBind,   recTextRender,   recCheck};
}

// Clears the logs but keeps the current colour, translation, stacks and scissor, so a test can
// clear after a set-up frame and go on from the same state.
inline void clearRecord() {
    rec.calls.clear();
    rec.primitives.clear();
    rec.texts.clear();
    rec.scissors.clear();
    rec.viewports.clear();
    rec.binds.clear();
}

// The vertices of a primitive as (x, y) pairs in the coordinates sent.
inline std::vector<std::pair<float, float>> xy(const Primitive &p) {
    std::vector<std::pair<float, float>> out;
    for (const Vertex &v : p.vertices) out.push_back({v.x, v.y});
    return out;
}

// ---------------------------------------------------------------- synthetic font

// A font of printable ASCII where every glyph is `advance` pixels wide and advances by the
// same, lines `lineHeight` high; one page.
inline std::vector<uint8_t> fontFile(uint16_t advance, uint16_t lineHeight, const char *name) {
    // Magic "BMF", version 3. Each block is a type byte and a little-endian u32 length, written by
    // the u8, u16 and u32 lambdas.
    std::vector<uint8_t> f = {'B', 'M', 'F', 3};
    auto u8 = [&](uint32_t v) { f.push_back(uint8_t(v)); };
    auto u16 = [&](uint32_t v) { u8(v & 0xFF), u8(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // info
    size_t nameLen = std::strlen(name) + 1;
    // Info block: 14 zero bytes, then the name and its terminating NUL.
    u8(1), u32(uint32_t(14 + nameLen));
    for (int i = 0; i < 14; i++) u8(0);
    for (size_t i = 0; i < nameLen; i++) u8(uint8_t(name[i]));
    // common
    u8(2), u32(15);
    // Common block of 15 bytes: line height and base both lineHeight, a 256 x 256 scale, one page,
    // then 5 zero bytes.
    u16(lineHeight), u16(lineHeight), u16(256), u16(256), u16(1);
    for (int i = 0; i < 5; i++) u8(0);
    // pages
    u8(3), u32(6);
    for (char c : std::string("p.png")) u8(uint8_t(c));
    u8(0);
    // chars
    uint32_t n = 127 - 32;
    u8(4), u32(n * 20);
    for (uint32_t c = 32; c < 127; c++) {
        // Glyphs sit on a grid of 16-pixel cells, 16 to a row: 'A' (65) is index 33, so x = 16 and
        // y = 32.
        u32(c), u16((c - 32) % 16 * 16), u16((c - 32) / 16 * 16), u16(advance), u16(lineHeight);
        u16(0), u16(0), u16(advance), u8(0), u8(15);
    }
    return f;
}

struct Fonts {
    BMFont *font = nullptr;   // 6 wide, lines 10
    BMFont *small = nullptr;  // 5 wide, lines 8
};

inline BMFont *makeFont(uint16_t advance, uint16_t lineHeight, const char *name) {
    // The source tag handed to bmfNewL.
    static const char VORN_SRC[] = "test/gui";
    std::vector<uint8_t> bytes = fontFile(advance, lineHeight, name);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    return bmfNewL(__func__, VORN_SRC, __LINE__, &in);
}

// ---------------------------------------------------------------- frame driver

inline void mouseTo(double x, double y) { glfwInjectCursor(x, y); }
inline void press(int button = 0) { glfwInjectMouseButton(button, GLFW_PRESS); }
inline void release(int button = 0) { glfwInjectMouseButton(button, GLFW_RELEASE); }
inline void wheel(double notches) { glfwInjectScroll(0.0, notches); }

// One frame of a screen: the events injected since the last frame arrive, then resize and
// update of the root with the window size given in pixels.
inline void frame(Component *root, int32_t pixelWidth, int32_t pixelHeight) {
    // Events injected since the last frame are delivered first, so the resize and update below see
    // them.
    inputSwap();
    guiResize(root, pixelWidth, pixelHeight);
    int mx = 0, my = 0;
    // The pointer is read after the swap, so guiUpdate gets the injected position.
    glfwGetMousePos(&mx, &my);
    guiUpdate(root, mx, my);
}

// A frame whose size is the GUI size at scale 1.
inline void frame(Component *root) { frame(root, root->w ? root->w : guiState.width, root->h ? root->h : guiState.height); }

// Releases every button and delivers it, so that the next test starts with nothing held.
inline void releaseAll() {
    // Buttons 0 to 7 are all released, whether or not a test pressed them.
    for (int b = 0; b < 8; b++) glfwInjectMouseButton(b, GLFW_RELEASE);
    inputSwap();
    inputSwap();
}

// ---------------------------------------------------------------- the fixture

class GuiTest : public ::testing::Test {
  protected:
    Fonts fonts;

    // recordGL comes first so that nothing draws to real GL. Buttons are released after
    // inputRegister so the releases are delivered. The fonts exist before guiInit takes them, and
    // the sprites are cleared so that nothing carries over from an earlier test.
    void SetUp() override {
        recordGL();
        inputRegister();
        releaseAll();
        fonts.font = makeFont(6, 10, "Test");
        fonts.small = makeFont(5, 8, "Test small");
        guiInit(1.0, fonts.font, fonts.small);
        guiSprites = GuiSprites{};
    }

    // Buttons are released before the GUI state and the fonts are disposed, and guiGLReset then
    // swaps out the recorder's table.
    void TearDown() override {
        releaseAll();
        dispose(&guiState.d);
        dispose(&fonts.font->d);
        dispose(&fonts.small->d);
        guiGLReset();
    }
};

}  // namespace gk
