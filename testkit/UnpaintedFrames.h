#pragma once
// Frames that run the program's update and nothing of its picture, for tests that look at the
// screen only where they paint it themselves. A software renderer spends most of a frame on
// the paint: the game screen lays itself out and hit-tests in its update, so its frames skip
// the paint; a menu's pages and dialogs finish their layout in the paint, so the menu's GUI
// paint runs, over a plain ground instead of the 3D scene behind the menu, with nothing
// rasterised, and the frame is not presented.
#include <GL/gl.h>
#include <GL/glext.h>

#include "src/Scene.h"
#include "src/gui/GUI.h"
#include "src/menus/TrainMenu.h"

namespace unpainted {

inline void plainGround(Component *, uintptr_t, uintptr_t) {
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
inline void menuPaint(TrainMenu *menu) {
    Background scene = menu->root->background;
    if (!menu->overlay) menu->root->background = Background{0, 0, plainGround};
    glEnable(GL_RASTERIZER_DISCARD);
    guiPaint(&menu->root->c);
    glDisable(GL_RASTERIZER_DISCARD);
    menu->root->background = scene;
}
inline void scenePaint(CGVScene *) {}
inline void present() {}

// While it lives, the program's frames paint nothing (restored as they were on leaving).
struct Frames {
    void (*render)(CGVScene *) = sceneRender;
    void (*menu)(TrainMenu *) = trainMenuPaint;
    void (*menuPresent)() = trainMenuPresent;
    Frames() {
        sceneRender = scenePaint;
        trainMenuPaint = menuPaint;
        trainMenuPresent = present;
    }
    ~Frames() {
        sceneRender = render;
        trainMenuPaint = menu;
        trainMenuPresent = menuPresent;
    }
    Frames(const Frames &) = delete;
    Frames &operator=(const Frames &) = delete;
};

}  // namespace unpainted
