// Oil derricks (see OilDerricks.h).
#include "src/structures/OilDerricks.h"

#include <cmath>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Power.h"
#include "src/Scene.h"
#include "src/structures/Production.h"

static const char VORN_SRC[] = "src/structures/OilDerricks";

extern const KivDeclaration KIV_FUNC_oilDerricksRead;

namespace {

constexpr uint32_t OIL = 8;
constexpr uint64_t BUDGET = 50000;  // watts a step at the full rate
const char *const SUFFIXES[5] = {"Oil Wells", "Oil Derricks", "Oil Rig", "Petroleum", "Crude Oil"};

void odWrite(CGVStructure *s, OutputStream *out) {
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
}

void oilDerricksInit(CGVOilDerricks *d, int32_t x, int32_t y, CGVIndustry *industry) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for oil derricks");
    cgvStructureRequireOnMap(x, y, 2, 2);
    CGVScene *sc = cgvScene;
    CGVMap *map = &sc->map;
    uint8_t ground = cgvTileHighestCorner(x, y);
    cgvMineInit(&d->mine, x, y, 2, 2, ground, &KIV_FUNC_oilDerricksRead, odWrite, DEPOSIT_TYPE_OIL, RES_OIL, 600, 4,
                36000, 2, 3);
    cgvStructureNameGenN(&d->mine.s, cgvProductionNames, 5, SUFFIXES);
    d->mine.s.flags = CGV_TRAITS_INDUSTRY;
    cgvStructureSetIndustry(&d->mine.s, industry, true);
    industry->capacity[OIL] += 1000000;
    industry->outputMask |= RES_OIL;
    industry->usesPower = 1;
    industry->limitAdjustable = 1;
    industry->powerBudget = uint32_t(BUDGET);
    cgvMapSetArea(map, x, y, 2, 2, 0x05C00000u, &d->mine.s);
    instanceListAdd(&sc->stepList, &d->mine.s.d, odStep, 2.0, INSTANCE_LIST_AUTO_SEQUENCE);
}

}  // namespace

void odStep(void *instance) {
    auto *d = static_cast<CGVOilDerricks *>(instance);
    CGVIndustry *in = d->mine.s.industry;
    if (!in) return;
    uint64_t r = d->mine.rate;
    bool pumped = false;
    if (r > 0) {
        uint64_t space = in->capacity[OIL] > in->stock[OIL] ? uint64_t(in->capacity[OIL] - in->stock[OIL]) : 0;
        uint64_t want = uint64_t(in->powerLimit) * r / 255;
        if (want > space) want = space;
        if (want > d->mine.layerRemaining) want = d->mine.layerRemaining;
        uint64_t draw = want * BUDGET / r;
        in->powerDraw = uint32_t(draw);
        CGVPower *power = &cgvScene->power;
        power->demand += draw;
        uint64_t got = uint64_t(power->ratio) * r / 255;
        if (got > want) got = want;
        if (got > 0) {
            in->stock[OIL] += int32_t(got);
            cgvMineExtract(&d->mine, uint32_t(got));
            pumped = true;
        }
    } else {
        in->powerDraw = 0;
    }
    // Looks only: the pumpjacks speed up while pumping and wind down otherwise.
    if (pumped)
        d->speed = d->speed + 1.0 / 60 > 1.0 ? 1.0 : d->speed + 1.0 / 60;
    else
        d->speed = d->speed - 1.0 / 120 < 0.0 ? 0.0 : d->speed - 1.0 / 120;
    d->phase = std::fmod(d->phase + d->speed, 180.0);
}

CGVOilDerricks *oilDerricksNewL(const char *func, const char *file, int32_t line, int32_t x, int32_t y,
                                CGVIndustry *industry) {
    return disposableNewL<CGVOilDerricks>(func, file, line, [&](CGVOilDerricks *d) {
        oilDerricksInit(d, x, y, industry);
    });
}

CGVStructure *oilDerricksRead(InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    if (version == 0) {
        cgvIOReadU(stream);
        cgvIOReadU(stream);
    }
    return &oilDerricksNewL(__func__, VORN_SRC, __LINE__, x, y, industry)->mine.s;
}

#include "src/structures/OilDerricks.kiv"
