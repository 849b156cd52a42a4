// The train actions. Every function runs on every peer at the action's frame, so it reads
// and changes only the world; popups and sounds go to the local player alone.
#include "src/vehicles/TrainActions.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Vorn/src/Exception.h"
#include "src/CGVIDMap.h"
#include "src/CGVNetMessage.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/vehicles/TrainActions";

namespace {

// Every bit set, so an order with this mask takes any good; netOrderCreate uses it for
// resourceIndex -1 and netOrderModify for any good value at or past CGV_RESOURCE_COUNT.
constexpr uint32_t ALL_GOODS = 0xFFFFFFFFu;
// Words of 32 marks each in a NetShunt record, 256 vehicle marks per train; marksOf trims them and
// the BitSets of netShunt span the same words.
constexpr uint32_t SEND_WORDS = 8;

// The objects an action names, looked up in the world it runs on; a missing one raises the
// lookup's "no longer exists" exception.
Train *trainOf(CGVScene *scene, uint32_t id) { return static_cast<Train *>(cgvTrainByID(scene, id)); }
CGVStructure *structureOf(CGVScene *scene, uint32_t id) {
    return static_cast<CGVStructure *>(cgvStructureByID(scene, id));
}

// The text goes in the first argument with no format. The error-line refusals below pass null
// there and a format string instead.
void popup(const char *text) { cgvRefuseAction(text, nullptr); }

// The world's Train Core, or null before it is placed.
CGVDepot *coreDepot(CGVScene *scene) {
    // Null when no core structure exists, and also when the structure lacks the depot flag, so
    // every caller refuses instead of using a non-depot as the Train Core.
    auto *s = reinterpret_cast<CGVStructure *>(scene->coreStructure);
    if (!s || !(s->flags & CGV_STRUCT_DEPOT)) return nullptr;
    return reinterpret_cast<CGVDepot *>(s);
}

// May be null, so callers check it; trainLackingText counts a null stock as holding nothing.
CGVIndustry *coreStock(CGVScene *scene) { return trainCoreServices.stock(scene); }

// The depot of an ID; a structure that is not one writes the message with its name and ID.
CGVDepot *depotOf(CGVScene *scene, uint32_t id, const char *format) {
    // structureOf raises on a missing ID, so s is never null here; only a non-depot reaches the
    // refusal below.
    CGVStructure *s = structureOf(scene, id);
    if (!(s->flags & CGV_STRUCT_DEPOT)) {
        cgvRefuseAction(nullptr, format, s->d.name ? s->d.name : "", unsigned(id));
        return nullptr;
    }
    return reinterpret_cast<CGVDepot *>(s);
}

// Negative when the train is not in this depot's rows, which callers test with found < 0.
int64_t rowOf(CGVDepot *depot, Train *train) { return aListIndexOfV(&depot->rows, train); }

Train *rowTrain(CGVDepot *depot, uint32_t row) {
    // A row past the end gives null, just like an empty row, so netTrainBuild treats both as a new
    // train.
    return row < depot->rows.count ? static_cast<Train *>(depot->rows.data[row].p) : nullptr;
}

// Index of the lowest set bit, e.g. 8 gives 3; __builtin_ctz is undefined for 0, so callers pass
// only bits that pass validGood.
uint32_t goodIndex(uint32_t bit) { return uint32_t(__builtin_ctz(bit)); }

// Exactly one bit, and below the resource count: 4 passes, 6 fails because 6 & 5 is 4, and 0
// fails.
bool validGood(uint32_t bit) { return bit != 0 && (bit & (bit - 1)) == 0 && bit < (1u << CGV_RESOURCE_COUNT); }

// Adds amount to a stock without passing its capacity; a stock already above it keeps its
// amount.
void refund(CGVIndustry *stock, uint32_t good, int64_t amount) {
    // A reference, so the stock is written in place.
    int32_t &have = stock->stock[good];
    int32_t cap = stock->capacity[good];
    // A non-positive amount or a stock at or above capacity changes nothing.
    if (amount <= 0 || have >= cap) return;
    // Summed in 64 bits so a large amount cannot overflow int32 before the cap applies, e.g. have
    // 900, cap 1000, amount 300 gives 1000.
    int64_t sum = int64_t(have) + amount;
    have = int32_t(sum < cap ? sum : cap);
}

}  // namespace

void trainLackingText(CGVScene *scene, char *out, uint32_t size, const int32_t *price, const char *text) {
    // With no room even the terminator cannot be written, so out is left untouched.
    if (size == 0) return;
    CGVIndustry *stock = coreStock(scene);
    // One part per good at most, so n never passes CGV_RESOURCE_COUNT.
    char parts[CGV_RESOURCE_COUNT][48];
    uint32_t n = 0;
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) {
        int64_t have = stock ? stock->stock[g] : 0;
        if (price[g] <= have) continue;
        // Rounded up to whole units, with a negative holding counted as zero: price 2500 and have
        // 1200 give (1300 + 999) / 1000 = 2.
        int64_t missing = (int64_t(price[g]) - (have > 0 ? have : 0) + 999) / 1000;
        // The good's name is looked up by its bit; an unknown good shows as "?".
        const KivValue_CGVResource *good = kivAttr_CGVResource(int32_t(1u << g));
        std::snprintf(parts[n++], sizeof parts[0], "%lld %s", static_cast<long long>(missing),
                      good ? good->displayName : "?");
    }
    int w = std::snprintf(out, size, "You are lacking ");
    // snprintf returns the length it wanted, so once w reaches size the text is truncated and the
    // loop stops appending.
    for (uint32_t i = 0; i < n && w >= 0 && uint32_t(w) < size; i++) {
        // No separator before the first part, " and " before the last, ", " between the others:
        // "A, B and C".
        const char *sep = i == 0 ? "" : i + 1 == n ? " and " : ", ";
        w += std::snprintf(out + w, size - uint32_t(w), "%s%s", sep, parts[i]);
    }
    // The " to " suffix is added only while room is left.
    if (w >= 0 && uint32_t(w) < size) std::snprintf(out + w, size - uint32_t(w), " to %s", text);
}

// ---------------------------------------------------------------- vehicles

void netCloneTrain(CGVScene *scene, NetCloneTrain *record) {
    // A locked feature returns silently on every peer, so the world stays the same everywhere.
    if (sceneFeatureLocked(scene, CGV_LOCK_CORE_VEHICLES)) return;
    // The train is looked up before the core check, so a missing train raises even when no core
    // exists.
    Train *train = trainOf(scene, record->train);
    CGVDepot *core = coreDepot(scene);
    if (!core) {
        cgvRefuseAction(nullptr, "Cannot clone train %u without a Train Core\n", unsigned(record->train));
        return;
    }
    // Tells trainClone whether this peer issued the action.
    trainClone(train, core, cgvNetActionLocal != 0);
}

void netDelVehicles(CGVScene *scene, NetDelVehicles *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_CORE_VEHICLES)) return;
    Train *train = trainOf(scene, record->train);
    uint32_t n = trainVehicleCount(train), from = record->vehicleOffset;
    // An offset past the last vehicle changes nothing, with no message.
    if (from >= n) return;
    if (train->path) {
        popup("The train is no longer fully inside the depot.");
        return;
    }
    // One vehicle, or with multi every vehicle from the offset to the end.
    uint32_t to = record->multi ? n : from + 1;
    // Without a core stock the vehicles are still removed, but nothing is refunded.
    if (CGVIndustry *stock = coreStock(scene)) {
        for (uint32_t i = from; i < to; i++) {
            const TrainVehicle *v = trainGetVehicle(train, i);
            // A load is refunded only when its cargo is one valid good and the load is non-zero;
            // refund caps it at capacity.
            if (validGood(v->cargo) && v->load) refund(stock, goodIndex(v->cargo), v->load);
            // The type's Metal cost comes back for each removed vehicle, also capped at capacity.
            if (const RailVehicleTypeInfo *r = railVehicleTypeInfo(v->type)) refund(stock, GOOD_METAL, r->cost[GOOD_METAL]);
        }
    }
    trainRemoveVehicles(train, from, record->multi);
    // A train left with no vehicles is disposed, e.g. three vehicles deleted from offset 0 with
    // multi.
    if (trainVehicleCount(train) == 0) dispose(&train->d);
}

void netTrainBuild(CGVScene *scene, NetTrainBuild *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_CORE_VEHICLES)) return;
    CGVDepot *core = coreDepot(scene);
    if (!core) {
        cgvRefuseAction(nullptr, "Cannot build rail vehicle type %i without a Train Core\n", int(record->type));
        return;
    }
    // Null for an empty row or a slot past the rows; the train is then created only after payment
    // succeeds.
    Train *train = rowTrain(core, record->slot);
    if (train) {
        if (train->path) {
            popup("The train in the build row is not fully inside the depot.");
            return;
        }
        // Only an existing train can be too long; a new one starts empty.
        if (trainVehicleCount(train) >= TRAIN_MAX_VEHICLES) {
            popup("The train would become too long.");
            return;
        }
    }
    const RailVehicleTypeInfo *info = railVehicleTypeInfo(uint32_t(record->type));
    if (!info) {
        cgvRefuseAction(nullptr, "Cannot build illegal rail vehicle type %i\n", int(record->type));
        return;
    }
    CGVIndustry *stock = coreStock(scene);
    // Every peer refuses, but only the peer that issued the action builds the lacking text and
    // shows it.
    if (!stock || !cgvStashContains(stock->stock, info->cost)) {
        if (cgvNetActionLocal) {
            char text[256];
            trainLackingText(scene, text, sizeof text, info->cost, "build this vehicle.");
            popup(text);
        }
        return;
    }
    // Payment is taken before a new train is created, so a refusal above leaves no empty train
    // behind.
    cgvStashSub(stock->stock, info->cost);
    // The true argument places the new train at the front, as front does in netTrainRearrange.
    if (!train) train = trainNewL(__func__, VORN_SRC, __LINE__, scene, core, true);
    trainAddVehicle(train, info->value);
    if (cgvNetActionLocal) {
        // On the local peer only, keeps the UI build row inside the rows, falling back to 0.
        if (uint32_t(cgvTrainBuildRow) >= core->rows.count) cgvTrainBuildRow = 0;
        trainUIHooks.vehicleBuilt();
    }
}

// ---------------------------------------------------------------- depot rows

void netTrainDepotShift(CGVScene *scene, NetTrainDepotShift *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_VEHICLE_DRAG)) return;
    CGVDepot *depot = depotOf(scene, record->depot, "Structure %s (id=%u) is not a depot\n");
    if (!depot) return;
    Train *train = trainOf(scene, record->train);
    // A train that is not in this depot's rows is ignored silently.
    int64_t found = rowOf(depot, train);
    if (found < 0) return;
    AList *rows = &depot->rows;
    uint32_t s = uint32_t(found);
    // Only the Train Core's build row, cgvTrainBuildRow, is kept in step with the rows; b is a
    // working copy that follows the same train.
    bool core = trainCoreServices.isCore(depot);
    int32_t b = cgvTrainBuildRow;
    if (!record->down) {
        // An empty first row, as the Train Core keeps, is filled rather than pushed down: [null,
        // T1, T2] with T2 moved up becomes [T2, T1], and a build row of 2 becomes 0.
        if (rows->data[0].p == nullptr) {
            aListRemove(rows, s);
            rows->data[0].p = train;
            if (b == int32_t(s)) b = 0;
            else if (b > int32_t(s)) b--;
        } else {
            // Rows above s shift down by one, so a build row below s is incremented: [T1, T2, T3]
            // with T3 moved up becomes [T3, T1, T2], and row 0 becomes 1.
            aListRemove(rows, s);
            aListInsert(rows, 0, value64P(train));
            if (b == int32_t(s)) b = 0;
            else if (b >= 0 && b < int32_t(s)) b++;
        }
    } else if (s == 0 && core) {
        // The Train Core keeps its first row, empty.
        rows->data[0].p = nullptr;
        // [T1, T2] with T1 moved down becomes [null, T2, T1]; a build row of 0 follows T1 to the
        // last row.
        aListAdd(rows, value64P(train));
        if (b == 0) b = int32_t(rows->count) - 1;
    } else {
        // Rows after s shift up, so a build row past s is decremented: [T1, T2, T3] with T1 moved
        // down becomes [T2, T3, T1], and row 2 becomes 1.
        aListRemove(rows, s);
        aListAdd(rows, value64P(train));
        if (b == int32_t(s)) b = int32_t(rows->count) - 1;
        else if (b > int32_t(s)) b--;
    }
    // Written back only for the Train Core and only while a build row is set; a negative build row
    // stays as it is.
    if (core && cgvTrainBuildRow >= 0) cgvTrainBuildRow = b;
}

void netTrainRearrange(CGVScene *scene, NetTrainRearrange *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_VEHICLE_DRAG)) return;
    CGVDepot *depot = depotOf(scene, record->depot, "Structure %s (id=%u) is not a depot\n");
    if (!depot) return;
    Train *source = trainOf(scene, record->sourceTrain);
    // The source must be one of this depot's rows, not just a train that exists.
    if (rowOf(depot, source) < 0) {
        cgvRefuseAction(nullptr, "Train %u is not in depot %u\n", unsigned(record->sourceTrain), unsigned(record->depot));
        return;
    }
    if (source->path) {
        popup("Cannot move vehicle(s) because the source train is not fully inside the Train Core");
        return;
    }
    // Checked before the target so a bad index never reaches trainMoveVehicles.
    if (record->sourceIndex >= trainVehicleCount(source)) {
        cgvRefuseAction(nullptr, "Invalid source vehicle %u for NetTrainRearrange\n", unsigned(record->sourceIndex));
        return;
    }
    int32_t slot = record->targetSlot;
    uint32_t rows = depot->rows.count;
    Train *target = nullptr;
    bool fresh = false, front = false;
    // Slot -2 moves vehicles within the source train.
    if (slot == -2) {
        target = source;
    } else if (slot >= 0 && uint32_t(slot) < rows) {
        target = rowTrain(depot, uint32_t(slot));
        if (target && target->path) {
            popup("The target train is no longer fully inside the depot");
            return;
        }
        fresh = front = !target;
    } else if (slot == -1 || (slot >= 1 && uint32_t(slot) >= rows)) {
        fresh = true;
    } else {
        cgvRefuseAction(nullptr, "Invalid target slot %i for NetTrainRearrange\n", int(slot));
        return;
    }
    // A new train is empty: only position 0 of it takes vehicles.
    uint32_t targetCount = fresh ? 0 : trainVehicleCount(target);
    // Beyond the target's end changes nothing; for a new train only index 0 passes.
    if (record->targetIndex > targetCount) return;
    // The length check applies only to another existing train. A move within the source keeps its
    // length, and a new train can hold at most what the source had. Example: 5 vehicles,
    // sourceIndex 2 with multi moves 3.
    if (!fresh && target != source) {
        uint32_t moving = record->multi ? trainVehicleCount(source) - record->sourceIndex : 1;
        if (targetCount + moving > TRAIN_MAX_VEHICLES) {
            popup("Cannot move vehicle(s) because the target train would be too long");
            return;
        }
    }
    if (fresh) {
        // The new train is created only after every check has passed, and it takes the source's
        // orders.
        target = trainNewL(__func__, VORN_SRC, __LINE__, scene, depot, front);
        trainCopyOrders(target, source);
    }
    trainMoveVehicles(target, record->targetIndex, source, record->sourceIndex, record->multi);
    if (trainVehicleCount(target) == 0) dispose(&target->d);
}

// ---------------------------------------------------------------- switches

void netTrainGo(CGVScene *scene, NetTrainGo *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_GO)) return;
    // trainOf raises on a missing train; any non-zero value becomes 1.
    trainOf(scene, record->train)->go = record->value ? 1 : 0;
}

void netTrainTurn(CGVScene *scene, NetTrainTurn *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_TURN)) return;
    trainOf(scene, record->train)->turn = record->value ? 1 : 0;
}

void netReturnToCore(CGVScene *scene, NetReturnToCore *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_RETURN)) return;
    Train *train = trainOf(scene, record->train);
    train->mode = record->value ? 1 : 0;
    // Turning return on also sets go, so the train sets off; turning it off leaves go as it was.
    if (record->value) train->go = 1;
}

// ---------------------------------------------------------------- orders

void netOrderSkip(CGVScene *scene, NetOrderSkip *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_ORDERS)) return;
    Train *train = trainOf(scene, record->train);
    uint32_t n = trainOrderCount(train);
    // With no orders there is nothing to skip, and the modulo below would divide by zero.
    if (n == 0) return;
    // Reduced modulo n first, since currentOrder may lie past the end after deletions.
    uint32_t c = train->currentOrder % n;
    // Wraps around: with n 3, back from 0 gives 2 and forward from 2 gives 0.
    train->currentOrder = record->back ? (c + n - 1) % n : (c + 1) % n;
}

void netOrderCreate(CGVScene *scene, NetOrderCreate *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_ORDERS)) return;
    Train *train = trainOf(scene, record->train);
    // The target is looked up before the checks, so a missing structure raises even when the
    // record is refused for other reasons.
    CGVStructure *target = structureOf(scene, record->target);
    // Inserts after index, or first when index is past the end: with 3 orders, index 1 gives
    // position 2 and index 7 gives 0.
    uint32_t position = record->index < trainOrderCount(train) ? record->index + 1 : 0;
    uint32_t mask;
    if (record->resourceIndex >= 0 && record->resourceIndex < int8_t(CGV_RESOURCE_COUNT)) {
        mask = 1u << record->resourceIndex;
    } else if (record->resourceIndex == -1) {
        mask = ALL_GOODS;
    } else {
        cgvRefuseAction(nullptr, "Cannot create order with bad resource index %i\n", int(record->resourceIndex));
        return;
    }
    if (record->loadingMode < 0 || record->loadingMode > 2) {
        cgvRefuseAction(nullptr, "Cannot create order with bad loading mode %i\n", int(record->loadingMode));
        return;
    }
    if (record->autoStop > 2) {
        cgvRefuseAction(nullptr, "Cannot create order with bad auto stop %i\n", int(record->autoStop));
        return;
    }
    // Value-initialized, so every field not set below is zero.
    TrainOrder order{};
    order.target = target;
    order.loadingMode = uint32_t(record->loadingMode);
    order.resourceMask = mask;
    order.waiting = record->waiting;
    order.loadAmount = record->loadAmount;
    order.selfDestruct = record->selfDestruct ? 1 : 0;
    order.autoStop = record->autoStop;
    order.waitForAnyAmount = record->waitForAnyAmount ? 1 : 0;
    trainInsertOrderRecord(train, position, &order);
}

void netOrderModify(CGVScene *scene, NetOrderModify *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_ORDERS)) return;
    Train *train = trainOf(scene, record->train);
    uint32_t index = record->index == 0xFFFFFFFFu ? train->currentOrder : record->index;
    TrainOrder *o = trainGetOrder(train, index);
    // Cast to unsigned, so a negative property such as -1 becomes 255 and fails the range check.
    uint8_t property = uint8_t(record->property), v = record->value;
    if (!o || property > 6) return;
    switch (property) {
    // Out-of-range values are clamped to 2 here, not refused as in netOrderCreate.
    case 0: o->loadingMode = v < 2 ? v : 2; break;
    // A good index at or past the resource count means every good.
    case 1: o->resourceMask = v < CGV_RESOURCE_COUNT ? 1u << v : ALL_GOODS; break;
    case 2: o->waiting = v; break;
    case 3: o->loadAmount = v; break;
    case 4: o->selfDestruct = v != 0; break;
    case 5: o->autoStop = v < 2 ? v : 2; break;
    // Only property 6 reaches here, since values above 6 returned earlier.
    default: o->waitForAnyAmount = v != 0; break;
    }
}

void netRetarget(CGVScene *scene, NetRetarget *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_ORDERS)) return;
    Train *train = trainOf(scene, record->train);
    if (record->index >= trainOrderCount(train)) return;
    CGVStructure *target = structureOf(scene, record->newTarget);
    // The old target is taken before any change, so with multi the loop still matches every order
    // that shared it, including the one at index.
    CGVStructure *old = trainGetOrder(train, record->index)->target;
    if (!record->multi) {
        trainSetOrderTarget(train, record->index, target);
        return;
    }
    for (uint32_t i = 0; i < trainOrderCount(train); i++)
        if (trainGetOrder(train, i)->target == old) trainSetOrderTarget(train, i, target);
}

void netDelOrder(CGVScene *scene, NetDelOrder *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_ORDERS)) return;
    Train *train = trainOf(scene, record->train);
    // All bits set clears every order; any other index past the end changes nothing.
    if (record->index == 0xFFFFFFFFu) trainClearOrders(train);
    else if (record->index < trainOrderCount(train)) trainDeleteOrder(train, record->index, false);
}

void netOrderCopy(CGVScene *scene, NetOrderCopy *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_ORDERS)) return;
    Train *target = trainOf(scene, record->trainTarget);
    Train *source = trainOf(scene, record->trainSource);
    // A train's orders copied onto itself stay as they are (the copy would clear them first).
    if (target == source) return;
    trainCopyOrders(target, source);
}

// ---------------------------------------------------------------- shunting

namespace {

// The marks of a record within the train's vehicles; false when none is marked.
bool marksOf(const uint32_t *words, Train *train, uint32_t *out, uint32_t *marked) {
    uint32_t n = trainVehicleCount(train);
    *marked = 0;
    for (uint32_t w = 0; w < SEND_WORDS; w++) {
        // Bits past the vehicle count are dropped, e.g. n = 40 keeps all of word 0, 0xFF of word 1
        // and nothing after; the branches avoid an undefined shift by 32.
        uint32_t keep = n >= (w + 1) * 32 ? 0xFFFFFFFFu : n <= w * 32 ? 0u : (1u << (n - w * 32)) - 1;
        out[w] = words[w] & keep;
        *marked += uint32_t(__builtin_popcount(out[w]));
    }
    return *marked > 0;
}

}  // namespace

void netShunt(CGVScene *scene, NetShunt *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_SHUNT)) return;
    CGVDepot *depot = depotOf(scene, record->depot, "Cannot shunt at non-depot %s (id=%u)\n");
    if (!depot) return;
    Train *a = trainOf(scene, record->trainA);
    // A trainB of 0 means no partner; any other ID must exist or the lookup raises.
    Train *b = record->trainB ? trainOf(scene, record->trainB) : nullptr;
    if (a == b) {
        cgvRefuseAction(nullptr, "Cannot shunt train %u with itself\n", unsigned(record->trainA));
        return;
    }
    uint32_t sendA[SEND_WORDS], sendB[SEND_WORDS], markedA, markedB;
    bool anyA = marksOf(record->sendA, a, sendA, &markedA);
    if (!b) {
        // Alone, a train leaves some of its vehicles behind: none or all moves nothing.
        if (!anyA || markedA >= trainVehicleCount(a)) {
            cgvRefuseAction(nullptr, "Cannot shunt %u of the %u vehicles of train %u without a partner\n",
                            unsigned(markedA), unsigned(trainVehicleCount(a)), unsigned(record->trainA));
            return;
        }
        // The old partner is released, so it no longer points at a.
        if (a->shuntPartner) trainSetShuntOrder(a->shuntPartner, nullptr, nullptr, nullptr, false);
        BitSet selection{SEND_WORDS, sendA};
        // The return flag is stored before trainSetShuntOrder sets the shunt up.
        a->shunt.autoStop = record->retA ? 1 : 0;
        trainSetShuntOrder(a, nullptr, depot, &selection, record->goA);
        return;
    }
    bool anyB = marksOf(record->sendB, b, sendB, &markedB);
    // One side may mark nothing, so a train can take vehicles without giving any; with no marks on
    // either side nothing would move.
    if (!anyA && !anyB) {
        cgvRefuseAction(nullptr, "Cannot shunt trains %u and %u with no vehicle marked\n", unsigned(record->trainA),
                        unsigned(record->trainB));
        return;
    }
    // A partner from an earlier shunt of either train is let go.
    for (Train *t : {a, b})
        if (t->shuntPartner && t->shuntPartner != a && t->shuntPartner != b)
            trainSetShuntOrder(t->shuntPartner, nullptr, nullptr, nullptr, false);
    BitSet selectionA{SEND_WORDS, sendA}, selectionB{SEND_WORDS, sendB};
    a->shunt.autoStop = record->retA ? 1 : 0;
    b->shunt.autoStop = record->retB ? 1 : 0;
    // Old partners are released first, so neither call below can leave a third train still paired
    // with a or b; each train then names the other as its partner.
    trainSetShuntOrder(a, b, depot, &selectionA, record->goA);
    trainSetShuntOrder(b, a, depot, &selectionB, record->goB);
}

void netUnshunt(CGVScene *scene, NetUnshunt *record) {
    if (sceneFeatureLocked(scene, CGV_LOCK_TRAIN_SHUNT)) return;
    Train *train = trainOf(scene, record->train);
    // The partner is cleared first, while train->shuntPartner still names it; a train without a
    // partner just has its own shunt cleared.
    if (Train *partner = train->shuntPartner) trainSetShuntOrder(partner, nullptr, nullptr, nullptr, false);
    trainSetShuntOrder(train, nullptr, nullptr, nullptr, false);
}

#include "src/vehicles/TrainActions.kiv"
