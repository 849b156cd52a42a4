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
#include "src/SceneScreen.h"
#include "src/cards/BuildCards.h"
#include "src/cards/Card.h"
#include "src/cards/CardView.h"
#include "src/contracts/CardContracts.h"
#include "src/contracts/Contract.h"
#include "src/contracts/ContractCardView.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Scenario.h"
#include "src/scenario/Stages.h"
#include "src/structures/Structure.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "src/tool/ContractTools.h"
#include "src/tool/CoreTools.h"
#include "src/vehicles/RailVehicleTypes.h"
#include "src/vehicles/Train.h"

// Runs the tutorial as a table of stages that scnRunStages walks on each step, with a fresh Rules
// record as the run's data. The checklist's predicates read the scene and write what they find
// into that record: stations, routes, the chosen import train and per-line item flags. Later
// predicates in the table read what earlier ones wrote in the same step. The order of STAGES
// therefore matters: the import station comes before its line and return, the farm before its
// station, the farm route before the export route, and the import train before the Produce train.
// Routes are found with cgvPathSearch, starting at the Train Core's exits or from the end of an
// earlier route. cgvScenarioBeginRules either re-attaches the step on resume or builds a flat 64
// by 64 world with the tutorial's features switched on.
static const char VORN_SRC[] = "src/scenario/Rules";

namespace {

// ---------------------------------------------------------------- routes

// A route search's end: the kind (3: no route), the tile it ended on and the direction it
// entered that tile with.
struct Route {
    // Only kinds 0 (reached) and 3 are produced by this file's searches, and callers test only for
    // 3.
    uint32_t kind;
    int32_t x, y;
    uint8_t direction;
};
// Also the starting value of every route in Rules, so a route that no stage computed reads as no
// route and any onward search from it fails at once.
constexpr Route NO_ROUTE{3, 0, 0, 0};
// The structure kinds passed as the mask to every search here.
constexpr uint32_t ROUTE_MASK = CGV_STRUCT_RAILWAY | CGV_STRUCT_PLATFORMS;

// A search from the starts to the target: a station of the target's industry when the target
// is an industry's building (a dock, a farm), else the target itself.
Route search(CGVScene *s, uint32_t count, const CGVPathStep *starts, CGVStructure *target) {
    // With no start steps or no target there is no route, and the path search is not called at
    // all.
    if (!count || !target) return NO_ROUTE;
    CGVPaths *paths = &s->map.paths;
    // A target that has an industry and is not railway, such as a dock or a farm, is reached at
    // any structure of the same industry (its station). Any other target must be reached itself.
    bool building = target->industry && !(target->flags & CGV_STRUCT_RAILWAY);
    // The start count is narrowed to a byte. Callers pass at most CGV_DEPOT_MAX_EXITS starts.
    CGVPathResult r = cgvPathSearch(paths, nullptr, uint8_t(count), starts, false, ROUTE_MASK,
                                    building ? cgvPathTargetSameIndustry : cgvPathTargetSame, target, ~uint64_t(0), 0);
    // Result kinds 0 and 2 count as reached. Every other kind is reported as no route.
    if (r.kind != 0 && r.kind != 2) return NO_ROUTE;
    // The search node on the end tile gives the direction the route entered it. Without that node
    // the result is treated as no route.
    const CGVSearchNode *node = cgvPathSearchNode(paths, r.x, r.y, r.index);
    if (!node) return NO_ROUTE;
    return Route{0, r.x, r.y, node->direction};
}

// From the Train Core's entrances to the target structure.
Route routeTo(CGVScene *s, CGVStructure *target) {
    // The Train Core is read as a depot whose exits callback fills in the path steps that trains
    // leave by.
    auto *core = reinterpret_cast<CGVDepot *>(s->coreStructure);
    if (!core || !core->exits || !target) return NO_ROUTE;
    CGVPathStep starts[CGV_DEPOT_MAX_EXITS];
    uint32_t n = core->exits(core, starts, CGV_DEPOT_MAX_EXITS);
    // Clamps a count above the buffer size, so the search never reads past the start array.
    if (n > CGV_DEPOT_MAX_EXITS) n = CGV_DEPOT_MAX_EXITS;
    return search(s, n, starts, target);
}

// On from the end of a route: through the structure standing where it ended, in the
// direction it arrived, to the first tile beyond the structure, and from there (a depot
// there, such as a turntable, sends trains on through its exits) to the target.
Route routeOnward(CGVScene *s, const Route &from, CGVStructure *target) {
    // An earlier route that was not found gives no onward route, so each checklist line depends on
    // the line it follows.
    if (from.kind == 3 || !target) return NO_ROUTE;
    const CGVMap *map = &s->map;
    CGVStructure *through = map->owners[from.y][from.x];
    int32_t x = from.x, y = from.y;
    // Only the low two bits of the direction pick one of the four tile offsets.
    const int32_t dx = cgvPathDX[from.direction & 3], dy = cgvPathDY[from.direction & 3];
    // Steps straight ahead while the tile belongs to the same structure. For example, a route
    // ending at (5,7) heading in +x across a station covering x 5 to 7 stops at (8,7). With no
    // structure on the end tile the loop does not run, and the end tile itself is used.
    while (through && x >= 0 && y >= 0 && x < map->width && y < map->height && map->owners[y][x] == through) {
        x += dx;
        y += dy;
    }
    // Walking off the map edge means there is no onward route.
    if (x < 0 || y < 0 || x >= map->width || y >= map->height) return NO_ROUTE;
    CGVStructure *beyond = map->owners[y][x];
    // Reached at once, with no search, when the first tile past the structure is the target
    // itself, or is a platform of the target's industry while the target is not railway.
    if (beyond == target || (beyond && (beyond->flags & CGV_STRUCT_PLATFORMS) && beyond->industry &&
                             beyond->industry == target->industry && !(target->flags & CGV_STRUCT_RAILWAY)))
        return Route{0, x, y, from.direction};
    CGVPathStep starts[CGV_DEPOT_MAX_EXITS];
    uint32_t n;
    // A depot standing beyond, such as a turntable, supplies its own exits as starts, so a train
    // can turn back through it.
    if (beyond && (beyond->flags & CGV_STRUCT_DEPOT) && reinterpret_cast<CGVDepot *>(beyond)->exits) {
        auto *depot = reinterpret_cast<CGVDepot *>(beyond);
        n = depot->exits(depot, starts, CGV_DEPOT_MAX_EXITS);
        if (n > CGV_DEPOT_MAX_EXITS) n = CGV_DEPOT_MAX_EXITS;
    } else {
        // Otherwise the search starts from that single tile, entering in the same direction, at
        // the entry height the map gives for that tile and direction.
        starts[0] = CGVPathStep{int16_t(x), int16_t(y), cgvPathEntryHeight(map, x, y, from.direction), 0,
                                from.direction, 0};
        n = 1;
    }
    return search(s, n, starts, target);
}

// ---------------------------------------------------------------- what the steps read

CGVStructure *dockStructure(Disposable *dock) { return reinterpret_cast<CGVStructure *>(dock); }
// The dock handle is reinterpreted as its structure. A null dock gives a null industry.
CGVIndustry *dockIndustry(Disposable *dock) { return dock ? dockStructure(dock)->industry : nullptr; }
// An industry counts as open while it holds a window.
bool industryWindowOpen(CGVIndustry *industry) { return industry && industry->window; }

// The first train station serving the industry, or null.
CGVStructure *stationOf(CGVScene *scene, const CGVIndustry *industry) {
    if (!industry) return nullptr;
    // Walks every registered structure in the order of the structure ID map, and the first match
    // wins.
    for (const LHMapEntry *e = scene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        // The flags must equal the station traits exactly, not merely contain them.
        if (s->flags == CGV_TRAITS_TRAIN_STATION && s->industry == industry) return s;
    }
    return nullptr;
}

// Two overloads: a Window gives its embedded component, a Disposable is reinterpreted as one.
// Which one runs depends on the static type of the window getter's result.
Component *windowComponent(Window *w) { return w ? &w->c : nullptr; }
Component *windowComponent(Disposable *d) { return reinterpret_cast<Component *>(d); }

// The card component of an instance inside a window.
bool isCardOf(Component *c, const void *instance) {
    // A card component is recognised by its update function being cardComponentUpdate, and then by
    // the instance it shows.
    return c->update == cardComponentUpdate && reinterpret_cast<CardComponent *>(c)->instance == instance;
}
// The renewal toggle of a contract's card.
bool isRenewOf(Component *c, const void *contract) {
    // The toggle is found by its component name, and its first click datum must hold the
    // contract's address.
    return c->d.name && std::strcmp(c->d.name, "RenewToggleButton") == 0 &&
           reinterpret_cast<Button *>(c)->clickData[0] == reinterpret_cast<uintptr_t>(contract);
}
// A null root, or one without a find callback, gives null, so guide functions can pass the result
// straight on.
Component *findIn(Component *root, ComponentPredicate predicate, const void *argument) {
    return root && root->find ? root->find(root, predicate, argument) : nullptr;
}

bool isImport(const ContractInstance *c) { return c->type->category == CONTRACT_CATEGORY_IMPORT; }
// Looks the contract's type up in importParams. An unlisted type gives 0 and adds nothing to a
// goods mask.
uint32_t importGood(const ContractInstance *c) {
    for (const ImportParams &p : importParams)
        if (p.contract == c->type) return p.good;
    return 0;
}
template <class Fn>
void forActive(CGVScene *s, Fn fn) {
    const AList &active = s->contracts.active;
    // Hands every active contract to fn, in list order.
    for (uint32_t i = 0; i < active.count; i++) fn(static_cast<ContractInstance *>(active.data[i].p));
}

// True when any order of the train has loading mode kind and a target of that industry. This file
// checks kind 1 for loading stations and kind 2 for unloading ones. A null industry is never
// matched.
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
    // The engine and the carriage may be different vehicles. Vehicles whose type has no info are
    // skipped.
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
    // Plays only when the sound has been loaded.
    if (sounds.smallestFanfare.impl) soundPlay(&sounds.smallestFanfare);
}

// What the stages find on a step, each by the stage that first needs it.
struct Rules {
    // The stations found for the import dock, the farm and the export dock.
    CGVStructure *importStation = nullptr, *farmStation = nullptr, *exportStation = nullptr;
    CGVIndustry *farm = nullptr;
    // The routes built by the checklist lines. Each starts as no route until its stage computes
    // it.
    Route importRoute = NO_ROUTE, farmRoute = NO_ROUTE, exportRoute = NO_ROUTE;
    Train *importTrain = nullptr;
    // The four checklist items of the import line and of the Produce line: suitable train, load
    // order, unload order, going. Within a step they are only ever set true.
    bool ipc[4] = {}, prd[4] = {};
};

// The run's data is the Rules record that rulesStep passes to scnRunStages.
Rules *the(ScnStageRun *run) { return static_cast<Rules *>(run->data); }
CGVStructure *coreOf(CGVScene *s) { return reinterpret_cast<CGVStructure *>(s->coreStructure); }

// ---------------------------------------------------------------- the introduction

// Every control is locked until the Train Core is to be placed.
bool lockControls(ScnStageRun *run) {
    // Returns false, so this stage does not report as done by its own test.
    run->scene->state.featureLock = CGV_LOCK_EVERYTHING;
    return false;
}

// One second over the cycle timer, counted in the message.
bool cycleTimerHeld(ScnStageRun *run) {
    CGVScenarioMessage *m = run->message;
    // Counts consecutive steps with the cursor over either control. Any step off both starts the
    // count again, and the 61st hovered step passes the test.
    if (scnHovered(run->scene, "CycleCounter") || scnHovered(run->scene, "CycleTimer")) m->counter++;
    else m->counter = 0;
    return m->counter > 60;
}
void guideCycleTimer(ScnStageRun *run) {
    scnHighlightNamed(run->scene, "CycleCounter");
    scnHighlightNamed(run->scene, "CycleTimer");
}

bool exportWindowOpen(ScnStageRun *run) { return industryWindowOpen(dockIndustry(run->scene->exportDock)); }
void guideExportDock(ScnStageRun *run) {
    CGVScene *s = run->scene;
    if (s->exportDock) scnHighlightStructure(s, dockStructure(s->exportDock));
    scnHighlightNamed(s, "ExportDockToggleButton");
}
void guideExportPanel(ScnStageRun *run) {
    CGVIndustry *exportIndustry = dockIndustry(run->scene->exportDock);
    // Highlights the resource panel only while the export dock's window is open.
    if (industryWindowOpen(exportIndustry))
        scnHighlightChild(run->scene, windowComponent(exportIndustry->window), "ResourcePanel");
}

bool contractsOpen(ScnStageRun *) { return contractWindow() != nullptr; }
void guideContractsButton(ScnStageRun *run) { scnHighlightNamed(run->scene, "ContractsToggleButton"); }
// A part of the contracts window, or its toolbar button while it is closed.
void guideContractsPart(ScnStageRun *run, const char *name) {
    if (Component *contracts = windowComponent(contractWindow())) scnHighlightChild(run->scene, contracts, name);
    else scnHighlightNamed(run->scene, "ContractsToggleButton");
}
void guideActiveContracts(ScnStageRun *run) { guideContractsPart(run, "ActiveScrollPane"); }
void guideOffers(ScnStageRun *run) { guideContractsPart(run, "OfferRow"); }

// Until the Produce Export offer is selected (while the checklist has not begun), the flow
// goes back to step 0 and the later messages go.
bool produceNotSelected(ScnStageRun *run) {
    CGVScenarioState *st = run->state;
    // From step 16 on, the checklist steps, the rewind no longer applies.
    if (st->step >= 16) return false;
    // Any selection other than 4 sends the flow back to step 0 and rewinds the messages. Selection
    // 4 moves it to step 1.
    if (run->scene->contracts.selection != 4) {
        st->step = 0;
        scnRewind(run->scene, run->message);
        return true;
    }
    st->step = 1;
    return false;
}
void guideProduceOffer(ScnStageRun *run) {
    CGVScene *s = run->scene;
    Component *contracts = windowComponent(contractWindow());
    Component *offers = contracts ? scnFindComponent(s, contracts, "OfferRow") : nullptr;
    // Highlights the third offer (index 2) when at least three offers are listed. With the window
    // open but fewer offers, nothing is highlighted.
    if (offers && s->contracts.next.count > 2) scnHighlightComponent(s, barGet(reinterpret_cast<Bar *>(offers), 2));
    else if (!contracts) scnHighlightNamed(s, "ContractsToggleButton");
}

bool importWindowOpen(ScnStageRun *run) { return industryWindowOpen(dockIndustry(run->scene->importDock)); }
void guideImportDock(ScnStageRun *run) {
    CGVScene *s = run->scene;
    if (s->importDock) scnHighlightStructure(s, dockStructure(s->importDock));
    scnHighlightNamed(s, "ImportDockToggleButton");
}

CardInstance *firstBonusCard(CGVScene *s) {
    const AList &list = s->cards.bonus;
    // The first bonus card, or null when the list is empty.
    return list.count ? static_cast<CardInstance *>(list.data[0].p) : nullptr;
}
bool resourceAidActive(ScnStageRun *run) {
    CardInstance *first = firstBonusCard(run->scene);
    // Holds only while the bonus window is open, a bonus card exists and that first card is the
    // active one.
    return cardsBonusWindow() && first && cardActiveInstance() == first;
}
void guideResourceAid(ScnStageRun *run) {
    Window *bonus = cardsBonusWindow();
    CardInstance *first = firstBonusCard(run->scene);
    if (!bonus) scnHighlightNamed(run->scene, "BonusCardToggleButton");
    else if (first) scnHighlightComponent(run->scene, findIn(&bonus->c, isCardOf, first));
}

// Holds as soon as the bonus list is empty, however the card left it.
bool resourceAidUsed(ScnStageRun *run) { return !run->scene->cards.bonus.count; }
void guideConfirm(ScnStageRun *run) {
    if (Disposable *ui = cardActiveUI()) scnHighlightChild(run->scene, windowComponent(ui), "ConfirmButton");
}

bool importRenewed(ScnStageRun *run) {
    // Renewal is only checked while the contracts window is open.
    if (!contractWindow()) return false;
    bool renewed = false;
    forActive(run->scene, [&](ContractInstance *c) {
        if (isImport(c) && reinterpret_cast<ImportContract *>(c)->renew) renewed = true;
    });
    return renewed;
}
void guideRenewal(ScnStageRun *run) {
    Component *contracts = windowComponent(contractWindow());
    if (!contracts) {
        scnHighlightNamed(run->scene, "ContractsToggleButton");
        return;
    }
    forActive(run->scene, [&](ContractInstance *c) {
        // Highlights the renewal toggle of every active import contract, not only the first.
        if (isImport(c)) scnHighlightComponent(run->scene, findIn(contracts, isRenewOf, c));
    });
}

bool shopOpen(ScnStageRun *) { return cardShopWindow() != nullptr; }
void guideShopButton(ScnStageRun *run) { scnHighlightNamed(run->scene, "CardShopToggleButton"); }
void guideStandardProjects(ScnStageRun *run) {
    if (Component *shop = windowComponent(cardShopWindow())) scnHighlightChild(run->scene, shop, "StandardProjectsList");
}
void guideDeals(ScnStageRun *run) {
    if (Component *shop = windowComponent(cardShopWindow())) scnHighlightChild(run->scene, shop, "DealsList");
}

bool handOpen(ScnStageRun *) { return cardsHandWindow() != nullptr; }
void guideCardsButton(ScnStageRun *run) { scnHighlightNamed(run->scene, "CardsToggleButton"); }
void guideHand(ScnStageRun *run) {
    if (Window *hand = cardsHandWindow()) scnHighlightComponent(run->scene, &hand->c);
}

bool corePlaced(ScnStageRun *run) { return run->scene->coreStructure != nullptr; }
void guideCorePlacement(ScnStageRun *run) {
    // With the Train Core window closed, its toolbar button is highlighted. With it open but not
    // in either placing mode, its build toggle is highlighted. While placing, nothing is
    // highlighted.
    if (!ctWindow()) scnHighlightNamed(run->scene, "TrainCoreToggleButton");
    else if (ctMode() != CT_MODE_PLACE_X && ctMode() != CT_MODE_PLACE_Y)
        scnHighlightChild(run->scene, &ctWindow()->c, "CoreBuildToggleButton");
}

// ---------------------------------------------------------------- the checklist

CGVIndustry *importIndustry(CGVScene *s) { return dockIndustry(s->importDock); }
CGVIndustry *exportIndustry(CGVScene *s) { return dockIndustry(s->exportDock); }
CGVIndustry *coreIndustry(CGVScene *s) { return coreOf(s) ? coreOf(s)->industry : nullptr; }

bool importStationBuilt(ScnStageRun *run) {
    // Stores the station for the import line and return stages later in this step.
    the(run)->importStation = stationOf(run->scene, importIndustry(run->scene));
    return the(run)->importStation != nullptr;
}
bool importLine(ScnStageRun *run) {
    // Uses the station found by the stage before. A null station makes routeTo give no route.
    the(run)->importRoute = routeTo(run->scene, the(run)->importStation);
    return the(run)->importRoute.kind != 3;
}
// Continues from the end of the import route back to the Train Core.
bool importReturn(ScnStageRun *run) { return routeOnward(run->scene, the(run)->importRoute, coreOf(run->scene)).kind != 3; }

// The import train: the best of the trains at the four items it is judged by (a train with
// a combustion engine and a carriage for an imported good, loading at the Import Dock,
// unloading at the Train Core, going).
bool importTrainSuitable(ScnStageRun *run) {
    CGVScene *s = run->scene;
    Rules *c = the(run);
    CGVIndustry *imports = importIndustry(s), *core = coreIndustry(s);
    const AList &trains = s->map.trains;
    uint32_t importMask = 0;
    forActive(s, [&](ContractInstance *k) {
        if (isImport(k)) importMask |= importGood(k);
    });
    // The loop stops at the first train scoring 5, the maximum: 2 for engine and carriage, then 1
    // each for load, unload and go.
    uint32_t best = 0;
    for (uint32_t i = 0; i < trains.count && best < 5; i++) {
        Train *t = static_cast<Train *>(trains.data[i].p);
        uint32_t points = 0;
        bool engine = false, carriage = false;
        // The carriage must carry one of the goods of the active import contracts. With no import
        // contracts the mask is 0, and no carriage qualifies.
        for (uint32_t v = 0; v < trainVehicleCount(t); v++) {
            const RailVehicleTypeInfo *type = railVehicleTypeInfo(trainGetVehicle(t, v)->type);
            if (!type) continue;
            engine = engine || type->motor == RAIL_MOTOR_COMBUSTION;
            carriage = carriage || (type->cargoMask & importMask) != 0;
        }
        // For example, a train with a combustion engine but no fitting carriage scores 1, and a
        // fully ordered, going train scores 5.
        points = (engine ? 1 : 0) + (carriage ? 1 : 0);
        // The order items are only judged for a train that has both, and each needs the one before
        // it.
        if (engine && carriage) {
            c->ipc[0] = true;
            if (hasOrder(t, 1, imports)) {
                points++;
                c->ipc[1] = true;
                if (hasOrder(t, 2, core)) {
                    points++;
                    c->ipc[2] = true;
                    if (t->go) {
                        points++;
                        c->ipc[3] = true;
                    }
                }
            }
        }
        // The first train is always taken, even at 0 points. Later trains replace it only with
        // strictly more points, so ties keep the earlier train.
        if (!c->importTrain || points > best) {
            c->importTrain = t;
            best = points;
        }
    }
    // True when any train had both an engine and a fitting carriage, whichever train was chosen.
    return c->ipc[0];
}
bool importLoads(ScnStageRun *run) { return the(run)->ipc[1]; }
bool importUnloads(ScnStageRun *run) { return the(run)->ipc[2]; }
bool importGoes(ScnStageRun *run) { return the(run)->ipc[3]; }

// Whether a contract has been fulfilled once: an export counts its fulfilments; an import
// counts none, and is fulfilled when its delivery has been taken whole (its status completed).
bool fulfilledOnce(const ContractInstance *k) {
    // An export must have been satisfied exactly once for this test.
    return k->timesSatisfied == 1 || (isImport(k) && k->status == CONTRACT_COMPLETED);
}

// A contract's item: open until an active contract the test picks has been fulfilled once,
// then shown with the reputation icon (and a fanfare) for good. Never holds.
template <bool (*Picks)(const ContractInstance *)>
bool contractItem(ScnStageRun *run) {
    CGVScenarioMessage *m = run->message;
    // Only an open message is checked. Once marked, the contracts are not looked at again.
    if (m->status != SCN_MSG_OPEN) return false;
    bool done = false;
    forActive(run->scene, [&](ContractInstance *k) {
        // Any one picked contract fulfilled once is enough.
        if (Picks(k) && fulfilledOnce(k)) done = true;
    });
    if (done) {
        m->status = SCN_MSG_REPUTATION;
        fanfare();
    }
    return false;
}
// Compares the contract's type with the type found by that name, looked up on each call.
bool isProduceExport(const ContractInstance *c) { return c->type == contractTypeByName("exportProduce"); }

// The Produce Export item; the tutorial is completed once both contracts' items are met.
bool produceExported(ScnStageRun *run) {
    contractItem<isProduceExport>(run);
    // IPC7 is the import contract item. The tutorial completes only when neither item is still
    // open.
    CGVScenarioMessage *imports = scnFindMessage(run->scene, scnKey("IPC7"));
    if (imports && imports->status != SCN_MSG_OPEN && run->message->status != SCN_MSG_OPEN)
        sceneScenarioCompleted(run->scene);
    return false;
}

// Done once a Farm card is in the hand, for good. Never holds.
bool farmCardTaken(ScnStageRun *run) {
    // Sets the status once and never clears it, even if the Farm card later leaves the hand.
    if (run->message->status != SCN_MSG_DONE && cardCountInHand(run->scene, &farmCard) > 0) run->message->status = SCN_MSG_DONE;
    return false;
}
// Done once a Farm stands, for good. Never holds.
bool farmBuilt(ScnStageRun *run) {
    // The farm is looked up on each step for the later Produce stages. Its item stays done even if
    // the farm is gone.
    the(run)->farm = scnIndustryOf(run->scene, &farmCard);
    if (the(run)->farm) run->message->status = SCN_MSG_DONE;
    return false;
}
bool farmStationBuilt(ScnStageRun *run) {
    // A null farm gives a null station.
    the(run)->farmStation = stationOf(run->scene, the(run)->farm);
    return the(run)->farmStation != nullptr;
}
bool farmLine(ScnStageRun *run) {
    the(run)->farmRoute = routeTo(run->scene, the(run)->farmStation);
    return the(run)->farmRoute.kind != 3;
}
bool exportStationBuilt(ScnStageRun *run) {
    the(run)->exportStation = stationOf(run->scene, exportIndustry(run->scene));
    return the(run)->exportStation != nullptr;
}
bool exportLine(ScnStageRun *run) {
    CGVScene *s = run->scene;
    CGVStructure *exportBuilding = s->exportDock ? dockStructure(s->exportDock) : nullptr;
    // The export route continues from the end of the farm route, so without a farm line there is
    // no export line.
    the(run)->exportRoute = routeOnward(s, the(run)->farmRoute, exportBuilding);
    return the(run)->exportRoute.kind != 3;
}
bool farmReturn(ScnStageRun *run) {
    CGVIndustry *farm = the(run)->farm;
    // Routes from the export route's end back to the structure that owns the farm. With no farm
    // the target is null, and there is no route.
    return routeOnward(run->scene, the(run)->exportRoute, farm ? farm->owner : nullptr).kind != 3;
}

// The Produce train: any train but the import train, judged as the import train is, with
// Produce for the imported goods.
bool produceTrainSuitable(ScnStageRun *run) {
    CGVScene *s = run->scene;
    Rules *c = the(run);
    const AList &trains = s->map.trains;
    CGVIndustry *exports = exportIndustry(s);
    for (uint32_t i = 0; i < trains.count; i++) {
        Train *t = static_cast<Train *>(trains.data[i].p);
        // Skips the train chosen earlier in this step. If no import train was chosen, no train is
        // skipped.
        if (t == c->importTrain) continue;
        // Unlike the import train, a train need not be suitable for its order items to count.
        if (suitable(t, RES_PRODUCE)) c->prd[0] = true;
        if (c->farm && hasOrder(t, 1, c->farm)) c->prd[1] = true;
        // The unload item needs the load item to be set, and an earlier train in the list may have
        // set it.
        if (c->prd[1] && hasOrder(t, 2, exports)) c->prd[2] = true;
        // Stops at the first train that leaves all four items set.
        if (c->prd[2] && t->go) {
            c->prd[3] = true;
            break;
        }
    }
    return c->prd[0];
}
bool produceLoads(ScnStageRun *run) { return the(run)->prd[1]; }
bool produceUnloads(ScnStageRun *run) { return the(run)->prd[2]; }
bool produceGoes(ScnStageRun *run) { return the(run)->prd[3]; }

// ---------------------------------------------------------------- the stages

const ScnStage STAGES[] = {
    scnCustom(nullptr, nullptr, lockControls),
    scnLatch("CYC0",
             "This game runs in cycles lasting exactly 10 minutes. The current cycle number and the time until the "
             "next cycle is displayed in the lower right corner. Hold the mouse cursor over the cycle timer for 1 "
             "second.",
             cycleTimerHeld, guideCycleTimer),
    scnTally("CYC1", "Cycle 0 is used for surveying the map and making preparations.", SCN_MSG_INFO, 120),
    scnLatch("EXD0", "Resources can be exported to the outside world at the Export Dock. Click on the Export Dock.",
             exportWindowOpen, guideExportDock),
    scnTally("EXD1",
             "Most resources can be exported by simply delivering them here: When the storage space for any resource "
             "type is half full, those resources are exported for one reputation point.",
             SCN_MSG_INFO, 240, guideExportPanel, SCN_STAGE_GUIDE_ALWAYS),
    scnLatch("CTR0", "Open the Contracts window.", contractsOpen, guideContractsButton),
    scnTally("CTR1",
             "The upper part of the window shows your current contracts. The Limited Term contract is already in "
             "effect, and requires you to complete this scenario within a time limit.",
             SCN_MSG_INFO, 240, guideActiveContracts, SCN_STAGE_GUIDE_ALWAYS),
    scnTally("CTR2", "The lower part of the window shows contracts you can select for activation next cycle.",
             SCN_MSG_INFO, 240, guideOffers, SCN_STAGE_GUIDE_ALWAYS),
    scnCustom("CTR3",
              "Select the Produce Export contract. This will require you to deliver the specified amount of Produce "
              "to the Export Dock within the time limit, awarding one reputation point. This can be repeated an "
              "unlimited number of times within the time limit.",
              produceNotSelected, guideProduceOffer),
    scnTally("CTR4",
             "Export contracts give more reputation than contractless exports, but failing the contract gives you "
             "Stigma: Only accept export contracts you are confident you will be able to complete.",
             SCN_MSG_INFO2, 240),
    scnLatch("IMP0", "Resources can be imported from the outside world at the Import Dock. Click on the Import Dock.",
             importWindowOpen, guideImportDock),
    scnLatch("IMP1",
             "To activate an import, you need to use a card. Click on the Resource Aid card in the Bonus Cards window.",
             resourceAidActive, guideResourceAid),
    scnLatch("IMP2",
             "The Resource Aid card lets you activate two import contracts next cycle. The defaults (Metal and Lumber) "
             "are usually good choices at the start of the game. Click Confirm.",
             resourceAidUsed, guideConfirm),
    scnLatch("IMP3",
             "The resources from import contracts will be lost if they are not collected by your trains at the Import "
             "Dock during the specified cycle. However, you can choose to renew import contracts when they expire, for "
             "a cost. Enable renewal for at least one of your import contracts.",
             importRenewed, guideRenewal),
    scnTally("IMP4", "Keep in mind exporting resources that you get from imports is always a net loss.", SCN_MSG_INFO2,
             120),
    scnLatch("SHP0",
             "Cards are primarily acquired from the Card Shop. You cannot buy cards on Cycle 0, but it is wise to "
             "inspect the available cards. Open the Card Shop window.",
             shopOpen, guideShopButton),
    scnTally("SHP1",
             "The Standard Projects are always available, and let you reliably obtain specific cards for a high cost.",
             SCN_MSG_INFO, 240, guideStandardProjects, SCN_STAGE_GUIDE_ALWAYS),
    scnTally("SHP2", "The Deals change every cycle, and let you obtain random cards for a low cost.", SCN_MSG_INFO, 240,
             guideDeals, SCN_STAGE_GUIDE_ALWAYS),
    scnLatch("CAR0", "Open the Cards window.", handOpen, guideCardsButton),
    scnTally("CAR1",
             "An Any Industry card can be converted to a specific industry card, which is then used to build the "
             "industry.",
             SCN_STAGE_KEEP_STATUS, 240, guideHand, SCN_STAGE_GUIDE_ALWAYS),
    // The controls are free from here on.
    scnUnlocking(scnLatch("STRT", "Place the Train Core on the map. This will start Cycle 1.", corePlaced,
                          guideCorePlacement),
                 0xFFFFFFFFu),
    scnNote("MISN", "COMPLETE THE FOLLOWING STEPS:", SCN_MSG_INFO),
    scnWait(16, 5),
    scnMark("IPC0", "Build a Train Station connected to the Import Dock", importStationBuilt),
    scnWait(17, 5),
    scnMark("IPC1", "Build a railroad connecting the Train Core to the Import Dock", importLine),
    scnWait(18, 5),
    scnMark("IPC2", "Build a railroad or Turntable for returning to the Train Core from the Import Dock", importReturn),
    scnWait(19, 5),
    scnMark("IPC3", "Build a Train with a combustion engine and carriages suitable for the resources you are importing",
            importTrainSuitable),
    scnWait(20, 5),
    scnMark("IPC4", "Give this Train an order to load resources at the Import Dock", importLoads),
    scnWait(21, 5),
    scnMark("IPC5", "Give this Train an order to unload resources at the Train Core", importUnloads),
    scnWait(22, 5),
    scnMark("IPC6", "Make this Train go", importGoes),
    scnWait(23, 5),
    scnCustom("IPC7", "Complete at least one of your active Import Contracts before it expires.",
              contractItem<isImport>),
    scnWait(24, 5),
    scnCustom("PRD0", "Use an Any Industry card to get a Farm card", farmCardTaken),
    scnWait(25, 5),
    scnCustom("PRD1", "Use the card to build a Farm on the map", farmBuilt),
    scnWait(26, 5),
    scnMark("PRD2", "Build a Train Station connected to the Farm", farmStationBuilt),
    scnWait(27, 5),
    scnMark("PRD3", "Build a railroad connecting the Train Core to the Farm", farmLine),
    scnWait(28, 5),
    scnMark("PRD4", "Build a Train Station connected to the Export Dock", exportStationBuilt),
    scnWait(29, 5),
    scnMark("PRD5", "Build a railroad allowing the train to reach the Export Dock after going to the Farm", exportLine),
    scnWait(30, 5),
    scnMark("PRD6", "Build a railroad or Turntable for returning to the Farm from the Export Dock", farmReturn),
    scnWait(31, 5),
    scnMark("PRD7", "Build a different Train with a combustion engine and carriages suitable for Produce",
            produceTrainSuitable),
    scnWait(32, 5),
    scnMark("PRD8", "Give this Train an order to load resources at the Farm", produceLoads),
    scnWait(33, 5),
    scnMark("PRD9", "Give this Train an order to unload resources at the Export Dock", produceUnloads),
    scnWait(34, 5),
    scnMark("PRDA", "Make this Train go", produceGoes),
    scnWait(35, 5),
    scnCustom("PRDB", "Complete the Produce Export contract before it expires", produceExported),
    scnEnd(),
};

// The Rules record lives only for this call, so every step starts from empty findings.
void rulesStep(void *state) {
    Rules found;
    scnRunStages(scnStageScene(state), STAGES, &found);
}

// Re-attaches the step function to the scene when a saved game resumes.
void rulesResume(CGVScene *scene) { scnResume(scene, rulesStep); }

}  // namespace

// Only the resume hook is given. The first hook is null.
const ScnTutorialHooks scnRulesHooks = {nullptr, rulesResume};

void cgvScenarioBeginRules(uint32_t value, bool resume) {
    // On resume the current scene is re-attached, and no world is built.
    if (resume) {
        rulesResume(cgvScene);
        return;
    }
    // A 64 by 64 map with the cycle clock on, a Limited Term ending at cycle 3, and the features
    // the stages show switched on.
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
    // One height byte per tile, 4096 in all, every one set to 11, so the ground is flat.
    uint8_t heights[64 * 64];
    std::memset(heights, 11, sizeof heights);
    // value is passed on to scnStart along with the new world.
    scnStart(scnWorldInit(&conf, heights), value);
}
