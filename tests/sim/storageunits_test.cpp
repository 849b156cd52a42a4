// Storage units built at every kind of host and removed again through the player's actions
// (the storage tool's removal and the demolition action) leave a game whose save loads into
// the same world and goes on alike, and a second game given the same actions stays in step.
// A room that goes takes the stock above what is left of it along: the materials a farm or
// dam has left at its last stage, the Waste at the Export Dock when its Waste export ends; a
// game saved with stock above its room, as games before could save, loads with it cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/cards/BuildCards.h"
#include "src/contracts/Contract.h"
#include "src/contracts/ResourceContracts.h"
#include "src/structures/Dam.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/Port.h"
#include "src/structures/Storage.h"
#include "src/tool/Destruction.h"
#include "src/tool/StorageTools.h"
#include "src/tool/StructureBuild.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetStorageBuild, KIV_STRUCT_NetDestroy;

using structurekit::VORN_SRC;

namespace {

// A map on which every kind that takes storage units finds a site.
constexpr uint16_t HOSTS_SIZE = 128;
constexpr uint64_t HOSTS_SEED = 10;

// A kind that takes units: built by its card's build function, or, for the kinds that grow,
// by their constructor at their last stage (where they take no materials of their own).
struct HostKind {
    const char *name;
    const Card *card;
    CGVStructure *(*grown)(CGVScene *scene, int32_t x, int32_t y);
};

CGVIndustry *newIndustry(CGVScene *scene) { return cgvIndustryNewL(__func__, VORN_SRC, __LINE__, scene); }

const HostKind HOST_KINDS[] = {
    {"Geothermal Plant", &geothermalCard, nullptr},
    {"Iron Ore Mine", &ironOreMineCard, nullptr},
    {"Mineral Mine", &stripMineCard, nullptr},
    {"Oil Derricks", &oilDerricksCard, nullptr},
    {"Dam", &damCard, nullptr},
    {"Dam at its last level", &damCard,
     [](CGVScene *s, int32_t x, int32_t y) {
         return &damNewL(__func__, VORN_SRC, __LINE__, s, x, y, newIndustry(s), CGV_DAM_MOST_LEVEL)->s;
     }},
    {"Cement Plant", &cementPlantCard, nullptr},
    {"Electrofuel Plant", &electrofuelPlantCard, nullptr},
    {"Explosives Factory", &explosivesFactoryCard, nullptr},
    {"Farm", &farmCard, nullptr},
    {"Food Factory", &foodFactoryCard, nullptr},
    {"Fuel Refinery", &fuelRefineryCard, nullptr},
    {"Glassworks", &glassworksCard, nullptr},
    {"Goods Factory", &goodsFactoryCard, nullptr},
    {"Logging Camp", &loggingCampCard, nullptr},
    {"Plastics Plant", &plasticsPlantCard, nullptr},
    {"Sawmill", &sawmillCard, nullptr},
    {"Semiconductor Factory", &semiconductorFactoryCard, nullptr},
    {"Steel Mill", &steelMillCard, nullptr},
    {"Steam Power Plant", &powerPlantCard, nullptr},
    {"Solar Farm", &solarFarmCard, nullptr},
    {"Solar Farm full", &solarFarmCard,
     [](CGVScene *s, int32_t x, int32_t y) {
         return &solarFarmNewL(__func__, VORN_SRC, __LINE__, s, x, y, newIndustry(s), CGV_SOLAR_FARM_MOST)->f.s;
     }},
    {"Wind Farm", &windFarmCard, nullptr},
    {"Wind Farm full", &windFarmCard,
     [](CGVScene *s, int32_t x, int32_t y) {
         return &windFarmNewL(__func__, VORN_SRC, __LINE__, s, x, y, newIndustry(s), CGV_WIND_FARM_MOST)->f.s;
     }},
};

CGVCursor tileCursor(int32_t x, int32_t y) { return CGVCursor{x, y, 32768, 32768}; }

// A host standing in the world and the two tiles its units go on.
struct Host {
    std::string name;
    uint32_t industry;  // its industry's ID (the same in a loaded copy)
    CGVCursor sites[2];
};

// The first site in row order where the kind may stand by the placement tool's rules, the
// kind built there; null when there is none.
CGVStructure *buildKind(CGVScene *scene, const HostKind &k) {
    const CGVBuildDescriptor *d = cardBuildDescriptor(k.card);
    const int32_t w = int32_t(d->width), h = int32_t(d->height);
    for (int32_t y = 1; y + h < scene->map.height; y++)
        for (int32_t x = 1; x + w < scene->map.width; x++) {
            if (structureBuildCheckText(d, CGVRect{x, y, w, h})) continue;
            if (structureBuildScan(scene, x, y, w, h, 0, d->buildType, nullptr, false)) continue;
            return k.grown ? k.grown(scene, x, y) : d->build(scene, x, y);
        }
    return nullptr;
}

// Two tiles beside the structure where the storage tool would attach a unit to it.
bool unitSites(CGVScene *scene, const CGVStructure *s, CGVCursor *sites) {
    uint32_t found = 0;
    for (int32_t y = s->y - 1; y <= s->y + s->height && found < 2; y++)
        for (int32_t x = s->x - 1; x <= s->x + s->width && found < 2; x++) {
            CGVStash cost{};
            CGVStructure *host = nullptr;
            if (storageCheck(scene, SK_BUILD_UNIT, RES_ORE, tileCursor(x, y), cost, &host, nullptr) == ST_OK &&
                host == s)
                sites[found++] = tileCursor(x, y);
        }
    return found == 2;
}

void storageAction(CGVScene *scene, CGVCursor at, int32_t selected) {
    NetStorageBuild a{at, at, selected, false};
    simkit::in(scene, [&] { cgvNetActionImpl(scene, &KIV_STRUCT_NetStorageBuild, &a); });
}

void demolish(CGVScene *scene, CGVCursor at) {
    NetDestroy a{at, at};
    simkit::in(scene, [&] { cgvNetActionImpl(scene, &KIV_STRUCT_NetDestroy, &a); });
}

const CGVStructure *ownerAt(const CGVScene *scene, CGVCursor at) { return scene->map.owners[at.y][at.x]; }

CGVIndustry *industryOf(const CGVScene *scene, uint32_t id) {
    for (const LHMapEntry *e = scene->industryIDs.map.first; e; e = e->next) {
        auto *in = static_cast<CGVIndustry *>(e->value.p);
        if (in->id == id) return in;
    }
    return nullptr;
}

// The hosts whose industries a loaded copy holds otherwise, with both accepted sets.
std::string differing(const CGVScene *a, const CGVScene *b, const std::vector<Host> &hosts) {
    std::string text;
    char line[160];
    for (const Host &h : hosts) {
        const CGVIndustry *x = industryOf(a, h.industry), *y = industryOf(b, h.industry);
        if (!x || !y) continue;
        if (x->inputMask == y->inputMask && std::memcmp(x->capacity, y->capacity, sizeof x->capacity) == 0) continue;
        std::snprintf(line, sizeof line, " %s (accepts %#x, loaded %#x)", h.name.c_str(), x->inputMask, y->inputMask);
        text += line;
    }
    return text;
}

// A new game with the Train Core placed and stocked for what the tests build; a copy of the
// game that is given the same actions; the hosts the checks name.
class StorageUnits : public simkit::SimTest {
protected:
    CGVScene *a = nullptr, *b = nullptr;
    std::vector<Host> hosts;

    void start() {
        a = cgvScene;
        benchworld::newGame(HOSTS_SIZE, HOSTS_SEED);
        benchworld::useNames();
        ASSERT_NE(scenekit::placeTrainCore(), nullptr);
        a->coreIndustry->stock[GOOD_METAL] = 1000000;
        a->coreIndustry->stock[GOOD_LUMBER] = 1000000;
    }
    // The kind built on its first site, with two sites for units beside it.
    void addHost(const HostKind &k) {
        CGVStructure *s = buildKind(a, k);
        ASSERT_NE(s, nullptr) << "no site for the " << k.name;
        Host h{k.name, s->industry->id, {}};
        ASSERT_TRUE(unitSites(a, s, h.sites)) << "no room for units beside the " << k.name;
        hosts.push_back(h);
    }
    // The action on the running game and on its copy.
    template <class F>
    void both(F f) {
        for (CGVScene *s : {a, b}) f(s);
    }
    // The copy loaded at the last check, given the same actions since, is in step with the
    // running game (lockstep); the running game saved now loads alike (its hosts accept what
    // they did) and goes on alike; that loaded game is the copy from here on.
    void check(const std::string &what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(cgvStateHash(b), cgvStateHash(a)) << "the copy given the same actions";
        simkit::in(b, [&] { dispose(&b->disposable); });
        b = scenekit::loadedCopy(a);
        EXPECT_EQ(differing(a, b, hosts), "");
        scenekit::stepAlike(a, b, 1, 2);
        cgvScene = a;
    }
    void TearDown() override {
        if (b) simkit::in(b, [&] { dispose(&b->disposable); });
        if (a) {
            cgvScene = a;
            dispose(&a->disposable);
        }
        simkit::SimTest::TearDown();
    }
};

TEST_F(StorageUnits, BuiltAndRemovedAtEveryHostTheyLeaveSavesThatLoadAlike) {
    start();
    for (const HostKind &k : HOST_KINDS) {
        addHost(k);
        ASSERT_FALSE(HasFatalFailure());
    }
    // A storage building, as the storage tool builds it, on the first free ground.
    for (int32_t y = 2; y < a->map.height - 2 && hosts.size() == std::size(HOST_KINDS); y++)
        for (int32_t x = 2; x < a->map.width - 2 && hosts.size() == std::size(HOST_KINDS); x++) {
            CGVStash cost{};
            if (storageCheck(a, SK_BUILD_BUILDING, STORAGE_MODE_BUILDING, tileCursor(x, y), cost, nullptr, nullptr))
                continue;
            storageAction(a, tileCursor(x, y), STORAGE_MODE_BUILDING);
            const CGVStructure *s = ownerAt(a, tileCursor(x, y));
            ASSERT_NE(s, nullptr);
            Host h{"Storage", s->industry->id, {}};
            if (unitSites(a, s, h.sites)) hosts.push_back(h);
        }
    ASSERT_EQ(hosts.size(), std::size(HOST_KINDS) + 1);
    b = scenekit::loadedCopy(a);

    // Each good at every host: two units built, then removed one after the other, by the
    // storage tool's removal (first built first) or by the demolition action (last first).
    for (bool byDemolition : {false, true})
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) {
            const std::string way = byDemolition ? "demolition" : "the storage tool";
            both([&](CGVScene *s) {
                for (const Host &h : hosts)
                    for (CGVCursor at : h.sites) {
                        storageAction(s, at, int32_t(1u << g));
                        ASSERT_NE(ownerAt(s, at), nullptr) << "a unit of good " << g << " beside the " << h.name;
                    }
            });
            ASSERT_FALSE(HasFatalFailure());
            check("good " + std::to_string(g) + " built");
            for (uint32_t n = 1; n <= 2; n++) {
                both([&](CGVScene *s) {
                    for (const Host &h : hosts) {
                        CGVCursor at = h.sites[byDemolition ? 2 - n : n - 1];
                        if (byDemolition) demolish(s, at);
                        else storageAction(s, at, STORAGE_MODE_REMOVE_UNIT);
                        ASSERT_EQ(ownerAt(s, at), nullptr) << "good " << g << " beside the " << h.name << " by " << way;
                    }
                });
                ASSERT_FALSE(HasFatalFailure());
                check("good " + std::to_string(g) + ", " + std::to_string(n) + " removed by " + way);
            }
        }
}

// The kinds that stop taking their materials at their last stage, built one stage short of it,
// and a material each takes.
struct GrowingKind {
    HostKind kind;
    uint32_t material;
};

const GrowingKind GROWING_KINDS[] = {
    {{"Wind Farm", &windFarmCard,
      [](CGVScene *s, int32_t x, int32_t y) {
          return &windFarmNewL(__func__, VORN_SRC, __LINE__, s, x, y, newIndustry(s), CGV_WIND_FARM_MOST - 1)->f.s;
      }},
     RES_PLASTICS},
    {{"Solar Farm", &solarFarmCard,
      [](CGVScene *s, int32_t x, int32_t y) {
          return &solarFarmNewL(__func__, VORN_SRC, __LINE__, s, x, y, newIndustry(s), CGV_SOLAR_FARM_MOST - 1)->f.s;
      }},
     RES_GLASS},
    {{"Dam", &damCard,
      [](CGVScene *s, int32_t x, int32_t y) {
          return &damNewL(__func__, VORN_SRC, __LINE__, s, x, y, newIndustry(s), CGV_DAM_MOST_LEVEL - 1)->s;
      }},
     RES_CEMENT},
};

// Units of one of its materials and of Food stand at a kind when it reaches its last stage:
// it takes the units' goods still, with their room, as the loaded game has it.
TEST_F(StorageUnits, AKindAtItsLastStageKeepsTakingItsUnitsGoods) {
    start();
    for (const GrowingKind &k : GROWING_KINDS) {
        addHost(k.kind);
        ASSERT_FALSE(HasFatalFailure());
    }
    b = scenekit::loadedCopy(a);
    both([&](CGVScene *s) {
        for (size_t i = 0; i < hosts.size(); i++) {
            storageAction(s, hosts[i].sites[0], int32_t(GROWING_KINDS[i].material));
            storageAction(s, hosts[i].sites[1], RES_FOOD);
            // Deliveries: every good up to its room, the materials of the last stage with them.
            CGVIndustry *in = industryOf(s, hosts[i].industry);
            std::memcpy(in->stock, in->capacity, sizeof in->stock);
        }
    });
    check("units built");
    both([&](CGVScene *s) { sceneStep(s); });
    for (size_t i = 0; i < hosts.size(); i++) {
        const CGVIndustry *in = industryOf(a, hosts[i].industry);
        EXPECT_EQ(in->inputMask, GROWING_KINDS[i].material | RES_FOOD) << hosts[i].name << " at its last stage";
    }
    check("last stage");
    for (uint32_t n = 0; n < 2; n++) {
        both([&](CGVScene *s) {
            for (Host &h : hosts) {
                // The material's unit holds more than fits without it: it goes when it is empty.
                CGVIndustry *in = industryOf(s, h.industry);
                for (int32_t &v : in->stock) v = 0;
                if (n == 0) storageAction(s, h.sites[0], STORAGE_MODE_REMOVE_UNIT);
                else demolish(s, h.sites[1]);
                EXPECT_EQ(ownerAt(s, h.sites[n]), nullptr) << h.name;
            }
        });
        check(std::to_string(n + 1) + " removed");
    }
    for (const Host &h : hosts) EXPECT_EQ(industryOf(a, h.industry)->inputMask, 0u) << h.name;
}

// A stock and its room.
struct Figures {
    int32_t stock, capacity;
};
bool operator==(const Figures &x, const Figures &y) { return x.stock == y.stock && x.capacity == y.capacity; }
std::ostream &operator<<(std::ostream &o, const Figures &f) { return o << f.stock << "/" << f.capacity; }
Figures figures(const CGVIndustry *in, uint32_t good) { return Figures{in->stock[good], in->capacity[good]}; }

// A kind one stage short of its last, its materials full, builds its last stage: the room for
// them goes and what is left of them with it (the wind farm kept 100 of its 200 Metal and 15
// of its 30 Plastics, the solar farm half of each of its three materials, each at a room of
// 0). A Metal unit attached afterwards stands empty, and the storage tool and the demolition
// action each take it away again at once.
TEST_F(StorageUnits, AKindAtItsLastStageKeepsNoMaterialsAboveItsRoom) {
    struct Material {
        size_t kind;  // in GROWING_KINDS
        uint32_t good;
        Figures full, last;  // before the last stage and after it
    };
    const Material MATERIALS[] = {
        {0, GOOD_METAL, {200000, 200000}, {0, 0}},        {0, GOOD_PLASTICS, {30000, 30000}, {0, 0}},
        {1, GOOD_SEMICONDUCTORS, {3000, 3000}, {0, 0}},   {1, GOOD_GLASS, {9000, 9000}, {0, 0}},
        {1, GOOD_METAL, {6000, 6000}, {0, 0}},            {2, GOOD_METAL, {100000, 100000}, {0, 0}},
        {2, GOOD_CEMENT, {100000, 100000}, {0, 0}},
    };
    start();
    for (const GrowingKind &k : GROWING_KINDS) {
        addHost(k.kind);
        ASSERT_FALSE(HasFatalFailure());
    }
    b = scenekit::loadedCopy(a);
    // Deliveries: every material up to its room.
    both([&](CGVScene *s) {
        for (const Host &h : hosts) {
            CGVIndustry *in = industryOf(s, h.industry);
            std::memcpy(in->stock, in->capacity, sizeof in->stock);
        }
    });
    for (const Material &m : MATERIALS)
        EXPECT_EQ(figures(industryOf(a, hosts[m.kind].industry), m.good), m.full) << hosts[m.kind].name << " " << m.good;
    check("materials full");
    both([&](CGVScene *s) { sceneStep(s); });
    for (const Material &m : MATERIALS)
        EXPECT_EQ(figures(industryOf(a, hosts[m.kind].industry), m.good), m.last)
            << hosts[m.kind].name << " at its last stage, good " << m.good;
    for (const Host &h : hosts) EXPECT_EQ(industryOf(a, h.industry)->inputMask, 0u) << h.name;
    check("last stage");
    for (bool byDemolition : {false, true}) {
        const std::string way = byDemolition ? "demolition" : "the storage tool";
        both([&](CGVScene *s) {
            for (const Host &h : hosts) storageAction(s, h.sites[0], RES_METAL);
        });
        for (const Host &h : hosts) {
            const CGVIndustry *in = industryOf(a, h.industry);
            ASSERT_NE(ownerAt(a, h.sites[0]), nullptr) << h.name;
            EXPECT_EQ(figures(in, GOOD_METAL), (Figures{0, 100000})) << "a Metal unit at the " << h.name;
            EXPECT_EQ(in->inputMask, uint32_t(RES_METAL)) << h.name;
        }
        check("a Metal unit built, to be removed by " + way);
        both([&](CGVScene *s) {
            for (const Host &h : hosts) {
                if (byDemolition) demolish(s, h.sites[0]);
                else storageAction(s, h.sites[0], STORAGE_MODE_REMOVE_UNIT);
                EXPECT_EQ(ownerAt(s, h.sites[0]), nullptr) << "the Metal unit at the " << h.name << " by " << way;
            }
        });
        for (const Host &h : hosts) EXPECT_EQ(figures(industryOf(a, h.industry), GOOD_METAL), (Figures{0, 0})) << h.name;
        check("the Metal unit removed by " + way);
    }
}

// The Export Dock holds 50 Waste, less than its Waste export asks, when the export ends: the
// Waste goes with its room (it stayed, 50 at a room of 0, and the dock shipped none of it).
TEST_F(StorageUnits, TheExportDockKeepsNoWasteWhenItsWasteExportEnds) {
    start();
    a->clock.nextCycleLength = 300;
    ContractInstance *waste = contractNew(a, &exportWaste, a->clock.cycle + 1, 0);
    contractActivate(waste, 0);
    const uint32_t end = waste->endCycle;
    CGVIndustry *dock = exportDockIndustry(a);
    ASSERT_NE(dock, nullptr);
    dock->stock[GOOD_WASTE] = 50000;
    EXPECT_EQ(figures(dock, GOOD_WASTE), (Figures{50000, 180000}));
    EXPECT_TRUE(dock->inputMask & RES_WASTE);
    b = scenekit::loadedCopy(a);
    both([&](CGVScene *s) {
        while (s->clock.cycle < end) sceneStep(s);
    });
    dock = exportDockIndustry(a);
    EXPECT_EQ(figures(dock, GOOD_WASTE), (Figures{0, 0})) << "the Waste export of cycles up to " << end << " ended";
    EXPECT_FALSE(dock->inputMask & RES_WASTE);
    EXPECT_EQ(reinterpret_cast<CGVPort *>(a->exportDock)->exported[GOOD_WASTE], 0u);
    check("the Waste export ended");
}

// A game saved with stock above its room, as games saved before a room that went took the
// stock with it hold (a full wind farm's 100 Metal and 15 Plastics at a room of 0, the Export
// Dock's 50 Waste once its Waste export ended), loads with the stock cut to the room, and
// that game saves, loads and goes on alike; a Metal unit then attached to the farm stands
// empty and goes again. The town's Waste above its room, which angers the town, loads as it
// was saved.
TEST_F(StorageUnits, AGameSavedWithStockAboveItsRoomLoadsWithItCut) {
    start();
    addHost(HOST_KINDS[std::size(HOST_KINDS) - 1]);  // the full wind farm
    ASSERT_FALSE(HasFatalFailure());
    CGVIndustry *farm = industryOf(a, hosts[0].industry), *dock = exportDockIndustry(a);
    ASSERT_NE(a->townHall, nullptr);
    CGVIndustry *town = reinterpret_cast<CGVStructure *>(a->townHall)->industry;
    farm->stock[GOOD_METAL] = 100000;
    farm->stock[GOOD_PLASTICS] = 15000;
    dock->stock[GOOD_WASTE] = 50000;
    const int32_t townWaste = town->capacity[GOOD_WASTE] + 7000;
    town->stock[GOOD_WASTE] = townWaste;
    const uint32_t townId = town->id;
    std::vector<uint8_t> saved = scenekit::saveBytes();

    // Loaded in the spare record: the stocks cut.
    b = sceneSpareRecord();
    cgvScene = b;
    scenekit::loadBytes(saved);
    cgvScene = a;
    EXPECT_EQ(figures(industryOf(b, hosts[0].industry), GOOD_METAL), (Figures{0, 0}));
    EXPECT_EQ(figures(industryOf(b, hosts[0].industry), GOOD_PLASTICS), (Figures{0, 0}));
    EXPECT_EQ(figures(exportDockIndustry(b), GOOD_WASTE), (Figures{0, 0}));
    EXPECT_EQ(industryOf(b, townId)->stock[GOOD_WASTE], townWaste) << "the town's Waste above its room";

    // The loaded game is the running one from here: saved, loaded and stepped alike.
    dispose(&a->disposable);
    a = b;
    cgvScene = a;
    b = scenekit::loadedCopy(a);
    scenekit::stepAlike(a, b, 2, 5);
    cgvScene = a;
    both([&](CGVScene *s) { storageAction(s, hosts[0].sites[0], RES_METAL); });
    EXPECT_EQ(figures(industryOf(a, hosts[0].industry), GOOD_METAL), (Figures{0, 100000}));
    check("a Metal unit at the full wind farm");
    both([&](CGVScene *s) {
        storageAction(s, hosts[0].sites[0], STORAGE_MODE_REMOVE_UNIT);
        EXPECT_EQ(ownerAt(s, hosts[0].sites[0]), nullptr) << "the Metal unit removed";
    });
    check("the Metal unit removed");
}

}  // namespace
