#pragma once
// The 27 rail vehicle types: ten engines and seventeen carriages, each with a constant
// record of its names, price, model, length, weight, speeds, motor, consumption, traction
// and cargo. Nothing loads, edits or saves the records; saves store a type by its value and
// keep a value-to-name table beside it, so renumbered types still load.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/Resources.h"

struct Model;

// Engines are 1 to 10, full-size carriages 0x1001 to 0x1005, small, tiny and composite
// carriages 0x2001 to 0x200C. 0 is no type.
KIV() typedef enum {
    RVT_MAMUT = 1,
    RVT_SKUGG = 2,
    RVT_DODO = 3,
    RVT_KOBOLD = 4,
    RVT_SPINGARU = 5,
    RVT_HERMES = 6,
    RVT_ZLOTNIK = 7,
    RVT_EMILIA = 8,
    RVT_CORNELIUS = 9,
    RVT_NAISERU = 10,
    RVT_FLATCAR = 0x1001,
    RVT_HOPPER = 0x1002,
    RVT_TANKER = 0x1003,
    RVT_BOXCAR = 0x1004,
    RVT_REEFER = 0x1005,
    RVT_FLATCAR_SMALL = 0x2001,
    RVT_HOPPER_SMALL = 0x2002,
    RVT_TANKER_SMALL = 0x2003,
    RVT_BOXCAR_SMALL = 0x2004,
    RVT_REEFER_SMALL = 0x2005,
    RVT_BOXCAR_TINY = 0x2006,
    RVT_REEFER_TINY = 0x2007,
    RVT_FLATCAR_COMPOSITE = 0x2008,
    RVT_HOPPER_COMPOSITE = 0x2009,
    RVT_TANKER_COMPOSITE = 0x200A,
    RVT_BOXCAR_COMPOSITE = 0x200B,
    RVT_REEFER_COMPOSITE = 0x200C,
} RailVehicleType;
KIV_DECLARE_ENUM(RailVehicleType);

enum : uint32_t { RAIL_VEHICLE_TYPE_COUNT = 27 };

enum : uint32_t {
    RAIL_MOTOR_NONE = 0,
    RAIL_MOTOR_COMBUSTION = 1,
    RAIL_MOTOR_ELECTRIC = 2,
};

enum : uint32_t { RAIL_NO_SPEED_LIMIT = 0xFFFFFFFFu };

struct RailVehicleTypeInfo {
    uint32_t value;
    const char *id;           // the enumerator's name
    const char *name;
    const char *description;
    CGVStash cost;            // thousandths per good
    const Model *model;       // in the train model set
    uint32_t halfLength;      // path units
    uint32_t tare;            // kg
    uint32_t topSpeed;        // m/s under its own power on flat track; 0 for carriages
    uint32_t safeSpeed;       // m/s; RAIL_NO_SPEED_LIMIT for carriages
    uint32_t motor;           // RAIL_MOTOR_*
    uint32_t consumption;     // combustion: Fuel thousandths a step; electric: watts at full force
    uint32_t traction;        // kN
    uint32_t cargoMask;       // CGVResource bits
    uint32_t capacity;        // thousandths
};

// The records in enumeration order.
extern const RailVehicleTypeInfo railVehicleTypes[RAIL_VEHICLE_TYPE_COUNT];

// The record of a value, or null for any other number.
const RailVehicleTypeInfo *railVehicleTypeInfo(uint32_t value);
// "None", "Combustion" or "Electric".
const char *railMotorName(uint32_t motor);
// A speed in metres per second in path units per step: (v x 2^20) / 900, unsigned 32-bit.
inline uint32_t railSpeedUnits(uint32_t metresPerSecond) { return uint32_t(metresPerSecond * 1048576u) / 900u; }

// Whether a model part with this material name shows for the cargo good (RES_NONE for an
// empty vehicle or an engine): a part whose material begins with "RES_" only when the name
// is that good's enumerator name; every other part always.
bool railVehicleModelPartShown(const char *materialName, uint32_t resource);
// The material name of a model part (its first primitive group), null when it has none.
const char *railVehicleModelPartName(const Model *model, uint32_t part);
// Draws a vehicle model in the current GL transform with the parts its cargo shows: each
// part's material, then its display list; the material state is reset once at the end.
void railVehicleModelDraw(const Model *model, uint32_t resource);
