#pragma once
// What the tests of the train tutorials share beside the tutorial kit: the world's trains and
// stations, train windows opened as a click on a train opens them, the camera turned to a
// tile at its ground, and the tutorial's highlights and warning of the last step.
#include <cstring>

#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainUI.h"
#include "testkit/ScenarioKit.h"
#include "src/SceneScreen.h"

namespace traintut {

inline Train *trainAt(uint32_t i) { return static_cast<Train *>(cgvScene->map.trains.data[i].p); }

inline CGVStructure *station(const char *name) {
    for (LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        if (s->flags == CGV_TRAITS_TRAIN_STATION && std::strcmp(s->d.name, name) == 0) return s;
    }
    return nullptr;
}

inline Component *comp(Disposable *d) { return reinterpret_cast<Component *>(d); }

// Turns the camera to a tile at its ground height and lets a frame lay the view out.
inline void lookAt(int32_t x, int32_t y) {
    sceneLookAt(float(x) + 0.5f, float(y) + 0.5f, float(cgvScene->map.heights[y][x]) * 0.25f);
    scnkit::frame();
}

// The middle tile of a structure.
inline Point middleOf(const CGVStructure *s) { return scnkit::tileOnScreen(s->x + s->width / 2, s->y + s->height / 2); }

// The train's window as a click on the train opens it, with the mouse away from the middle
// of the map (windows open at the mouse).
inline void showTrain(Train *t) {
    scnkit::mouseTo(Point{40, 60});
    cgvTrainUIShow(t);
    scnkit::frames(2);
}

inline bool tileHighlighted(int32_t x, int32_t y) {
    const PList &l = cgvScene->scenarioState.tileHighlights;
    for (uint32_t i = 0; i < l.count; i++) {
        auto *r = reinterpret_cast<const ScnRect *>(l.data) + i;
        if (x >= r->x && y >= r->y && x < r->x + r->w && y < r->y + r->h) return true;
    }
    return false;
}

inline bool componentHighlighted(Component *c) {
    if (!c) return false;
    Point p = componentToRoot(c, 0, 0);
    const PList &l = cgvScene->scenarioState.guiHighlights;
    for (uint32_t i = 0; i < l.count; i++) {
        auto *r = reinterpret_cast<const ScnRect *>(l.data) + i;
        if (r->x == p.x && r->y == p.y && r->w == c->w && r->h == c->h) return true;
    }
    return false;
}

inline const char *warning() { return cgvScene->scenarioState.warning ? cgvScene->scenarioState.warning : ""; }

// Runs frames until the message is done, failing the test when it is not within max.
inline void untilDone(const char *key, int max = 600) {
    ASSERT_GE(scnkit::framesUntilStatus(key, SCN_MSG_DONE, max), 0) << key << " not done";
}
inline void untilShown(const char *key, int max = 600) {
    ASSERT_GE(scnkit::framesUntilMessage(key, max), 0) << key << " not shown";
}

}  // namespace traintut
