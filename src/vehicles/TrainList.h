#pragma once
// The train list: rows of trains as little side views of their vehicles, with a go switch
// per row, with a depot a move-to-top/bottom switch and vehicle dragging between the rows,
// and optionally the column that chooses the row receiving built vehicles. Rows, depot and
// build row are read through the owner's getters on every update and paint; every change
// is a train action.
#include <cstdint>

#include "Vorn/src/ds/AList.h"
#include "src/gui/Component.h"
#include "src/gui/TextState.h"

struct Train;
struct CGVDepot;
struct CGVScene;
struct TrainList;

typedef const AList *(*TrainListRowsFn)(TrainList *list);
typedef void (*TrainListClickFn)(TrainList *list, Train *train);
typedef int32_t *(*TrainListBuildRowFn)(TrainList *list);
typedef CGVDepot *(*TrainListDepotFn)(TrainList *list);

enum : int32_t {
    TL_GO_COLUMN = -3,
    TL_MOVE_COLUMN = -2,
    TL_BUILD_COLUMN = -1,
};

struct TrainList {
    Component c;                 // name "TrainList"
    CGVScene *scene;             // the world whose trains it shows
    TrainListRowsFn rows;        // null entries are empty rows; a null list shows the empty pattern
    int32_t hoverIndex, hoverRow;
    int32_t dragIndex, dragRow;
    Train *dragTrain;            // the drag is active while set
    uint8_t hovering, dragMulti;
    TrainListClickFn clicked;
    TrainListBuildRowFn buildRow;  // null: no build column
    TrainListDepotFn depot;        // null: no move column and no dragging
    void *user;                    // for the getters
    TextState text;
};

TrainList *trainListNewL(const char *func, const char *file, int32_t line, CGVScene *scene, TrainListRowsFn rows);
void trainListInit(TrainList *list, CGVScene *scene, TrainListRowsFn rows);
// Opens the train's window, or hands the train to a tool that picks trains.
void tlTrainClicked(TrainList *list, Train *train);
// One frame of the list's mouse handling with the left button in the given GUI mouse state
// (the update reads it from the toolkit). A drag whose train has left its row is dropped.
void tlGesture(TrainList *list, int32_t x, int32_t y, int32_t state);
void tlUpdate(Component *c, int32_t x, int32_t y);
void tlPaint(Component *c);
