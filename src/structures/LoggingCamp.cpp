// The logging camp (see LoggingCamp.h).
#include "src/structures/LoggingCamp.h"

#include <cstdio>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIDMap.h"
#include "src/CGVIO.h"
#include "src/CGVNetMessage.h"
#include "src/CGVRandom.h"
#include "src/Map.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Looks.h"
#include "src/structures/Production.h"

// Implements the logging camp structure. Creation and loading set up a 3 x 3 industry with Logs as
// output and Food and Fuel as input, then register lcStep in the structure step order and lcRender
// in the render list. Each step counts down a cooldown and adds work from stock; at 600 work it
// fells the largest qualifying tile in reach and turns it into Logs. Save data round-trips through
// lcWrite and loggingCampRead. The two net actions change the spared tree size or turn the camp
// back into its card.
static const char VORN_SRC[] = "src/structures/LoggingCamp";

static RecordPool cgvLoggingCampPool{.recordSize = sizeof(CGVLoggingCamp), .lineOffset = CGV_STRUCTURE_STEP_LINE};

extern const KivDeclaration KIV_FUNC_loggingCampRead, KIV_STRUCT_NetLCTreeSz, KIV_STRUCT_NetLoggingCampDismantle;

namespace {

// This is the number of cooldown steps after creation and after a scan finds nothing to fell.
constexpr uint16_t WAIT = 600;
// There are five entries, matching the count passed to cgvStructureNameGenN.
const char *const SUFFIXES[5] = {"Logging Camp", "Woods", "Forestry", "Tree Felling", "Logging"};

const char *moveWarning(CGVIndustry *) {
    return "It is usually better to dismantle the logging camp from its own window.";
}

// This writes the version 1 layout. Work and cooldown share one word in the low and high 16 bits,
// and loggingCampRead splits it the same way.
void lcWrite(CGVStructure *s, OutputStream *out) {
    auto *c = reinterpret_cast<CGVLoggingCamp *>(s);
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, uint32_t(c->work) | uint32_t(c->cooldown) << 16);
    cgvIOWriteU(out, uint32_t(c->minimumTreeSize));
}

// Writes nothing and returns 0 when the caller offers fewer than three words.
uint32_t lcState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *c = reinterpret_cast<const CGVLoggingCamp *>(s);
    if (max < 3) return 0;
    words[0] = c->work;
    words[1] = c->cooldown;
    words[2] = uint32_t(c->minimumTreeSize);
    return 3;
}

void loggingCampInit(CGVLoggingCamp *c, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry) {
    // A camp cannot exist without an industry, so data that lacks one is rejected before anything
    // is placed.
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a logging camp");
    cgvStructureRequireOnMap(&scene->map, x, y, 3, 3);
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    uint8_t ground = cgvTileHighestCorner(&scene->map, x, y);
    cgvStructureInit(&c->s, scene, x, y, 3, 3, ground, &KIV_FUNC_loggingCampRead, lcWrite);
    c->s.flags = CGV_TRAITS_INDUSTRY;
    c->s.state = lcState;
    c->s.select = lcSelect;
    cgvStructureSetIndustry(&c->s, industry, true);
    industry->card = cgvStructureKindCard("loggingCampCard");
    cgvStructureNameGenN(&c->s, cgvProductionNames, 5, SUFFIXES);
    // The capacities are added to what the industry already holds rather than replacing it.
    industry->capacity[GOOD_LOGS] += 1000000;
    industry->capacity[GOOD_FOOD] += 16000;
    industry->capacity[GOOD_FUEL] += 50000;
    industry->inputMask |= RES_FOOD | RES_FUEL;
    industry->outputMask |= RES_LOGS;
    industry->moveWarning = moveWarning;
    // A new camp waits WAIT steps before its first work.
    c->cooldown = WAIT;
    c->minimumTreeSize = 100;
    c->work = 0;
    cgvMapSetArea(map, x, y, 3, 3, 0x15C00000u, &c->s);
    cgvStructureStepAdd(&c->s, lcStep, CGV_STEP_STRUCTURES);
    instanceListAdd(&sc->renderList, &c->s.d, lcRender, CGV_RENDER_LOGGING_CAMPS, INSTANCE_LIST_AUTO_SEQUENCE);
}

// The check tolerates null, so a lookup that finds nothing simply fails it.
bool isCamp(const CGVStructure *s) { return s && s->reader == &KIV_FUNC_loggingCampRead; }

}  // namespace

void lcStep(void *instance) {
    auto *c = static_cast<CGVLoggingCamp *>(instance);
    CGVIndustry *in = c->s.industry;
    if (!in) return;
    // While the cooldown runs, nothing else happens, not even work from stock.
    if (c->cooldown > 0) {
        c->cooldown--;
        return;
    }
    // No work is added once 600 is reached, so a step that could not fell keeps its work for the
    // next try.
    if (c->work < 600) {
        bool boosted = false;
        // One Food buys five boosted steps: this one and four more through boostCounter.
        if (in->boostCounter > 0) {
            in->boostCounter--;
            boosted = true;
        } else if (in->stock[GOOD_FOOD] >= 1) {
            in->stock[GOOD_FOOD] -= 1;
            in->boostCounter = 4;
            boosted = true;
        }
        // A negative Fuel stock counts as none. A boosted step burns up to 4 Fuel and gains 10
        // plus 10 per unit, which is 50 with full fuel, or 12 steps to 600. A plain step burns at
        // most 1 and gains 6, or 1 without Fuel.
        int32_t fuel = in->stock[GOOD_FUEL] > 0 ? in->stock[GOOD_FUEL] : 0;
        int32_t f = boosted ? (fuel < 4 ? fuel : 4) : (fuel < 1 ? fuel : 1);
        in->stock[GOOD_FUEL] -= f;
        // Work can reach at most 599 + 50 = 649, well within uint16_t.
        c->work = uint16_t(c->work + (boosted ? 10 + 10 * f : 1 + 5 * f));
    }
    if (c->work < 600) return;
    CGVMap *map = &c->s.scene->map;
    // The reach is 25 tiles, or 20 without Food, 15 without Fuel and 10 with neither. It is
    // measured from the footprint's edges and clipped to the map.
    int32_t r = 25 - (in->stock[GOOD_FOOD] == 0 ? 5 : 0) - (in->stock[GOOD_FUEL] == 0 ? 10 : 0);
    int32_t y0 = c->s.y - r < 0 ? 0 : c->s.y - r, x0 = c->s.x - r < 0 ? 0 : c->s.x - r;
    int32_t y1 = c->s.y + c->s.height + r, x1 = c->s.x + c->s.width + r;
    if (y1 > map->height) y1 = map->height;
    if (x1 > map->width) x1 = map->width;
    uint32_t best = 0;
    int32_t bx = -1, by = -1;
    for (int32_t ty = y0; ty < y1; ty++)
        for (int32_t tx = x0; tx < x1; tx++) {
            uint32_t word = map->tiles[ty][tx];
            // Only tiles whose bits 16..23 equal 0x80 count, and each is sized by its low byte.
            // The strict comparison keeps the first largest tile in row-major order.
            if (((word >> 16) & 0xFF) != 0x80) continue;
            uint32_t size = word & 0xFF;
            if (size > best) {
                best = size;
                bx = tx;
                by = ty;
            }
        }
    // With nothing at or above the minimum size, the camp cools down for WAIT steps, keeps its
    // work and scans again afterwards.
    if (best == 0 || int32_t(best) < c->minimumTreeSize) {
        c->cooldown = WAIT;
        return;
    }
    // A size of 100 yields 9600 Logs. When that would exceed capacity, the step returns without a
    // cooldown, so the camp retries every step until there is room.
    int32_t yield = int32_t(best) * 96;
    if (int64_t(in->stock[GOOD_LOGS]) + yield > in->capacity[GOOD_LOGS]) return;
    in->stock[GOOD_LOGS] += yield;
    c->s.scene->state.treesCut++;
    cgvMapSetTile(map, bx, by, 0);
    // Subtracting rather than resetting keeps surplus work, so 649 leaves 49.
    c->work = uint16_t(c->work - 600);
    // The chop where the tree stood; looks only.
    uint32_t k = c->nextSound & 1;
    if (Sound *chop = cgvIndustrySound(&c->s, &c->chop[k], &sounds.woodCut))
        cgvIndustrySoundPlay(&c->s, chop, cgvIndustrySoundAt(c->s.scene, float(bx) + 0.5f, float(by) + 0.5f),
                         0.3f, float(0.95 + 0.1 * cgvLooksRandom()));
    c->nextSound = 1 - k;
}

void lcRender(void *instance) {
    auto *c = static_cast<CGVLoggingCamp *>(instance);
    Model *model = &models.structures.loggingCamp;
    // Nothing is drawn until the model is loaded, or while the camp is not visible.
    if (!model->ovo || !cgvIndustryVisible(&c->s, 0.66)) return;
    uint32_t piles = c->s.industry ? cgvPileCount(c->s.industry->stock[GOOD_LOGS], 250000, 4) : 0;
    cgvIndustryDrawBegin(&c->s, 1.5, 1.5);
    MtlState state{};
    // Parts 0 and 1 are always drawn; each part from 2 on is one of the log piles counted above.
    for (uint32_t i = 0; i < 2 + piles; i++) cgvModelDrawPart(model, i, &state);
    mtlReset(&state);
    cgvIndustryDrawEnd();
}

CGVLoggingCamp *loggingCampNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                CGVIndustry *industry) {
    return disposablePoolNewL<CGVLoggingCamp>(&cgvLoggingCampPool, func, file, line, [&](CGVLoggingCamp *c) {
        loggingCampInit(c, scene, x, y, industry);
    });
}

CGVStructure *loggingCampRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    uint32_t state = cgvIOReadU(stream);
    // Version 0 records have no minimum size and get the default of 100.
    int32_t minimum = version >= 1 ? cgvIOReadI(stream) : 100;
    // Creation runs the full init, which resets work, cooldown and the minimum size, so the saved
    // values are written over them afterwards.
    CGVLoggingCamp *c = loggingCampNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry);
    c->work = uint16_t(state);
    c->cooldown = uint16_t(state >> 16);
    c->minimumTreeSize = minimum;
    return &c->s;
}

int32_t lcTreeSizeStep(int32_t size, int32_t step) {
    int64_t v = int64_t(size) + step;
    return int32_t(v < 32 ? 32 : v > 250 ? 250 : v);
}

bool lcHandFull(const CGVScene *scene) {
    // Missing card wiring counts as a full hand, which in turn blocks dismantling.
    return !cgvStructureCardServices.handFull || !cgvStructureCardServices.handAppend ||
           cgvStructureCardServices.handFull(scene);
}

bool lcCanDismantle(const CGVScene *scene) {
    return !lcHandFull(scene) && !(scene->state.featureLock & CGV_LOCK_CAMP_DISMANTLE);
}

void netLoggingCampDismantle(CGVScene *scene, NetLoggingCampDismantle *record) {
    auto *s = static_cast<CGVStructure *>(cgvStructureByID(scene, record->loggingCamp));
    // The kind and the card are checked first, so a structure of another kind is refused before
    // any change.
    if (!isCamp(s) || !s->industry || s->industry->card != cgvStructureKindCard("loggingCampCard")) {
        cgvRefuseAction(nullptr, "Logging camp dismantle for wrong structure type: %s\n", s->d.name ? s->d.name : "?");
        return;
    }
    // A valid request made while dismantling is not allowed is dropped without a refusal.
    if (!lcCanDismantle(scene)) return;
    // The card is read from the industry before dispose, because the camp is gone afterwards.
    cgvStructureCardServices.handAppend(scene, s->industry->card);
    dispose(&s->d);
}

void netLCTreeSz(CGVScene *scene, NetLCTreeSz *record) {
    auto *s = static_cast<CGVStructure *>(cgvStructureByID(scene, record->loggingCampID));
    // Only a camp that owns its industry takes the size, and any other structure is ignored
    // without a refusal.
    if (!isCamp(s) || !s->industry || s->industry->owner != s) return;
    // The slider keeps to 32..250; another size comes only from a wrong peer.
    if (record->minimumTreeSize < 32 || record->minimumTreeSize > 250) {
        cgvRefuseAction(nullptr, "Logging camp tree size out of range: %u\n", unsigned(record->minimumTreeSize));
        return;
    }
    reinterpret_cast<CGVLoggingCamp *>(s)->minimumTreeSize = record->minimumTreeSize;
}

#include "src/structures/LoggingCamp.kiv"
