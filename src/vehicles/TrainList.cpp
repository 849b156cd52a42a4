// The train list (see TrainList.h).
#include "src/vehicles/TrainList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/math/Color.h"
#include "src/CGVNetMessage.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"
#include "src/gui/Sprite.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainUI.h"
#include "src/vehicles/TrainWindowKit.h"

static const char VORN_SRC[] = "src/vehicles/TrainList";

// The action records that tlGesture fills in and hands to cgvNetActionImpl, one per kind of change
// a click or drop asks for.
extern const KivDeclaration KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetTrainDepotShift, KIV_STRUCT_NetTrainRearrange;

namespace {

using trainwin::popup;

// ROW is the vertical pitch of the list: each row is painted 16 units high, then a 2-unit
// separator, so tlGesture finds the row as y / ROW (y = 40 gives row 2). COLUMN is the width of
// each button column.
const int32_t ROW = 18, COLUMN = 12;
// BORDER fills the background and the separators, FACE tints the grid painted when there are no
// rows, and TEXT colours the insertion bar shown during a drag.
const uint32_t BORDER = 0xFF80A0C0u, FACE = 0xFFAABBCCu, TEXT = 0xFF000000u;

uint32_t rowCount(const AList *rows) { return rows ? rows->count : 0; }
// Null for a null list, for a row outside 0..count-1 (negative rows included), and for an empty
// row slot.
Train *rowTrain(const AList *rows, int32_t row) {
    return rows && row >= 0 && uint32_t(row) < rows->count ? static_cast<Train *>(rows->data[row].p) : nullptr;
}
bool locked(const TrainList *l, uint32_t bit) { return (l->scene->state.featureLock & bit) != 0; }
// The go column is always there; the move and build columns come only with a depot callback and a
// build-row callback. With both it is 36 units.
int32_t columnsWidth(TrainList *l) { return COLUMN + (l->depot ? COLUMN : 0) + (l->buildRow ? COLUMN : 0); }
CGVDepot *depotOf(TrainList *l) { return l->depot ? l->depot(l) : nullptr; }
// A vehicle's length in the train's length units, twice its type's half length. An unknown type
// spans 0, so it takes no width in the list.
uint64_t vehicleSpan(const Train *t, uint32_t i) {
    const RailVehicleTypeInfo *info = railVehicleTypeInfo(trainGetVehicle(const_cast<Train *>(t), i)->type);
    return info ? 2u * uint64_t(info->halfLength) : 0;
}
// Left edge of vehicle i in list units (past the columns).
int32_t vehicleLeft(const Train *t, uint32_t i) {
    uint64_t d = 0;
    for (uint32_t k = 0; k < i && k < trainVehicleCount(t); k++) d += vehicleSpan(t, k);
    return int32_t(d / 16384);
}


// How high a model stands above its ground, in tiles (its highest vertex).
float modelTop(const Model *model) {
    // The height is the largest third component over all vertices of the first attribute with that
    // array tag and at least three components. It is never below 0, and it is 0 without a model,
    // vertices or such an attribute.
    const OVO *ovo = model ? model->ovo : nullptr;
    if (!ovo || !ovo->vertices) return 0.0f;
    for (uint32_t a = 0; a < ovo->attributeCount; a++) {
        const OVOAttribute &at = ovo->attributes[a];
        if (at.array != 0x8074 || at.components < 3) continue;
        float top = 0.0f;
        for (uint32_t v = 0; v < ovo->vertexCount; v++) top = std::max(top, ovo->vertices[size_t(v) * ovo->stride + at.offset + 2]);
        return top;
    }
    return 0.0f;
}

// The side views are 64 units a tile long, and the tallest vehicle (an engine with its roof
// gear, about a third of a tile) would stand higher than the 16 units of a row: the heights
// are scaled so that the tallest one fits.
float heightScale() {
    // The scale is kept only once it is positive, so a call made before any model is loaded
    // returns 1 and a later call measures again. With a tallest top of 0.5 tiles: 16 / (64 × 0.5)
    // = 0.5. The cap at 1 keeps short vehicles from being stretched.
    static float kept = 0.0f;
    if (kept > 0.0f) return kept;
    float top = 0.0f;
    for (const RailVehicleTypeInfo &info : railVehicleTypes) top = std::max(top, modelTop(info.model));
    if (!(top > 0.0f)) return 1.0f;  // no models loaded (yet)
    kept = std::min(1.0f, 16.0f / (64.0f * top));
    return kept;
}

Dimension preferredSize(VsDimension *s) {
    auto *l = static_cast<TrainList *>(s->pointer);
    const AList *rows = l->rows ? l->rows(l) : nullptr;
    if (!rows) return Dimension{64, 16};
    // The width is the columns plus the longest train, and at least 64 units. The height adds 16
    // for the space below the last row, which is a drop target: with 3 rows, 16 + 3 × 18 = 70.
    int32_t widest = 64;
    for (uint32_t r = 0; r < rows->count; r++)
        if (Train *t = rowTrain(rows, int32_t(r))) widest = std::max(widest, int32_t(uint16_t(vehicleLeft(t, trainVehicleCount(t)))));
    return Dimension{columnsWidth(l) + widest, 16 + ROW * int32_t(rows->count)};
}

const char *tooltip(VsStr *s) {
    auto *l = static_cast<TrainList *>(s->pointer);
    // No tooltip while a train is being dragged. The go column explains the trainCanGo codes 1 and
    // 2; any other code gives the stop/move hint.
    if (!l->hovering || l->dragTrain || !l->rows) return nullptr;
    const AList *rows = l->rows(l);
    Train *t = rowTrain(rows, l->hoverRow);
    switch (l->hoverIndex) {
        case TL_GO_COLUMN:
            if (!t) return nullptr;
            switch (trainCanGo(t)) {
                case 1: return "Train will not move because it has no orders";
                case 2: return "Train will not move because it has no engine";
                default: return t->go ? "Make the train stop" : "Make the train move";
            }
        case TL_MOVE_COLUMN:
            // Any row but the first offers "Move to top", even an empty one. The first row offers
            // "Move to bottom" only when it holds a train, matching the flag tlGesture sends for a
            // press on row 0.
            if (l->hoverRow > 0 && uint32_t(l->hoverRow) < rowCount(rows)) return "Move to top";
            return l->hoverRow == 0 && t ? "Move to bottom" : nullptr;
        case TL_BUILD_COLUMN: return "Build vehicles on this row";
        default: return nullptr;
    }
}

Point tooltipAnchor(VsPoint *s) {
    auto *l = static_cast<TrainList *>(s->pointer);
    // x is the middle of the hovered 12-unit button column, or 0 over the vehicles; y is the
    // bottom edge of the hovered row.
    int32_t x = l->hoverIndex == TL_GO_COLUMN ? 6 : l->hoverIndex == TL_MOVE_COLUMN ? 18 : l->hoverIndex == TL_BUILD_COLUMN ? 30 : 0;
    return Point{x, ROW * l->hoverRow + ROW};
}

void listDispose(Disposable *d) {
    auto *l = reinterpret_cast<TrainList *>(d);
    // Frees the text state that tlPaint lays out the length labels in.
    textStateDestroy(&l->text);
}

void buildColumn(TrainList *l, const AList *rows) {
    // The build row changes only when the press and the release were both on the build column of
    // the same existing row. Choosing the current build row again clears it to -1. Either way the
    // hover and any drag end.
    if (l->buildRow && l->dragIndex == TL_BUILD_COLUMN && l->hoverIndex == TL_BUILD_COLUMN && l->dragRow == l->hoverRow &&
        l->hoverRow >= 0 && uint32_t(l->hoverRow) < rowCount(rows)) {
        if (int32_t *row = l->buildRow(l)) *row = *row == l->hoverRow ? -1 : l->hoverRow;
    }
    l->hovering = 0;
    l->dragTrain = nullptr;
}

}  // namespace

void tlTrainClicked(TrainList *, Train *train) {
    CGVScene *sc = train->scene;
    // While the screen has a train-pick tool, a click hands the train's id to that tool instead of
    // opening the train's window.
    if (sc->screen->toolTrainPick) {
        sc->screen->toolTrainPick(sc->screen->currentTool, train->id);
        return;
    }
    cgvTrainUIShow(train);
}

void trainListInit(TrainList *list, CGVScene *scene, TrainListRowsFn rows) {
    // Zeroing leaves the depot and buildRow callbacks null, so a new list shows only the go column
    // until its owner sets them.
    std::memset(static_cast<void *>(list), 0, sizeof *list);
    componentInit(&list->c, listDispose, componentAtSelf, tlUpdate, tlPaint);
    list->c.d.name = "TrainList";
    list->scene = scene;
    list->rows = rows;
    list->c.preferredSize.getter = preferredSize;
    list->c.preferredSize.pointer = list;
    list->c.tooltip.getter = tooltip;
    list->c.tooltip.pointer = list;
    list->c.tooltipAnchor.getter = tooltipAnchor;
    list->c.tooltipAnchor.pointer = list;
    list->clicked = tlTrainClicked;
    list->hoverIndex = list->dragIndex = 0;
}

TrainList *trainListNewL(const char *func, const char *file, int32_t line, CGVScene *scene, TrainListRowsFn rows) {
    return componentNewL<TrainList>(func, file, line, [&](TrainList *l) { trainListInit(l, scene, rows); });
}

void tlUpdate(Component *c, int32_t x, int32_t y) {
    // Feeds the state of mouse button 0 into the gesture handling each update.
    tlGesture(reinterpret_cast<TrainList *>(c), x, y, int32_t(guiMouseButton(c, 0)));
}

void tlGesture(TrainList *l, int32_t x, int32_t y, int32_t state) {
    const AList *rows = l->rows ? l->rows(l) : nullptr;
    if (!rows) {
        l->hovering = 0;
        l->dragTrain = nullptr;
        return;
    }
    CGVDepot *depot = depotOf(l);
    int32_t c = columnsWidth(l);
    // Vehicles can be dragged only in a depot's list, and only while the drag lock is clear.
    // Otherwise a release on a vehicle just opens its train.
    bool dragging = depot && !locked(l, CGV_LOCK_VEHICLE_DRAG);
    uint32_t n = rowCount(rows);
    // A drag whose train has left its row is dropped.
    if (l->dragTrain && rowTrain(rows, l->dragRow) != l->dragTrain) l->dragTrain = nullptr;
    // With no button state the hover and any drag are dropped.
    if (state == GUI_MOUSE_NONE) {
        l->hovering = 0;
        l->dragTrain = nullptr;
        return;
    }
    // Ctrl is sampled on every update until a press sets dragTrain, so its state at the press
    // decides whether the pressed vehicle moves alone or together with those behind it.
    if (dragging && !l->dragTrain) l->dragMulti = trainwin::ctrlHeld() ? 1 : 0;
    bool inside = x >= 0 && y >= 0 && x < l->c.w && y < l->c.h;
    // Outside the list only a release can act. It settles a press on the build column using the
    // last cell hovered inside; any other drag stays until the next update without a button.
    if (!inside) {
        l->hovering = 0;
        if (state == GUI_MOUSE_RELEASED && l->hoverIndex == TL_BUILD_COLUMN) buildColumn(l, rows);
        return;
    }
    l->hoverRow = y / ROW;
    // A row past the last one (the space below the rows) is taken as row n with index 0.
    if (uint32_t(l->hoverRow) >= n) {
        l->hoverRow = int32_t(n);
        l->hoverIndex = 0;
    } else if (x >= c) {
        Train *t = rowTrain(rows, l->hoverRow);
        int32_t position = 0;
        if (t) {
            // Converts x back to length units and walks the spans. During a drag, a point past a
            // vehicle's middle gives the gap after it, so the drop goes to the nearer edge. With
            // 64-unit vehicles, x − c = 100 leaves 589824 inside the second vehicle, which is past
            // its half of 524288, giving position 2. A point past the last vehicle gives the
            // vehicle count.
            uint64_t at = uint64_t(x - c) * 16384;
            uint32_t count = trainVehicleCount(t);
            position = int32_t(count);
            for (uint32_t i = 0; i < count; i++) {
                uint64_t span = vehicleSpan(t, i);
                if (at < span) {
                    position = int32_t(i) + (dragging && l->dragTrain && at > span / 2 ? 1 : 0);
                    break;
                }
                at -= span;
            }
        }
        l->hoverIndex = position;
    } else {
        l->hoverIndex = x >= COLUMN ? (x < 2 * COLUMN ? TL_MOVE_COLUMN : TL_BUILD_COLUMN) : TL_GO_COLUMN;
    }
    l->hovering = 1;

    // A press records its cell and the train there, which is null on an empty row or below the
    // rows.
    if (state == GUI_MOUSE_PRESSED) {
        l->dragIndex = l->hoverIndex;
        l->dragRow = l->hoverRow;
        l->dragTrain = rowTrain(rows, l->hoverRow);
        return;
    }
    if (state != GUI_MOUSE_RELEASED) return;
    if (l->hoverIndex == TL_BUILD_COLUMN) {
        buildColumn(l, rows);
        return;
    }
    // A release with no train under the press (an empty row, the space below) does nothing.
    Train *train = l->dragTrain;
    if (!train) return;
    l->dragTrain = nullptr;
    // A press on a button column acts only if released on the same cell. The go column toggles go,
    // unless locked. The move column needs a depot list with dragging allowed and sends the shift,
    // flagged when the press was on row 0.
    if (l->dragIndex < 0) {
        if (l->hoverIndex != l->dragIndex || l->hoverRow != l->dragRow) return;
        if (l->dragIndex == TL_GO_COLUMN) {
            if (locked(l, CGV_LOCK_TRAIN_GO)) return;
            NetTrainGo r{train->id, !train->go};
            cgvNetActionImpl(train->scene, &KIV_STRUCT_NetTrainGo, &r);
        } else if (l->dragIndex == TL_MOVE_COLUMN && dragging) {
            NetTrainDepotShift r{depot->s.id, train->id, l->dragRow == 0};
            cgvNetActionImpl(train->scene, &KIV_STRUCT_NetTrainDepotShift, &r);
        }
        return;
    }
    // Without dragging, a release on any vehicle position in the pressed row opens the train.
    if (!dragging) {
        if (l->hoverIndex >= 0 && l->hoverRow == l->dragRow && l->clicked) l->clicked(l, train);
        return;
    }
    if (l->hoverIndex < 0) return;
    // A release on a button column after a press on a vehicle does nothing.
    if (uint32_t(l->dragIndex) >= trainVehicleCount(train)) {
        // A click on the row past its last vehicle opens the train as a click on a vehicle does.
        if (l->hoverRow == l->dragRow && l->hoverIndex == l->dragIndex && l->clicked) l->clicked(l, train);
        return;
    }
    // A release on the pressed vehicle or on the gap just after it counts as a click. Position
    // rounding during a drag can give either one for a pointer that hardly moved.
    if (l->hoverRow == l->dragRow && (l->hoverIndex == l->dragIndex || l->hoverIndex == l->dragIndex + 1)) {
        if (l->clicked) l->clicked(l, train);
        return;
    }
    // Vehicles are moved only between trains that have no path, whether the drop is on a row or
    // below the rows.
    if (train->path) {
        popup("Cannot move vehicle(s) because the source train is not fully inside the Train Core");
        return;
    }
    if (uint32_t(l->hoverRow) >= n) {
        // Dropping a whole train, pressed on its first vehicle with Ctrl, below the rows sends the
        // same flagged shift as the move column on row 0. Anything else dropped there becomes a
        // rearrangement with row -1.
        if (l->dragIndex == 0 && l->dragMulti) {
            NetTrainDepotShift r{depot->s.id, train->id, true};
            cgvNetActionImpl(train->scene, &KIV_STRUCT_NetTrainDepotShift, &r);
            return;
        }
        NetTrainRearrange r{depot->s.id, train->id, -1, uint16_t(l->dragIndex), uint16_t(l->hoverIndex), l->dragMulti != 0};
        cgvNetActionImpl(train->scene, &KIV_STRUCT_NetTrainRearrange, &r);
        return;
    }
    Train *target = rowTrain(rows, l->hoverRow);
    // An empty target row is accepted; a row whose other train has a path is refused.
    if (target && target != train && target->path) {
        popup("Cannot move vehicle(s) because the target train is not fully inside the Train Core");
        return;
    }
    // The rearrangement carries the target row, the pressed vehicle, the insertion position and
    // whether the vehicles behind it go along.
    NetTrainRearrange r{depot->s.id, train->id, l->hoverRow, uint16_t(l->dragIndex), uint16_t(l->hoverIndex),
                        l->dragMulti != 0};
    cgvNetActionImpl(train->scene, &KIV_STRUCT_NetTrainRearrange, &r);
}

// A button column's icon, in its 12 x 16 cell of a row: the sprite at most 10 units square,
// so that it neither runs into the next column nor into the row below.
static void cellIcon(const Sprite *sprite, uint32_t colour, int32_t x, int32_t y) {
    if (!sprite) return;
    // Only the size is clamped; x and y place the icon inside the row.
    int32_t w = std::min(spriteWidth(sprite), 10), h = std::min(spriteHeight(sprite), 10);
    paintIconSized(sprite, colour, x, y, w, h);
}

void tlPaint(Component *c) {
    auto *l = reinterpret_cast<TrainList *>(c);
    const AList *rows = l->rows ? l->rows(l) : nullptr;
    if (!rows) {
        paintTiled(c->w, c->h, &tex.transparencyGrid, FACE);
        return;
    }
    CGVDepot *depot = depotOf(l);
    int32_t cw = columnsWidth(l);
    // The vehicle models are drawn with depth, so the depth buffer is cleared before any row is
    // painted.
    glClear(GL_DEPTH_BUFFER_BIT);
    paintSolid(c->w, c->h, BORDER);
    // Drag highlights and insertion bars show only for a press on an existing vehicle of a depot's
    // list.
    bool dragValid = l->dragTrain && depot && l->dragIndex >= 0 &&
                     uint32_t(l->dragIndex) < trainVehicleCount(l->dragTrain);
    int32_t *buildRow = l->buildRow ? l->buildRow(l) : nullptr;
    // In a network game the other players' build rows of the Train Core are banded in
    // their colours.
    const CGVNet &net = l->scene->net;
    if (buildRow && net.mode != CGV_NET_OFFLINE) {
        for (uint32_t i = 0; i < net.activeCount; i++) {
            const CGVNetPlayer *p = net.slots[net.active[i]].player;
            // Skips empty slots, the local player, build rows past the list and colour indices
            // outside the palette. Each band is the player's colour mixed 66% toward 0.
            if (!p || p == &net.local || p->buildRow >= rows->count || p->color >= CGV_NET_SLOTS) continue;
            guiGL.pushMatrix();
            guiGL.translatef(0.0f, float(16 * int32_t(p->buildRow)), 0.0f);
            paintSolid(c->w, 16, argbMix(cgvNetColors[p->color], 0, 0.66f));
            guiGL.popMatrix();
        }
    }
    guiGL.pushMatrix();
    for (uint32_t r = 0; r < rows->count; r++) {
        Train *t = rowTrain(rows, int32_t(r));
        bool hovered = l->hovering && l->hoverRow == int32_t(r);
        guiGL.pushMatrix();
        guiGL.translatef(float(cw), 0.0f, 0.0f);
        if (t) {
            guiGL.pushMatrix();
            // The vehicles stand on the row's bottom edge, their heights scaled to the row's.
            float k = heightScale();
            guiGL.translatef(0.0f, 16.0f * (1.0f - k), 0.0f);
            glScalef(16.0f, 16.0f * k, 1.0f / 256.0f);
            glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
            glRotatef(-90.0f, 0.0f, 0.0f, -1.0f);
            guiGL.translatef(0.0f, 0.0f, -1.0f);
            guiGL.color4f(1.0f, 1.0f, 1.0f, 1.0f);
            // The models are in tiles, a quarter of the list's model units.
            glScalef(4.0f, 4.0f, 4.0f);
            for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
                const TrainVehicle *v = trainGetVehicle(t, i);
                const RailVehicleTypeInfo *info = railVehicleTypeInfo(v->type);
                if (!info) continue;
                // Each vehicle is moved by its half length before and after drawing, so it stands
                // centred on its own span and the next one starts where it ends. A loaded vehicle
                // shows its cargo; an empty one is drawn with 0.
                float h = float(info->halfLength) / 1048576.0f;
                guiGL.translatef(0.0f, -h, 0.0f);
                railVehicleModelDraw(info->model, v->load ? v->cargo : 0);
                guiGL.translatef(0.0f, -h, 0.0f);
            }
            guiGL.popMatrix();
            // Shades the pressed vehicle's span, or with Ctrl everything from it to the row's
            // right edge.
            if (dragValid && l->dragRow == int32_t(r)) {
                int32_t a = vehicleLeft(t, uint32_t(l->dragIndex));
                int32_t b = l->dragMulti ? c->w - cw : vehicleLeft(t, uint32_t(l->dragIndex) + 1);
                guiGL.pushMatrix();
                guiGL.translatef(float(a), 0.0f, 0.0f);
                paintSolid(b - a, 16, 0x40000000u);
                guiGL.popMatrix();
            }
            if (hovered && l->hoverIndex >= 0) {
                // During a valid drag, a 3-unit bar marks the insertion point, moved 1 left to
                // centre it on the gap. Otherwise a depot list highlights the hovered vehicle's
                // span, and a list without a depot highlights the whole row.
                if (depot && dragValid) {
                    guiGL.pushMatrix();
                    guiGL.translatef(float(vehicleLeft(t, uint32_t(l->hoverIndex)) - 1), 0.0f, 0.0f);
                    paintSolid(3, 16, TEXT);
                    guiGL.popMatrix();
                } else if (depot && uint32_t(l->hoverIndex) < trainVehicleCount(t)) {
                    int32_t a = vehicleLeft(t, uint32_t(l->hoverIndex));
                    int32_t b = l->dragMulti ? c->w - cw : vehicleLeft(t, uint32_t(l->hoverIndex) + 1);
                    guiGL.pushMatrix();
                    guiGL.translatef(float(a), 0.0f, 0.0f);
                    paintSolid(b - a, 16, 0x00404040u);
                    guiGL.popMatrix();
                } else if (!depot) {
                    paintSolid(c->w - cw, 16, 0x00404040u);
                }
            }
        } else if (hovered && dragValid && l->hoverIndex >= 0) {
            // An empty row under a valid drag gets the insertion bar at its start.
            paintSolid(3, 16, TEXT);
        }
        guiGL.popMatrix();
        if (t) {
            // The go icon frame adds 1 when the train is set to go and 2 when trainCanGo reports a
            // problem: a train set to go with no orders shows frame 3. It is dimmed while the go
            // lock is on.
            uint32_t frame = (t->go ? 1u : 0u) + (trainCanGo(t) != 0 ? 2u : 0u);
            cellIcon(&spr.icons.goAlt[frame], locked(l, CGV_LOCK_TRAIN_GO) ? 0x80808080u : 0xFFFFFFFFu, 2, 5);
            if (depot && r > 0) cellIcon(&spr.icons.trainListToTop[0], 0xFFFFFFFFu, 14, 4);
            if (depot && r == 0) cellIcon(&spr.icons.trainListToTop[1], 0xFFFFFFFFu, 14, 4);
            char text[12];
            // The length is shown in tiles, rounded up to a tenth: a fullLength of 1572865 gives
            // 15.0000095 tenths, rounded up to 16, printed as 1.6.
            std::snprintf(text, sizeof text, "%.1f", std::ceil(double(t->fullLength) * 10.0 / 1048576.0) * 0.1);
            textStateValidate(&l->text, &fonts.ubuntu12M, text, 0, 0, 0.0f, 0.0f);
            // The label is right-aligned 4 units from the edge on a grey box 2 units wider on each
            // side.
            int32_t right = c->w - 4 - l->text.width;
            guiGL.pushMatrix();
            guiGL.translatef(float(right), 0.0f, 0.0f);
            paintSolid(l->text.width + 4, 16, 0x55555555u);
            guiGL.translatef(2.0f, 0.0f, 0.0f);
            // The ground under the length left texturing off: the glyphs are drawn from the font's page.
            guiGL.enable(GL_TEXTURE_2D);
            guiGL.color4f(0.0f, 0.0f, 0.0f, 0.66f);
            bmfTextRender(&l->text.mesh);
            guiGL.popMatrix();
        }
        // The filled star marks the row currently chosen for building.
        if (buildRow) cellIcon(&spr.icons.star[*buildRow == int32_t(r) ? 0 : 1], 0xFFFFFFFFu, 26, 4);
        // Moves down by 16 for the row and 2 for its separator, one ROW in all.
        guiGL.translatef(0.0f, 16.0f, 0.0f);
        paintSeparatorH(c->w, 2, BORDER, false);
        guiGL.translatef(0.0f, 2.0f, 0.0f);
    }
    // A drag over the space below the rows shows the bar at the start of that space, where the
    // matrix now stands after all rows.
    if (dragValid && l->hovering && uint32_t(l->hoverRow) >= rows->count) {
        guiGL.translatef(float(cw), 0.0f, 0.0f);
        paintSolid(3, 16, TEXT);
    }
    guiGL.popMatrix();
    // Leaves face culling off for the painting that follows.
    glDisable(GL_CULL_FACE);
}
