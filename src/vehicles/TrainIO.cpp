// The train section "LOCO" of the map file: one section per train, structures and trains
// named by their index in the section (0 none), vehicle types by value through the map's
// type table.
#include <cstring>
#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/vehicles/TrainIO";

namespace {

constexpr uint32_t HEADER_SIZE = 88, BLOCK_SIZE = 48, ORDER_SIZE = 16;
// The most selection words a train of 255 vehicles needs.
constexpr uint32_t MAX_SELECTION_WORDS = (TRAIN_MAX_VEHICLES + 31) / 32;

void put8(uint8_t *p, uint8_t v) { *p = v; }

uint32_t indexOf(const LHMap *map, const void *object) {
    if (!object) return 0;
    LHMapEntry *e = lhMapGetEntry(map, object);
    return e ? uint32_t(e->value.i) : 0;
}

void putOrder(uint8_t *p, const TrainOrder *o, const LHMap *structures) {
    cgvIOPut32(p, indexOf(structures, o->target));
    cgvIOPut16(p + 4, uint16_t(o->loadingMode));
    put8(p + 6, o->waitForAnyAmount);
    put8(p + 7, 0);
    cgvIOPut32(p + 8, o->resourceMask);
    put8(p + 12, o->waiting);
    put8(p + 13, o->autoStop);
    put8(p + 14, o->loadAmount);
    put8(p + 15, o->selfDestruct);
}

void getOrder(const uint8_t *p, TrainOrder *o, const AList *structures, uint32_t version) {
    *o = TrainOrder{};
    o->target = static_cast<CGVStructure *>(cgvIOStructureGet(structures, cgvIOGet32(p)));
    o->loadingMode = cgvIOGet16(p + 4);
    o->waitForAnyAmount = p[6] ? 1 : 0;
    o->resourceMask = cgvIOGet32(p + 8);
    o->waiting = p[12];
    o->autoStop = version >= 5 ? p[13] : 0;
    o->loadAmount = p[14];
    o->selfDestruct = p[15] ? 1 : 0;
}

uint32_t blockSize(uint32_t version) {
    if (version == 0) return 0;
    if (version == 1) return 4;
    if (version <= 5) return 8;
    if (version <= 7) return 16;
    if (version == 8) return 32;
    return BLOCK_SIZE;
}

void readBytes(InputStream *in, size_t n, void *to) { inputStreamReadFullyL(in, "trainRead", VORN_SRC, __LINE__, n, to); }

// A count of records of at least size bytes each cannot exceed what the stream still holds.
void checkRoom(InputStream *in, uint64_t count, uint64_t size, const char *what) {
    if (count * size > in->remaining) THROW(EX_BAD_DATA, "Too many %s: %llu", what, (unsigned long long)count);
}

CGVDepot *depotAt(const AList *structures, uint32_t index, const char *message) {
    auto *s = static_cast<CGVStructure *>(cgvIOStructureGet(structures, index));
    if (s && !(s->flags & CGV_STRUCT_DEPOT)) THROW(EX_BAD_DATA, message, s->d.name);
    return reinterpret_cast<CGVDepot *>(s);
}

// The figures the step moves the train by, bounded by what its vehicles and its path allow:
// a head or a speed beyond them would have the step book and release track the path never
// held, and every later save of the game would fail to load. A braking train's stop into its
// depot is bounded as the step bounds it.
void checkMotion(Train *train) {
    if (train->length > train->fullLength)
        THROW(EX_BAD_DATA, "Train length %u beyond its vehicles' %u", train->length, train->fullLength);
    if (train->speed > train->speedLimit)
        THROW(EX_BAD_DATA, "Train speed %u beyond its limit %u", train->speed, train->speedLimit);
    bool braking = train->phase == TRAIN_PHASE_BRAKING || train->phase == TRAIN_PHASE_BRAKING_STOP;
    if (braking && (train->brakeStep > train->speedLimit || train->brakeDistance > CGV_PATH_TILE))
        THROW(EX_BAD_DATA, "Train braking by %u over %u", train->brakeStep, train->brakeDistance);
    const CGVPath *path = train->path;
    if (!path) return;
    uint32_t count = cgvPathCount(path);
    uint64_t end = cgvPathEnd(path);
    // A path that ends in a depot takes the train in: its front runs and brakes on past the
    // path's last step, into the depot, until the whole train is inside (a train turned round
    // while its rear was still in the depot it left starts so), and a stop comes short of that,
    // by the rule the step keeps (trainIntoDepot). The rest of the train stays on the path.
    uint64_t inside = 0;
    const bool depotAhead = trainIntoDepot(train, &inside);
    const bool intoDepot = depotAhead && train->head > end;
    if (train->head > (depotAhead ? inside : end))
        THROW(EX_BAD_DATA, "Train head %#llx beyond its path's end %#llx",
              (unsigned long long)train->head, (unsigned long long)end);
    // Running into its depot, a train is taken in as its head reaches that point.
    const bool moving = braking || train->phase == TRAIN_PHASE_RUNNING;
    if (moving && depotAhead && train->head >= inside)
        THROW(EX_BAD_DATA, "Train moving on at %#llx, wholly inside its depot at %#llx",
              (unsigned long long)train->head, (unsigned long long)inside);
    // Earlier builds let a train braking into its depot (stopped or turned by its player, or
    // out of traction) brake on to or past the point where the whole train is inside, and
    // wrote such games. The step bounds that stop short of the point at the train's next
    // step; the load bounds it so at once, and the game runs on as the step would.
    if (braking && depotAhead) train->brakeDistance = uint32_t(trainWithinBooking(train, train->brakeDistance));
    const uint64_t stop = train->head + train->brakeDistance;
    if (braking && (depotAhead ? stop >= inside : stop > end))
        THROW(EX_BAD_DATA, "Train braking past its path's end: %u", train->brakeDistance);
    // The steps under the train are booked again, without a look at the track, when it turns
    // or plans anew: a tunnel or bridge among them stands.
    uint32_t head = cgvPathStepAt(path, train->head, 1);
    uint32_t tail = train->head > train->length ? cgvPathStepAt(path, train->head - train->length, 0) : 0;
    cgvPathCheckStanding(path->paths, reinterpret_cast<const CGVPathStep *>(path->steps.data), count, tail, head);
    // Turning round and planning anew book the steps under the train again without asking
    // whether another train holds them: the train stands on steps it has booked, from its
    // tail's to its head's (a head on the end of a step stands on that step, as the booking
    // sees it; a head inside the depot at the path's end stands on the last booked step). One
    // without a booking stands on its path's last step, as a train that has stopped inside its
    // depot or turned round there does: a turn then books nothing, and a new plan books from
    // the step its search starts at.
    if (path->reservedStart >= path->reservedEnd) {
        if (tail + 1 < count)
            THROW(EX_BAD_DATA, "Train on steps %u..%u of %u without a booking", tail, head, count);
        return;
    }
    if (intoDepot && head >= path->reservedEnd) head = path->reservedEnd - 1;
    if (moving) {
        if (head < path->reservedStart || head >= path->reservedEnd || tail < path->reservedStart)
            THROW(EX_BAD_DATA, "Train body on steps %u..%u outside its booking %u..%u", tail, head,
                  path->reservedStart, path->reservedEnd);
        return;
    }
    // One that stands moves on from there, booking ahead of the booking it has.
    if (head < path->reservedStart || head >= path->reservedEnd)
        THROW(EX_BAD_DATA, "Train head on step %u outside its booking %u..%u", head, path->reservedStart,
              path->reservedEnd);
    if (tail < path->reservedStart)
        THROW(EX_BAD_DATA, "Train tail on step %u outside its booking %u..%u", tail, path->reservedStart,
              path->reservedEnd);
}

}  // namespace

void trainWriteTypeTable(OutputStream *out) {
    cgvIOWriteU(out, RAIL_VEHICLE_TYPE_COUNT);
    for (const RailVehicleTypeInfo &r : railVehicleTypes) {
        cgvIOWriteI(out, int32_t(r.value));
        cgvIOWriteStr(out, r.id);
    }
}

void trainWrite(Train *train, const LHMap *structureMap, const LHMap *trainMap, OutputStream *out) {
    uint8_t header[HEADER_SIZE] = {};
    CGVPath *path = train->path;
    cgvIOPut32(header, train->vehicles.count);
    cgvIOPut32(header + 4, train->orders.count);
    cgvIOPut32(header + 8, train->currentOrder);
    cgvIOPut32(header + 12, path ? cgvPathCount(path) : 0);
    cgvIOPut32(header + 16, path ? path->reservedStart : 0);
    cgvIOPut32(header + 20, path ? path->reservedEnd : 0);
    cgvIOPut64(header + 24, train->head);
    put8(header + 32, train->go);
    put8(header + 33, train->turn);
    put8(header + 34, uint8_t(train->mode));
    put8(header + 35, uint8_t(train->phase));
    cgvIOPut32(header + 36, indexOf(structureMap, train->depot));
    putOrder(header + 40, &train->served, structureMap);
    cgvIOPut32(header + 56, indexOf(structureMap, train->servedStructure));
    cgvIOPut16(header + 60, train->retryCountdown);
    cgvIOPut16(header + 62, train->retryCount);
    cgvIOPut16(header + 64, train->vehicleCursor);
    cgvIOPut16(header + 66, train->loadState);
    cgvIOPut32(header + 68, train->brakeStep);
    cgvIOPut32(header + 72, train->brakeDistance);
    cgvIOPut32(header + 76, train->speed);
    cgvIOPut32(header + 80, train->length);
    cgvIOPut32(header + 84, train->id);
    uint8_t block[BLOCK_SIZE] = {};
    cgvIOPut16(block, uint16_t(train->status));
    put8(block + 2, train->retry);
    put8(block + 3, train->moved);
    // The train's place in its depot's rows rides in the block's spare half-word, so that a
    // loaded depot lists its trains as the saved one did (older files read 0: unknown).
    int64_t row = train->depot ? aListIndexOfV(&train->depot->rows, train) : -1;
    cgvIOPut16(block + 4, row >= 0 && row < 0xFFFF ? uint16_t(row + 1) : 0);
    cgvIOPut16(block + 6, train->emptied);
    cgvIOPut64(block + 8, train->repathCostLimit);
    cgvIOPut64(block + 16, train->delivered);
    cgvIOPut32(block + 24, indexOf(structureMap, train->lastStructure));
    // The warning cooldown rides in the block's spare word, so that a loaded game logs its
    // warnings at the same steps as the game that was saved (older files read 0 there).
    cgvIOPut32(block + 28, train->messageCooldown);
    cgvIOPut64(block + 32, train->fuelUsed);
    cgvIOPut64(block + 40, train->energyUsed);

    cgvIOWriteU(out, TRAIN_VERSION);
    out->write(out, HEADER_SIZE, header);
    out->write(out, BLOCK_SIZE, block);
    cgvIOWriteU(out, cgvTag("VHCL"));
    out->write(out, size_t(train->vehicles.count) * sizeof(TrainVehicle), train->vehicles.data);
    cgvIOWriteU(out, cgvTag("ORDR"));
    for (uint32_t i = 0; i < train->orders.count; i++) {
        uint8_t o[ORDER_SIZE];
        putOrder(o, trainGetOrder(train, i), structureMap);
        out->write(out, ORDER_SIZE, o);
    }
    cgvIOWriteU(out, cgvTag("SHNT"));
    cgvIOWriteU(out, indexOf(trainMap, train->shuntPartner));
    cgvIOWriteU(out, train->shunt.autoStop ? 1 : 0);
    cgvIOWriteU(out, indexOf(structureMap, train->shunt.target));
    cgvIOWriteU(out, train->shuntSelection.wordCount);
    for (uint32_t i = 0; i < train->shuntSelection.wordCount; i++) cgvIOWriteU(out, train->shuntSelection.words[i]);
    cgvIOWriteU(out, cgvTag("PATH"));
    if (path) out->write(out, size_t(cgvPathCount(path)) * sizeof(CGVPathStep), path->steps.data);
}

void trainCheckBookings(Train *const *trains, uint32_t count) {
    for (uint32_t t = 0; t < count; t++) {
        CGVPath *path = trains[t]->path;
        if (!path) continue;
        const CGVPathStep *steps = reinterpret_cast<const CGVPathStep *>(path->steps.data);
        uint32_t end = std::min(path->reservedEnd, cgvPathCount(path) - 1);
        for (uint32_t i = path->reservedStart; i < end; i++) {
            if (steps[i].kind != 0) continue;
            // The way into the tile through the edge this train leaves it by.
            Train *other = path->paths->grid[steps[i].y][steps[i].x].owners[(steps[i + 1].direction + 2) & 3];
            if (other && other != trains[t])
                THROW(EX_BAD_DATA, "Train %u booked across the booking of train %u at %i %i", trains[t]->id,
                      other->id, steps[i].x, steps[i].y);
        }
    }
}

void trainResolvePartner(Train *train, const AList *trains, uint32_t partnerIndex) {
    if (partnerIndex >= trains->count)
        THROW(EX_BAD_DATA, "Shunt order other train index out of bounds (%u / %zu)", partnerIndex,
              size_t(trains->count));
    train->shuntPartner = static_cast<Train *>(trains->data[partnerIndex].p);
}

void trainRestoreRows(Train *const *trains, const TrainReadLinks *links, uint32_t count) {
    // The trains of each depot in reading order, gathered in one pass: the depots in the
    // order of their first train, each with the indices of its trains.
    std::vector<std::pair<CGVDepot *, uint32_t>> byDepot;
    byDepot.reserve(count);
    for (uint32_t i = 0; i < count; i++)
        if (trains[i]->depot) byDepot.push_back({trains[i]->depot, i});
    std::stable_sort(byDepot.begin(), byDepot.end(),
                     [](const auto &a, const auto &b) { return std::less<CGVDepot *>()(a.first, b.first); });
    std::vector<std::pair<uint32_t, uint32_t>> groups;  // (first train's index, start in byDepot)
    for (size_t k = 0; k < byDepot.size(); k++)
        if (k == 0 || byDepot[k].first != byDepot[k - 1].first) groups.push_back({byDepot[k].second, uint32_t(k)});
    std::sort(groups.begin(), groups.end());
    for (const auto &group : groups) {
        CGVDepot *depot = byDepot[group.second].first;
        // The depot's trains with their saved rows; any unknown row keeps the reading order.
        std::vector<std::pair<uint32_t, Train *>> placed;
        bool known = true;
        for (size_t k = group.second; k < byDepot.size() && byDepot[k].first == depot && known; k++) {
            uint32_t j = byDepot[k].second;
            known = links[j].row != 0;
            placed.push_back({links[j].row, trains[j]});
        }
        if (!known) continue;
        std::stable_sort(placed.begin(), placed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        // Empty rows stay where they are; the trains fill the other slots in saved order.
        AList *rows = &depot->rows;
        size_t k = 0;
        for (uint32_t r = 0; r < rows->count && k < placed.size(); r++)
            if (rows->data[r].p) rows->data[r].p = placed[k++].second;
    }
}

// The memo's slot of a type's number: the one holding it, else the free one it would take
// (null when every slot holds another).
static TrainTypeMemo::Slot *memoSlot(TrainTypeMemo *memo, uint32_t saved) {
    constexpr uint32_t n = std::size(TrainTypeMemo{}.slots);
    uint32_t at = (saved * 0x9E3779B1u >> 26) % n;
    for (uint32_t k = 0; k < n; k++, at = (at + 1) % n) {
        TrainTypeMemo::Slot *slot = &memo->slots[at];
        if (slot->type == 0 || slot->saved == saved) return slot;
    }
    return nullptr;
}

Train *trainRead(CGVScene *scene, const LHMap *typeMap, const AList *structures, const AList *trains,
                 uint32_t trainTotal, TrainReadLinks *links, InputStream *in, TrainTypeMemo *memo) {
    CGVScene *sc = scene;
    *links = TrainReadLinks{};
    uint32_t version = cgvIOReadU(in);
    if (version > TRAIN_VERSION) THROW(EX_BAD_DATA, "Unsupported train version %u", version);
    uint8_t header[HEADER_SIZE];
    readBytes(in, HEADER_SIZE, header);
    uint8_t block[BLOCK_SIZE] = {};
    readBytes(in, blockSize(version), block);

    // Every count and state is bounded before anything is built from it.
    uint32_t n = cgvIOGet32(header), m = cgvIOGet32(header + 4), p = cgvIOGet32(header + 12);
    uint8_t mode = header[34], phase = header[35];
    if (n > TRAIN_MAX_VEHICLES) THROW(EX_BAD_DATA, "Too many train vehicles: %u", n);
    checkRoom(in, n, sizeof(TrainVehicle), "train vehicles");
    checkRoom(in, m, ORDER_SIZE, "train orders");
    checkRoom(in, p, sizeof(CGVPathStep), "train path steps");
    if (mode > 2) THROW(EX_BAD_DATA, "Unknown train mode %u", unsigned(mode));
    if (phase > TRAIN_PHASE_TURNING) THROW(EX_BAD_DATA, "Unknown train phase %u", unsigned(phase));

    CGVDepot *depot = depotAt(structures, cgvIOGet32(header + 36), "Train depot is not a depot, got %s");
    if (version >= 10) {
        uint32_t id = cgvIOGet32(header + 84);
        if (id == 0 || id == 0xFFFFFFFFu) THROW(EX_BAD_DATA, "Invalid train ID %u", id);
        sc->trainIDs.next = id;
    }
    Train *train = trainNewL(__func__, VORN_SRC, __LINE__, scene, depot, false);
    TRY
        train->currentOrder = cgvIOGet32(header + 8);
        train->retry = block[2] ? 1 : 0;
        train->moved = block[3] ? 1 : 0;
        train->go = header[32] ? 1 : 0;
        train->turn = header[33] ? 1 : 0;
        train->mode = mode;
        train->phase = phase;
        getOrder(header + 40, &train->served, structures, version);
        train->servedStructure = static_cast<CGVStructure *>(cgvIOStructureGet(structures, cgvIOGet32(header + 56)));
        train->lastStructure = static_cast<CGVStructure *>(cgvIOStructureGet(structures, cgvIOGet32(block + 24)));
        train->retryCountdown = cgvIOGet16(header + 60);
        train->retryCount = cgvIOGet16(header + 62);
        train->vehicleCursor = cgvIOGet16(header + 64);
        train->loadState = cgvIOGet16(header + 66);
        train->head = cgvIOGet64(header + 24);
        train->brakeStep = cgvIOGet32(header + 68);
        train->brakeDistance = cgvIOGet32(header + 72);
        train->speed = cgvIOGet32(header + 76);
        train->status = cgvIOGet16(block);
        train->emptied = cgvIOGet16(block + 6);
        train->repathCostLimit = cgvIOGet64(block + 8);
        train->delivered = cgvIOGet64(block + 16);
        train->messageCooldown = cgvIOGet32(block + 28);
        links->row = depot ? cgvIOGet16(block + 4) : 0;
        train->fuelUsed = cgvIOGet64(block + 32);
        train->energyUsed = cgvIOGet64(block + 40);

        cgvIOExpectU(in, "train vehicles", cgvTag("VHCL"));
        for (uint32_t i = 0; i < n; i++) {
            TrainVehicle v;
            readBytes(in, sizeof v, &v);
            TrainTypeMemo::Slot *slot = memo ? memoSlot(memo, v.type) : nullptr;
            int32_t type = slot ? slot->type : 0;
            if (type == 0) {
                LHMapEntry *e = lhMapGetEntry(typeMap, reinterpret_cast<const void *>(intptr_t(int32_t(v.type))));
                if (!e) THROW(EX_BAD_DATA, "Rail vehicle type %u not in map", v.type);
                const char *name = static_cast<const char *>(e->value.p);
                type = kivOrd_RailVehicleType(name);
                if (type == 0) THROW(EX_BAD_DATA, "Rail vehicle type %s does not exist", name);
                if (slot) *slot = TrainTypeMemo::Slot{v.type, type};
            }
            v.type = uint32_t(type);
            if (v.cargo & (v.cargo - 1) || v.cargo >= (1u << CGV_RESOURCE_COUNT))
                THROW(EX_BAD_DATA, "Bad train cargo %#x", v.cargo);
            pListAddV(&train->vehicles, 1, &v);
        }
        cgvIOExpectU(in, "train orders", cgvTag("ORDR"));
        for (uint32_t i = 0; i < m; i++) {
            uint8_t o[ORDER_SIZE];
            readBytes(in, ORDER_SIZE, o);
            TrainOrder order;
            getOrder(o, &order, structures, version);
            pListAddV(&train->orders, 1, &order);
        }
        if (version >= 4) {
            cgvIOExpectU(in, "shunt order", cgvTag("SHNT"));
            uint32_t partner = cgvIOReadU(in);
            // Trains are read in list order, so a partner may come later in the section.
            if (partner > trainTotal)
                THROW(EX_BAD_DATA, "Shunt order other train index out of bounds (%u / %zu)", partner,
                      size_t(trainTotal) + 1);
            if (partner < trains->count) train->shuntPartner = static_cast<Train *>(trains->data[partner].p);
            else links->partner = partner;
            if (version >= 7) train->shunt.autoStop = cgvIOReadU(in) ? 1 : 0;
            CGVDepot *shuntDepot = depotAt(structures, cgvIOReadU(in), "Shunt order depot is not a depot: %s");
            train->shunt.target = shuntDepot ? &shuntDepot->s : nullptr;
            uint32_t words = cgvIOReadU(in);
            if (words > MAX_SELECTION_WORDS) THROW(EX_BAD_DATA, "Shunt selection too long: %u words", words);
            bitSetResize(&train->shuntSelection, words ? words : 1);
            for (uint32_t i = 0; i < words; i++) train->shuntSelection.words[i] = cgvIOReadU(in);
        }
        cgvIOExpectU(in, "train path", cgvTag("PATH"));
        if (p > 0) {
            std::vector<CGVPathStep> steps(p);
            readBytes(in, size_t(p) * sizeof(CGVPathStep), steps.data());
            uint32_t start = cgvIOGet32(header + 16), end = cgvIOGet32(header + 20);
            if (end == 0) end = p - 1;
            cgvPathCheckLoaded(&sc->map.paths, steps.data(), p, start, end);
            CGVPath *path = cgvPathNewL0(__func__, VORN_SRC, __LINE__, &sc->map.paths,
                                         train, p);
            train->path = path;
            cgvPathAddSteps(path, steps.data(), p);
            // The trains read before it hold their bookings: one this booking meets is a
            // damaged file, not a fault of the game.
            TRY
                cgvPathReserve(path, start, end);
            CATCH(EX_GAME_STATE)
                THROW_CAUSED(EX_BAD_DATA, "Train %u booked where another train is booked", train->id);
            END_TRY
        }
        trainRecompute(train);
        train->length = cgvIOGet32(header + 80);
        checkMotion(train);
    CATCH(EX_ANY)
        dispose(&train->d);
        RETHROW();
    END_TRY
    return train;
}
