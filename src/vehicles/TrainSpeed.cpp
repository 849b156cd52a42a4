// The speed step: from the slope under the train and its speed, the gears it can drive with
// the Fuel it can reach and the grid's power, the speed it reaches this step, what it burns
// and draws, and the limits of its track.
#include <cstdint>
#ifdef CGV_CHECK_TRACK_SEEN
#include <cstdio>
#include <cstdlib>
#endif

#include "src/Scene.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainStepKit.h"

static const char VORN_SRC[] = "src/vehicles/TrainStep";

namespace {

// Whether the Train Core's Fuel, then the train's own Fuel loads, reach the amount.
bool fuelReaches(Train *train, uint32_t amount) {
    CGVIndustry *core = trainstep::coreStock(train);
    uint64_t have = core && core->stock[GOOD_FUEL] > 0 ? uint64_t(core->stock[GOOD_FUEL]) : 0;
    if (have >= amount) return true;
    for (uint32_t i = 0; i < train->vehicles.count && have < amount; i++) {
        const TrainVehicle *v = trainGetVehicle(train, i);
        if (v->cargo == RES_FUEL) have += v->load;
    }
    return have >= amount;
}

// Which gears' Fuel needs the Train Core and the train's own Fuel loads reach (bit j for gear
// j; a gear without combustion consumption has none): as fuelReaches asks them, the train's
// loads summed once for all.
uint64_t fuelMask(Train *train) {
    CGVIndustry *core = trainstep::coreStock(train);
    uint64_t have = core && core->stock[GOOD_FUEL] > 0 ? uint64_t(core->stock[GOOD_FUEL]) : 0;
    uint64_t total = have, mask = 0;
    bool summed = false;
    for (uint32_t j = 0; j < train->gears.count; j++) {
        uint32_t need = trainGetGear(train, j)->combustionConsumption;
        if (need == 0) continue;
        if (have < need && !summed) {
            for (uint32_t i = 0; i < train->vehicles.count; i++) {
                const TrainVehicle *v = trainGetVehicle(train, i);
                if (v->cargo == RES_FUEL) total += v->load;
            }
            summed = true;
        }
        if (total >= need) mask |= uint64_t(1) << j;
    }
    return mask;
}

using GearSeen = decltype(Train::gearSeen);

// The gears' search: from g (the slope's term plus the speed) the speed reached and the gear
// chosen (-1: none), and whether any gear had traction; train->hasFuel is left as the last
// gear asked found it. fuel holds the Fuel answers of fuelMask (read only with masked; without,
// fuelReaches is asked gear by gear). seen, when given, takes where the search stopped and the
// range of g it holds for (see Train::gearSeen).
struct GearAnswer {
    int64_t result, chosen;
    bool anyTraction;
};

GearAnswer gearSearch(Train *train, int64_t g, uint8_t ratio, uint64_t fuel, bool masked, GearSeen *seen) {
    int64_t h = g - 128;
    int64_t result = h;
    int64_t noted = -1, chosen = -1;
    bool anyTraction = false;
    uint64_t mass = train->mass ? train->mass : 1;
    uint32_t bonus = train->onHighSpeed ? uint32_t(TRAIN_SPEED_HIGH_BONUS) : 0u;
    // The least g at which a gear asked so far (with traction) would have stopped the search,
    // less one: the search reaches where it is for every g up to here.
    int64_t lowest = INT64_MAX;
    bool done = false;
    for (uint64_t k = 1, shift = 0; !done && k <= (1ull << 40); k *= 4, shift += 2) {
        bool roundTraction = false;
        for (uint32_t j = train->gears.count; j-- > 0;) {
            const TrainGear *gear = trainGetGear(train, j);
            uint64_t T = 0;
            if (gear->combustionConsumption != 0 &&
                (masked ? (fuel >> j) & 1 : fuelReaches(train, gear->combustionConsumption))) {
                T += gear->combustionTraction;
                train->hasFuel = 1;
            } else {
                train->hasFuel = 0;
            }
            if (train->onElectric) T += trainstep::atRatio(gear->electricTraction, ratio);
            if (T == 0) continue;
            roundTraction = anyTraction = true;
            // k is 4 to the power shift / 2: the quotient by k is the shift.
            int64_t e = int64_t((k - 1 + gear->speed + bonus) >> shift);
            // 128 bits: a steep loaded slope can take the multiplier far up. Below 2^44 the
            // product shifted by 20 stays below 2^64, and a quotient and remainder of numbers
            // below 2^64 are the same in 64 bits: the common case divides there.
            uint64_t product = k * T, den = 9 * mass;
            uint64_t gain;
            if (product < (uint64_t(1) << 44)) {
                uint64_t num = product << 20;
                gain = num / den + (num % den != 0);
            } else {
                unsigned __int128 num = static_cast<unsigned __int128>(product) << 20;
                unsigned __int128 wide = num / den + (num % den != 0);
                gain = wide > (uint64_t(1) << 62) ? uint64_t(1) << 62 : uint64_t(wide);
            }
            if (gain > (uint64_t(1) << 62)) gain = uint64_t(1) << 62;
            int64_t v = g + int64_t(gain);
            // (e < v is e - gain < g: the gain is at most 2^62 and e below 2^33.)
            if (e < v) {
                if (seen) {
                    seen->kind = 0;
                    seen->low = e - int64_t(gain);
                    seen->high = lowest;
                    seen->e = e;
                    seen->rise = h - g;
                    seen->stop = int32_t(j);
                    seen->noted = int32_t(noted);
                    seen->hasFuel = train->hasFuel;
                    seen->valid = 1;
                }
                if (e >= h) {
                    result = e;
                    chosen = j;
                } else {
                    result = h;
                    chosen = noted;
                }
                done = true;
                break;
            }
            if (e - int64_t(gain) < lowest) lowest = e - int64_t(gain);
            // The first gear with traction is noted (v >= g > h); from there on v >= h is
            // gain >= h - g: which gear is noted, and h - g, do not depend on g.
            if (v >= h) noted = j;
            if (v > h) h = v;
        }
        if (!done && !roundTraction) {
            // (No gear has traction in any round: the tractions are the same every round.)
            if (seen && !anyTraction) {
                seen->kind = 2;
                seen->low = INT64_MIN;
                seen->high = INT64_MAX;
                seen->valid = 1;
            }
            result = h;
            chosen = noted;
            done = true;
        }
    }
    if (!done) {
        if (seen) {
            seen->kind = 1;
            seen->low = INT64_MIN;
            seen->high = lowest;
            seen->rise = h - g;
            seen->noted = int32_t(noted);
            seen->hasFuel = train->hasFuel;
            seen->valid = 1;
        }
        result = h;
        chosen = noted;
    }
    return {result, chosen, anyTraction};
}

// The search's answer from where it stopped last, for a g inside the range kept with it.
GearAnswer gearKept(Train *train, const GearSeen &seen, int64_t g) {
    if (seen.kind == 2) return {g - 128, -1, false};
    train->hasFuel = seen.hasFuel;
    int64_t h = g + seen.rise;
    if (seen.kind == 0 && seen.e >= h) return {seen.e, seen.stop, true};
    return {h, seen.noted, true};
}

// The gears' part of the speed step for a train with gears: from g (the slope's term plus the
// speed) the speed reached, and the traction, draws and stall it takes. fuel holds the Fuel
// answers of fuelMask (read only with at most 64 gears; more ask fuelReaches gear by gear).
// With at most 64 gears the search answers from where it stopped last while what it reads
// but g is the same and g lies in the range kept with it (Train::gearSeen).
int64_t gearStep(Train *train, int64_t g, uint8_t ratio, uint64_t fuel) {
    bool masked = train->gears.count <= 64;
    uint32_t bonus = train->onHighSpeed ? uint32_t(TRAIN_SPEED_HIGH_BONUS) : 0u;
    GearAnswer a;
    if (masked) {
        auto &seen = train->gearSeen;
        uint32_t flags = (train->onElectric ? ratio : 0u) | uint32_t(train->onElectric) << 8 |
                         uint32_t(train->onHighSpeed) << 9;
        if (seen.valid && seen.fuel == fuel && seen.mass == train->mass && seen.flags == flags && g > seen.low &&
            g <= seen.high) {
#ifdef CGV_CHECK_GEAR_SEEN
            // A check build searches anyway and stops at the first difference.
            uint8_t hasFuel = train->hasFuel;
            GearAnswer fresh = gearSearch(train, g, ratio, fuel, true, nullptr);
            uint8_t freshFuel = train->hasFuel;
            train->hasFuel = hasFuel;
            a = gearKept(train, seen, g);
            if (a.result != fresh.result || a.chosen != fresh.chosen || a.anyTraction != fresh.anyTraction ||
                (a.chosen >= 0 && train->hasFuel != freshFuel)) {
                fprintf(stderr, "GEAR SEEN MISMATCH\n");
                abort();
            }
#else
            a = gearKept(train, seen, g);
#endif
        } else {
            seen.valid = 0;
            seen.fuel = fuel;
            seen.mass = train->mass;
            seen.flags = flags;
            a = gearSearch(train, g, ratio, fuel, true, &seen);
        }
    } else {
        a = gearSearch(train, g, ratio, 0, false, nullptr);
    }
    int64_t chosen = a.chosen;
    if (chosen >= 0) {
        const TrainGear *gear = trainGetGear(train, uint32_t(chosen));
        if (gear->electricConsumption == 0) train->onElectric = 0;
        train->stalled = 0;
        train->fuelDraw = g < int64_t(train->combustionTopSpeed) + bonus ? gear->combustionConsumption
                                                                        : train->combustionConsumption / 2;
        train->powerDraw = g < int64_t(train->electricTopSpeed) + bonus ? gear->electricConsumption
                                                                       : train->electricConsumption / 2;
    } else {
        train->onElectric = train->hasFuel = 0;
        train->stalled = a.anyTraction;
        train->fuelDraw = train->powerDraw = 0;
    }
    return a.result;
}

uint32_t limitSpeed(const Train *train, int64_t result) {
    uint32_t limit = train->speedLimit;
    if (limit > TRAIN_SPEED_REVERSAL && !train->noReversal) limit = TRAIN_SPEED_REVERSAL;
    if (limit > TRAIN_SPEED_NORMAL && !train->onHighSpeed) limit = TRAIN_SPEED_NORMAL;
    if (result < 0) result = 0;
    return uint64_t(result) < limit ? uint32_t(result) : limit;
}

}  // namespace


// The gears' part is kept (Train::speedSeen) with what it reads from step to step: g, the
// gears' Fuel answers, the ratio where electric traction is on, the mass and the three track
// flags. The gears, the speed limit, the top speeds and the consumptions change only in
// trainRecompute, which lets the kept answer go. A standing train, and one running level at
// its limit, asks the same from step to step.
void trainSpeedStep(Train *train) {
    CGVScene *sc = train->scene;
    uint8_t ratio = sc->power.ratio;
    int64_t slope = 0;
    bool onPath = train->path && cgvPathCount(train->path);
    bool traction = ratio != 0 && train->electricTraction != 0;
    if (onPath) {
        trainstep::trackFigures(train, traction);
        const auto &seen = train->trackSeen;
        slope = seen.slope;
        train->onElectric = seen.electric;
        train->noReversal = seen.noReversal;
        train->onHighSpeed = seen.highSpeed;
    } else {
        train->onElectric = traction;
        train->noReversal = 1;
        train->onHighSpeed = 0;
    }

    int64_t g = slope + int64_t(train->speed);
    if (train->gears.count == 0) {
        train->onElectric = train->hasFuel = train->stalled = 0;
        train->fuelDraw = train->powerDraw = 0;
        train->nextSpeed = limitSpeed(train, g - 128);
        return;
    }
    if (train->gears.count > 64) {
        train->nextSpeed = limitSpeed(train, gearStep(train, g, ratio, 0));
        return;
    }
    auto &kept = train->speedSeen;
    // With the Train Core's Fuel reaching every gear's need, every gear that burns Fuel has it.
    uint64_t fuel;
    CGVIndustry *core = trainstep::coreStock(train);
    int32_t stock = core ? core->stock[GOOD_FUEL] : 0;
    if (kept.valid && stock > 0 && uint32_t(stock) >= kept.fuelMost) fuel = kept.fuelAll;
    else fuel = fuelMask(train);
    // The ratio (read only with electric traction on), the flags and the valid bit in one word.
    uint32_t flags = (train->onElectric ? ratio : 0u) | uint32_t(train->onElectric) << 8 |
                     uint32_t(train->onHighSpeed) << 9 | uint32_t(train->noReversal) << 10 | 1u << 11;
    if (kept.valid && kept.flags == flags && kept.g == g && kept.fuel == fuel && kept.mass == train->mass) {
#ifdef CGV_CHECK_TRACK_SEEN
        // A check build works the gears anyway and stops at the first difference.
        if (fuel != fuelMask(train)) {
            fprintf(stderr, "SPEED SEEN FUEL MISMATCH\n");
            abort();
        }
        train->nextSpeed = limitSpeed(train, gearStep(train, g, ratio, fuel));
        if (train->nextSpeed != kept.nextSpeed || train->fuelDraw != kept.fuelDraw ||
            train->powerDraw != kept.powerDraw || train->onElectric != kept.electric ||
            train->hasFuel != kept.hasFuel || train->stalled != kept.stalled) {
            fprintf(stderr, "SPEED SEEN MISMATCH\n");
            abort();
        }
#endif
        train->nextSpeed = kept.nextSpeed;
        train->fuelDraw = kept.fuelDraw;
        train->powerDraw = kept.powerDraw;
        train->onElectric = kept.electric;
        train->hasFuel = kept.hasFuel;
        train->stalled = kept.stalled;
        return;
    }
    if (!kept.valid) {
        kept.fuelMost = 0;
        kept.fuelAll = 0;
        for (uint32_t j = 0; j < train->gears.count; j++) {
            uint32_t need = trainGetGear(train, j)->combustionConsumption;
            if (need == 0) continue;
            kept.fuelAll |= uint64_t(1) << j;
            if (need > kept.fuelMost) kept.fuelMost = need;
        }
    }
    kept.flags = flags;
    kept.g = g;
    kept.fuel = fuel;
    kept.mass = train->mass;
    train->nextSpeed = limitSpeed(train, gearStep(train, g, ratio, fuel));
    kept.nextSpeed = train->nextSpeed;
    kept.fuelDraw = train->fuelDraw;
    kept.powerDraw = train->powerDraw;
    kept.electric = train->onElectric;
    kept.hasFuel = train->hasFuel;
    kept.stalled = train->stalled;
    kept.valid = 1;
}

void trainEnsureSpeedStep(Train *train) {
    if (train->speedDone) return;
    train->speedDone = 1;
    if (train->gears.count) {
        trainSpeedStep(train);
    } else {
        train->nextSpeed = train->fuelDraw = train->powerDraw = 0;
        train->onElectric = train->noReversal = train->onHighSpeed = train->hasFuel = train->stalled = 0;
    }
}
