// The port and its placement (see Port.h).
#include "src/structures/Port.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include <GL/gl.h>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "Vorn/src/math/Color.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Looks.h"
#include "src/structures/Production.h"

static const char VORN_SRC[] = "src/structures/Port";

// Pool from which portNewL takes each CGVPort record.
static RecordPool cgvPortPool{.recordSize = sizeof(CGVPort), .lineOffset = CGV_STRUCTURE_STEP_LINE};

extern const KivDeclaration KIV_FUNC_portRead;

namespace {

constexpr uint32_t DOCK_TILE = 0x46C00000u;
constexpr uint32_t CHANNEL_TILE = 0x22010000u;
constexpr uint64_t WASTE_ACHIEVEMENT_TOTAL = 9999999;

// Writes the record portRead parses: version, direction, dock kind, x, y, then one 64-bit total
// per good. The freighters are not saved, since moveFreighters derives them from the clock.
void portWrite(CGVStructure *s, OutputStream *out) {
    auto *p = reinterpret_cast<CGVPort *>(s);
    cgvIOWriteU(out, CGV_PORT_VERSION);
    cgvIOWriteU(out, p->direction);
    cgvIOWriteU(out, p->importDock);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    for (uint64_t v : p->exported) cgvIOWriteU64(out, v);
}

// The exported totals enter the state hash; the freighters are looks only.
uint32_t portState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *p = reinterpret_cast<const CGVPort *>(s);
    // When max is too small, nothing is written and the needed count is returned. Each 64-bit
    // total is split into its low word first and its high word second.
    uint32_t n = 2 + 2 * CGV_RESOURCE_COUNT;
    if (n > max) return n;
    words[0] = p->direction;
    words[1] = p->importDock;
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) {
        words[2 + 2 * i] = uint32_t(p->exported[i]);
        words[3 + 2 * i] = uint32_t(p->exported[i] >> 32);
    }
    return n;
}

// Clears the scene's dock pointer if it points at this dock, before the generic disposal. The
// scene then holds no disposed dock, and cgvPortExport finds no dock and returns 0.
void portDisposed(Disposable *d) {
    CGVScene *sc = reinterpret_cast<CGVPort *>(d)->s.scene;
    if (sc->exportDock == d) sc->exportDock = nullptr;
    if (sc->importDock == d) sc->importDock = nullptr;
    cgvStructureDispose(d);
}

void portInit(CGVPort *p, CGVScene *scene, int32_t x, int32_t y, uint32_t direction, uint8_t importDock, CGVIndustry *industry) {
    // The checks run before cgvStructureInit, so a bad direction, a missing industry or an off-map
    // rectangle raises before anything is registered.
    if (direction > 3) THROW(EX_BAD_DATA, "Invalid dock direction %u", direction);
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a dock");
    cgvStructureRequireOnMap(&scene->map, x, y, 4, 4);
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    cgvStructureInit(&p->s, scene, x, y, 4, 4, uint8_t(map->seaLevel + 1), &KIV_FUNC_portRead, portWrite);
    p->s.d.dispose = portDisposed;
    p->s.state = portState;
    p->direction = direction;
    p->importDock = importDock ? 1 : 0;
    p->s.d.name = p->importDock ? "Import Dock" : "Export Dock";
    p->s.flags = CGV_TRAITS_DOCK;
    cgvStructureSetIndustry(&p->s, industry, true);
    p->s.select = portSelect;
    // The channel's length and how far the freighter sails past the edge.
    int32_t W = int32_t(map->width), H = int32_t(map->height);
    // The edge distance runs from the dock centre (x + 2 or y + 2) to its map side. For example,
    // direction 0 on a 64-wide map with x = 50 gives 64 - 50 - 2 = 12. For directions 2 and 3 the
    // span past the edge is half the ground height rounded up; otherwise it is 2.
    int32_t edge = 0, span = 2;
    switch (direction) {
    case 0: edge = W - x - 2; break;
    case 1: edge = y + 2; break;
    case 2: edge = x + 2; span = (p->s.groundHeight + 1) / 2; break;
    default: edge = H - y - 2; span = (p->s.groundHeight + 1) / 2; break;
    }
    for (CGVFreighter *f : {&p->arriving, &p->departing}) {
        // Clamped to 0..255 to fit the byte field; a negative distance becomes 0.
        f->edgeDistance = uint8_t(edge < 0 ? 0 : edge > 255 ? 255 : edge);
        f->span = uint8_t(span);
    }
    // Only the Export Dock accepts deliveries. Each good except waste is added to the industry's
    // input mask, and six storage amounts of it are added to whatever capacity is already set.
    if (!p->importDock)
        for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) {
            if (i == GOOD_WASTE) continue;
            industry->inputMask |= 1u << i;
            industry->capacity[i] += 6 * kivAttr_CGVResource(int32_t(1u << i))->storageAmount;
        }
    // The area is written only after validation and cgvStructureInit. The scene pointer is set
    // last, once the step and render entries exist.
    cgvMapSetArea(map, x, y, 4, 4, DOCK_TILE, &p->s);
    cgvStructureStepAdd(&p->s, portStep, CGV_STEP_PORT);
    // The Import Dock's render key sits 0.5 below CGV_RENDER_DOCKS.
    instanceListAdd(&sc->renderList, &p->s.d, portRender, CGV_RENDER_DOCKS - 0.5 * p->importDock, INSTANCE_LIST_AUTO_SEQUENCE);
    if (p->importDock) sc->importDock = &p->s.d;
    else sc->exportDock = &p->s.d;
}

// Phase of a freighter t tiles out.
uint8_t phaseAt(const CGVFreighter *f, float t) {
    // Phase 1 while more than 1.66 tiles short of the edge, phase 2 within 1.66 tiles either side
    // of it, phase 3 beyond it. With edgeDistance 12: t = 10 gives 1, t = 11 gives 2, t = 14 gives
    // 3.
    if (float(f->edgeDistance) - 1.66f > t) return 1;
    if (float(f->edgeDistance) + 1.66f > t) return 2;
    return 3;
}

double cosDegrees(double a) { return std::cos(a * 3.14159265358979323846 / 180.0); }

// Recomputes both freighters from the cycle clock on every step. The departing one moves out one
// tile per 300 steps from the cycle's start; the arriving one counts down to the cycle's end. Each
// gets phase 0 once t reaches edgeDistance + span.
void moveFreighters(CGVPort *p, const CGVScene *sc) {
    uint32_t s = sc->clock.stepInCycle, L = sc->clock.cycleLength, N = CGV_CYCLE_STEPS, c = sc->clock.cycle;
    CGVFreighter *f = &p->departing;
    // t moves in whole tiles only: steps 0-299 give t = 1, steps 300-599 give 2. With edgeDistance
    // 12 and span 2, the ship is shown while t < 14, that is up to step 3899.
    float t = float(s / 300 + 1);
    // The Export Dock's ship does not leave in cycles 0 and 1; the Import Dock's ship leaves every
    // cycle.
    if (float(f->edgeDistance + f->span) > t && (p->importDock || c > 1)) {
        f->phase = phaseAt(f, t);
        f->position = t;
        // Sideways drift starts at step 600 and eases along a cosine from 0 to 0.5 tiles, reaching
        // 0.5 at step 1140, where a = 180.
        double a = double((s > 600 ? s : 600) - 600) / 3;
        f->offset = a >= 180 ? 0.5f : float(0.25 - 0.25 * cosDegrees(a));
        // The turn starts at step 300 and eases from heading 0 to 180 degrees, reaching 180 at
        // step 1380.
        double b = double((s > 300 ? s : 300) - 300) / 6;
        f->heading = b >= 180 ? 180.0f : float(90 - 90 * cosDegrees(b));
    } else {
        f->phase = 0;
    }
    // No ship arrives during cycle 0.
    if (c == 0) return;
    f = &p->arriving;
    // Counts down with the steps left in the cycle: with 1200 left, t = 5, and t reaches 1 in the
    // last 300 steps.
    t = float((L > s ? L - s : 0) / 300 + 1);
    if (float(f->edgeDistance + f->span) > t) {
        f->phase = phaseAt(f, t);
        f->position = t;
        uint32_t left = N > s ? N - s : 0;
        double a = double((left > 600 ? left : 600) - 600) / 3;
        // Mirrors the departure drift: -0.5 tiles while 1140 or more steps remain before
        // CGV_CYCLE_STEPS, easing back to 0 by 600 steps before it.
        f->offset = a >= 180 ? -0.5f : float(0.25 * cosDegrees(a) - 0.25);
    } else {
        f->phase = 0;
    }
}

// Into the dock's frame: its centre on its ground, turned so that +x points to its edge.
void dockFrame(const CGVPort *p) {
    glTranslatef(float(p->s.x + 2), float(p->s.y + 2), float(p->s.groundHeight * 0.25));
    // Rotating about -z turns +x clockwise when seen from above, so direction 1 points +x to -y,
    // towards y = 0.
    glRotatef(float(p->direction * 90), 0.0f, 0.0f, -1.0f);
}

// The part of the freighter beyond the map edge is cut away: first its depth alone is
// drawn (so the sea does not show through), then, clipped at the edge, the ship itself.
void drawFreighter(const CGVPort *p, const CGVFreighter *f, bool laden) {
    glPushMatrix();
    dockFrame(p);
    if (f->phase > 1) {
        // The plane is set before the ship's own transform, so it is fixed in the dock frame and
        // keeps only x <= edgeDistance, the part still over the map.
        const GLdouble edge[4] = {-1.0, 0.0, 0.0, double(f->edgeDistance)};
        glClipPlane(GL_CLIP_PLANE0, edge);
    }
    glTranslatef(f->position, f->offset, -0.5f);
    glRotatef(f->heading, 0.0f, 0.0f, 1.0f);
    // The depth pass is drawn unclipped, pushed back by polygon offset, with colour writes off, so
    // the hidden part still occludes the sea. The clip plane is enabled only after this pass.
    if (f->phase > 1) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        modelVBORender(&models.freighter);
        if (laden) modelVBORender(&models.freight);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_CLIP_PLANE0);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // Phase 3 draws only the depth pass. The coloured ship is drawn in phases 1 and 2, and is
    // clipped in phase 2.
    if (f->phase <= 2) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        modelVBORender(&models.freighter);
        if (laden) modelVBORender(&models.freight);
    }
    glPopMatrix();
    // Disabled after the pop, and only in the phases that enabled the plane.
    if (f->phase > 1) glDisable(GL_CLIP_PLANE0);
    GL_CHECK();
}

}  // namespace

void portRender(void *instance) {
    auto *p = static_cast<CGVPort *>(instance);
    // Neither the dock nor its ships are drawn until cgvPlantDrawReady reports true.
    if (!cgvPlantDrawReady()) return;
    if (cgvStructureVisible(p->s.scene, p->s.x, p->s.y, 4, 4, p->s.groundHeight, 2.0)) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glPushMatrix();
        dockFrame(p);
        modelVBORender(&models.structures.port);
        modelVBORender(p->importDock ? &models.structures.import : &models.structures.export_);
        glPopMatrix();
        GL_CHECK();
    }
    // Freighters are drawn even when the dock's rectangle fails the visibility test. The departing
    // ship is laden for the Export Dock, the arriving ship for the Import Dock.
    if (p->departing.phase) drawFreighter(p, &p->departing, !p->importDock);
    if (p->arriving.phase) drawFreighter(p, &p->arriving, p->importDock);
}

void portStep(void *instance) {
    auto *p = static_cast<CGVPort *>(instance);
    CGVScene *sc = p->s.scene;
    CGVIndustry *in = p->s.industry;
    // While contractless exports are on, the Export Dock ships half of a good's capacity on each
    // step its stock is at least half full. For example, capacity 1000 and stock 600 exports 500.
    // Each such export adds 1 << (reputationShift & 31) reputation; the mask keeps the shift in
    // range.
    if (!p->importDock && in && sc->contracts.contractlessExports) {
        for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) {
            int32_t cap = in->capacity[i], half = cap >> 1;
            if (cap <= 0 || in->stock[i] < half) continue;
            int32_t gain = int32_t(1u << (sc->reputationShift & 31));
            sc->state.reputation += gain;
            sc->state.reputationTotal += uint32_t(gain);
            // cgvPortExport ships from the scene's export dock and cuts the amount to that dock's
            // stock.
            cgvPortExport(sc, i, uint32_t(half));
            contractMarkExported(sc, i);
        }
    }
    // The freighters move on every step, whatever the export state.
    moveFreighters(p, sc);
}

uint32_t cgvPortExport(CGVScene *scene, uint32_t i, uint32_t amount) {
    CGVScene *sc = scene;
    CGVPort *dock = sc->exportDock ? reinterpret_cast<CGVPort *>(sc->exportDock) : nullptr;
    // Returns 0 when there is no export dock, the dock has no industry, or the good index is out
    // of range.
    if (!dock || !dock->s.industry || i >= CGV_RESOURCE_COUNT) return 0;
    CGVIndustry *in = dock->s.industry;
    // Only goods the dock holds leave it: a stock never goes below 0 by an export.
    uint32_t have = in->stock[i] > 0 ? uint32_t(in->stock[i]) : 0;
    // For example, a request of 500 with 300 in stock ships and returns 300.
    if (amount > have) amount = have;
    dock->exported[i] += amount;
    in->stock[i] -= int32_t(amount);
    // Checked on every waste export once the dock's running total is past WASTE_ACHIEVEMENT_TOTAL.
    if (i == GOOD_WASTE && dock->exported[GOOD_WASTE] > WASTE_ACHIEVEMENT_TOTAL) sceneAwardAchievement(sc, CGV_ACHIEVEMENT_WASTE_EXPORTER);
    return amount;
}

CGVPort *portNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, uint32_t direction,
                  uint8_t importDock, CGVIndustry *industry) {
    // The record comes from cgvPortPool and is filled by portInit through the callback.
    return disposablePoolNewL<CGVPort>(&cgvPortPool, func, file, line, [&](CGVPort *p) {
        portInit(p, scene, x, y, direction, importDock, industry);
    });
}

CGVStructure *portRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    if (version > CGV_PORT_VERSION) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    uint32_t direction = cgvIOReadU(stream);
    if (direction > 3) THROW(EX_BAD_DATA, "Invalid dock direction %u", direction);
    // Version 0 records have no kind field and read as an Export Dock; only 0 or 1 is accepted.
    uint32_t importDock = version >= 1 ? cgvIOReadU(stream) : 0;
    if (importDock > 1) THROW(EX_BAD_DATA, "Invalid dock kind %u", importDock);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    // Totals stay zero before version 2. They are copied in only after portNewL, because portInit
    // does not set them.
    uint64_t exported[CGV_RESOURCE_COUNT] = {};
    if (version >= 2)
        for (uint64_t &v : exported) v = cgvIOReadU64(stream);
    CGVPort *p = portNewL(__func__, VORN_SRC, __LINE__, scene, x, y, direction, uint8_t(importDock), industry);
    std::memcpy(p->exported, exported, sizeof exported);
    return &p->s;
}

// ---------------------------------------------------------------- placement

CGVPortShape portSpawnShape(CGVScene *scene, int32_t x, int32_t y, uint32_t direction) {
    const CGVMap *map = &scene->map;
    int32_t W = int32_t(map->width), H = int32_t(map->height);
    switch (direction) {
    // Rectangles follow CGVPortShape's order: land, strip, deep, channel. For direction 0: a 6 x 6
    // land block west of the dock, a 2 x 1 strip just above it, one deep tile at (x + 3, y + 4),
    // and a channel two tiles wide from x + 4 to the map edge.
    case 0: return {{x - 6, y - 1, 6, 6}, {x, y - 1, 2, 1}, {x + 3, y + 4, 1, 1}, {x + 4, y + 1, W - x - 4, 2}};
    case 1: return {{x - 1, y + 4, 6, 6}, {x - 1, y + 2, 1, 2}, {x + 4, y, 1, 1}, {x + 1, 0, 2, y}};
    case 2: return {{x + 4, y - 1, 6, 6}, {x + 2, y + 4, 2, 1}, {x, y - 1, 1, 1}, {0, y + 1, x, 2}};
    case 3: return {{x - 1, y - 6, 6, 6}, {x + 4, y, 1, 2}, {x - 1, y + 3, 1, 1}, {x + 1, y + 4, 2, H - y - 4}};
    default: THROW(EX_ILLEGAL, "Invalid cardinal direction %i", int32_t(direction));
    }
}

namespace {

// The four landscaping steps in their order; with check set a refusal raises.
void shapeTerrain(CGVMap *map, const CGVPortShape &shape, bool check) {
    int32_t sea = map->seaLevel;
    // Steps run in order: channel to sea - 3, deep tile to sea - 2, then land and strip to sea +
    // 1.
    const struct {
        const CGVRect *r;
        int32_t target;
    } steps[4] = {{&shape.channel, sea - 3}, {&shape.deep, sea - 2}, {&shape.land, sea + 1}, {&shape.strip, sea + 1}};
    for (const auto &step : steps) {
        int32_t ox = 0, oy = 0;
        int64_t cost = 0;
        // Targets below height 0 are raised to 0.
        int32_t target = step.target < 0 ? 0 : step.target;
        int32_t code = cgvMapLandscape(map->scene, map, &ox, &oy, &cost, step.r->x, step.r->y, step.r->x + step.r->width,
                                       step.r->y + step.r->height, target, CGV_LANDSCAPE_FREE);
        // Codes 0 and 1 pass. With check off, every result and the returned cost are ignored.
        if (check && code >= 2) THROW(EX_ILLEGAL, "At %i, %i: %s", ox, oy, cgvLandscapeMessage(0, code));
    }
}

void markChannel(CGVMap *map, const CGVRect &channel, uint32_t direction) {
    // Overwrites every channel tile's word with CHANNEL_TILE ORed with the direction.
    for (int32_t ty = channel.y; ty < channel.y + channel.height; ty++)
        for (int32_t tx = channel.x; tx < channel.x + channel.width; tx++)
            cgvMapSetTile(map, tx, ty, CHANNEL_TILE | direction);
}

uint8_t cornerAt(const CGVMap *map, int32_t x, int32_t y) { return cgvMapCornerHeight(map, x, y); }

// Whether any of the four corners is land.
bool anyLand(const CGVMap *map, const int32_t (&cx)[4], const int32_t (&cy)[4]) {
    // A corner counts as land when it is at or above sea level.
    for (int i = 0; i < 4; i++)
        if (cornerAt(map, cx[i], cy[i]) >= map->seaLevel) return true;
    return false;
}

}  // namespace

int32_t portSpawnImpl(CGVScene *scene, CGVRandom *rng, uint8_t importDock, uint32_t direction, bool upFirst, bool checkClear) {
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    int32_t W = int32_t(map->width), H = int32_t(map->height);
    // L runs along the dock's side and D across it. For the sides x = width and x = 0, L is the
    // map height and D the width.
    int32_t L = (direction == 0 || direction == 2) ? H : W;
    int32_t D = (direction == 0 || direction == 2) ? W : H;
    // 1. Position along the side: the lowest point of the edge near a drawn one.
    int32_t p = 0;
    // On a side shorter than 20 tiles, the position stays 0.
    if (L >= 20) {
        int32_t p0 = 8 + int32_t(cgvRandomBelow(rng, uint32_t(L - 19)));
        auto edgeHeight = [&](int32_t q) -> uint8_t {
            switch (direction) {
            case 0: return cornerAt(map, W, q);
            case 1: return cornerAt(map, q, 0);
            case 2: return cornerAt(map, 0, q);
            default: return cornerAt(map, q, H);
            }
        };
        p = p0;
        uint8_t best = edgeHeight(p0);
        // Each scan takes only strictly lower corners, so among equal lows the scan run first,
        // chosen by upFirst, wins. Both scans share best, so the result is the lowest corner
        // between 8 and L - 12.
        auto scanUp = [&] {
            for (int32_t q = p0 + 1; q <= L - 12; q++)
                if (edgeHeight(q) < best) best = edgeHeight(q), p = q;
        };
        auto scanDown = [&] {
            for (int32_t q = p0 - 1; q >= 8; q--)
                if (edgeHeight(q) < best) best = edgeHeight(q), p = q;
        };
        if (upFirst) scanUp(), scanDown();
        else scanDown(), scanUp();
    }
    // 2. Start depth.
    int32_t r = int32_t(cgvRandomBelow(rng, 5));
    // r is below 5. The start is r + 4 tiles in from the side when D >= 2r + 18, and 0 otherwise.
    int32_t s0 = 2 * r + 18 <= D ? r + 4 : 0;
    // 3. Depth: step over open water until land comes near.
    int32_t x = 0, y = 0;
    // From a high side the walk runs down while above downTo = max(D - D/2, 10) - 1; from a low
    // side it runs up while below upTo = min(D - 10, D/2). On a 64-wide map facing x = width with
    // s0 = 6, x runs from 54 down to 32, ending at 31 if no land is met.
    int32_t downTo = (D - D / 2 > 10 ? D - D / 2 : 10) - 1;
    int32_t upTo = D - 10 < D / 2 ? D - 10 : D / 2;
    switch (direction) {
    case 0:
        for (x = D - s0 - 4; x > downTo; x--)
            if (anyLand(map, {x, x + 1, x + 2, x + 3}, {p, p, p, p})) break;
        y = p;
        break;
    case 1:
        for (y = s0; y < upTo; y++)
            if (anyLand(map, {p, p + 1, p + 2, p + 3}, {y + 3, y + 3, y + 3, y + 3})) break;
        x = p;
        break;
    case 2:
        for (x = s0; x < upTo; x++)
            if (anyLand(map, {x + 3, x + 3, x + 3, x + 3}, {p, p + 1, p + 2, p + 3})) break;
        y = p;
        break;
    case 3:
        for (y = D - s0 - 4; y > downTo; y--)
            if (anyLand(map, {p, p, p, p}, {y, y + 1, y + 2, y + 3})) break;
        x = p;
        break;
    default: THROW(EX_UNREACHABLE, "Unreachable");
    }
    // A map too small for a dock at all has no room for the port.
    if (x < 0 || y < 0 || x + 4 > W || y + 4 > H) {
        if (checkClear) return 0;
        THROW(EX_ILLEGAL, "Failed to spawn import/export docks");
    }
    // 4. Shape, 5. room around the dock.
    CGVPortShape shape = portSpawnShape(scene, x, y, direction);
    if (checkClear) {
        // The check covers 8 tiles around the 4 x 4 dock, cut to the map. Any owned tile rejects
        // the attempt before the terrain is touched.
        int32_t x0 = x - 8 > 0 ? x - 8 : 0, y0 = y - 8 > 0 ? y - 8 : 0;
        int32_t x1 = x + 12 < W ? x + 12 : W, y1 = y + 12 < H ? y + 12 : H;
        for (int32_t ty = y0; ty < y1; ty++)
            for (int32_t tx = x0; tx < x1; tx++)
                if (map->owners[ty][tx]) return 0;
    }
    // 6.-8. Terrain, channel, industry and dock.
    shapeTerrain(map, shape, false);
    markChannel(map, shape.channel, direction);
    CGVIndustry *industry = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, scene);
    portNewL(__func__, VORN_SRC, __LINE__, scene, x, y, direction, importDock, industry);
    return 1;
}

void portSpawn(CGVScene *scene, uint64_t seed) {
    CGVRandom rng;
    cgvRandomSeed(&rng, seed);
    uint32_t d = cgvRandomBelow(&rng, 4);
    bool upFirst = cgvRandomNext(&rng) <= 0x800000000000ull;
    // The Export Dock is placed first, without the clear check, so it raises rather than returning
    // 0.
    portSpawnImpl(scene, &rng, 0, d, upFirst, false);
    // Up to seven Import Dock attempts are made, each flipping the scan order. The side turns
    // before attempts 2, 3, 6 and 7, so from the export side d they try d, d+1, d+2, d+2, d+2, d+3
    // and d again.
    for (int32_t k = 1; k <= 7; k++) {
        upFirst = !upFirst;
        if (k == 2 || k == 3 || k == 6 || k == 7) d = (d + 1) % 4;
        if (portSpawnImpl(scene, &rng, 1, d, upFirst, true)) return;
    }
    // Reached only when all seven attempts return 0.
    THROW(EX_ILLEGAL, "Failed to spawn import/export docks");
}

CGVPort *portSpawnFixed(CGVScene *scene, int32_t x, int32_t y, uint32_t direction, uint8_t importDock) {
    CGVMap *map = &scene->map;
    // Only the footprint's on-map tiles are tested here; an off-map footprint is left to
    // portNewL's own check.
    for (int32_t ty = y; ty < y + 4; ty++)
        for (int32_t tx = x; tx < x + 4; tx++) {
            if (tx < 0 || ty < 0 || tx >= int32_t(map->width) || ty >= int32_t(map->height)) continue;
            if (CGVStructure *owner = map->owners[ty][tx])
                THROW(EX_ILLEGAL, "At %i, %i: Building overlaps with %s", tx, ty, owner->d.name);
        }
    CGVPortShape shape = portSpawnShape(scene, x, y, direction);
    // With check set, the first refused step raises.
    shapeTerrain(map, shape, true);
    markChannel(map, shape.channel, direction);
    CGVIndustry *industry = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, scene);
    return portNewL(__func__, VORN_SRC, __LINE__, scene, x, y, direction, importDock, industry);
}

#include "src/structures/Port.kiv"
