// The vehicle swapper (see TrainVehicleSwapper.h).
#include "src/vehicles/TrainVehicleSwapper.h"

#include <algorithm>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/Tex.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"
#include "src/res/ResourceSets.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/vehicles/TrainVehicleSwapper";

namespace {

const uint32_t PANEL = 0xFFBBCCDDu;

// Gives a vehicle's on-screen width in pixels as halfLength / 8192. This is the same span
// drawTrain covers: 2 × halfLength / 262144 model units at 16 pixels per unit. For example,
// halfLength 65536 gives 8 pixels. A vehicle without type info is 0 wide, so the hover search in
// tvsGesture can never land on it.
float vehicleWidth(const Train *t, uint32_t i) {
    const RailVehicleTypeInfo *info = railVehicleTypeInfo(trainGetVehicle(const_cast<Train *>(t), i)->type);
    return info ? float(double(info->halfLength) * 128.0 / 1048576.0) : 0.0f;
}

// The width is the longer of the two trains. A train slot that is null, holds no train or holds an
// empty train adds nothing. The height is fixed at 34 pixels, the two 17-pixel rows that
// tvsGesture and tvsPaint use.
Dimension preferredSize(VsDimension *source) {
    auto *s = static_cast<TrainVehicleSwapper *>(source->pointer);
    int32_t w = 0;
    for (Train **ref : {s->trainA, s->trainB}) {
        Train *t = ref ? *ref : nullptr;
        if (!t || trainVehicleCount(t) == 0) continue;
        // Takes 0x10000 off fullLength for each vehicle after the first. For example, fullLength
        // 0x50000 with 3 vehicles leaves 0x30000, which is 196608 / 16384 = 12 pixels. A negative
        // result is clamped to 0 below.
        int64_t length = int64_t(t->fullLength) - int64_t(trainVehicleCount(t) - 1) * 0x10000;
        w = std::max(w, int32_t(std::max<int64_t>(length, 0) / 16384));
    }
    return Dimension{w, 34};
}

void apply(TrainVehicleSwapper *s) {
    if (s->pressTrain != s->hoverTrain || s->pressTrain < 0 || s->pressIndex < 0) return;
    Train *t = s->pressTrain == 0 ? *s->trainA : *s->trainB;
    BitSet *marks = s->pressTrain == 0 ? s->selectionA : s->selectionB;
    if (!t || !marks || trainVehicleCount(t) == 0) return;
    int32_t end = s->hoverIndex >= 0 ? s->hoverIndex : int32_t(trainVehicleCount(t)) - 1;
    int32_t a = std::min(s->pressIndex, end), b = std::max(s->pressIndex, end);
    for (int32_t i = a; i <= b; i++) bitSetSet(marks, uint32_t(i), s->pressValue != 0);
}

// Lays the vehicles out along model −Y. Each vehicle advances half its length before it is drawn
// and half after, so every model is centred in its own slot. In front of each vehicle at x = 1
// goes the shunt-direction sign. The sign uses frame markedFrame when the vehicle is marked,
// otherwise frame 0. The hovered vehicle gets a grey quad at x = 2. The push and pop leave the
// caller's matrix unchanged.
void drawTrain(Train *t, const BitSet *marks, int32_t hovered, uint32_t markedFrame) {
    glPushMatrix();
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        const TrainVehicle *v = trainGetVehicle(t, i);
        const RailVehicleTypeInfo *info = railVehicleTypeInfo(v->type);
        // b is half the vehicle's length in model units. For example, halfLength 65536 gives 0.25
        // units, which is 4 pixels after tvsPaint's scale of 16.
        float b = info ? float(info->halfLength) / 262144.0f : 0.0f;
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glTranslatef(0.0f, -b, 0.0f);
        if (info) {
            // The models are in tiles, a quarter of the swapper's model units.
            glPushMatrix();
            glScalef(4.0f, 4.0f, 4.0f);
            // A vehicle without a load is drawn with cargo 0 whatever its cargo field holds.
            railVehicleModelDraw(info->model, v->load ? v->cargo : 0);
            glPopMatrix();
        }
        bool marked = marks && bitSetGet(marks, i);
        const Sprite *sp = &spr.icons.shuntDirections[marked ? markedFrame : 0];
        // size packs the sprite's width in the low 16 bits and its height in the high 16 bits.
        float w = float(sp->size & 0xFFFF), h = float(sp->size >> 16);
        glEnable(GL_TEXTURE_2D);
        if (sp->texture) texBind(sp->texture);
        glBegin(GL_TRIANGLE_STRIP);
        // The quad is w/16 units wide, centred on the vehicle. It is h/16 units high, starting at
        // (16 − h)/32, so a sign shorter than 16 pixels sits centred in the unit-high row. For
        // example, h = 8 spans z 0.25 to 0.75.
        glTexCoord2f(sp->s, sp->t + sp->dt), glVertex3f(1.0f, -w / 32.0f, (16.0f - h) / 32.0f);
        glTexCoord2f(sp->s + sp->ds, sp->t + sp->dt), glVertex3f(1.0f, w / 32.0f, (16.0f - h) / 32.0f);
        glTexCoord2f(sp->s, sp->t), glVertex3f(1.0f, -w / 32.0f, h / 16.0f + (16.0f - h) / 32.0f);
        glTexCoord2f(sp->s + sp->ds, sp->t), glVertex3f(1.0f, w / 32.0f, h / 16.0f + (16.0f - h) / 32.0f);
        glEnd();
        if (int32_t(i) == hovered) {
            glDisable(GL_TEXTURE_2D);
            glColor4f(0.25f, 0.25f, 0.25f, 0.0f);
            glBegin(GL_TRIANGLE_STRIP);
            glVertex3f(2.0f, -b, 0.0f), glVertex3f(2.0f, b, 0.0f), glVertex3f(2.0f, -b, 1.0f), glVertex3f(2.0f, b, 1.0f);
            glEnd();
        }
        glTranslatef(0.0f, -b, 0.0f);
    }
    glPopMatrix();
    glDisable(GL_CULL_FACE);
}

}  // namespace

// The memset zeroes every field, including pressIndex, pressTrain and pressValue, before
// componentInit sets up the component. The trains and the selection sets are the caller's, and
// only their pointers are kept. hoverTrain starts at -1, so apply does nothing until a press lands
// in a row.
void trainVehicleSwapperInit(TrainVehicleSwapper *s, Train **trainA, Train **trainB, BitSet *selectionA,
                             BitSet *selectionB) {
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    componentInit(&s->c, nullptr, componentAtSelf, tvsUpdate, tvsPaint);
    s->c.d.name = "TrainVehicleSwapper";
    s->c.preferredSize.getter = preferredSize;
    s->c.preferredSize.pointer = s;
    s->trainA = trainA, s->trainB = trainB;
    s->selectionA = selectionA, s->selectionB = selectionB;
    s->hoverIndex = 0;
    s->hoverTrain = -1;
}

TrainVehicleSwapper *trainVehicleSwapperNewL(const char *func, const char *file, int32_t line, Train **trainA,
                                             Train **trainB, BitSet *selectionA, BitSet *selectionB) {
    // Allocates through componentNewL, passing the caller's func, file and line. It then runs
    // trainVehicleSwapperInit on the new swapper with the captured arguments.
    return componentNewL<TrainVehicleSwapper>(
        func, file, line, [&](TrainVehicleSwapper *s) { trainVehicleSwapperInit(s, trainA, trainB, selectionA, selectionB); });
}

void tvsUpdate(Component *c, int32_t x, int32_t y) {
    // The cast relies on the Component being the swapper's first member. Button 0's state drives
    // the gesture.
    tvsGesture(reinterpret_cast<TrainVehicleSwapper *>(c), x, y, int32_t(guiMouseButton(c, 0)));
}

void tvsGesture(TrainVehicleSwapper *s, int32_t x, int32_t y, int32_t state) {
    // Hover is cleared every frame. When the button state is GUI_MOUSE_NONE, nothing is hovered or
    // highlighted.
    s->hoverIndex = s->hoverTrain = -1;
    if (state == GUI_MOUSE_NONE) return;
    int32_t m = s->c.h / 2;
    Train *t = nullptr;
    BitSet *marks = nullptr;
    // Row A covers the 17 pixels just above the component's vertical middle m. Row B runs from m
    // to m + 17. For example, with h = 34, m is 17: row A is y 0..16 and row B is y 17..34.
    if (y >= m - 17 && y <= m - 1) {
        s->hoverTrain = 0;
        t = s->trainA ? *s->trainA : nullptr;
        marks = s->selectionA;
    } else if (y >= m && y <= m + 17) {
        s->hoverTrain = 1;
        t = s->trainB ? *s->trainB : nullptr;
        marks = s->selectionB;
    }
    if (t) {
        float right = 0.0f;
        // Adds up the vehicle widths until the running right edge passes x. An x left of 0
        // therefore picks vehicle 0. An x past the train leaves hoverIndex at -1.
        for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
            right += vehicleWidth(t, i);
            if (float(x) < right) {
                s->hoverIndex = int32_t(i);
                break;
            }
        }
    }
    // A press records where the gesture starts. pressValue is the opposite of that vehicle's
    // current mark, so the press flips it and the sweep then copies the new value. A press that
    // misses every vehicle leaves pressIndex at -1, so apply ignores it.
    if (state == GUI_MOUSE_PRESSED) {
        s->pressIndex = s->hoverIndex;
        s->pressTrain = s->hoverTrain;
        if (marks && s->pressIndex >= 0) {
            s->pressValue = bitSetGet(marks, uint32_t(s->pressIndex)) ? 0 : 1;
        }
        apply(s);
    } else if (state == GUI_MOUSE_RELEASED || state == GUI_MOUSE_HELD) {
        apply(s);
    }
}

void tvsPaint(Component *c) {
    auto *s = reinterpret_cast<TrainVehicleSwapper *>(c);
    paintSolid(c->w, c->h, PANEL);
    // Only the depth buffer is cleared, so the models are depth-tested against each other and not
    // against anything drawn earlier.
    glClear(GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    // Centres the 34-pixel band vertically. Integer division rounds odd spare heights down.
    glTranslatef(0.0f, float((c->h - 34) / 2), 0.0f);
    glPushMatrix();
    glTranslatef(0.0f, 16.0f, 0.0f);
    paintSeparatorH(c->w, 2, PANEL, false);
    glPopMatrix();
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Together with the scale, these rotations map model (x, y, z) to screen (−16y, −16z, 16x).
    // Vehicles laid along model −Y therefore run rightwards, model +Z points up the screen, and
    // model x becomes depth.
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
    glScalef(16.0f, 16.0f, 16.0f);
    // After this shift, train A's unit-high row covers band pixels 0..16. The extra −1.125 below
    // (18 pixels) places train B at 18..34, under the separator drawn at 16.
    glTranslatef(0.0f, 0.0f, -1.0f);
    // Each train gets the hover index only when its own row is hovered. Train A's marked vehicles
    // show sign frame 1 and train B's show frame 2.
    if (s->trainA && *s->trainA) drawTrain(*s->trainA, s->selectionA, s->hoverTrain == 0 ? s->hoverIndex : -1, 1);
    glTranslatef(0.0f, 0.0f, -1.125f);
    if (s->trainB && *s->trainB) drawTrain(*s->trainB, s->selectionB, s->hoverTrain == 1 ? s->hoverIndex : -1, 2);
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}
