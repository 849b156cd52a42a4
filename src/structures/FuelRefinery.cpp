// The fuel refinery (see FuelRefinery.h).
#include "src/structures/FuelRefinery.h"

#include <initializer_list>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/structures/Production.h"

static const char VORN_SRC[] = "src/structures/FuelRefinery";

extern const KivDeclaration KIV_FUNC_fuelRefineryRead;

namespace {

enum : uint32_t { LOGS = 4, PRODUCE = 6, FOOD = 7, OIL = 8, FUEL = 9, WASTE = 14 };

const char *const SUFFIXES[5] = {"Fuel Refinery", "Refinery", "Thermogenesis", "Combustibles", "Fuel"};
const char *const HELP = "Refines any of Crude Oil, Produce, Logs or Waste into Fuel.\n"
                         "Deliver Food to boost production speed.";

constexpr CGVProcess process(uint32_t input, int32_t amount, int32_t yield) {
    CGVProcess p{};
    p.amounts[input] = -amount;
    p.amounts[FUEL] = yield;
    return p;
}
const CGVProcess PROCESSES[4] = {process(OIL, 3, 3), process(PRODUCE, 4, 3), process(LOGS, 3, 2),
                                 process(WASTE, 3, 1)};

void frWrite(CGVStructure *s, OutputStream *out) {
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
}

void fuelRefineryInit(CGVFuelRefinery *r, int32_t x, int32_t y, CGVIndustry *industry) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a fuel refinery");
    cgvStructureRequireOnMap(x, y, 4, 4);
    CGVScene *sc = cgvScene;
    CGVMap *map = &sc->map;
    uint8_t ground = cgvTileHighestCorner(x, y);
    cgvStructureInit(&r->s, x, y, 4, 4, ground, &KIV_FUNC_fuelRefineryRead, frWrite);
    r->s.flags = CGV_TRAITS_INDUSTRY;
    cgvStructureSetIndustry(&r->s, industry, true);
    cgvStructureNameGenN(&r->s, cgvProductionNames, 5, SUFFIXES);
    for (uint32_t g : {LOGS, PRODUCE, OIL, FUEL, WASTE}) industry->capacity[g] += 1000000;
    industry->capacity[FOOD] += 16000;
    industry->inputMask |= 0x41D0;
    industry->outputMask |= RES_FUEL;
    industry->description = HELP;
    for (const CGVProcess &p : PROCESSES) aListAdd(&industry->processes, value64P(&p));
    cgvMapSetArea(map, x, y, 4, 4, 0x45D00000u, &r->s);
    instanceListAdd(&sc->stepList, &r->s.d, frStep, 2.0, INSTANCE_LIST_AUTO_SEQUENCE);
}

}  // namespace

CGVRefineryChoice cgvRefineryChoose(const CGVIndustry *in) {
    int32_t o = in->stock[OIL], p = in->stock[PRODUCE], l = in->stock[LOGS], w = in->stock[WASTE];
    CGVRefineryChoice c{0, 0, 0};
    int32_t best = 0;
    if (o >= 3 && (o > p || p < 4)) {
        c = {RES_OIL, 3, 3};
        best = o;
    } else if (p >= 4) {
        c = {RES_PRODUCE, 4, 3};
        best = p;
    }
    if (l >= 3 && l >= best) {
        c = {RES_LOGS, 3, 2};
        best = l;
    }
    if (w >= 3 && w >= best) c = {RES_WASTE, 3, 1};
    return c;
}

bool cgvRefineryWorks(const CGVIndustry *in) {
    CGVRefineryChoice c = cgvRefineryChoose(in);
    return c.input != 0 && int64_t(in->capacity[FUEL]) - in->stock[FUEL] >= c.yield;
}

void frStep(void *instance) {
    auto *r = static_cast<CGVFuelRefinery *>(instance);
    CGVIndustry *in = r->s.industry;
    if (!in) return;
    if (cgvRefineryWorks(in)) {
        CGVRefineryChoice c = cgvRefineryChoose(in);
        bool boosted = cgvIndustryBoost(in);
        cgvIndustryProcess(2, in, 0, boosted ? 200 : 20, RES_FUEL, c.yield, c.input, -c.amount);
        r->activity = r->activity + 1.0f / 12 > 1.0f ? 1.0f : r->activity + 1.0f / 12;
        return;
    }
    // Idle: the activity (which only drives the burn sound's volume) falls off.
    if (r->activity <= 0 || r->activity - 0.0825f <= 0) {
        r->activity = 0;
        r->soundPlaying = 0;
        return;
    }
    r->activity -= 0.0825f;
}

CGVFuelRefinery *fuelRefineryNewL(const char *func, const char *file, int32_t line, int32_t x, int32_t y,
                                  CGVIndustry *industry) {
    return disposableNewL<CGVFuelRefinery>(func, file, line, [&](CGVFuelRefinery *r) {
        fuelRefineryInit(r, x, y, industry);
    });
}

CGVStructure *fuelRefineryRead(InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    return &fuelRefineryNewL(__func__, VORN_SRC, __LINE__, x, y, industry)->s;
}

#include "src/structures/FuelRefinery.kiv"
