#pragma once
// Structures and industries: what every kind does with the common record at the start of
// everything placed on the map (src/StructureRecord.h), and the goods-holding record that
// producing structures share.
//
// A structure is a rectangle of tiles with a network ID, a traits word, a generated name
// (its Disposable's name), the industry it uses and the slots through which the save, the
// demolition tool, the rail tools, the tile builder and the world view treat every kind
// alike. An industry holds sixteen stocks and capacities, its share of the electricity
// grid and the Food boost, and runs the one production step every producing kind calls.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/Paths.h"
#include "src/Resources.h"
#include "src/StructureRecord.h"

struct CGVScene;

struct CGVIndustry;
struct CGVStructure;
struct CGVDeposit;
struct CGVMap;
struct MarkovChain;
struct Sprite;

// The whole traits word of each kind.
enum : uint32_t {
    CGV_TRAITS_INDUSTRY = 0xA140,  // production industries and power plants
    CGV_TRAITS_MINE = 0xB140,
    CGV_TRAITS_DOCK = 0x7140,
    CGV_TRAITS_TOWN_HALL = 0x6140,
    CGV_TRAITS_HOUSE = 0x360,
    CGV_TRAITS_STORAGE = 0x1A140,
    CGV_TRAITS_STORAGE_UNIT = 0x22200,
    CGV_TRAITS_TRAIN_STATION = 0x20C2,
    CGV_TRAITS_TURNTABLE = 0x24C1,
    CGV_TRAITS_TRAIN_CORE = 0x61C3,
    CGV_TRAITS_BRIDGE = 0x888,
    CGV_TRAITS_TUNNEL = 0x884,
    CGV_TRAITS_SIGNAL = 0x890,
};

// ---------------------------------------------------------------- structure

// Zeroing is the kind's part; this initialises the Disposable, binds the structure's
// disposal to the scene, takes the next structure ID and stores the fields.
void cgvStructureInit(CGVStructure *structure, CGVScene *scene, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint8_t groundHeight, const KivDeclaration *reader, CGVStructureWriteFn writer);
// The dispose function: clears the rectangle's tiles (unless the kind does not own them) and
// disposes the industry the structure owns.
void cgvStructureDispose(Disposable *d);
// Gives the structure its industry: the field is cleared when the industry goes first (a
// house whose town is gone holds no freed pointer); with owns set the structure becomes the
// industry's owner and its disposal disposes the industry.
void cgvStructureSetIndustry(CGVStructure *structure, CGVIndustry *industry, bool owns);
// Registers the structure's step on its scene's step list at key, as instanceListAdd
// does, and has the walk fetch ahead what a kind's step reads first: the industry pointer
// with the kind's fields after it, and the industry's figures and stock. Returns the sequence.
// A kind whose step reads only the industry's first of those lines (its power figures, boost
// counter and the stock of the first ten goods: bytes 64 to 127) passes industryLines 1, so
// that the walk fetches no line the step leaves unread.
uint32_t cgvStructureStepAdd(CGVStructure *structure, void (*step)(void *instance), double key,
                             uint32_t industryLines = 2);

// Names the structure from its position and the map seed: a generated word, a blank and
// one of the n suffixes. Raises 0xF00 "Markov chain failed to generate anything".
void cgvStructureNameGenN(CGVStructure *structure, MarkovChain *generator, uint32_t n, const char *const *suffixes);

// Squared distance between two tile rectangles: per axis the gap between [x, x + w] of the
// two, 0 where they touch or overlap.
uint32_t cgvRectsDistanceSq(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                            int32_t h2);
bool cgvRectsWithinDistance(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                            int32_t h2, uint32_t n);

// Writes the common map-section header of a structure ("BLDG", ID, reader name, industry
// index) and the kind's record; industries maps each industry to its index in the section.
void cgvStructureSave(CGVStructure *structure, OutputStream *out, const LHMap *industries);

// The declaration lookup the map reader resolves reader names with (the game's registry;
// tests put their own in front of it). What it finds must still be a function reflected
// with the attribute "structure", or the name is bad data.
extern const KivDeclaration *(*cgvStructureFindDeclaration)(const char *name);

// The card a kind is built from, found by its reflected variable's name ("damCard"); null
// when the game has no such card. The cards lie above the structures, which hold them only
// as the industry's card pointer.
const void *cgvStructureKindCard(const char *cardName);

// What the structures ask of the hand of cards above them (a dismantled structure returns its
// card there). cgvWireWorld (src/Wiring.h) fills it; with a member null the hand counts as full.
struct CGVStructureCardServices {
    bool (*handFull)(const CGVScene *scene);
    void (*handAppend)(CGVScene *scene, const void *card);
};
extern CGVStructureCardServices cgvStructureCardServices;

// The windows that live above the structures: the industry window (src/tool/IndustryView),
// the turntable window (src/vehicles) and the Train Core window (src/tool/CoreTools).
// It also holds the structures' effects on the game screen. cgvWireUI fills every member
// (tests/scene/wiring_test.cpp).
struct Window;
struct CGVRect;
struct CGVStructureWindowServices {
    Window *(*industryWindow)(CGVIndustry *industry);
    void (*turntableWindow)(CGVStructure *turntable);
    void (*coreWindow)();
    // Placing the Train Core: the display flags are the tools' and the player's again (the
    // deposits shown until then go).
    void (*corePlaced)(CGVScene *scene);
    // A station's connection effect for the local player: a line from the structure to the
    // rectangle, and a sound (src/structures/TrainStationWindow.cpp).
    void (*connectEffect)(uint8_t ground, const CGVRect *rect, const CGVStructure *from, bool disconnecting,
                          int32_t blink);
};
extern CGVStructureWindowServices cgvStructureWindowServices;
// The standard select slot of industries: raises the industry's open window, or builds it
// in the industry windows' palette.
void cgvIndustrySelect(CGVStructure *structure);
// Builds the industry window with the current palette for a kind that adds its own rows;
// null when the window is already open.
Window *cgvIndustryWindowOpen(CGVIndustry *industry);
// Raises the industry's open window; false when it has none.
bool cgvIndustryWindowRaise(CGVIndustry *industry);

struct Mesh;
struct OVO;
struct TextState;

struct CGVRect {
    int32_t x, y, width, height;
};

// The on-screen test of a structure whose centre a view projected to (px, py): visible when
// it lies within r of the view horizontally and r2 vertically, r = max(width, height) x
// 0.3536 x view height / zoom, r2 = model height x 0.2165 x view height / zoom + r / 2.
// Structure render functions return at once when it fails. The views call it with their
// projection of (x + width / 2, y + height / 2, ground height / 4 + model height / 2).
bool cgvStructureVisibleProjected(double px, double py, double viewWidth, double viewHeight, double zoom,
                                  int32_t width, int32_t height, double modelHeight);
// The same test through a view's projection and zoom, of the point (x + width / 2, y +
// height / 2, ground height / 4 + model height / 2); cgvStructureVisible asks the scene's view
// being painted (a window's view draws the world too), else its main camera. These and the
// industry windows' calls above live on the screen side (StructureView.cpp).
struct CGVView;
// The scene's view being painted, else its main camera.
const CGVView *cgvStructureView(const CGVScene *scene);
bool cgvStructureVisibleInView(const CGVView *view, const CGVRect *rect, uint8_t groundHeight, double modelHeight);
bool cgvStructureVisible(const CGVScene *scene, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t groundHeight,
                         double modelHeight);
// The label of a structure through a view: a named structure's name at the view's
// projection of (x + width, y, ground height / 4 + 0.5), on the ARGB colour.
void cgvStructurePaintName(CGVStructure *structure, TextState *text, uint32_t argb);
// The hover label: the name laid out in the ubuntu12 font into text, centred above the point
// (px, py) (truncated to whole pixels) where the main view projects (x + width, y, ground
// height / 4 + 0.5), on a (text width + 4) x (text height + 2) box of the ARGB colour, in
// white. The world view uses 0x80204080 for the structure under the mouse.
void cgvStructurePaintNameAt(CGVStructure *structure, TextState *text, uint32_t argb, double px, double py);
// Where the hover label of the structure under the pointer stands in the view being painted:
// the point (px, py) it is centred above (as cgvStructurePaintNameAt takes it), the first of
// the structure's far corner, its other corners and the pointer where the label shows whole
// (inside the view and, in the main camera, under no window); the far corner when none does.
// Lays the name out into text.
void cgvStructureHoverNameAt(CGVStructure *structure, TextState *text, double *px, double *py);
// Lets the views select and hover structures and the tile builder paint their ground.
// Called by cgvWireUI.
void cgvStructureUIInstall();

// Builds into dst a copy of the model mesh src whose ground vertices (|z| <= 0.01) on the
// rectangle's border follow the terrain: z = (corner height - base) / 4 at the nearest corner,
// the model turned by rotation quarter turns; with normals set, border vertices also get the
// normal (nx, ny, 1) pointing out of the rectangle. The vertex copy belongs to dst and is
// freed with it. Raises 0x80000000 "Out of memory". Needs no GL context.
void cgvStructureAdjustMeshToGround(const CGVMap *map, Mesh *dst, const Mesh *src, const OVO *model, const CGVRect *rect,
                                    int32_t baseHeight, uint32_t rotation, bool normals);

// ---------------------------------------------------------------- build descriptor

struct CGVBuildDescriptor;
// The extra placement rule of a kind: null when the footprint meets it, else the text to show.
typedef const char *(*CGVBuildCheckFn)(CGVScene *scene, const CGVBuildDescriptor *desc, int32_t x, int32_t y,
                                       int32_t width, int32_t height);
// Builds the kind at (x, y) in the scene.
typedef CGVStructure *(*CGVBuildFn)(CGVScene *scene, int32_t x, int32_t y);

enum : uint32_t {
    CGV_BUILD_TRAIN_STATION = 0,
    CGV_BUILD_TRAIN_CORE = 1,
    CGV_BUILD_TURNTABLE = 2,
    CGV_BUILD_NORMAL = 3,
    CGV_BUILD_FLAT = 4,
    CGV_BUILD_MINE = 5,
    CGV_BUILD_IRREGULAR = 6,
    CGV_BUILD_IRREGULAR_2 = 7,
    CGV_BUILD_MOUNTAINTOP = 8,
};

struct CGVBuildDescriptor {
    uint32_t width, height;      // tiles
    uint32_t buildType;          // CGV_BUILD_*
    const Sprite *icon;
    const char *ruleText;        // or null
    const Sprite *ruleIcon;      // or null
    CGVBuildCheckFn check;       // or null
    uintptr_t checkArgument;
    uint32_t reserved;           // 0
    CGVBuildFn build;
    CGVStructureReadFn read;
};

// The name of a build type ("Unknown structure build type." for any other value), and its
// rule sentences: the type's own (null for none) and the water rule every type adds.
const char *cgvBuildTypeName(uint32_t type);
const char *cgvBuildTypeRule(uint32_t type);
const char *cgvBuildTypeWaterRule(uint32_t type);

// ---------------------------------------------------------------- industry

typedef const char *(*CGVIndustryWarningFn)(CGVIndustry *industry);

// One process a kind shows in its window: the amount per good of one unit (negative
// consumed, positive produced) and the watts one unit needs.
struct CGVProcess {
    int32_t amounts[CGV_RESOURCE_COUNT];
    uint32_t watts;
};

struct CGVIndustry {
    Disposable d;
    // The figures every producing step reads or writes first, in front of the stock (which
    // the steps read next), so that they share its first cache line: the industries' pool
    // starts a line at byte 64 (src/structures/Structure.cpp).
    uint32_t powerCarry;             // energy granted but not yet spent on a unit
    uint32_t powerDraw;              // watts asked by the last producing step
    uint32_t boostCounter;
    uint8_t powerLimit;              // 0..255, 255 after init
    CGVStash stock;
    CGVStash capacity;
    uint32_t inputMask, outputMask;  // CGVResource bits
    const void *card;
    CGVIndustryWarningFn moveWarning;
    uint32_t id;                     // from the scene's industry ID map
    uint8_t usesPower;
    uint8_t limitAdjustable;
    uint32_t stationCount;
    uint32_t powerBudget;            // most watts the industry may draw
    CGVScene *scene;                 // the world it works in
    AList processes;                 // const CGVProcess *
    CGVStructure *owner;
    LHMap transientCounters;         // name -> integer, not saved
    LHMap savedCounters;             // name -> integer, saved
    Disposable *window;              // the open industry window, or null
    const char *description;
};

void cgvIndustryInit(CGVIndustry *industry, CGVScene *scene);
CGVIndustry *cgvIndustryNewL(const char *func, const char *file, int32_t line, CGVScene *scene);
// The industries' records (Vorn/src/RecordPool.h): a load reserves the count its file gives.
struct RecordPool;
extern RecordPool cgvIndustryPool;
void cgvIndustryDispose(Disposable *d);

// One production step of one process: W watts a unit, at most maxUnits, then n pairs
// {CGVResource bit, i32 amount per unit}. Returns the units made. Raises 0x1 "Not a good: %#x"
// for a pair whose bit is not one good, 0x1 "Production cannot be zero" for a zero amount.
int32_t cgvIndustryProcessV(uint32_t n, CGVIndustry *industry, uint32_t watts, int32_t maxUnits,
                            const uint32_t *goods, const int32_t *amounts);
// The same with the pairs as arguments (put in arrays here, where the call is made: the
// production steps call this every step, and with the pairs known here the compiler folds
// the checks and the divisions by one away). Raises 0x1 "Too many process pairs: %u" when n
// is more than the pairs given.
[[noreturn]] void cgvIndustryTooManyPairs(uint32_t n);
// The faults of a pair, raised out of line: a bit that is not one good, else a zero amount.
[[noreturn]] void cgvIndustryBadPair(uint32_t bit, int32_t amount);
// The grid's part of a process that draws watts: the units the budget, the limit and the
// grant allow, at most the units asked; sets the draw, the demand and the carry.
int32_t cgvIndustryProcessPower(CGVIndustry *industry, uint32_t watts, int32_t units);

// The process itself, inline for the callers with pairs known at the call.
inline int32_t cgvIndustryProcessInline(uint32_t n, CGVIndustry *industry, uint32_t watts, int32_t maxUnits,
                                        const uint32_t *goods, const int32_t *amounts) {
    if (watts > 0 && industry->powerLimit == 0) {
        industry->powerDraw = 0;
        return 0;
    }
    int32_t units = maxUnits;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t bit = goods[k];
        int32_t amount = amounts[k];
        if (bit == 0 || (bit & (bit - 1)) != 0 || bit >= (1u << CGV_RESOURCE_COUNT) || amount == 0)
            cgvIndustryBadPair(bit, amount);
        uint32_t i = uint32_t(__builtin_ctz(bit));
        // Most processes take or make one of a good a unit: no division then.
        int64_t room = amount > 0 ? int64_t(industry->capacity[i]) - industry->stock[i] : int64_t(industry->stock[i]);
        int64_t per = amount > 0 ? int64_t(amount) : -int64_t(amount);
        int64_t q = per == 1 ? room : room / per;
        if (q < units) units = int32_t(q);
    }
    if (units <= 0) return units;
    if (watts == 0) industry->powerDraw = 0;
    else units = cgvIndustryProcessPower(industry, watts, units);
    for (uint32_t k = 0; k < n; k++) industry->stock[__builtin_ctz(goods[k])] += amounts[k] * units;
    return units;
}

template <typename... Pairs>
inline int32_t cgvIndustryProcess(uint32_t n, CGVIndustry *industry, uint32_t watts, int32_t maxUnits, Pairs... pairs) {
    static_assert(sizeof...(Pairs) % 2 == 0 && sizeof...(Pairs) > 0, "pairs of a good and an amount");
    constexpr uint32_t COUNT = sizeof...(Pairs) / 2;
    if (n > COUNT) cgvIndustryTooManyPairs(n);
    const int64_t values[] = {int64_t(pairs)...};
    uint32_t goods[COUNT];
    int32_t amounts[COUNT];
    for (uint32_t k = 0; k < COUNT; k++) {
        goods[k] = uint32_t(values[2 * k]);
        amounts[k] = int32_t(values[2 * k + 1]);
    }
    return cgvIndustryProcessInline(n, industry, watts, maxUnits, goods, amounts);
}
// The Food boost of one step: true while a counter of six steps per thousandth of Food runs,
// taking the next thousandth when it has run out. Inline: every producing kind asks each step.
inline bool cgvIndustryBoost(CGVIndustry *industry) {
    if (industry->boostCounter > 0) {
        industry->boostCounter--;
        return true;
    }
    int32_t &food = industry->stock[GOOD_FOOD];
    if (food >= 1) {
        food -= 1;
        industry->boostCounter = 5;
        return true;
    }
    return false;
}
// Modes: 0 largest stock, 1 largest free capacity, 2 lowest bit also in outputMask, 3 lowest
// bit also in inputMask. Returns the CGVResource bit, or 0.
uint32_t cgvIndustryPickResource(const CGVIndustry *industry, uint32_t set, uint32_t mode);

// The industry a station over rectangle a would serve, nearest to rectangle b; null when
// none is within the station range (distance then 0xFFFFFFFF).
CGVIndustry *cgvIndustryNearest(CGVScene *scene, const CGVRect *a, const CGVRect *b, uint32_t *distance);

void cgvIndustrySave(CGVIndustry *industry, OutputStream *out);
void cgvIndustryLoad(CGVIndustry *industry, InputStream *in);
// A stock above its good's capacity is cut to it (to 0 below a capacity of 0): whoever lowers
// a capacity calls it, and a load once every room is back. cgvIndustryClampStock cuts every
// good but those of spared, which the industry lets run over its room (the town's Waste).
void cgvIndustryClampGood(CGVIndustry *industry, uint32_t good);
void cgvIndustryClampStock(CGVIndustry *industry, uint32_t spared);

// ---------------------------------------------------------------- mines

// The base of the strip mine, the iron ore mine and the oil derricks: a structure over a
// deposit that it mines layer by layer, each layer layerFactor x rate, both shrinking by
// layerNumerator / layerDenominator, until the rate falls below minimumRate.
struct CGVMine {
    CGVStructure s;
    uint32_t deposit;            // index in the map's deposit list (it may grow, so no pointer)
    uint32_t resource;           // CGVResource bit mined
    uint32_t layerFactor;
    uint8_t layerNumerator, layerDenominator, minimumRate;
    uint32_t rate;               // amount a step at full speed; 0: mined out
    uint32_t layerRemaining;
};

// Initialises the structure as cgvStructureInit does, then the mine over its deposit,
// walking the layers already mined. Raises 0x20000 "Missing %s for mine at %i, %i, %i, %i"
// when no deposit of the type lies under the rectangle.
void cgvMineInit(CGVMine *mine, CGVScene *scene, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t groundHeight,
                 const KivDeclaration *reader, CGVStructureWriteFn writer, uint32_t depositType, uint32_t resource,
                 uint32_t rate, uint8_t minimumRate, uint32_t layerFactor, uint8_t layerNumerator,
                 uint8_t layerDenominator);
// What a reader of a saved mine checks before it builds one: a deposit of the type under the
// rectangle, else the bad-data refusal 0xF00 "Missing %s for mine at %i, %i, %i, %i".
void cgvMineRequireDeposit(CGVScene *scene, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t depositType);
// Books amount extracted this step against the deposit and the current layer.
void cgvMineExtract(CGVMine *mine, uint32_t amount);

// The action that sets an industry's power limit.
struct NetPowerLimit;
void netPowerLimit(CGVScene *scene, NetPowerLimit *record);
KIV(netAction(netPowerLimit)) struct NetPowerLimit {
    uint32_t industryID;
    uint8_t limit;
};
