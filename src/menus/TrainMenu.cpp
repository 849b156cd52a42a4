// The menu frame: the backdrop scene, the page column, dialogs and the frame loop.
#include "src/menus/TrainMenu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/math/Color.h"
#include "Vorn/src/tk/RateLimiter.h"
#include "src/CGVRandom.h"
#include "src/Process.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/GUI.h"
#include "src/gui/MessageBox.h"
#include "src/gui/Window.h"
#include "src/gui/Palette.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/menus/TrainMenu";

// Out-of-range indices fall back to the default palette; the error box uses 2 (red) and the
// confirm box uses 7 (grey).
const Palette *menuPalette(uint32_t index) {
    static const Palette *const table[10] = {&palettePurple, &paletteRose, &paletteRed,  &paletteYellow, &paletteTeal,
                                             &paletteOrange, &paletteBlue, &paletteGrey, &paletteViolet, &paletteGreen};
    return index < 10 ? table[index] : &paletteDefault;
}

uint32_t menuPageColor() { return argbMix(paletteColor(PALETTE_PANEL), 0x00000000u, 0.5f); }

int32_t trainMenuMargin(int32_t w) {
    // Integer division truncates, with a floor of 12: width 1600 gives (3200 - 2560) / 5 = 128,
    // while width 1280 gives 0, which becomes 12.
    int32_t m = (2 * w - 2560) / 5;
    return m > 12 ? m : 12;
}

static Dimension marginSize(VsDimension *source) {
    auto *menu = static_cast<TrainMenu *>(source->pointer);
    // This is the preferred-size getter of the right margin; before the root exists it uses width
    // 0, and so the margin is 12.
    return Dimension{trainMenuMargin(menu->root ? menu->root->c.w : 0), 0};
}

static void menuDispose(Disposable *d) {
    auto *menu = reinterpret_cast<TrainMenu *>(d);
    // The only disposal work here is to tell a running trainMenuRun (through disposedFlag) that
    // the menu went away during its GUI update.
    if (menu->disposedFlag) *menu->disposedFlag = 1;
}

static float random01() { return float(cgvLooksRandom()); }

static void titleUpdate(Component *c, int32_t, int32_t) {
    // The title counts its updates through the menu found in userData[0]; titlePaint turns the
    // count into the shine's offset.
    reinterpret_cast<TrainMenu *>(c->userData[0])->titleCounter++;
}

TrainMenu *trainMenuInit(bool overlay) {
    auto *menu = static_cast<TrainMenu *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(TrainMenu)));
    // Zeroing first leaves every pointer null and the counters and velocity at 0, which
    // trainMenuSetContent and trainMenuSetDialog rely on when they test content and dialog.
    std::memset(static_cast<void *>(menu), 0, sizeof *menu);
    disposableInitL(__func__, VORN_SRC, __LINE__, &menu->disposable, menuDispose);
    menu->disposable.heapBlock = menu;
    menu->disposable.name = "TrainMenu";
    menu->overlay = overlay ? 1 : 0;
    TRY
        if (!overlay) cgvSetLoop(&menu->disposable, trainMenuRun, nullptr, menu);
        menu->root = cardStackNewL(__func__, VORN_SRC, __LINE__);
        bindDisposal(&menu->disposable, &menu->root->c.d);
        // trainMenuBG receives the menu as its first argument and paints the scene or the overlay
        // sheet behind the whole root.
        menu->root->background = Background{reinterpret_cast<uintptr_t>(menu), 0, trainMenuBG};
        menu->root->c.d.name = "MenuRoot";
        if (!overlay) {
            menu->version = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "Client Version ", "");
            menu->version->value = vsValue<int32_t>(TRAIN_MENU_VERSION);
            menu->version->label.textColor = vsValue<uint32_t>(0xFFFFFFFFu);
            menu->version->label.alignX = 0.0f;
            menu->version->label.alignY = 1.0f;
            menu->version->label.insets = Insets{8, 0, 0, 4};
            cardStackAdd(menu->root, &menu->version->label.c);
            // The row holds a left filler of weight 1, the column and the right margin, both of
            // weight 0, so the filler takes the spare width and pushes the column right.
            menu->row = barNewLH(__func__, VORN_SRC, __LINE__);
            menu->row->spacing = 0;
            menu->row->insets = Insets{0, 32, 0, 16};
            cardStackAdd(menu->root, &menu->row->c);
            menu->leftFiller = fillerNewL(__func__, VORN_SRC, __LINE__);
            barAdd(menu->row, &menu->leftFiller->c, 1.0);
            menu->column = barNewLV(__func__, VORN_SRC, __LINE__);
            menu->column->c.d.name = "MenuColumn";
            barAdd(menu->row, &menu->column->c, 0);
            menu->rightMargin = fillerNewL(__func__, VORN_SRC, __LINE__);
            menu->rightMargin->c.preferredSize.pointer = menu;
            // The margin width is computed again from the root's width on every layout (see
            // marginSize).
            menu->rightMargin->c.preferredSize.getter = marginSize;
            barAdd(menu->row, &menu->rightMargin->c, 0);
            Component *title = componentNewL<Component>(__func__, VORN_SRC, __LINE__, [](Component *c) {
                componentInit(c, nullptr, componentAtSelf, titleUpdate, titlePaint);
            });
            title->preferredSize = vsValue(Dimension{624, 72});
            title->userData[0] = reinterpret_cast<uintptr_t>(menu);
            title->d.name = "MenuTitle";
            menu->title = title;
            barAdd(menu->column, title, 0);
            menu->desktop = desktopNewL(__func__, VORN_SRC, __LINE__);
            cardStackAdd(menu->root, &menu->desktop->c);
        } else {
            // In the overlay form the column gets weight 1 and fills the row, and no title,
            // version label or margin is built.
            menu->row = barNewLH(__func__, VORN_SRC, __LINE__);
            menu->row->spacing = 0;
            cardStackAdd(menu->root, &menu->row->c);
            menu->column = barNewLV(__func__, VORN_SRC, __LINE__);
            menu->column->c.d.name = "MenuColumn";
            barAdd(menu->row, &menu->column->c, 1.0);
            menu->desktop = desktopNewL(__func__, VORN_SRC, __LINE__);
            // The overlay's desktop is not placed in the root, so its disposal is bound to the
            // menu's directly.
            bindDisposal(&menu->disposable, &menu->desktop->c.d);
        }
    CATCH(EX_ANY)
        dispose(&menu->disposable);
        RETHROW();
    END_TRY
    float r1 = random01(), r2 = random01(), r3 = random01(), r4 = random01();
    (void)r2;
    (void)r4;
    // The start and the first target share the x formula 2r - 3.25 (r = 0.5 gives -2.25), at depth
    // 7.5, with heights 2 and 0.5.
    const float p[4] = {2 * r1 - 3.25f, 7.5f, 2.0f, 1.0f}, t[4] = {2 * r3 - 3.25f, 7.5f, 0.5f, 1.0f};
    std::memcpy(menu->position, p, sizeof p);
    std::memcpy(menu->target, t, sizeof t);
    // The first target holds for 300 steps before trainMenuCameraStep picks a new one.
    menu->cameraCountdown = 300;
    return menu;
}

// ---------------------------------------------------------------- pages and dialogs

ActionButton *trainMenuButton(ButtonFn action, const Sprite *icon) {
    ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, action);
    b->button.label.font = menuFont(&fonts.ubuntu16);
    b->button.label.insets.left = b->button.label.insets.right = 8;
    // The same icon, tint and gap go into every icon slot of the label.
    for (LabelIcon &slot : b->button.label.icons) {
        slot.sprite = vsValue<const Sprite *>(icon);
        slot.gap = -1;
        slot.tint = vsValue<uint32_t>(0xFFFFFFFFu);
    }
    return b;
}

void trainMenuSetContent(TrainMenu *menu, Component *page, bool fill) {
    if (menu->content) {
        Component *old = menu->content;
        // The field is cleared before the old page is disposed, so code that runs during that
        // disposal finds no current page.
        menu->content = nullptr;
        dispose(&old->d);
    }
    barAdd(menu->column, page, 1.0);
    menu->content = page;
    // If the page is disposed by other means, menu->content is zeroed, as long as the menu lives.
    clearOnDispose(&menu->disposable, &page->d, &menu->content, sizeof menu->content);
    menu->row->fill = fill ? 1 : 0;
    menu->row->alignY = 0.5f;
}

void trainMenuSetDialog(TrainMenu *menu, Component *dialog) {
    if (menu->dialog) {
        Component *old = menu->dialog;
        menu->dialog = nullptr;
        dispose(&old->d);
    }
    // A null dialog only closes the current one.
    if (!dialog) return;
    // Binding the dialog to the current page makes a change of page also close the dialog.
    if (menu->content) bindDisposal(&menu->content->d, &dialog->d);
    menu->dialog = dialog;
    clearOnDispose(&menu->disposable, &dialog->d, &menu->dialog, sizeof menu->dialog);
}

void trainMenuBack(Button *button) {
    auto *menu = reinterpret_cast<TrainMenu *>(button->clickData[0]);
    // In the overlay form, Back disposes the whole frame; in the normal form it rebuilds the main
    // menu in the same frame.
    if (menu->overlay) dispose(&menu->disposable);
    else mainMenuInit(menu);
}

// ---------------------------------------------------------------- camera

void trainMenuCameraStep(TrainMenu *m) {
    if (m->cameraCountdown == 0) {
        float a = random01(), b = random01();
        m->target[0] = 2 * a - 3.25f;
        m->target[1] = 7.5f;
        m->target[2] = 0.35f + 0.65f * b;
        m->target[3] = 1.0f;
        // A new target lasts 60 to 119 steps; its x follows the same formula as at start, at
        // height 0.35 to 1.0.
        m->cameraCountdown = cgvLooksRandomBits31() % 60 + 60;
    } else {
        m->cameraCountdown--;
    }
    float D[4], d2 = 0, v2 = 0;
    for (int i = 0; i < 4; i++) {
        // D is the offset from where the camera would be after one more step at its present speed.
        D[i] = m->target[i] - m->position[i] - m->velocity[i];
        d2 += D[i] * D[i];
        v2 += m->velocity[i] * m->velocity[i];
    }
    float d = std::sqrt(d2);
    // When both the offset and the speed are negligible the camera snaps onto the target, so it
    // does not creep forever.
    if (d < 1e-5f && std::sqrt(v2) < 1e-5f) {
        for (int i = 0; i < 4; i++) {
            m->velocity[i] = 0;
            m->position[i] = m->target[i];
        }
    } else {
        if (d > 1e-6f) {
            float A[4];
            // The normal pull is an acceleration of 1e-5 per step, straight toward the target.
            for (int i = 0; i < 4; i++) A[i] = D[i] * 1e-5f / d;
            for (int i = 0; i < 3; i++) {
                float v = m->velocity[i];
                if (v == 0.0f) continue;
                // v / q equals v² / (2D), the deceleration that stops the camera exactly on the
                // target, and q > 0 means it is moving toward the target. Once that deceleration
                // reaches just under the pull of 1e-5, the axis brakes instead, by no more than
                // |v| so the speed never flips sign. For example, v = 0.01 and D = 5 give q = 1000
                // and v / q = 1e-5, so it brakes.
                float q = 2 * D[i] / v;
                if (q > 0 && std::fabs(v / q) >= 8.999999e-6f) {
                    float brake = std::fabs(v) < 1e-5f ? std::fabs(v) : 1e-5f;
                    A[i] = v > 0 ? -brake : brake;
                }
            }
            for (int i = 0; i < 4; i++) m->velocity[i] += A[i];
        }
        for (int i = 0; i < 4; i++) m->position[i] += m->velocity[i];
    }
    // The camera never goes below height 0.15.
    if (m->position[2] < 0.15f) m->position[2] = 0.15f;
}

// ---------------------------------------------------------------- frame

static void clearFlagPointer(void *menu) { static_cast<TrainMenu *>(menu)->disposedFlag = nullptr; }

void trainMenuPaintGL(TrainMenu *menu) { guiPaint(&menu->root->c); }
void (*trainMenuPaint)(TrainMenu *menu) = trainMenuPaintGL;
void (*trainMenuPresent)() = cgvPresentFrame;

void trainMenuRun(void *context) {
    auto *menu = static_cast<TrainMenu *>(context);
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    // A minimized window can report 0, which would divide by zero in the aspect ratio and in the
    // offset below.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    glViewport(0, 0, w, h);
    guiResize(&menu->root->c, w, h);
    trainMenuCameraStep(menu);
    // The camera looks at (0, 0, 1.25) with Z up.
    m4LoadLookAt(&menu->view, menu->position[0], menu->position[1], menu->position[2], 0, 0, 1.25f, 0, 0, 1);
    // The horizontal shift depends on the aspect ratio: 1600 × 900 gives 0.75 × 0.5625 - 1 =
    // -0.578.
    m4LoadTranslation(&menu->projection, 0.75f * float(h) / float(w) - 1.0f, 0, 0);
    m4Perspective(&menu->projection, 25.0f, float(w) / float(h), 0.1f, 32.0f);

    int mx = 0, my = 0;
    glfwGetMousePos(&mx, &my);
    if (windowFullscreen) {
        // In fullscreen the cursor is held inside the GUI's pixel area.
        if (mx > guiState.pixelWidth - 1) mx = guiState.pixelWidth - 1;
        if (my > guiState.pixelHeight - 1) my = guiState.pixelHeight - 1;
        if (mx < 0) mx = 0;
        if (my < 0) my = 0;
    }
    uint8_t disposed = 0;
    TRY
        ExceptionFinalizer fin;
        // If an exception escapes the GUI update, the finalizer clears disposedFlag, so the field
        // never keeps the address of this stack byte.
        TRY_FINALIZER(&fin, EX_ANY, menu, clearFlagPointer);
        menu->disposedFlag = &disposed;
        guiUpdate(&menu->root->c, mx, my);
        // When the update disposed the menu, the field is not written, and the frame returns below
        // without painting or touching the menu again.
        if (!disposed) menu->disposedFlag = nullptr;
    END_TRY_NO_CATCH
    if (disposed) return;
    trainMenuPaint(menu);
    rateLimiterRun();
    trainMenuPresent();
}

// ---------------------------------------------------------------- painting

void trainMenuBG(Component *c, uintptr_t first, uintptr_t) {
    auto *menu = reinterpret_cast<TrainMenu *>(first);
    // The overlay form only darkens what lies below it with a 75% black sheet over the component.
    if (menu->overlay) {
        glDisable(GL_TEXTURE_2D);
        glColor4f(0, 0, 0, 0.75f);
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2f(0, 0);
        glVertex2f(0, float(c->h));
        glVertex2f(float(c->w), 0);
        glVertex2f(float(c->w), float(c->h));
        glEnd();
        return;
    }
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    // The lighting state is saved after lighting is turned on; the pop below restores the lights,
    // the normalizing and the colour-material setting, and lighting itself is switched off further
    // down.
    glPushAttrib(GL_LIGHTING_BIT);
    glEnable(GL_NORMALIZE);
    glEnable(GL_COLOR_MATERIAL);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(menu->projection.m);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(menu->view.m);
    const GLfloat ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // A w of 0 makes light 0 directional, while light 1 (w = 1) is a point at (-4, -1, 1) whose
    // strength falls off linearly with distance.
    const GLfloat pos0[4] = {0.426328f, 0.812998f, 0.396584f, 0}, white[4] = {1, 1, 1, 1};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, pos0);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    const GLfloat pos1[4] = {-4, -1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
    glEnable(GL_LIGHT1);
    glLightfv(GL_LIGHT1, GL_POSITION, pos1);
    glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 1);
    glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 1);
    glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, half);
    glLightfv(GL_LIGHT1, GL_SPECULAR, half);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    // The fog uses the ambient grey, so distant geometry fades toward the lit background between 4
    // and 22 units.
    glFogfv(GL_FOG_COLOR, ambient);
    glFogf(GL_FOG_START, 4.0f);
    glFogf(GL_FOG_END, 22.0f);
    glColor3f(1, 1, 1);
    modelVBORender(&models.geep.geep);
    modelVBORender(&models.geep.room);
    glPopAttrib();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    // Two warm lamp glows over the scene, added with alpha 0.
    M4 pv = menu->projection;
    m4Mul(&pv, menu->view);
    for (int i = 0; i < 2; i++) {
        const float px = 0, py = 2.01f, pz = i == 0 ? 1.61153f : 1.82753f;
        const float *m = pv.m;
        // m is column-major, so these lines give the clip-space x, y and w of the lamp point;
        // points with w ≤ 0 lie behind the camera and are skipped.
        float cx = m[0] * px + m[4] * py + m[8] * pz + m[12];
        float cy = m[1] * px + m[5] * py + m[9] * pz + m[13];
        float cw = m[3] * px + m[7] * py + m[11] * pz + m[15];
        if (cw <= 0) continue;
        // Normalized coordinates are mapped to component pixels, with y flipped so that +y goes
        // down.
        float x = (cx / cw * 0.5f + 0.5f) * float(c->w), y = (-cy / cw * 0.5f + 0.5f) * float(c->h);
        // The first glow has a radius of a quarter of the height and strength 0.2, the second half
        // the height and 0.3.
        float radius = float(c->h) * (0.25f + 0.25f * float(i)), a = 0.2f + 0.1f * float(i);
        glBegin(GL_TRIANGLE_FAN);
        glColor4f(a, 0.9f * a, 0.8f * a, 0);
        glVertex2f(x, y);
        glColor4f(0, 0, 0, 0);
        // 19 rim vertices at 20° steps run from 0° to 360°, so the fan closes on itself and fades
        // from the warm centre to black at the rim.
        for (int k = 0; k <= 18; k++) {
            float angle = float(k) * 20.0f * 3.14159265f / 180.0f;
            glVertex2f(x + radius * std::cos(angle), y + radius * std::sin(angle));
        }
        glEnd();
    }
}

void titlePaint(Component *c) {
    auto *menu = reinterpret_cast<TrainMenu *>(c->userData[0]);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.logoShine);
    glColor4ub(0x3C, 0x64, 0xAC, 0xFF);
    glPushMatrix();
    // The logo is scaled by 24, flipped in y and shifted to x = w - 624, so it sits against the
    // right edge of the 624-wide title.
    const GLfloat m[16] = {24, 0, 0, 0, 0, -24, 0, 0, 0, 0, 1, 0, float(c->w - 624), 0, 0, 1};
    glMultMatrixf(m);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1, 1, 1);
    // The shine texture slides once across the logo every 600 title updates.
    glTranslatef(float(menu->titleCounter % 600) / 600.0f, 0, 0);
    modelVBORender(&models.logo);
    // A second pass draws the logo as faint wire lines, with the shine shifted by half a period.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor4f(0.5f, 0.5f, 0.5f, 0.125f);
    glTranslatef(-0.5f, 0, 0);
    modelVBORender(&models.logo);
    // Resetting the texture matrix keeps the shift off later drawing.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPopMatrix();
}

// ---------------------------------------------------------------- boxes

char *menuExceptionText(const char *prefix) {
    std::string text = prefix;
    // The framework prints the exception to a file, so a temporary file captures that text;
    // without one, only the message is used.
    if (FILE *f = std::tmpfile()) {
        exceptionFilePrint(f);
        std::fflush(f);
        std::rewind(f);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    } else {
        text += exceptionCurrent()->message;
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The caller owns the copy; menuErrorBox and menuConfirmBox free it with their box.
    return strClnL(__func__, VORN_SRC, __LINE__, text.c_str());
}

// The overlay form's own desktop is never shown: its boxes go on the game screen's.
static Desktop *dialogDesktop(TrainMenu *menu) { return menu->overlay ? &cgvScene->screen->desktop : menu->desktop; }

void menuErrorBox(TrainMenu *menu, const char *title, char *text) {
    // The palette is global GUI state and must be set before messageBox builds the window.
    guiState.palette = menuPalette(2);
    MessageBox box{};
    TRY
        box = messageBox(dialogDesktop(menu), title, text, "OK", messageBoxClose, nullptr, nullptr);
    CATCH(EX_ANY)
        ofree(__func__, VORN_SRC, __LINE__, text);
        RETHROW();
    END_TRY
    delOnDispose(&box.window->c.d, text);
    box.window->c.d.name = title;
    box.first->button.label.c.d.name = "OK";
    // The box replaces and disposes any dialog the frame already had.
    trainMenuSetDialog(menu, &box.window->c);
}

ActionButton *menuConfirmBox(TrainMenu *menu, const char *title, char *text, ButtonFn ok) {
    // Grey palette, as in the menuPalette table.
    guiState.palette = menuPalette(7);
    MessageBox box{};
    TRY
        box = messageBox(dialogDesktop(menu), title, text, "OK", ok, "Cancel", messageBoxClose);
    CATCH(EX_ANY)
        ofree(__func__, VORN_SRC, __LINE__, text);
        RETHROW();
    END_TRY
    delOnDispose(&box.window->c.d, text);
    box.window->c.d.name = title;
    box.first->button.label.c.d.name = "OK";
    box.second->button.label.c.d.name = "Cancel";
    trainMenuSetDialog(menu, &box.window->c);
    // The caller gets the "OK" button so it can set the click argument for ok.
    return box.first;
}
