#pragma once
// The game actions on trains: building, cloning and deleting vehicles, the order of a
// depot's rows, moving vehicles between trains, the go, turn and return switches, orders,
// and shunting. The windows fill a record and hand it to the action layer; at the action's
// frame every peer runs its function. Each function looks its objects up by ID (a missing
// one raises 0x400), checks again everything the window checked, and changes nothing when a
// check fails: a refusal the local player could have caused shows a popup to that player,
// a record no honest window sends writes one line to the error stream.
#include <cstdint>

#include "Vorn/src/Kiv.h"

struct CGVScene;

struct Train;
struct CGVDepot;

struct NetCloneTrain;
struct NetDelVehicles;
struct NetTrainBuild;
struct NetTrainDepotShift;
struct NetTrainRearrange;
struct NetTrainGo;
struct NetTrainTurn;
struct NetReturnToCore;
struct NetOrderSkip;
struct NetOrderCreate;
struct NetOrderModify;
struct NetRetarget;
struct NetDelOrder;
struct NetOrderCopy;
struct NetShunt;
struct NetUnshunt;

void netCloneTrain(CGVScene *scene, NetCloneTrain *record);
void netDelVehicles(CGVScene *scene, NetDelVehicles *record);
void netTrainBuild(CGVScene *scene, NetTrainBuild *record);
void netTrainDepotShift(CGVScene *scene, NetTrainDepotShift *record);
void netTrainRearrange(CGVScene *scene, NetTrainRearrange *record);
void netTrainGo(CGVScene *scene, NetTrainGo *record);
void netTrainTurn(CGVScene *scene, NetTrainTurn *record);
void netReturnToCore(CGVScene *scene, NetReturnToCore *record);
void netOrderSkip(CGVScene *scene, NetOrderSkip *record);
void netOrderCreate(CGVScene *scene, NetOrderCreate *record);
void netOrderModify(CGVScene *scene, NetOrderModify *record);
void netRetarget(CGVScene *scene, NetRetarget *record);
void netDelOrder(CGVScene *scene, NetDelOrder *record);
void netOrderCopy(CGVScene *scene, NetOrderCopy *record);
void netShunt(CGVScene *scene, NetShunt *record);
void netUnshunt(CGVScene *scene, NetUnshunt *record);

// Builds a copy of the train in the Train Core, paid from its stock.
KIV(netAction(netCloneTrain)) struct NetCloneTrain {
    uint32_t train;
};

// Deletes the vehicle at vehicleOffset, or with multi every vehicle from it to the end; the
// Train Core gets the loads back and each vehicle's Metal.
KIV(netAction(netDelVehicles)) struct NetDelVehicles {
    uint32_t train;
    uint8_t vehicleOffset;
    bool multi;
};

// Builds one vehicle of type (a RailVehicleType) onto the train in the Train Core's row
// slot, or onto a new train at the front when that row is empty or past the rows.
KIV(netAction(netTrainBuild)) struct NetTrainBuild {
    int32_t type;
    uint32_t slot;
};

// Moves a train of a depot to the top of its rows, or with down to the bottom.
KIV(netAction(netTrainDepotShift)) struct NetTrainDepotShift {
    uint32_t depot;
    uint32_t train;
    bool down;
};

// Moves the vehicle at sourceIndex (with multi: it and every vehicle behind it) of a train
// in the depot to position targetIndex of the train in row targetSlot: -2 the source train
// itself, -1 (or a slot at or past the rows) a new train at the back, an empty row a new
// train at the front.
KIV(netAction(netTrainRearrange)) struct NetTrainRearrange {
    uint32_t depot;
    uint32_t sourceTrain;
    int32_t targetSlot;
    uint16_t sourceIndex;
    uint16_t targetIndex;
    bool multi;
};

KIV(netAction(netTrainGo)) struct NetTrainGo {
    uint32_t train;
    bool value;
};

KIV(netAction(netTrainTurn)) struct NetTrainTurn {
    uint32_t train;
    bool value;
};

// With value the train runs home to the Train Core; without it follows its orders again.
KIV(netAction(netReturnToCore)) struct NetReturnToCore {
    uint32_t train;
    bool value;
};

// Makes the next (or with back the previous) order current.
KIV(netAction(netOrderSkip)) struct NetOrderSkip {
    uint32_t train;
    bool back;
};

// Inserts an order after the order at index (first when index is past the orders).
// resourceIndex: a good's index, or -1 for every good.
KIV(netAction(netOrderCreate)) struct NetOrderCreate {
    uint32_t train;
    uint32_t index;
    uint32_t target;
    int8_t loadingMode;
    int8_t resourceIndex;
    uint8_t waiting;
    uint8_t loadAmount;
    bool selfDestruct;
    uint8_t autoStop;
    bool waitForAnyAmount;
};

// Changes one property of the order at index (0xFFFFFFFF: the current order): 0 loading
// mode, 1 good, 2 waiting, 3 amount, 4 self-destruct, 5 auto stop, 6 wait for any amount.
KIV(netAction(netOrderModify)) struct NetOrderModify {
    uint32_t train;
    uint32_t index;
    int8_t property;
    uint8_t value;
};

// Points the order at index (with multi: every order with that order's target) at another
// structure.
KIV(netAction(netRetarget)) struct NetRetarget {
    uint32_t train;
    uint32_t index;
    uint32_t newTarget;
    bool multi;
};

// Deletes the order at index, or every order for 0xFFFFFFFF.
KIV(netAction(netDelOrder)) struct NetDelOrder {
    uint32_t train;
    uint32_t index;
};

// Replaces the target train's orders by a copy of the source train's.
KIV(netAction(netOrderCopy)) struct NetOrderCopy {
    uint32_t trainTarget;
    uint32_t trainSource;
};

// Sets up a shunt in a depot: trainA alone leaves the vehicles marked in sendA behind as a
// new train; with trainB (0: none) the two trains meet there and swap the marked vehicles.
// ret: the train goes home to the Train Core afterwards; go: the train sets off now.
KIV(netAction(netShunt)) struct NetShunt {
    uint32_t depot;
    uint32_t trainA;
    uint32_t trainB;
    uint32_t sendA[8];
    uint32_t sendB[8];
    bool retA;
    bool retB;
    bool goA;
    bool goB;
};

// Cancels the train's shunt and its partner's.
KIV(netAction(netUnshunt)) struct NetUnshunt {
    uint32_t train;
};

// The popup text of a price the Train Core's stock does not hold: "You are lacking " with
// the missing amounts in whole units, " to " and the text.
void trainLackingText(CGVScene *scene, char *out, uint32_t size, const int32_t *price, const char *text);
