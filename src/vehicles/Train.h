#pragma once
// Trains: an ordered row of rail vehicles, a list of orders, the depot a parked train stands
// in, the path it follows, its motion state and running figures. Trains are made in depots,
// registered on the scene's step list (CGV_STEP_TRAINS) and owned by the scene; the world's train
// list holds them in creation order.
//
// Units: path distances in 20-bit fixed point (0x100000 a straight tile); speeds in path
// units per step, v m/s being (v x 2^20) / 900; masses in kilograms; traction in kN; cargo in
// thousandths of a displayed unit; electric power in watts.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/BitSet.h"
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/Stream.h"
#include "src/Paths.h"
#include "src/vehicles/RailVehicleTypes.h"

struct CGVStructure;
struct CGVDepot;
struct CGVIndustry;
struct CGVScene;

// 12 bytes, also the saved form.
struct TrainVehicle {
    uint32_t type;      // RailVehicleType
    uint32_t cargo;     // the CGVResource bit carried, RES_NONE when empty
    uint16_t load;
    uint16_t loadMark;  // unloading below it counts as delivered
};
static_assert(sizeof(TrainVehicle) == 12, "vehicles are saved as they lie in memory");

struct TrainOrder {
    CGVStructure *target;      // null: an invalid order
    uint32_t loadingMode;      // 0 stop only, 1 load, 2 unload
    uint32_t resourceMask;     // 0xFFFFFFFF: any good
    uint8_t waiting;           // rounds of 60 steps; 255 as long as necessary
    uint8_t loadAmount;        // vehicles to fill or empty, minus one; 255 all
    uint8_t selfDestruct;
    uint8_t autoStop;          // 0 no, 1 once, other: every time
    uint8_t waitForAnyAmount;
};

struct TrainGear {
    uint32_t speed;
    uint32_t combustionTraction, electricTraction;
    uint32_t combustionConsumption, electricConsumption;
};

enum : uint32_t {
    TRAIN_PHASE_STOPPED = 0,
    TRAIN_PHASE_LOADING = 1,
    TRAIN_PHASE_RUNNING = 2,
    TRAIN_PHASE_BRAKING = 3,       // to continue
    TRAIN_PHASE_BRAKING_STOP = 4,  // to stop
    TRAIN_PHASE_TURNING = 5,
};

enum : uint32_t {
    TRAIN_STATUS_NONE = 0,
    TRAIN_STATUS_ENTERING_GARAGE = 1,
    TRAIN_STATUS_INVALID_ORDER = 2,
    TRAIN_STATUS_NO_ORDERS = 3,
    TRAIN_STATUS_ARRIVING = 4,
    TRAIN_STATUS_WAITING_SIGNAL = 5,
    TRAIN_STATUS_NO_PATH = 6,
    TRAIN_STATUS_TRACK_CHANGED = 7,
    TRAIN_STATUS_LOADING_FAILED = 8,
    TRAIN_STATUS_WAITING_CARGO = 9,
    TRAIN_STATUS_NO_TRACTION = 10,
    TRAIN_STATUS_WAITING_PARTNER = 11,
    TRAIN_STATUS_ALREADY_THERE = 12,
};

enum : uint32_t {
    TRAIN_MAX_VEHICLES = 255,
    TRAIN_MESSAGE_COOLDOWN = 1800,
};

// Speeds of the step's limits: 15 m/s while a reversal lies under the train, 40 m/s off
// high-speed track, and the 5 m/s a high-speed gear gains.
enum : uint32_t {
    TRAIN_SPEED_REVERSAL = 17476,
    TRAIN_SPEED_NORMAL = 46603,
    TRAIN_SPEED_HIGH_BONUS = 5825,
};

struct Train {
    Disposable d;  // "Train"
    CGVScene *scene;  // the world it runs in
    // What the step reads and writes every time comes first, then what the speed step keeps;
    // what it reads seldom follows them.
    PList vehicles;          // TrainVehicle, front first
    PList orders;            // TrainOrder
    uint32_t id;
    uint32_t currentOrder;
    CGVDepot *depot;
    CGVPath *path;
    uint64_t head;
    uint8_t retry, moved, go, turn;
    uint32_t mode;           // 0 orders, 1 return to the Train Core, 2 shunting
    uint32_t phase;          // TRAIN_PHASE_*
    uint32_t status;         // TRAIN_STATUS_*
    TrainOrder served;
    uint16_t retryCountdown, retryCount, vehicleCursor, loadState;
    uint32_t brakeStep, brakeDistance, speed;
    uint32_t length, fullLength;
    uint32_t mass;
    uint32_t electricTraction;
    uint32_t speedLimit;                          // speed units
    PList gears;                                  // TrainGear, ascending; written by trainRecompute only
    uint32_t messageCooldown;                     // until the next warning; saved and hashed (the log is shared)
    // What the train sounded like: local to each peer's view, never saved, never hashed.
    uint32_t soundState;                          // 0 at rest, 1 moving, 2 braking (last step)
    uint64_t fuelUsed, energyUsed;
    // Results of the speed step of this simulation step.
    uint32_t nextSpeed, fuelDraw, powerDraw;
    uint8_t onElectric, noReversal, onHighSpeed, hasFuel, stalled, speedDone;
    // What the speed step last found of the track under the train (the slope's term and the
    // flags of the scan), and for what: the path and its stamp, the head, the visible length,
    // whether electric traction was possible and the map's track edits, and which steps the
    // scan visited, and where the head was located. A train standing still reads it all again;
    // a moving one keeps the flags while the scan would visit the same steps (see the speed
    // step); the train step takes the head's place from it while the head stays.
    // While the path's steps stay, the steps holding the head and the tail are kept with the
    // distances they span and the heights at their two ends: a head or tail still inside its
    // step is located from them without reading the path's offsets or steps.
    // A cache only: never saved, never hashed (a loaded train starts without it).
    struct {
        const CGVPath *path;
        uint64_t stamp, head;
        uint32_t length, trackEdits;
        uint32_t first, last;  // the steps the scan visited
        uint32_t tailStep;     // the step holding head - length (length 0: the head's)
        uint32_t headStep;     // where the head was located: its step, segment and offset
        uint64_t headSegment, headOffset;
        int64_t slope;
        uint64_t headBase;     // the head step's distance from step 0
        uint64_t tailBase, tailSegment;  // the tail step's distance and segment (tailKnown)
        uint8_t headHeights[2], tailHeights[2];  // entry heights of the step and the next
        uint8_t valid, located, traction, reached, electric, noReversal, highSpeed, tailKnown;
    } trackSeen;
    // What the gears' part of the speed step last answered, and for what (see the speed step):
    // g (the slope's term plus the speed), the gears' Fuel answers, the mass, and the ratio
    // (0 without electric traction) with the three track flags in one word; with the gears'
    // largest Fuel need and the gears that burn Fuel. trainRecompute lets it go.
    // A cache only: never saved, never hashed.
    struct {
        int64_t g;
        uint64_t fuel, fuelAll;
        uint32_t fuelMost, mass, flags;
        uint32_t nextSpeed, fuelDraw, powerDraw;
        uint8_t valid, electric, hasFuel, stalled;
    } speedSeen;
    // Where the gears' search of the speed step last stopped, and for what: the gears' Fuel
    // answers, the mass, and the ratio (0 without electric traction) with the electric and
    // high-speed flags in one word. Each gear's traction, each round's target speed and gain
    // depend on those alone, and the search compares g with them: it stops at the same gear
    // of the same round for every g in (low, high], found rise above g as before (h - g) and
    // with the same gear noted. kind 0: stopped at gear stop, its target speed e; 1: ran
    // through every round; 2: no gear has traction. trainRecompute lets it go.
    // A cache only: never saved, never hashed.
    struct {
        uint64_t fuel;
        int64_t low, high, e, rise;
        int32_t stop, noted;
        uint32_t mass, flags;
        uint8_t valid, kind, hasFuel;
    } gearSeen;
    CGVStructure *servedStructure;
    CGVStructure *lastStructure;
    uint32_t tare, maxMass;
    uint32_t combustionTraction, combustionConsumption;
    uint32_t electricConsumption;
    uint32_t topSpeed;                            // m/s
    uint32_t combustionTopSpeed, electricTopSpeed;  // speed units
    uint32_t safeSpeed;                           // m/s
    uint16_t emptied;
    float dieselThrottle, dieselPitch;            // local to each peer's view, as soundState
    uint64_t repathCostLimit;
    uint64_t delivered;
    TrainOrder shunt;
    Train *shuntPartner;
    BitSet shuntSelection;
    // The windows open on this train and the order selected in its order editor (all bits:
    // none). Local to this peer: never saved, never hashed.
    Disposable *window, *orderBox, *shuntPanel, *infoBox;
    uint32_t selectedOrder;
};

// ---------------------------------------------------------------- what trains use of the Train Core

// The Train Core as the trains see it, in the world given. Defaults: the player's stock
// is the world's coreIndustry (Fuel for every combustion engine, the price of clones), the
// standing order of mode 1 is the Train Core's return order (the core itself, selfDestruct
// and autoStop 1, every other field 0), and a
// depot is the Train Core when its traits are the Train Core's. The Train Core's module may
// replace them, never with null: callers call every member without looking at it.
struct TrainCoreServices {
    CGVIndustry *(*stock)(CGVScene *scene);
    const TrainOrder *(*standingOrder)(CGVScene *scene);
    bool (*isCore)(const CGVDepot *depot);
};
extern TrainCoreServices trainCoreServices;

// What the trains' model shows the local player on the screen: filled by the train windows
// (trainUIInstall, from cgvWireUI). A world without a screen never calls them: it runs no
// world-render list and issues no local player's actions.
struct TrainUIHooks {
    void (*vehicleBuilt)();  // a vehicle the local player ordered was built: its sound
    void (*render)(void *train);  // a train's entry in the world-render list (CGV_RENDER_TRAINS)
};
extern TrainUIHooks trainUIHooks;

// The Train Core row that receives newly built vehicles, -1 for none.
extern int32_t cgvTrainBuildRow;

// ---------------------------------------------------------------- creation

void trainInit(Train *train, CGVScene *scene, CGVDepot *depot, bool front);
Train *trainNewL(const char *func, const char *file, int32_t line, CGVScene *scene, CGVDepot *depot, bool front);
// The trains' records (Vorn/src/RecordPool.h): a load reserves the count its file gives.
struct RecordPool;
extern RecordPool trainPool;
void trainDispose(Disposable *d);
// Raises 0x1 "Cannot clone train into null depot"; null when the stock cannot pay.
Train *trainClone(Train *train, CGVDepot *depot, bool local);

// ---------------------------------------------------------------- vehicles

inline uint32_t trainVehicleCount(const Train *train) { return train->vehicles.count; }
inline TrainVehicle *trainGetVehicle(Train *train, uint32_t i) {
    return reinterpret_cast<TrainVehicle *>(train->vehicles.data) + i;
}
inline TrainGear *trainGetGear(Train *train, uint32_t i) { return reinterpret_cast<TrainGear *>(train->gears.data) + i; }
// 0 when the train has 255 vehicles; engines go to the front, carriages to the end.
int trainAddVehicle(Train *train, uint32_t type);
int trainMoveVehicles(Train *dst, uint32_t dstIndex, Train *src, uint32_t srcIndex, bool all);
void trainRemoveVehicles(Train *train, uint32_t index, bool all);
void trainRecompute(Train *train);
// For the train window only (never the simulation): m/s on the steepest slope at full load.
double trainUphillSpeed(Train *train);
int64_t trainUphillHeadroom(Train *train);    // kg, negative: overload

// ---------------------------------------------------------------- orders

inline uint32_t trainOrderCount(const Train *train) { return train->orders.count; }
inline TrainOrder *trainGetOrder(Train *train, uint32_t i) {
    return i < train->orders.count ? reinterpret_cast<TrainOrder *>(train->orders.data) + i : nullptr;
}
// By mode: the current order, the Train Core's standing order, the shunt order. Raises
// 0x20000 "Unknown train mode %i". The train step asks several times a step: the common
// mode is answered inline, the others out of line.
const TrainOrder *trainOrderGetCurrentOtherMode(Train *train);
inline const TrainOrder *trainOrderGetCurrent(Train *train) {
    return train->mode == 0 ? trainGetOrder(train, train->currentOrder) : trainOrderGetCurrentOtherMode(train);
}
// Counting down to its next try outside a depot, with an order to plan for: all the planner
// does for such a train is count down (trainRepath), whether or not the order is the one it
// serves, and a stopped train told to go only waits (the train step).
inline bool trainCountsDownToRetry(Train *train) {
    if (train->depot || !train->retry || !train->retryCountdown) return false;
    const TrainOrder *current = trainOrderGetCurrent(train);
    return current && current->target;
}
void trainInsertOrder(Train *train, uint32_t index, CGVStructure *target, uint32_t loadingMode);
void trainInsertOrderRecord(Train *train, uint32_t index, const TrainOrder *order);
void trainDeleteOrder(Train *train, uint32_t index, bool completing);
void trainClearOrders(Train *train);
// Points the order at index at target, watching it; the old target is let go when no
// other reference of the train names it.
void trainSetOrderTarget(Train *train, uint32_t index, CGVStructure *target);
void trainCopyOrders(Train *train, Train *from);
void trainOrderDone(Train *train);
uint32_t trainOrderAmount(Train *train, uint8_t loadAmount);
int trainCanGo(Train *train);
// Field by field, read as three words: the target, the two 32-bit fields, and the five bytes
// after them (the padding after those is left out).
static_assert(offsetof(TrainOrder, loadingMode) == 8 && offsetof(TrainOrder, resourceMask) == 12 &&
              offsetof(TrainOrder, waiting) == 16 && offsetof(TrainOrder, loadAmount) == 17 &&
              offsetof(TrainOrder, selfDestruct) == 18 && offsetof(TrainOrder, autoStop) == 19 &&
              offsetof(TrainOrder, waitForAnyAmount) == 20 && sizeof(TrainOrder) == 24);
inline bool trainOrderEqual(const TrainOrder *a, const TrainOrder *b) {
    uint64_t wa[3], wb[3];
    std::memcpy(wa, a, sizeof wa);
    std::memcpy(wb, b, sizeof wb);
    // Little-endian: bytes 16..20 (the five byte fields) are the last word's low five bytes.
    static_assert(std::endian::native == std::endian::little);
    return ((wa[0] ^ wb[0]) | (wa[1] ^ wb[1]) | ((wa[2] ^ wb[2]) & 0xFFFFFFFFFFull)) == 0;
}

// ---------------------------------------------------------------- depots and listeners

// Enters the depot's rows (null: leaves the depot it is in). A moving train sets its depot
// every step, mostly to the one it has: that is answered inline.
void trainChangeDepot(Train *train, CGVDepot *depot);
inline void trainSetDepot(Train *train, CGVDepot *depot) {
    if (depot != train->depot) trainChangeDepot(train, depot);
}
void trainSetShuntOrder(Train *train, Train *partner, CGVDepot *depot, const BitSet *selection, bool start);
// After a map load: watches every order target, the shunt depot and the shunt partner.
void trainAttachListeners(Train *train);
// The same for a loaded world's trains, in the order given, each train after the one before.
void trainAttachListenersAll(Train *const *trains, uint32_t count);
// Fills the grid's view of the trains (cut, cover, identity, path, traction, speed, go: the
// table every new grid copies) and the event log's train position. Called by cgvWireWorld.
void trainInstallHooks();

// ---------------------------------------------------------------- positions

struct TrainPoint {
    int32_t x, y;  // 1/1024 tile
};
void trainGetPosition(Train *train, uint64_t d, float out[3]);
void trainGetPosition4(Train *train, uint64_t d, float out[4]);
uint32_t trainPointAndDirection(Train *train, uint64_t d, float out[3], uint8_t *inPortal);
bool trainHeightAt(Train *train, uint64_t d, float *out);
uint32_t trainCoversTile(Train *train, int32_t x, int32_t y);
bool trainCoversTileAt(Train *train, int32_t x, int32_t y, uint8_t height);

// ---------------------------------------------------------------- the step

void trainUpdate(void *train);
void trainSpeedStep(Train *train);
void trainEnsureSpeedStep(Train *train);
void trainAdvance(Train *train, uint64_t d);
void trainBrakeTo(Train *train, uint64_t d);
// Books ahead up to the next signal; a signal the head passes lights for 60 steps.
void trainBookAhead(Train *train);
// Brakes to stop within t: arrives at once when the speed allows, else takes brakeStep off
// each step (phase 4 with go clear or a turn asked, else 3).
void trainBrakeRule(Train *train, uint64_t t);
void trainCutPathAt(Train *train, int32_t x, int32_t y);
void trainDepart(Train *train);
CGVDepot *trainDepotAtPathEnd(CGVScene *scene, CGVPath *path);
// Whether the train's path runs into a depot at its end (or the train stands in that depot,
// unless its path sets off from there: one that has just left runs into none): its front
// then runs and brakes on past the path's last step, into the depot. Running, it
// enters the depot once the whole train is inside, at *inside along its path (the path's end
// and the train's length on); a stop (the brake rule) comes short of that point, the train's
// tail still on its booked steps. A loaded train keeps to the same rule.
bool trainIntoDepot(Train *train, uint64_t *inside);
// A run of t the brake rule keeps to: at most t, so far that the train stays on the steps it
// has booked, or short of being wholly inside the depot its path runs into (trainIntoDepot).
uint64_t trainWithinBooking(Train *train, uint64_t t);
bool trainSelfCollision(Train *train, uint64_t d);
// 0xFFFFFFFF: none.
uint32_t trainPointAt(Train *train, uint64_t d, TrainPoint *out);
uint32_t trainTailStep(Train *train);
void trainTurn(Train *train);
// The distance run while losing 512 units a step from speed v.
inline uint64_t trainBrakingDistance(uint32_t v) { return ((((uint64_t(v) + 511) >> 9) + 1) * v) >> 1; }
// How far the train runs on before it stands: a braking train the rest of its braking, a
// running one a brake from its speed (at most a tile: the running step brakes so), a train at
// rest nothing. Its bookings reach that far, so that it never stands on track it has not booked.
inline uint64_t trainRunToStop(const Train *train) {
    if (train->phase == TRAIN_PHASE_BRAKING || train->phase == TRAIN_PHASE_BRAKING_STOP) return train->brakeDistance;
    if (train->phase != TRAIN_PHASE_RUNNING) return 0;
    uint64_t d = trainBrakingDistance(train->speed);
    return d < CGV_PATH_TILE ? d : CGV_PATH_TILE;
}
// Whether the train stands at the order's target: in it as its depot without a path, or
// serving it at the last step of its path.
// Inline up to the lookup of the head's step: a waiting train asks twice every step, and its
// retry answers first.
bool trainHeadOnLastStep(Train *train);
inline bool trainAtTarget(Train *train, const TrainOrder *order) {
    if (!train->path) return reinterpret_cast<CGVStructure *>(train->depot) == order->target;
    return !train->retry && trainOrderEqual(order, &train->served) && trainHeadOnLastStep(train);
}
// Awards an achievement from the step, logging it once a game on every peer alike.
void trainAward(CGVScene *scene, int32_t achievement);
// The stop logic of a train at rest with go set; 0 when the train no longer exists.
int trainDoShuntTransfer(Train *train);
// The loading step (phase 1): trades with the industry behind the current order's target,
// one vehicle at a time. A pointer, so that a test may complete stops at once
// (trainLoadingStepComplete).
extern void (*trainLoadingStep)(Train *train);
void trainLoadingStepRun(Train *train);
void trainLoadingStepComplete(Train *train);
// Chooses the next vehicle to serve and its good, or waits, or completes the stop.
void trainLoadStep(Train *train, const TrainOrder *order);
// Goods a step for the train where it stands: the scene's rate, half as much again at a
// high-speed station, scaled down (never below 1) at a station shorter than the train.
uint32_t trainLoadRate(Train *train);
// The transfer of a shunting train standing in its shunt depot: vehicles change trains (or
// split off into a new train), then both shunts end. 0 when this train was disposed.
int trainShuntTransfer(Train *train);
// The structures being traded with at a stop and last traded with, watched for removal.
void trainSetServedStructure(Train *train, CGVStructure *s);
void trainSetLastStructure(Train *train, CGVStructure *s);

// ---------------------------------------------------------------- sounds

// The samplers trains share: loop voices (three loops each) for the loudest trains, and
// one-shot samplers per kind used in turn.
enum : uint32_t { TRAIN_SOUND_VOICES = 4, TRAIN_SOUND_SHOTS = 4 };
// The end of a train's step: what its loops should do now, and its one-shots. Reads the
// world only; without audio it does nothing.
void trainSoundPass(Train *train);
// Hands the trains' loops of the last frame to the voices (the pass does it once a frame).
void trainSoundsFlush();
// Samplers the trains' sounds hold, voices in use, and whether a train has one.
uint32_t trainSoundSamplers();
uint32_t trainSoundVoicesPlaying();
bool trainSoundHeard(uint32_t trainID);

// ---------------------------------------------------------------- planning

int trainRepath(Train *train);

// ---------------------------------------------------------------- the file section

enum : uint32_t { TRAIN_VERSION = 10 };
struct LHMap;
struct AList;
void trainWrite(Train *train, const LHMap *structureMap, const LHMap *trainMap, OutputStream *out);
// What a read train refers to that the caller settles once every train exists: the index of
// a shunt partner read after it (0 when resolved or none), and its saved place in its
// depot's rows (1 + the row; 0 when not saved).
struct TrainReadLinks {
    uint32_t partner;
    uint32_t row;
};
// Reads one "LOCO" section (after its tag) into a new train of the world given, appended to
// its depot's rows, and returns it. structures and trains are the objects read so far (null
// at index 0); trainTotal is how many trains the section holds in all.
// memo, when given, keeps the vehicle types found from one train of the file to the next:
// zeroed before the first, with the same typeMap for all.
struct TrainTypeMemo {
    // The number the file gives a type and the type here (0: a free slot), in the slot of a
    // hash of the number or the next free one after it.
    struct Slot {
        uint32_t saved;
        int32_t type;
    } slots[64];
};
Train *trainRead(CGVScene *scene, const LHMap *typeMap, const AList *structures, const AList *trains,
                 uint32_t trainTotal, TrainReadLinks *links, InputStream *in, TrainTypeMemo *memo = nullptr);
void trainResolvePartner(Train *train, const AList *trains, uint32_t partnerIndex);
// Checks the bookings of the trains read, once all are booked: a turn books, on every tile a
// train has booked, the way in through the edge it leaves the tile by, without asking whether
// another train holds it; the game books no tile across another train's booking. Raises 0xF00
// naming the first train whose booked way out is another's way in.
void trainCheckBookings(Train *const *trains, uint32_t count);
// Puts the trains of each depot back in their saved row order (a depot with a train whose
// row was not saved keeps the order of reading).
void trainRestoreRows(Train *const *trains, const TrainReadLinks *links, uint32_t count);
// The map section's vehicle type table ("RVTM" follows from the caller): count, then value
// and enumerator name per type.
void trainWriteTypeTable(OutputStream *out);
