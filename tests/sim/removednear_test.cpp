// Structures a train names or stands on removed by the player next to trains in every state:
// turntables (the rail builder's removal and the demolition tool), stations (demolished, and
// cut short by the rail builder), bridges and tunnels (both tools) and signals (the rail
// builder's removal), with a train standing in or on the structure, coming into it, just
// leaving it, or booked over it. A removal changes tile words under booked trains, which cut
// their paths and plan anew at once: a turntable that still owned its tile while its word
// changed was taken for the depot ahead by a train that had just left it, whose served order
// kept naming the turntable once it was freed; the state hash read the freed block and the
// game's saves loaded into another world. Each removal is done or refused ("There is a train
// in the way" to its player), nothing raises, no train names a structure that is gone, and
// the game's saves load and run on alike.
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/structures/Portals.h"
#include "src/structures/Signal.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/tool/Destruction.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StructureBuild.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetSBDestroy, KIV_STRUCT_NetDestroy, KIV_STRUCT_NetRBTrunc,
    KIV_STRUCT_NetRBPlaceSignal;

namespace removednear {

// Where a train stands to a structure.
enum Near { IN, ON, COMING_IN, JUST_LEFT, BOOKED_OVER, NEAR_COUNT };
const char *const NEAR_NAMES[NEAR_COUNT] = {"standing in it", "standing or running on it", "coming into it",
                                            "just leaving it", "booked over it"};

// The removals, each of a structure of one kind.
enum Kind { TURNTABLE, STATION, PORTAL, SIGNAL };
struct Removal {
    const char *what;
    Kind kind;
    void (*issue)(CGVStructure *s);
    uint32_t wanted;  // the states (bits of Near) the game reaches for it, which each is tried in
};

void demolish(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    NetDestroy a{CGVCursor{x0, y0, 0, 0}, CGVCursor{x1, y1, 0, 0}};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDestroy, &a);
}

template <bool INTENSE>
void railBuilderRemoval(CGVStructure *s) {
    NetSBDestroy a{s->id, INTENSE};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetSBDestroy, &a);
}

void demolishWhole(CGVStructure *s) { demolish(s->x, s->y, s->x + s->width - 1, s->y + s->height - 1); }

void demolishPortal(CGVStructure *s) {
    const auto *p = reinterpret_cast<const Portal *>(s);
    demolish(p->x1, p->y1, p->x2, p->y2);
}

// The station cut short by the rail builder: its first half, at least a tile.
void truncateStation(CGVStructure *s) {
    const bool alongX = s->width > s->height;
    const int32_t w = alongX ? (s->width + 1) / 2 : s->width, h = alongX ? s->height : (s->height + 1) / 2;
    NetRBTrunc a{s->id, Rectangle{s->x, s->y, w, h}, false, false};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTrunc, &a);
}

void removeSignal(CGVStructure *s) {
    NetRBPlaceSignal a{CGVCursor{s->x, s->y, 32768, 32768}, true, false};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &a);
}

constexpr uint32_t AT_DEPOTS = 1u << IN | 1u << ON | 1u << COMING_IN | 1u << JUST_LEFT | 1u << BOOKED_OVER;
constexpr uint32_t ON_THE_WAY = 1u << ON | 1u << BOOKED_OVER;
const Removal REMOVALS[] = {
    {"the rail builder's removal of a turntable", TURNTABLE, railBuilderRemoval<false>, AT_DEPOTS},
    {"a turntable demolished", TURNTABLE, demolishWhole, AT_DEPOTS},
    {"a station demolished", STATION, demolishWhole, ON_THE_WAY},
    {"a station cut short", STATION, truncateStation, ON_THE_WAY},
    {"the rail builder's removal of a bridge or tunnel", PORTAL, railBuilderRemoval<true>, ON_THE_WAY},
    {"a bridge or tunnel demolished", PORTAL, demolishPortal, ON_THE_WAY},
    {"the rail builder's removal of a signal", SIGNAL, removeSignal, ON_THE_WAY},
};
constexpr size_t REMOVAL_COUNT = sizeof REMOVALS / sizeof REMOVALS[0];

Kind kindOf(const CGVStructure *s, bool *known) {
    *known = true;
    if (s->flags == CGV_TRAITS_TURNTABLE) return TURNTABLE;
    if (s->flags == CGV_TRAITS_TRAIN_STATION) return STATION;
    if (s->flags == CGV_TRAITS_BRIDGE || s->flags == CGV_TRAITS_TUNNEL) return PORTAL;
    if (s->flags == CGV_TRAITS_SIGNAL) return SIGNAL;
    *known = false;
    return SIGNAL;
}

// The tiles of a structure: a portal's two ends and what lies between, the others' rectangle.
std::vector<std::pair<int32_t, int32_t>> tilesOf(const CGVStructure *s) {
    std::vector<std::pair<int32_t, int32_t>> tiles;
    if (s->flags & CGV_STRUCT_PORTAL) {
        const auto *p = reinterpret_cast<const Portal *>(s);
        const int32_t dx = p->x2 > p->x1 ? 1 : p->x2 < p->x1 ? -1 : 0, dy = p->y2 > p->y1 ? 1 : p->y2 < p->y1 ? -1 : 0;
        for (int32_t x = p->x1, y = p->y1;; x += dx, y += dy) {
            tiles.push_back({x, y});
            if (x == p->x2 && y == p->y2) break;
        }
        return tiles;
    }
    for (int32_t y = s->y; y < s->y + s->height; y++)
        for (int32_t x = s->x; x < s->x + s->width; x++) tiles.push_back({x, y});
    return tiles;
}

bool moving(const Train *t) {
    return t->path && t->phase >= TRAIN_PHASE_RUNNING && t->phase <= TRAIN_PHASE_BRAKING_STOP;
}

// Where the train stands to the structure, most telling first; false when it is nowhere near.
bool nearOf(Train *t, const CGVStructure *s, Near *near) {
    if (t->depot && &t->depot->s == s) {
        *near = t->path ? ON : IN;
        return true;
    }
    const auto tiles = tilesOf(s);
    for (auto [x, y] : tiles)
        if (trainCoversTile(t, x, y)) {
            *near = ON;
            return true;
        }
    if (!t->path) return false;
    CGVPath *p = t->path;
    const CGVDepot *ahead = moving(t) ? trainDepotAtPathEnd(cgvScene, p) : nullptr;
    if (ahead && &ahead->s == s && t->head + 2 * CGV_PATH_TILE >= cgvPathEnd(p)) {
        *near = COMING_IN;
        return true;
    }
    auto holds = [&](const CGVPathStep *step) {
        for (auto [x, y] : tiles)
            if (step->x == x && step->y == y) return true;
        return false;
    };
    const uint32_t head = cgvPathStepAt(p, t->head, 0);
    if (head <= 2 && holds(cgvPathGetStep(p, 0))) {
        *near = JUST_LEFT;
        return true;
    }
    for (uint32_t i = head + 1; i < p->reservedEnd && i < cgvPathCount(p); i++)
        if (holds(cgvPathGetStep(p, i))) {
            *near = BOOKED_OVER;
            return true;
        }
    return false;
}

class RemovedNear : public simkit::PopupTest {};

// The benchmark's railway with a bridge and a tunnel on a join and every train calling at its
// line's turntable between its stations; every 20 steps, each removal of a structure a train
// stands near, in a copy of the game, until each removal has met each of the states where
// the game reaches it twice.
TEST_F(RemovedNear, RemovalsNextToTrainsAreDoneOrRefusedAndNoTrainNamesWhatIsGone) {
    benchworld::newGame(128, 2, false, 48);
    benchworld::World w = benchworld::build(12);
    ASSERT_GE(w.lines.size(), 2u);
    // A bridge and a tunnel on the joins east of the first line joined to the next.
    size_t west = 0;
    while (west + 1 < w.lines.size() && w.lines[west].partner != int32_t(west + 1)) west++;
    ASSERT_LT(west + 1, w.lines.size()) << "two lines joined";
    const simkit::JoinPortals portals = simkit::buildJoinPortals(w.lines[west]);
    for (const simkit::Span &span : {portals.bridge, portals.tunnel}) {
        const CGVStructure *owner = cgvScene->map.owners[span.y][span.x0];
        ASSERT_TRUE(owner && (owner->flags == CGV_TRAITS_BRIDGE || owner->flags == CGV_TRAITS_TUNNEL));
    }
    const AList *trains = &cgvScene->map.trains;
    for (uint32_t i = 0; i < trains->count; i++) {
        auto *t = static_cast<Train *>(trains->data[i].p);
        if (t->depot) trainInsertOrder(t, 1, &t->depot->s, 0);
    }
    benchworld::fillCoreStock();
    std::vector<uint8_t> game = scenekit::saveBytes();
    dispose(&cgvScene->disposable);

    uint32_t met[REMOVAL_COUNT][NEAR_COUNT] = {};
    uint32_t done[REMOVAL_COUNT] = {}, refused[REMOVAL_COUNT] = {};
    auto allMet = [&] {
        for (size_t r = 0; r < REMOVAL_COUNT; r++)
            for (int k = 0; k < NEAR_COUNT; k++)
                if ((REMOVALS[r].wanted >> k & 1) && met[r][k] < 2) return false;
        return true;
    };
    for (uint32_t moment = 0; moment < 400 && !allMet(); moment++) {
        scenekit::loadBytes(game);
        for (uint32_t i = 0; i < 20; i++) sceneStep(cgvScene);
        game = scenekit::saveBytes();
        // The structures near trains, by ID, with their kind and how near.
        struct Found {
            uint32_t id;
            Kind kind;
            Near where;
        };
        std::vector<Found> near;
        for (const LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
            auto *s = static_cast<CGVStructure *>(const_cast<void *>(e->value.p));
            bool known;
            const Kind kind = kindOf(s, &known);
            if (!known) continue;
            bool any = false;
            Near best = NEAR_COUNT;
            for (uint32_t n = 0; n < trains->count; n++) {
                Near k;
                if (nearOf(static_cast<Train *>(trains->data[n].p), s, &k) && k < best) {
                    best = k;
                    any = true;
                }
            }
            if (any) near.push_back({s->id, kind, best});
        }
        const uint64_t steps = cgvScene->clock.steps;
        dispose(&cgvScene->disposable);
        for (const Found &found : near)
            for (size_t r = 0; r < REMOVAL_COUNT; r++) {
                const uint32_t id = found.id;
                const Near where = found.where;
                if (found.kind != REMOVALS[r].kind || met[r][where] >= 2) continue;
                met[r][where]++;
                scenekit::loadBytes(game);
                auto *s = static_cast<CGVStructure *>(cgvStructureByID(cgvScene, id));
                SCOPED_TRACE(std::string(REMOVALS[r].what) + ", " + s->d.name + ", a train " + NEAR_NAMES[where] +
                             ", step " + std::to_string(steps));
                popups().clear();
                const int64_t area = int64_t(s->width) * s->height;
                Failure f = failureOf([&] {
                    REMOVALS[r].issue(s);
                    // The state hash reads every structure a train names, each step.
                    for (uint32_t k = 0; k < 40; k++) {
                        sceneStep(cgvScene);
                        cgvStateHash(cgvScene);
                    }
                });
                ASSERT_FALSE(f.raised) << f.message;
                const auto *after = static_cast<const CGVStructure *>(cgvIDMapGet(&cgvScene->structureIDs, id));
                if (!after || int64_t(after->width) * after->height != area) {
                    done[r]++;
                } else {
                    refused[r]++;
                    for (const std::string &p : popups()) EXPECT_EQ(p, "There is a train in the way");
                }
                EXPECT_EQ(benchworld::namedButGone(), "") << "after the removal";
                savesAndLoadsAlike("after the removal");
                dispose(&cgvScene->disposable);
                if (HasFailure()) return;
            }
    }
    std::string table = "done, refused, and the trains met (by state) of each removal:";
    for (size_t r = 0; r < REMOVAL_COUNT; r++) {
        table += std::string("\n  ") + REMOVALS[r].what + ": " + std::to_string(done[r]) + ", " + std::to_string(refused[r]) + ",";
        for (int k = 0; k < NEAR_COUNT; k++) table += " " + std::to_string(met[r][k]);
    }
    SCOPED_TRACE(table);
    // Each removal was done somewhere; the turntable's, the stations' and the portals' also
    // met trains standing on what they remove, and were refused there.
    for (size_t r = 0; r < REMOVAL_COUNT; r++) {
        EXPECT_GT(done[r], 0u) << REMOVALS[r].what;
        if (REMOVALS[r].kind != SIGNAL) {
            EXPECT_GT(refused[r], 0u) << REMOVALS[r].what;
        }
    }
    // Each removal met a train in each state where the game reaches it.
    for (size_t r = 0; r < REMOVAL_COUNT; r++)
        for (int k = 0; k < NEAR_COUNT; k++)
            if (REMOVALS[r].wanted >> k & 1) {
                EXPECT_GT(met[r][k], 0u) << REMOVALS[r].what << ", a train " << NEAR_NAMES[k];
            }
}

}  // namespace removednear
