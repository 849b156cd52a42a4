// The error popup (see ErrorMessages.h).
#include "src/ErrorMessages.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/tk/Input.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"

static const char VORN_SRC[] = "src/ErrorMessages";

// Indexed by the slot of a good in stock and cost arrays, 0 to 15.
static const char *const GOOD_NAMES[16] = {"Ore",       "Metal",     "Minerals", "Glass",          "Logs",   "Lumber",
                                           "Produce",   "Food",      "Crude Oil", "Fuel",          "Semiconductors",
                                           "Cement",    "Explosives", "Goods",   "Waste",          "Plastics"};

void errorMessageManagerInit(ErrorMessageManager *m, CGVScene *scene) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &m->d, nullptr);
    m->scene = scene;
    m->d.name = "errorMessageManagerInit";
    // The first message finds no popup to close.
    m->open = 0;
    m->text[0] = 0;
    m->armed = 0;
    m->marker = 0;
    m->shown = 0;
    m->x = m->y = 0;
}

// A world without a game screen never reports an open popup, even after a message.
bool cgvErrorMessageOpen() {
    ErrorMessageManager *m = &cgvScene->screen->errorMessages;
    return m->screen && m->open;
}

static void playError() {
    if (sounds.err_user.impl) soundPlay(&sounds.err_user);
}

void errorMessageWindowUpdate(Component *c, int32_t x, int32_t y) {
    windowUpdate(c, x, y);
    auto *m = reinterpret_cast<ErrorMessageManager *>(c->userData[0]);
    // Any frame with the left button not pressed arms the popup. Until that happens, the press
    // that led to the message, or one still held, cannot close it.
    if (!(mbState[0] & INPUT_PRESSED)) {
        m->armed = 1;
        return;
    }
    if (!m->armed) return;
    // Coordinates are relative to the window, so a press inside keeps the popup open.
    if (x >= 0 && x < c->w && y >= 0 && y < c->h) return;
    // Disposing the window clears m->open through the clearOnDispose set up when it was shown.
    dispose(&c->d);
}

void errorManagerRender(void *window) {
    auto *w = static_cast<Window *>(window);
    auto *m = reinterpret_cast<ErrorMessageManager *>(w->c.userData[0]);
    CGVScene *s = m->scene;
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glScalef(1, 1, 0.25f);
    // The pulse steps 12° per frame, so one full cycle takes 30 frames, and a swings between 0 and
    // 1.
    float a = 0.5f + 0.5f * std::sin(float(12.0 * M_PI / 180.0) * float(s->frame % 30));
    glColor4f(a, 0, 0, a);
    texBind(&tex.tileCursor);
    cgvMapDrawTile(&s->map, m->x, m->y);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
}

void errorMessageManagerShow(ErrorMessageManager *m, const int32_t *tile) {
    // The count, the marker and the tile are updated before the screen check, so worlds without a
    // screen still record the last message.
    m->shown++;
    m->marker = tile != nullptr;
    if (tile) {
        m->x = tile[0];
        m->y = tile[1];
    }
    if (!m->screen) return;
    CGVScene *s = m->scene;
    guiState.palette = &paletteRed;
    // The live popup must be disposed before the memset below wipes its window; otherwise that
    // window's disposal bookkeeping would be left pointing at zeroed memory.
    if (m->open) dispose(&m->window.c.d);
    std::memset(static_cast<void *>(&m->window), 0, sizeof m->window);
    windowInit(&m->window);
    bindDisposal(&m->d, &m->window.c.d);
    m->open = 1;
    // This keeps open in step with the window: any disposal of the window, by a click outside or
    // through the manager, resets it to 0.
    clearOnDispose(&m->d, &m->window.c.d, &m->open, sizeof m->open);
    // This back link lets errorMessageWindowUpdate and errorManagerRender find the manager.
    m->window.c.userData[0] = reinterpret_cast<uintptr_t>(m);
    m->window.c.update = errorMessageWindowUpdate;
    m->window.c.d.name = "ErrorMessage";
    m->window.title.text = vsValue<const char *>(m->text);
    desktopAdd(&s->screen->desktop, &m->window);
    // The blinking marker is registered under the window's Disposable, so it belongs to this
    // popup.
    if (tile)
        instanceListAdd(&s->renderList, &m->window.c.d, errorManagerRender, CGV_RENDER_ERROR_MARKER,
                        INSTANCE_LIST_AUTO_SEQUENCE);
    // Disarms the new popup so that the click which caused the message does not close it at once.
    m->armed = 0;
    windowFit(&m->window, &s->screen->desktop);
    desktopCenter(&s->screen->desktop, &m->window);
    desktopRaise(&s->screen->desktop, &m->window);
}

static void showV(const int32_t *tile, const char *format, va_list args) {
    ErrorMessageManager *m = &cgvScene->screen->errorMessages;
    // Text beyond 255 characters is cut off.
    std::vsnprintf(m->text, sizeof m->text, format, args);
    errorMessageManagerShow(m, tile);
    playError();
}

void cgvErrorMessage(const char *format, ...) {
    va_list args;
    va_start(args, format);
    showV(nullptr, format, args);
    va_end(args);
}

void cgvErrorMessageAt(int32_t x, int32_t y, const char *format, ...) {
    int32_t tile[2] = {x, y};
    va_list args;
    va_start(args, format);
    showV(tile, format, args);
    va_end(args);
}

// Amounts are in thousandths: d = 2500 prints "2.500" with 3 decimals, and d = 250000 prints
// "250.0" with 1.
static uint32_t decimalsOf(int64_t d) { return d < 10000 ? 3 : d < 100000 ? 2 : d < 1000000 ? 1 : 0; }

void cgvErrorLackingText(char *text, const int32_t *stock, const char *what, const int32_t *cost) {
    const size_t size = 256;
    size_t n = size_t(std::snprintf(text, size, "You are lacking "));
    uint32_t k = 0;
    // k counts the lacking goods, so the last entry can be joined with " and " instead of ", ".
    for (uint32_t i = 0; i < 16; i++)
        if (cost[i] > stock[i]) k++;
    uint32_t entry = 0;
    auto append = [&](const char *fmt, auto... args) {
        // Once the buffer is full, further pieces are dropped. Capping n at size-1 keeps a
        // truncated snprintf from pushing n past the end.
        if (n >= size - 1) return;
        int w = std::snprintf(text + n, size - n, fmt, args...);
        if (w > 0) n = std::min(size - 1, n + size_t(w));
    };
    for (uint32_t i = 0; i < 16; i++) {
        // The difference is taken in 64 bits so that extreme int32 values cannot overflow.
        int64_t d = int64_t(cost[i]) - stock[i];
        if (d <= 0) continue;
        entry++;
        if (entry > 1) append("%s", entry == k ? " and " : ", ");
        // Lacking 1500 Ore and 200 Logs gives "You are lacking 1.500 Ore and 0.200 Logs" before
        // the " to" part.
        append("%.*f %s", int(decimalsOf(d)), double(d) / 1000.0, GOOD_NAMES[i]);
    }
    append(" to %s", what);
}

void cgvErrorMessageLacking(const int32_t *tile, const char *what, const int32_t *cost) {
    CGVScene *s = cgvScene;
    ErrorMessageManager *m = &s->screen->errorMessages;
    // Without a Train Core the stock is all zeros, so every positive cost counts as lacking.
    static const CGVStash none{};
    const int32_t *stock = s->coreIndustry ? s->coreIndustry->stock : none;
    cgvErrorLackingText(m->text, stock, what, cost);
    errorMessageManagerShow(m, tile);
    playError();
}
