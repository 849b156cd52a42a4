#pragma once
// Prefix legend: storage... = the Storage window and its tool.
// The player builds one-tile storage buildings and attaches storage units for one good to a
// storage building or a regular industry beside the unit's tile; both can be removed again.
// The Storage window also offers demolition.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/Views.h"

struct CGVScene;

struct Bar;
struct Component;
struct Window;
struct CGVStructure;

enum : int32_t {
    STORAGE_MODE_BUILDING = 0x10000,
    STORAGE_MODE_DESTROY = 0x10001,
    STORAGE_MODE_REMOVE_UNIT = 0x10002,
};
// Action kinds.
enum : uint32_t { SK_BUILD_BUILDING = 0, SK_REMOVE_BUILDING = 1, SK_BUILD_UNIT = 2, SK_REMOVE_UNIT = 3 };
// Codes of the check (storageErrorText has their messages).
enum : int32_t {
    ST_OK = 0,
    ST_OUTSIDE = 1,
    ST_UNDERWATER = 2,
    ST_SLOPE = 3,
    ST_BUILDING = 4,
    ST_HAS_RESOURCES = 5,
    ST_TRACK = 6,
    ST_TILE = 7,
    ST_NOT_ADJACENT = 8,
    ST_NO_SUCH_BUILDING = 9,
    ST_INDUSTRY_NEAR = 10,
    ST_ILLEGAL = 11,
};

uint32_t storageKind(int32_t mode, bool rem);
// The check of an action kind at the cursor (the tile and the point within it): 0 or a
// code; adds the cost to the stash; host and side receive the building a unit attaches to.
int32_t storageCheck(CGVScene *scene, uint32_t kind, int32_t mode, const CGVCursor &at, int32_t *cost, CGVStructure **host,
                     uint32_t *side);
// The popup text of a code for the kind ("Cannot %s here ...").
void storageErrorText(char *text, size_t size, uint32_t kind, int32_t code);
const char *storageKindPhrase(uint32_t kind);

void cgvStorageBuildToolbar(Bar *bar);
void storageToggleAction(CGVScene *scene, Component *anchor);
void storageModeSelect(CGVScene *scene, int32_t mode);
int32_t storageMode();
Window *storageWindow();

struct StorageTool;
StorageTool *storageCurrentTool();
void storageMouseAt(StorageTool *tool, const CGVCursor &cursor, int32_t state, bool shift, bool control);
int32_t storagePreviewCode(const StorageTool *tool);
bool storagePreviewValid(const StorageTool *tool);
const int32_t *storagePreviewCost(const StorageTool *tool);

struct NetStorageBuild;
// The game action: storageBuildCommit on every peer at its frame.
void netStorageBuild(CGVScene *scene, NetStorageBuild *action);
KIV(netAction(netStorageBuild)) struct NetStorageBuild {
    CGVCursor start;
    CGVCursor cur;
    int32_t selected;
    bool rem;
};
// Repeats the tool's check and builds or removes (messages and sounds for the issuer only).
void storageBuildCommit(CGVScene *scene, NetStorageBuild *action);
