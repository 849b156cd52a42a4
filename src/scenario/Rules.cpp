// The second tutorial: what to do at the start of a game. A real, short game with the cycle
// clock running and a Limited Term contract: the player is shown the cycle timer, the docks,
// the contracts, imports, the card shop and the cards, places the Train Core and works
// through a checklist (an import supply line to the Train Core, a Produce export line from a
// Farm) until one import contract and the Produce Export contract have each been fulfilled.
//
// The step function keeps nothing between steps: it finds the docks, the stations, the farm
// and the trains anew on every step.
#include <cstdint>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/Paths.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/cards/BuildCards.h"
#include "src/cards/Card.h"
#include "src/cards/CardView.h"
#include "src/contracts/CardContracts.h"
#include "src/contracts/Contract.h"
#include "src/contracts/ContractCard.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Scenario.h"
#include "src/structures/Structure.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "src/tool/ContractTools.h"
#include "src/tool/CoreTools.h"
#include "src/vehicles/RailVehicleTypes.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/scenario/Rules";

namespace {

// ---------------------------------------------------------------- routes

// A route search's end: the kind (3: no route), the tile it ended on and the direction it
// entered that tile with.
struct Route {
    uint32_t kind;
    int32_t x, y;
    uint8_t direction;
};
constexpr Route NO_ROUTE{3, 0, 0, 0};
constexpr uint32_t ROUTE_MASK = CGV_STRUCT_RAILWAY | CGV_STRUCT_PLATFORMS;

// A search from the starts to the target: a station of the target's industry when the target
// is an industry's building (a dock, a farm), else the target itself.
Route search(uint32_t count, const CGVPathStep *starts, CGVStructure *target) {
    if (!count || !target) return NO_ROUTE;
    CGVPaths *paths = &cgvScene->map.paths;
    bool building = target->industry && !(target->flags & CGV_STRUCT_RAILWAY);
    CGVPathResult r = cgvPathSearch(paths, nullptr, uint8_t(count), starts, false, ROUTE_MASK,
                                    building ? cgvPathTargetSameIndustry : cgvPathTargetSame, target, ~uint64_t(0), 0);
    if (r.kind != 0 && r.kind != 2) return NO_ROUTE;
    const CGVSearchNode *node = cgvPathSearchNode(paths, r.x, r.y, r.index);
    if (!node) return NO_ROUTE;
    return Route{0, r.x, r.y, node->direction};
}

// From the Train Core's entrances to the target structure.
Route routeTo(CGVStructure *target) {
    auto *core = reinterpret_cast<CGVDepot *>(cgvScene->coreStructure);
    if (!core || !core->exits || !target) return NO_ROUTE;
    CGVPathStep starts[CGV_DEPOT_MAX_EXITS];
    uint32_t n = core->exits(core, starts, CGV_DEPOT_MAX_EXITS);
    if (n > CGV_DEPOT_MAX_EXITS) n = CGV_DEPOT_MAX_EXITS;
    return search(n, starts, target);
}

// On from the end of a route: through the structure standing where it ended, in the
// direction it arrived, to the first tile beyond the structure, and from there (a depot
// there, such as a turntable, sends trains on through its exits) to the target.
Route routeOnward(const Route &from, CGVStructure *target) {
    if (from.kind == 3 || !target) return NO_ROUTE;
    const CGVMap *map = &cgvScene->map;
    CGVStructure *through = map->owners[from.y][from.x];
    int32_t x = from.x, y = from.y;
    const int32_t dx = cgvPathDX[from.direction & 3], dy = cgvPathDY[from.direction & 3];
    while (through && x >= 0 && y >= 0 && x < map->width && y < map->height && map->owners[y][x] == through) {
        x += dx;
        y += dy;
    }
    if (x < 0 || y < 0 || x >= map->width || y >= map->height) return NO_ROUTE;
    CGVStructure *beyond = map->owners[y][x];
    if (beyond == target || (beyond && (beyond->flags & CGV_STRUCT_PLATFORMS) && beyond->industry &&
                             beyond->industry == target->industry && !(target->flags & CGV_STRUCT_RAILWAY)))
        return Route{0, x, y, from.direction};
    CGVPathStep starts[CGV_DEPOT_MAX_EXITS];
    uint32_t n;
    if (beyond && (beyond->flags & CGV_STRUCT_DEPOT) && reinterpret_cast<CGVDepot *>(beyond)->exits) {
        auto *depot = reinterpret_cast<CGVDepot *>(beyond);
        n = depot->exits(depot, starts, CGV_DEPOT_MAX_EXITS);
        if (n > CGV_DEPOT_MAX_EXITS) n = CGV_DEPOT_MAX_EXITS;
    } else {
        starts[0] = CGVPathStep{int16_t(x), int16_t(y), cgvPathEntryHeight(map, x, y, from.direction), 0,
                                from.direction, 0};
        n = 1;
    }
    return search(n, starts, target);
}

// ---------------------------------------------------------------- what the steps read

CGVStructure *dockStructure(Disposable *dock) { return reinterpret_cast<CGVStructure *>(dock); }
CGVIndustry *dockIndustry(Disposable *dock) { return dock ? dockStructure(dock)->industry : nullptr; }
bool industryWindowOpen(CGVIndustry *industry) { return industry && industry->window; }

// The first train station serving the industry, or null.
CGVStructure *stationOf(const CGVIndustry *industry) {
    if (!industry) return nullptr;
    for (const LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        if (s->flags == CGV_TRAITS_TRAIN_STATION && s->industry == industry) return s;
    }
    return nullptr;
}

Component *windowComponent(Window *w) { return w ? &w->c : nullptr; }
Component *windowComponent(Disposable *d) { return reinterpret_cast<Component *>(d); }

// A counted information stage: true (the step ends) while the counter was below the limit.
bool counted(CGVScenarioMessage *m, uint32_t limit) { return m->counter++ < limit; }

// The card component of an instance inside a window.
bool isCardOf(Component *c, const void *instance) {
    return c->update == cardComponentUpdate && reinterpret_cast<CardComponent *>(c)->instance == instance;
}
// The renewal toggle of a contract's card.
bool isRenewOf(Component *c, const void *contract) {
    return c->d.name && std::strcmp(c->d.name, "RenewToggleButton") == 0 &&
           reinterpret_cast<Button *>(c)->clickData[0] == reinterpret_cast<uintptr_t>(contract);
}
Component *findIn(Component *root, ComponentPredicate predicate, const void *argument) {
    return root && root->find ? root->find(root, predicate, argument) : nullptr;
}

bool isImport(const ContractInstance *c) { return c->type->category == CONTRACT_CATEGORY_IMPORT; }
uint32_t importGood(const ContractInstance *c) {
    for (const ImportParams &p : importParams)
        if (p.contract == c->type) return p.good;
    return 0;
}
template <class Fn>
void forActive(Fn fn) {
    const AList &active = cgvScene->contracts.active;
    for (uint32_t i = 0; i < active.count; i++) fn(static_cast<ContractInstance *>(active.data[i].p));
}

bool hasOrder(Train *t, uint32_t kind, const CGVIndustry *industry) {
    if (!industry) return false;
    for (uint32_t i = 0; i < trainOrderCount(t); i++) {
        const TrainOrder *o = trainGetOrder(t, i);
        if (o->loadingMode == kind && o->target && o->target->industry == industry) return true;
    }
    return false;
}
// Whether the train has a combustion engine and a vehicle that carries one of the goods.
bool suitable(Train *t, uint32_t goods) {
    bool engine = false, carriage = false;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        const RailVehicleTypeInfo *type = railVehicleTypeInfo(trainGetVehicle(t, i)->type);
        if (!type) continue;
        engine = engine || type->motor == RAIL_MOTOR_COMBUSTION;
        carriage = carriage || (type->cargoMask & goods) != 0;
    }
    return engine && carriage;
}

void fanfare() {
    if (sounds.smallestFanfare.impl) soundPlay(&sounds.smallestFanfare);
}

void setStatus(uint32_t key, const char *text, bool met) { scnMessage(cgvScene, key, "%s", text)->status = met ? 1 : 0; }

// ---------------------------------------------------------------- the introduction

// The stages up to placing the Train Core; false when the step ends here.
bool introduction(CGVScenarioState *st) {
    CGVScene *s = cgvScene;
    CGVScenarioMessage *m =
        scnMessage(cgvScene, scnKey("CYC0"),
                   "This game runs in cycles lasting exactly 10 minutes. The current cycle number and the time until "
                   "the next cycle is displayed in the lower right corner. Hold the mouse cursor over the cycle timer "
                   "for 1 second.");
    if (m->status != SCN_MSG_DONE) {
        if (scnHovered(cgvScene, "CycleCounter") || scnHovered(cgvScene, "CycleTimer")) m->counter++;
        else m->counter = 0;
        if (m->counter <= 60) {
            scnHighlightNamed(cgvScene, "CycleCounter");
            scnHighlightNamed(cgvScene, "CycleTimer");
            return false;
        }
        m->status = SCN_MSG_DONE;
    }
    m = scnMessage(cgvScene, scnKey("CYC1"), "Cycle 0 is used for surveying the map and making preparations.");
    m->status = SCN_MSG_INFO;
    if (counted(m, 120)) return false;

    CGVIndustry *exportIndustry = dockIndustry(s->exportDock);
    m = scnMessage(cgvScene, scnKey("EXD0"),
                   "Resources can be exported to the outside world at the Export Dock. Click on the Export Dock.");
    if (m->status != SCN_MSG_DONE) {
        if (!industryWindowOpen(exportIndustry)) {
            if (s->exportDock) scnHighlightStructure(cgvScene, dockStructure(s->exportDock));
            scnHighlightNamed(cgvScene, "ExportDockToggleButton");
            return false;
        }
        m->status = SCN_MSG_DONE;
    }
    m = scnMessage(cgvScene, scnKey("EXD1"),
                   "Most resources can be exported by simply delivering them here: When the storage space for any "
                   "resource type is half full, those resources are exported for one reputation point.");
    m->status = SCN_MSG_INFO;
    if (industryWindowOpen(exportIndustry)) scnHighlightChild(cgvScene, windowComponent(exportIndustry->window), "ResourcePanel");
    if (counted(m, 240)) return false;

    m = scnMessage(cgvScene, scnKey("CTR0"), "Open the Contracts window.");
    if (m->status != SCN_MSG_DONE) {
        if (!cgvContractsWindow()) {
            scnHighlightNamed(cgvScene, "ContractsToggleButton");
            return false;
        }
        m->status = SCN_MSG_DONE;
    }
    Component *contracts = windowComponent(cgvContractsWindow());
    m = scnMessage(cgvScene, scnKey("CTR1"),
                   "The upper part of the window shows your current contracts. The Limited Term contract is already "
                   "in effect, and requires you to complete this scenario within a time limit.");
    m->status = SCN_MSG_INFO;
    if (contracts) scnHighlightChild(cgvScene, contracts, "ActiveScrollPane");
    else scnHighlightNamed(cgvScene, "ContractsToggleButton");
    if (counted(m, 240)) return false;
    m = scnMessage(cgvScene, scnKey("CTR2"), "The lower part of the window shows contracts you can select for activation next cycle.");
    m->status = SCN_MSG_INFO;
    if (contracts) scnHighlightChild(cgvScene, contracts, "OfferRow");
    else scnHighlightNamed(cgvScene, "ContractsToggleButton");
    if (counted(m, 240)) return false;
    m = scnMessage(cgvScene, scnKey("CTR3"),
                   "Select the Produce Export contract. This will require you to deliver the specified amount of "
                   "Produce to the Export Dock within the time limit, awarding one reputation point. This can be "
                   "repeated an unlimited number of times within the time limit.");
    if (st->step < 16) {
        if (s->contracts.selection != 4) {
            st->step = 0;
            scnRewind(cgvScene, m);
            Component *offers = contracts ? scnFindComponent(cgvScene, contracts, "OfferRow") : nullptr;
            if (offers && s->contracts.next.count > 2) scnHighlightComponent(cgvScene, barGet(reinterpret_cast<Bar *>(offers), 2));
            else if (!contracts) scnHighlightNamed(cgvScene, "ContractsToggleButton");
            return false;
        }
        st->step = 1;
    }
    m = scnMessage(cgvScene, scnKey("CTR4"),
                   "Export contracts give more reputation than contractless exports, but failing the contract gives "
                   "you Stigma: Only accept export contracts you are confident you will be able to complete.");
    m->status = SCN_MSG_INFO2;
    if (counted(m, 240)) return false;

    m = scnMessage(cgvScene, scnKey("IMP0"),
                   "Resources can be imported from the outside world at the Import Dock. Click on the Import Dock.");
    if (m->status != SCN_MSG_DONE) {
        if (!industryWindowOpen(dockIndustry(s->importDock))) {
            if (s->importDock) scnHighlightStructure(cgvScene, dockStructure(s->importDock));
            scnHighlightNamed(cgvScene, "ImportDockToggleButton");
            return false;
        }
        m->status = SCN_MSG_DONE;
    }
    m = scnMessage(cgvScene, scnKey("IMP1"),
                   "To activate an import, you need to use a card. Click on the Resource Aid card in the Bonus Cards "
                   "window.");
    if (m->status != SCN_MSG_DONE) {
        Window *bonus = cardsBonusWindow();
        const AList &list = s->cards.bonus;
        CardInstance *first = list.count ? static_cast<CardInstance *>(list.data[0].p) : nullptr;
        if (!bonus) {
            scnHighlightNamed(cgvScene, "BonusCardToggleButton");
            return false;
        }
        if (!first || cardActiveInstance() != first) {
            if (first) scnHighlightComponent(cgvScene, findIn(&bonus->c, isCardOf, first));
            return false;
        }
        m->status = SCN_MSG_DONE;
    }
    m = scnMessage(cgvScene, scnKey("IMP2"),
                   "The Resource Aid card lets you activate two import contracts next cycle. The defaults (Metal and "
                   "Lumber) are usually good choices at the start of the game. Click Confirm.");
    if (m->status != SCN_MSG_DONE) {
        if (s->cards.bonus.count) {
            if (Disposable *ui = cardActiveUI()) scnHighlightChild(cgvScene, windowComponent(ui), "ConfirmButton");
            return false;
        }
        m->status = SCN_MSG_DONE;
    }
    m = scnMessage(cgvScene, scnKey("IMP3"),
                   "The resources from import contracts will be lost if they are not collected by your trains at the "
                   "Import Dock during the specified cycle. However, you can choose to renew import contracts when "
                   "they expire, for a cost. Enable renewal for at least one of your import contracts.");
    if (m->status != SCN_MSG_DONE) {
        if (!contracts) {
            scnHighlightNamed(cgvScene, "ContractsToggleButton");
            return false;
        }
        bool renewed = false;
        forActive([&](ContractInstance *c) {
            if (isImport(c) && reinterpret_cast<ImportContract *>(c)->renew) renewed = true;
        });
        if (!renewed) {
            forActive([&](ContractInstance *c) {
                if (isImport(c)) scnHighlightComponent(cgvScene, findIn(contracts, isRenewOf, c));
            });
            return false;
        }
        m->status = SCN_MSG_DONE;
    }
    m = scnMessage(cgvScene, scnKey("IMP4"), "Keep in mind exporting resources that you get from imports is always a net loss.");
    m->status = SCN_MSG_INFO2;
    if (counted(m, 120)) return false;

    m = scnMessage(cgvScene, scnKey("SHP0"),
                   "Cards are primarily acquired from the Card Shop. You cannot buy cards on Cycle 0, but it is wise "
                   "to inspect the available cards. Open the Card Shop window.");
    if (m->status != SCN_MSG_DONE) {
        if (!cardShopWindow()) {
            scnHighlightNamed(cgvScene, "CardShopToggleButton");
            return false;
        }
        m->status = SCN_MSG_DONE;
    }
    Component *shop = windowComponent(cardShopWindow());
    m = scnMessage(cgvScene, scnKey("SHP1"),
                   "The Standard Projects are always available, and let you reliably obtain specific cards for a high "
                   "cost.");
    m->status = SCN_MSG_INFO;
    if (shop) scnHighlightChild(cgvScene, shop, "StandardProjectsList");
    if (counted(m, 240)) return false;
    m = scnMessage(cgvScene, scnKey("SHP2"), "The Deals change every cycle, and let you obtain random cards for a low cost.");
    m->status = SCN_MSG_INFO;
    if (shop) scnHighlightChild(cgvScene, shop, "DealsList");
    if (counted(m, 240)) return false;

    m = scnMessage(cgvScene, scnKey("CAR0"), "Open the Cards window.");
    if (m->status != SCN_MSG_DONE) {
        if (!cardsHandWindow()) {
            scnHighlightNamed(cgvScene, "CardsToggleButton");
            return false;
        }
        m->status = SCN_MSG_DONE;
    }
    m = scnMessage(cgvScene, scnKey("CAR1"),
                   "An Any Industry card can be converted to a specific industry card, which is then used to build "
                   "the industry.");
    if (Window *hand = cardsHandWindow()) scnHighlightComponent(cgvScene, &hand->c);
    if (counted(m, 240)) return false;
    return true;
}

// ---------------------------------------------------------------- the checklist

struct Checklist {
    CGVStructure *importStation = nullptr, *farmStation = nullptr, *exportStation = nullptr;
    CGVIndustry *farm = nullptr;
    Route importRoute = NO_ROUTE, farmRoute = NO_ROUTE, exportRoute = NO_ROUTE;
    Train *importTrain = nullptr;
};

void checklist(Checklist &c) {
    CGVScene *s = cgvScene;
    CGVIndustry *importIndustry = dockIndustry(s->importDock), *exportIndustry = dockIndustry(s->exportDock);
    CGVStructure *core = reinterpret_cast<CGVStructure *>(s->coreStructure);
    CGVIndustry *coreIndustry = core ? core->industry : nullptr;
    const AList &trains = s->map.trains;

    if (scnDelay(cgvScene, 16, 5)) return;
    c.importStation = stationOf(importIndustry);
    setStatus(scnKey("IPC0"), "Build a Train Station connected to the Import Dock", c.importStation != nullptr);
    if (scnDelay(cgvScene, 17, 5)) return;
    c.importRoute = routeTo(c.importStation);
    setStatus(scnKey("IPC1"), "Build a railroad connecting the Train Core to the Import Dock", c.importRoute.kind != 3);
    if (scnDelay(cgvScene, 18, 5)) return;
    setStatus(scnKey("IPC2"), "Build a railroad or Turntable for returning to the Train Core from the Import Dock",
              routeOnward(c.importRoute, core).kind != 3);

    // The import train: the best of the trains at the four items below.
    uint32_t importMask = 0;
    forActive([&](ContractInstance *k) {
        if (isImport(k)) importMask |= importGood(k);
    });
    bool ipc[4] = {};
    uint32_t best = 0;
    for (uint32_t i = 0; i < trains.count && best < 5; i++) {
        Train *t = static_cast<Train *>(trains.data[i].p);
        uint32_t points = 0;
        bool engine = false, carriage = false;
        for (uint32_t v = 0; v < trainVehicleCount(t); v++) {
            const RailVehicleTypeInfo *type = railVehicleTypeInfo(trainGetVehicle(t, v)->type);
            if (!type) continue;
            engine = engine || type->motor == RAIL_MOTOR_COMBUSTION;
            carriage = carriage || (type->cargoMask & importMask) != 0;
        }
        points = (engine ? 1 : 0) + (carriage ? 1 : 0);
        if (engine && carriage) {
            ipc[0] = true;
            if (hasOrder(t, 1, importIndustry)) {
                points++;
                ipc[1] = true;
                if (hasOrder(t, 2, coreIndustry)) {
                    points++;
                    ipc[2] = true;
                    if (t->go) {
                        points++;
                        ipc[3] = true;
                    }
                }
            }
        }
        if (!c.importTrain || points > best) {
            c.importTrain = t;
            best = points;
        }
    }
    static const char *const IPC_TEXTS[4] = {
        "Build a Train with a combustion engine and carriages suitable for the resources you are importing",
        "Give this Train an order to load resources at the Import Dock",
        "Give this Train an order to unload resources at the Train Core", "Make this Train go"};
    for (uint32_t k = 0; k < 4; k++) {
        if (scnDelay(cgvScene, 19 + k, 5)) return;
        setStatus(scnKey(k == 0 ? "IPC3" : k == 1 ? "IPC4" : k == 2 ? "IPC5" : "IPC6"), IPC_TEXTS[k], ipc[k]);
    }
    if (scnDelay(cgvScene, 23, 5)) return;
    CGVScenarioMessage *m = scnMessage(cgvScene, scnKey("IPC7"), "Complete at least one of your active Import Contracts before it expires.");
    if (m->status == SCN_MSG_OPEN) {
        bool done = false;
        forActive([&](ContractInstance *k) {
            if (isImport(k) && k->timesSatisfied == 1) done = true;
        });
        if (done) {
            m->status = SCN_MSG_REPUTATION;
            fanfare();
        }
    }

    if (scnDelay(cgvScene, 24, 5)) return;
    m = scnMessage(cgvScene, scnKey("PRD0"), "Use an Any Industry card to get a Farm card");
    if (m->status != SCN_MSG_DONE && cardCountInHand(&farmCard) > 0) m->status = SCN_MSG_DONE;
    if (scnDelay(cgvScene, 25, 5)) return;
    m = scnMessage(cgvScene, scnKey("PRD1"), "Use the card to build a Farm on the map");
    c.farm = scnIndustryOf(cgvScene, &farmCard);
    if (c.farm) m->status = SCN_MSG_DONE;
    if (scnDelay(cgvScene, 26, 5)) return;
    c.farmStation = stationOf(c.farm);
    setStatus(scnKey("PRD2"), "Build a Train Station connected to the Farm", c.farmStation != nullptr);
    if (scnDelay(cgvScene, 27, 5)) return;
    c.farmRoute = routeTo(c.farmStation);
    setStatus(scnKey("PRD3"), "Build a railroad connecting the Train Core to the Farm", c.farmRoute.kind != 3);
    if (scnDelay(cgvScene, 28, 5)) return;
    c.exportStation = stationOf(exportIndustry);
    setStatus(scnKey("PRD4"), "Build a Train Station connected to the Export Dock", c.exportStation != nullptr);
    if (scnDelay(cgvScene, 29, 5)) return;
    CGVStructure *exportBuilding = s->exportDock ? dockStructure(s->exportDock) : nullptr;
    c.exportRoute = routeOnward(c.farmRoute, exportBuilding);
    setStatus(scnKey("PRD5"), "Build a railroad allowing the train to reach the Export Dock after going to the Farm",
              c.exportRoute.kind != 3);
    if (scnDelay(cgvScene, 30, 5)) return;
    setStatus(scnKey("PRD6"), "Build a railroad or Turntable for returning to the Farm from the Export Dock",
              routeOnward(c.exportRoute, c.farm ? c.farm->owner : nullptr).kind != 3);

    // The Produce train: any train but the import train, judged as the import train is, with
    // Produce for the imported goods.
    bool prd[4] = {};
    for (uint32_t i = 0; i < trains.count; i++) {
        Train *t = static_cast<Train *>(trains.data[i].p);
        if (t == c.importTrain) continue;
        if (suitable(t, RES_PRODUCE)) prd[0] = true;
        if (c.farm && hasOrder(t, 1, c.farm)) prd[1] = true;
        if (prd[1] && hasOrder(t, 2, exportIndustry)) prd[2] = true;
        if (prd[2] && t->go) {
            prd[3] = true;
            break;
        }
    }
    static const char *const PRD_TEXTS[4] = {
        "Build a different Train with a combustion engine and carriages suitable for Produce",
        "Give this Train an order to load resources at the Farm", "Give this Train an order to unload resources at the Export Dock",
        "Make this Train go"};
    for (uint32_t k = 0; k < 4; k++) {
        if (scnDelay(cgvScene, 31 + k, 5)) return;
        setStatus(scnKey(k == 0 ? "PRD7" : k == 1 ? "PRD8" : k == 2 ? "PRD9" : "PRDA"), PRD_TEXTS[k], prd[k]);
    }
    if (scnDelay(cgvScene, 35, 5)) return;
    m = scnMessage(cgvScene, scnKey("PRDB"), "Complete the Produce Export contract before it expires");
    if (m->status == SCN_MSG_OPEN) {
        const Contract *produce = contractTypeByName("exportProduce");
        bool done = false;
        forActive([&](ContractInstance *k) {
            if (k->type == produce && k->timesSatisfied == 1) done = true;
        });
        if (done) {
            m->status = SCN_MSG_REPUTATION;
            fanfare();
        }
    }
    CGVScenarioMessage *imports = scnFindMessage(cgvScene, scnKey("IPC7"));
    if (imports && imports->status != SCN_MSG_OPEN && m->status != SCN_MSG_OPEN) sceneScenarioCompleted(cgvScene);
}

void rulesStep(void *context) {
    auto *st = static_cast<CGVScenarioState *>(context);
    CGVScene *s = cgvScene;
    s->state.featureLock = 0xFFFFFFFFu;
    if (!introduction(st)) return;
    s->state.featureLock = 0;
    CGVScenarioMessage *m = scnMessage(cgvScene, scnKey("STRT"), "Place the Train Core on the map. This will start Cycle 1.");
    if (m->status != SCN_MSG_DONE) {
        if (!s->coreStructure) {
            if (!ctWindow()) scnHighlightNamed(cgvScene, "TrainCoreToggleButton");
            else if (ctMode() != CT_MODE_PLACE_X && ctMode() != CT_MODE_PLACE_Y)
                scnHighlightChild(cgvScene, &ctWindow()->c, "CoreBuildToggleButton");
            return;
        }
        m->status = SCN_MSG_DONE;
    }
    scnMessage(cgvScene, scnKey("MISN"), "COMPLETE THE FOLLOWING STEPS:")->status = SCN_MSG_INFO;
    Checklist c;
    checklist(c);
}

}  // namespace

const ScnTutorialHooks scnRulesHooks = {nullptr, nullptr};

void cgvScenarioBeginRules(uint32_t value, bool resume) {
    if (resume) {
        scnResume(cgvScene, rulesStep);
        return;
    }
    CGVGameConf conf = scnConfig(64, 64);
    conf.cycleTimerOff = 0;
    conf.limitedTerm = 1;
    conf.endCycle = 3;
    conf.resourceAid = 1;
    conf.contractlessExports = 1;
    conf.anyIndustryCards = 1;
    conf.exportContracts = 1;
    conf.cardShop = 1;
    conf.noStartWindows = 1;
    uint8_t heights[64 * 64];
    std::memset(heights, 11, sizeof heights);
    scnWorldInit(&conf, heights);
    scnStart(cgvScene, value);
}
