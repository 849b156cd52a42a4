#include "src/StateHash.h"

#include "src/Map.h"
#include "src/Scene.h"
#include "src/contracts/Contract.h"
#include "src/structures/Structure.h"
#include "src/structures/Portals.h"
#include "src/vehicles/Train.h"

#include <cstring>
#include <vector>

namespace {

// FNV-1a over explicit little-endian field bytes.
struct Hasher {
    uint64_t h = 0xCBF29CE484222325ull;
    void byte(uint8_t b) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    void bytes(const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; i++) byte(p[i]);
    }
    void u16(uint16_t v) {
        byte(uint8_t(v));
        byte(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) byte(uint8_t(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; i++) byte(uint8_t(v >> (8 * i)));
    }
    void str(const char *text) {
        size_t n = text ? std::strlen(text) : 0;
        u32(uint32_t(n));
        bytes(reinterpret_cast<const uint8_t *>(text), n);
    }
};

uint32_t industryID(const CGVIndustry *industry) { return industry ? industry->id : 0; }

// Structures in the order of their ID map (creation order, which is also the order of
// their step-list registrations).
void hashStructures(Hasher &s, const CGVScene *c) {
    s.u32(c->structureIDs.next);
    s.u32(c->structureIDs.map.count);
    for (const LHMapEntry *e = c->structureIDs.map.first; e; e = e->next) {
        const auto *st = static_cast<const CGVStructure *>(e->value.p);
        s.u32(st->id);
        s.u32(st->flags);
        s.u32(industryID(st->industry));
        s.u32(uint32_t(st->x));
        s.u32(uint32_t(st->y));
        s.u32(uint32_t(st->width));
        s.u32(uint32_t(st->height));
        s.byte(st->groundHeight);
        s.str(st->reader ? st->reader->name : nullptr);
        // The kind's own fields (none for most kinds, which leaves their hash as it was).
        uint32_t words[32];
        uint32_t n = st->state ? st->state(st, words, 32) : 0;
        if (n > 32) {
            // A kind with more words (a farm's fields) is asked again with room for them all.
            std::vector<uint32_t> more(n);
            uint32_t m = st->state(st, more.data(), n);
            n = m < n ? m : n;
            s.u32(n);
            for (uint32_t i = 0; i < n; i++) s.u32(more[i]);
        } else if (n > 0) {
            s.u32(n);
            for (uint32_t i = 0; i < n; i++) s.u32(words[i]);
        }
    }
}

// An industry's figures after its stock and capacities.
void hashIndustryFigures(Hasher &s, const CGVIndustry *in) {
    s.u32(in->inputMask);
    s.u32(in->outputMask);
    s.byte(in->usesPower);
    s.byte(in->limitAdjustable);
    s.byte(in->powerLimit);
    s.u32(in->stationCount);
    s.u32(in->powerCarry);
    // powerDraw is not: it only reports the last request and a load starts it at 0.
    s.u32(in->powerBudget);
    s.u32(in->boostCounter);
    s.u32(in->owner ? in->owner->id : 0);
    s.u32(in->savedCounters.count);
    for (const LHMapEntry *k = in->savedCounters.first; k; k = k->next) {
        s.str(static_cast<const char *>(k->key));
        s.u64(uint64_t(k->value.i));
    }
}

void hashIndustries(Hasher &s, const CGVScene *c) {
    s.u32(c->industryIDs.next);
    s.u32(c->industryIDs.map.count);
    for (const LHMapEntry *e = c->industryIDs.map.first; e; e = e->next) {
        const auto *in = static_cast<const CGVIndustry *>(e->value.p);
        s.u32(in->id);
        for (int32_t v : in->stock) s.u32(uint32_t(v));
        for (int32_t v : in->capacity) s.u32(uint32_t(v));
        hashIndustryFigures(s, in);
    }
}

void hashWeather(Hasher &s, const CGVWeather &w) {
    s.u32(w.min);
    s.u32(w.max);
    s.u32(w.current);
    s.u32(w.target);
}

void hashPower(Hasher &s, const CGVPower *p) {
    s.u64(p->weatherState);
    s.u64(p->weatherMultiplier);
    s.u64(p->weatherAddend);
    hashWeather(s, p->rain);
    hashWeather(s, p->wind);
    hashWeather(s, p->sun);
    s.u64(p->demand);
    s.u64(p->supply);
    s.u64(p->capacity);
    s.u64(p->lastDemand);
    s.u64(p->lastSupply);
    s.u64(p->lastCapacity);
    s.u64(p->minimumOutput);
    s.u64(p->maximumOutput);
    s.u64(p->maxDemand);
    s.u64(p->maxSupply);
    s.u64(p->maxCapacity);
    s.byte(p->ratio);
}

uint32_t trainID(const CGVPaths *p, const Train *train) {
    if (!train) return 0;
    return p->trains.id ? p->trains.id(train) : 1;
}

// The reservation grid: every booked slot by tile, direction, count and owner, then the
// portals' owners and counts in list order.
void hashReservations(Hasher &s, const CGVMap *m) {
    const CGVPaths *p = &m->paths;
    if (!p->grid) return;
    uint32_t booked = 0;
    for (uint32_t y = 0; y < p->height; y++)
        for (uint32_t x = 0; x < p->width; x++) {
            const CGVReservation &c = p->grid[y][x];
            for (uint32_t d = 0; d < 4; d++) {
                if (!c.counts[d] && !c.owners[d]) continue;
                booked++;
                s.u16(uint16_t(x));
                s.u16(uint16_t(y));
                s.byte(uint8_t(d));
                s.byte(c.counts[d]);
                s.u32(trainID(p, c.owners[d]));
            }
        }
    s.u32(booked);
    for (uint32_t y = 0; y < m->height; y++)
        for (uint32_t i = 0; i < m->rowPortals[y].count; i++) {
            const auto *portal = static_cast<const Portal *>(m->rowPortals[y].data[i].p);
            s.u32(trainID(p, portal->ownerTrain));
            s.u32(portal->bookingCount);
        }
    for (uint32_t x = 0; x < m->width; x++)
        for (uint32_t i = 0; i < m->colPortals[x].count; i++) {
            const auto *portal = static_cast<const Portal *>(m->colPortals[x].data[i].p);
            s.u32(trainID(p, portal->ownerTrain));
            s.u32(portal->bookingCount);
        }
}

// What stands on the map besides its tiles: deposits, vegetation, the train count, portals
// (by their place in the lists until they carry IDs of their own) and reservations.
void hashMapObjects(Hasher &s, const CGVMap *m) {
    s.u32(m->deposits.count);
    const auto *d = reinterpret_cast<const CGVDeposit *>(m->deposits.data);
    for (uint32_t i = 0; i < m->deposits.count; i++) {
        s.u16(d[i].x);
        s.u16(d[i].y);
        s.u32(d[i].type);
        s.bytes(d[i].extra, sizeof d[i].extra);
    }
    s.u32(m->vegetationList.count);
    const auto *v = reinterpret_cast<const CGVVegetationEntry *>(m->vegetationList.data);
    for (uint32_t i = 0; i < m->vegetationList.count; i++) {
        s.u16(uint16_t(v[i].x));
        s.u16(uint16_t(v[i].y));
    }
    s.u32(m->trains.count);
    for (uint32_t y = 0; y < m->height; y++) s.u32(m->rowPortals[y].count);
    for (uint32_t x = 0; x < m->width; x++) s.u32(m->colPortals[x].count);
    hashReservations(s, m);
}

// The map's header: colours, fertility, size, sea level, seed and noise counter.
void hashMapHeader(Hasher &s, const CGVMap *m) {
    for (uint32_t c : m->colors) s.u32(c);
    s.bytes(m->fertility, 4);
    s.u16(m->width);
    s.u16(m->height);
    s.byte(m->seaLevel);
    s.u64(m->seed);
    s.u32(m->noiseCounter);
}

void hashMap(Hasher &s, const CGVMap *m) {
    hashMapHeader(s, m);
    if (!m->heights) return;
    for (uint32_t y = 0; y <= m->height; y++) s.bytes(m->heights[y], size_t(m->width) + 1);
    for (uint32_t y = 0; y < m->height; y++)
        for (uint32_t x = 0; x < m->width; x++) s.u32(m->tiles[y][x]);
    // Owners by the structure IDs that name them on every peer (0: none).
    for (uint32_t y = 0; y < m->height; y++)
        for (uint32_t x = 0; x < m->width; x++) s.u32(m->owners[y][x] ? m->owners[y][x]->id : 0);
    hashMapObjects(s, m);
}

uint32_t structureID(const void *structure) {
    return structure ? static_cast<const CGVStructure *>(structure)->id : 0;
}

void hashOrder(Hasher &s, const TrainOrder &o) {
    s.u32(structureID(o.target));
    s.u32(o.loadingMode);
    s.u32(o.resourceMask);
    s.byte(o.waiting);
    s.byte(o.loadAmount);
    s.byte(o.selfDestruct);
    s.byte(o.autoStop);
    s.byte(o.waitForAnyAmount);
}

// Trains in the order of the world's list: every saved field, the path with its booking
// window, and the figures loading changes directly. The per-step results of the speed step
// are not: each step computes them afresh before use.
// A train's booked path (all ones without one).
void hashTrainPath(Hasher &s, const Train *t) {
    if (t->path) {
        s.u32(cgvPathCount(t->path));
        s.u32(t->path->reservedStart);
        s.u32(t->path->reservedEnd);
        for (uint32_t k = 0; k < cgvPathCount(t->path); k++) {
            const CGVPathStep *p = cgvPathGetStep(t->path, k);
            s.u16(uint16_t(p->x));
            s.u16(uint16_t(p->y));
            s.byte(p->height);
            s.byte(p->segment);
            s.byte(p->direction);
            s.byte(p->kind);
        }
    } else {
        s.u32(0xFFFFFFFFu);
    }
}

void hashTrains(Hasher &s, const CGVScene *c) {
    s.u32(c->trainIDs.next);
    const AList &list = c->map.trains;
    s.u32(list.count);
    for (uint32_t i = 0; i < list.count; i++) {
        auto *t = static_cast<Train *>(list.data[i].p);
        s.u32(t->id);
        s.u32(t->vehicles.count);
        for (uint32_t k = 0; k < t->vehicles.count; k++) {
            const TrainVehicle *v = trainGetVehicle(t, k);
            s.u32(v->type);
            s.u32(v->cargo);
            s.u16(v->load);
            s.u16(v->loadMark);
        }
        s.u32(t->orders.count);
        for (uint32_t k = 0; k < t->orders.count; k++) hashOrder(s, *trainGetOrder(t, k));
        s.u32(t->currentOrder);
        s.u32(structureID(t->depot));
        hashTrainPath(s, t);
        s.u64(t->head);
        s.byte(t->retry);
        s.byte(t->moved);
        s.byte(t->go);
        s.byte(t->turn);
        s.u32(t->mode);
        s.u32(t->phase);
        s.u32(t->status);
        hashOrder(s, t->served);
        s.u32(structureID(t->servedStructure));
        s.u32(structureID(t->lastStructure));
        s.u16(t->retryCountdown);
        s.u16(t->retryCount);
        s.u16(t->vehicleCursor);
        s.u16(t->loadState);
        s.u32(t->brakeStep);
        s.u32(t->brakeDistance);
        s.u32(t->speed);
        s.u32(t->length);
        s.u32(t->mass);
        s.u16(t->emptied);
        s.u32(t->messageCooldown);
        s.u64(t->repathCostLimit);
        s.u64(t->delivered);
        s.u64(t->fuelUsed);
        s.u64(t->energyUsed);
        hashOrder(s, t->shunt);
        s.u32(t->shuntPartner ? t->shuntPartner->id : 0);
        s.u32(t->shuntSelection.wordCount);
        for (uint32_t k = 0; k < t->shuntSelection.wordCount; k++) s.u32(t->shuntSelection.words[k]);
    }
}

void hashRandom(Hasher &s, const CGVRandom &r) {
    s.u64(r.state);
    s.u64(r.multiplier);
    s.u64(r.addend);
}

// A list of card instances: each one's ID, card (by its saved name) and price.
void hashCardList(Hasher &s, const AList &list) {
    s.u32(list.count);
    for (uint32_t i = 0; i < list.count; i++) {
        const auto *c = static_cast<const CardInstance *>(list.data[i].p);
        s.u32(c->id);
        s.str(cardDeclName(c->card));
        s.u32(c->price);
    }
}

// kind 1: the cards' generator and the hand; 2: the bonus cards and the shop.
void hashCards(Hasher &s, const CGVScene *c, uint32_t kind) {
    if (kind == 1 || kind == 0) {
        hashRandom(s, c->cards.generator);
        s.byte(c->cards.midCycleBonus);
        hashCardList(s, c->cards.hand);
    }
    if (kind != 2 && kind != 0) return;
    hashCardList(s, c->cards.bonus);
    const CardShop &shop = c->cardShop;
    hashRandom(s, shop.generator);
    s.u32(shop.keptIndex);
    s.u32(shop.rerollPrice);
    s.u32(shop.rerollCount);
    s.u32(shop.boughtCount);
    s.byte(shop.enabled);
    hashCardList(s, shop.standard);
    hashCardList(s, shop.deals);
}

// One contract: its type, its common fields and the kind's data as its save function writes
// it (so every saved field of every kind is covered, in the file's byte order).
void hashContract(Hasher &s, const ContractInstance *c) {
    s.str(contractTypeName(c->type));
    s.u32(c->id);
    s.u16(c->kindVersion);
    s.byte(c->reputation);
    s.byte(c->stigma);
    s.u32(c->startCycle);
    s.u32(c->endCycle);
    s.u32(c->flags);
    s.u32(c->status);
    s.u32(c->timesSatisfied);
    if (!c->save) return;
    uint8_t bytes[256];
    OutputBuffer buffer{sizeof bytes, bytes};
    OutputStream out = fixedMemoryOutputStream(&buffer);
    c->save(const_cast<ContractInstance *>(c), &out);
    size_t n = out.written < sizeof bytes ? out.written : sizeof bytes;
    s.u32(uint32_t(n));
    s.bytes(bytes, n);
}

void hashContractList(Hasher &s, const AList &list) {
    s.u32(list.count);
    for (uint32_t i = 0; i < list.count; i++) hashContract(s, static_cast<const ContractInstance *>(list.data[i].p));
}

// kind 3: the offers; 4: the active contracts; 5: the rest of the state.
void hashContracts(Hasher &s, const CGVScene *c, uint32_t kind) {
    const ContractsState &t = c->contracts;
    if (kind == 3 || kind == 0) hashContractList(s, t.next);
    if (kind == 4 || kind == 0) hashContractList(s, t.active);
    if (kind != 5 && kind != 0) return;
    s.u32(t.selection);
    s.u32(t.rerollPrice);
    s.byte(t.mandatory);
    s.byte(t.contractlessExports);
    s.byte(t.offersEnabled);
    s.u32(t.vicCount);
    for (uint32_t i = 0; i < t.vicCount; i++) hashContract(s, t.vicOptions[i]);
    s.u32(t.vicChosen);
    s.u32(t.vicCycle);
    s.u32(t.vicActivationCycle);
    for (uint64_t w : t.rng) s.u64(w);
    const auto *stats = reinterpret_cast<const uint32_t *>(&t.stats);
    for (size_t i = 0; i < sizeof t.stats / 4; i++) s.u32(stats[i]);
    s.byte(c->reputationShift);
    s.byte(c->stigmaShift);
    s.u16(c->finalCycle);
}

void hashScene(Hasher &s, const CGVScene *c) {
    s.u64(c->clock.steps);
    s.u32(c->clock.stepInCycle);
    s.u32(c->clock.cycleLength);
    s.u32(c->clock.cycle);
    s.u32(c->clock.nextCycleLength);
    const CGVSceneState &t = c->state;
    s.u32(uint32_t(t.reputation));
    s.u32(uint32_t(t.stigma));
    s.byte(t.cardSlots);
    s.byte(t.electricTractionUsed);
    s.byte(t.stationRange);
    s.byte(t.combustionTractionUsed);
    s.byte(t.industryDistance);
    s.byte(t.cycleTimerDisabled);
    s.u16(t.peakLoadingSpeed);
    s.u64(t.extractionTotal);
    s.u32(t.featureLock);
    s.byte(t.gameEnd);
    s.byte(t.stigmaLimit);
    s.byte(t.gameMode);
    s.byte(t.gameEndCause);
    s.u32(t.stigmaTotal);
    s.u32(t.reputationTotal);
    s.u32(t.landscapingTotal);
    s.u32(t.treesCut);
    s.u64(t.bestTrainDelivered);
    s.byte(t.paused);
    // The score screen holds the steps as pausing does.
    s.byte(t.scoreScreen);
    s.byte(t.sandboxRules);
    // The counters of the IDs not hashed with their objects, the scenario being played and
    // the achievements this game has earned (all saved with the game).
    s.u32(c->cardIDs.next);
    s.u32(c->contractIDs.next);
    // The tutorial's progress: its step, wait and every message it has shown (counters and
    // statuses are what the step reads back on later steps).
    const CGVScenarioState &scn = c->scenarioState;
    s.u32(scn.scenario);
    s.u32(scn.step);
    s.u32(scn.subStep);
    s.u32(uint32_t(scn.messages.count));
    for (const LHMapEntry *e = scn.messages.first; e; e = e->next) {
        auto *m = static_cast<const CGVScenarioMessage *>(e->value.p);
        s.u32(m->key);
        s.u32(m->status);
        s.u32(m->counter);
        s.u32(m->bufferSize);
        s.str(m->text);
    }
    // Set bits only: the words past the last set one depend on how the set grew.
    const BitSet &earned = c->gameAchievements;
    uint32_t words = earned.wordCount;
    while (words && !earned.words[words - 1]) words--;
    s.u32(words);
    for (uint32_t k = 0; k < words; k++) s.u32(earned.words[k]);
}

// The parts of the desynchronisation check: each a share of what cgvStateHash covers.
void hashIndustryStock(Hasher &s, const CGVScene *c) {
    s.u32(c->industryIDs.map.count);
    for (const LHMapEntry *e = c->industryIDs.map.first; e; e = e->next) {
        const auto *in = static_cast<const CGVIndustry *>(e->value.p);
        s.u32(in->id);
        for (int32_t v : in->stock) s.u32(uint32_t(v));
    }
}

void hashIndustryRest(Hasher &s, const CGVScene *c) {
    s.u32(c->industryIDs.next);
    for (const LHMapEntry *e = c->industryIDs.map.first; e; e = e->next) {
        const auto *in = static_cast<const CGVIndustry *>(e->value.p);
        s.u32(in->id);
        for (int32_t v : in->capacity) s.u32(uint32_t(v));
        hashIndustryFigures(s, in);
    }
}

void hashTrainPart(Hasher &s, const CGVScene *c, uint32_t kind) {
    const AList &list = c->map.trains;
    s.u32(list.count);
    if (kind == 8) s.u32(c->trainIDs.next);
    for (uint32_t i = 0; i < list.count; i++) {
        auto *t = static_cast<Train *>(list.data[i].p);
        s.u32(t->id);
        switch (kind) {
            case 8:  // the vehicles
                s.u32(t->vehicles.count);
                for (uint32_t k = 0; k < t->vehicles.count; k++) s.u32(trainGetVehicle(t, k)->type);
                break;
            case 9:  // the orders
                s.u32(t->orders.count);
                for (uint32_t k = 0; k < t->orders.count; k++) hashOrder(s, *trainGetOrder(t, k));
                s.u32(t->currentOrder);
                hashOrder(s, t->served);
                hashOrder(s, t->shunt);
                break;
            case 10:  // the path
                hashTrainPath(s, t);
                break;
            case 11:  // the cargo
                for (uint32_t k = 0; k < t->vehicles.count; k++) {
                    const TrainVehicle *v = trainGetVehicle(t, k);
                    s.u32(v->cargo);
                    s.u16(v->load);
                    s.u16(v->loadMark);
                }
                s.u16(t->loadState);
                s.u16(t->emptied);
                s.u64(t->delivered);
                break;
            default: {  // the status: everything else
                s.u32(structureID(t->depot));
                s.u64(t->head);
                s.byte(t->retry);
                s.byte(t->moved);
                s.byte(t->go);
                s.byte(t->turn);
                s.u32(t->mode);
                s.u32(t->phase);
                s.u32(t->status);
                s.u32(structureID(t->servedStructure));
                s.u32(structureID(t->lastStructure));
                s.u16(t->retryCountdown);
                s.u16(t->retryCount);
                s.u16(t->vehicleCursor);
                s.u32(t->brakeStep);
                s.u32(t->brakeDistance);
                s.u32(t->speed);
                s.u32(t->length);
                s.u32(t->mass);
                s.u32(t->messageCooldown);
                s.u64(t->repathCostLimit);
                s.u64(t->fuelUsed);
                s.u64(t->energyUsed);
                s.u32(t->shuntPartner ? t->shuntPartner->id : 0);
                s.u32(t->shuntSelection.wordCount);
                for (uint32_t k = 0; k < t->shuntSelection.wordCount; k++) s.u32(t->shuntSelection.words[k]);
                break;
            }
        }
    }
}

// The map outside its tiles: the header, deposits, vegetation, portals and reservations.
void hashMapRest(Hasher &s, const CGVMap *m) {
    hashMapHeader(s, m);
    if (!m->heights) return;
    hashMapObjects(s, m);
}

void hashChunk(Hasher &s, const CGVMap *m, uint32_t chunk) {
    if (!m->heights) return;
    uint32_t perRow = (uint32_t(m->width) + 15) / 16;
    uint32_t x0 = (chunk % perRow) * 16, y0 = (chunk / perRow) * 16;
    for (uint32_t y = y0; y < y0 + 16 && y < m->height; y++)
        for (uint32_t x = x0; x < x0 + 16 && x < m->width; x++) {
            // The tile's corner heights, word and owner.
            s.byte(m->heights[y][x]);
            s.u32(m->tiles[y][x]);
            s.u32(m->owners[y][x] ? m->owners[y][x]->id : 0);
        }
    // The last row and column of corners belong to the chunks at the map's edges.
    if (x0 + 16 >= m->width)
        for (uint32_t y = y0; y <= y0 + 16 && y <= m->height; y++) s.byte(m->heights[y][m->width]);
    if (y0 + 16 >= m->height)
        for (uint32_t x = x0; x < x0 + 16 && x < m->width; x++) s.byte(m->heights[m->height][x]);
}

}  // namespace

uint32_t cgvStateHashChunks(const CGVMap *map) {
    if (!map->heights) return 0;
    return ((uint32_t(map->width) + 15) / 16) * ((uint32_t(map->height) + 15) / 16);
}

uint64_t cgvStateHashPart(const CGVScene *scene, uint32_t kind, uint32_t chunk) {
    Hasher s;
    switch (kind) {
        case 0:
            hashScene(s, scene);
            hashPower(s, &scene->power);
            hashMapRest(s, &scene->map);
            break;
        case 6: hashIndustryStock(s, scene); break;
        case 7:
            hashIndustryRest(s, scene);
            hashStructures(s, scene);
            break;
        case 8: case 9: case 10: case 11: case 12: hashTrainPart(s, scene, kind); break;
        case 13:
            if (chunk < cgvStateHashChunks(&scene->map)) hashChunk(s, &scene->map, chunk);
            break;
        case 1: case 2: hashCards(s, scene, kind); break;
        case 3: case 4: case 5: hashContracts(s, scene, kind); break;
        default: break;
    }
    return s.h;
}

uint64_t cgvStateHashMap(const CGVMap *map) {
    Hasher s;
    hashMap(s, map);
    return s.h;
}

uint64_t cgvStateHash(const CGVScene *scene) {
    Hasher s;
    hashScene(s, scene);
    hashMap(s, &scene->map);
    hashPower(s, &scene->power);
    hashIndustries(s, scene);
    hashStructures(s, scene);
    hashTrains(s, scene);
    hashContracts(s, scene, 0);
    hashCards(s, scene, 0);
    return s.h;
}
