// The game configuration: built-in games, checks, the preset file and the game modes.
#include "src/GameConf.h"

#include <cstdlib>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/CGVIO.h"
#include "src/CGVRandom.h"
#include "src/Resources.h"

static const char VORN_SRC[] = "src/GameConf";

// ---------------------------------------------------------------- built-in games

static CGVGameConf builtIn(bool challenge) {
    // Zeroing first gives every field not set below, reserved bytes and the fixed placement
    // included, the value 0, so the saved record holds no stray bytes.
    CGVGameConf c;
    std::memset(&c, 0, sizeof c);
    c.seed = mapGenRandomSeed();
    c.width = c.height = 128;
    c.biomeSize = 256;
    c.mountainAmount = 100;
    c.oceanAmount = 0;
    c.archipelagoAmount = 10;
    c.plainsAmount = 100;
    c.noiseWidth = 32;
    c.mountainHeight = 48;
    c.roughness = 2;
    const uint8_t deposits[4][2] = {{1, 2}, {1, 2}, {0, 2}, {0, 2}};
    std::memcpy(c.deposits, deposits, sizeof deposits);
    // Challenge turns on mandatory exports, game over on stigma, the housing target, the net zero
    // pledge and the limited term, picks victory at cycle 9 rather than 15 and forbids actions
    // while paused.
    c.mandatoryExports = challenge;
    c.maxStigma = 5;
    c.gameOverOnStigma = challenge;
    c.victoryConditions = 1;
    c.victoryPickCycle = challenge ? 9 : 15;
    c.housingTarget = challenge;
    c.housingFromCycle = 5;
    c.housingFirstTarget = 3;
    c.housingIncrement = 9;
    c.netZeroPledge = challenge;
    c.petroleumLimit = 5000000;
    c.limitedTerm = challenge;
    c.endCycle = 15;
    c.reputation = 100;
    c.resourceAid = 1;
    c.midCycleCards = 1;
    c.gameMode = challenge ? CGV_MODE_CHALLENGE : CGV_MODE_NORMAL;
    c.contractlessExports = c.anyIndustryCards = c.exportContracts = c.cardShop = 1;
    c.actionsWhilePaused = challenge ? 0 : 1;
    // Counts are in thousandths: 5000000 is 5000 units, below the 10000000 that validation allows.
    c.startResources[GOOD_METAL] = 5000000;
    c.startResources[GOOD_GLASS] = 100000;
    c.startResources[GOOD_LUMBER] = 5000000;
    c.startResources[GOOD_FOOD] = 200000;
    c.startResources[GOOD_FUEL] = 5000000;
    c.startResources[GOOD_EXPLOSIVES] = 100000;
    return c;
}

CGVGameConf cgvGameConfNormal() { return builtIn(false); }
CGVGameConf cgvGameConfChallenge() { return builtIn(true); }

uint64_t mapGenRandomSeed() {
    int64_t r1 = int32_t(cgvLooksRandomBits31());
    int64_t r2 = int32_t(cgvLooksRandomBits31());
    // A value under 2^31 in r2 fills bits 0 to 30 and the low 17 bits of r1 fill bits 31 to 47;
    // the mask drops everything above bit 47.
    return ((uint64_t(r1) << 31) | uint64_t(r2)) & ((uint64_t(1) << 48) - 1);
}

const char *cgvGameModeName(uint8_t mode) {
    // Indexed by CGVGameMode, so the names follow its order.
    static const char *const names[5] = {"Challenge Mode", "Normal Mode", "Custom Game", "Scenario", "Postgame"};
    if (mode > 4) THROW(EX_ILLEGAL, "No such game mode: %i", int(mode));
    return names[mode];
}

// ---------------------------------------------------------------- checks

// A tile position of a fixed placement must lie on the map (width - 1 by height - 1 tiles).
static void checkPosition(const CGVGameConf *c, const char *what, uint16_t x, uint16_t y) {
    // Width counts corner points, so with width 128 the last legal x is 126; validation checks the
    // size first, which keeps width - 1 at 1 or more.
    if (x >= c->width - 1u || y >= c->height - 1u) THROW(EX_SYNTAX, "Illegal %s position %u, %u", what, x, y);
}

void cgvGameConfValidate(const CGVGameConf *c) {
    // A map needs at least one tile a side: one corner point makes no tile.
    if (c->width < 2 || c->width > CGV_GAME_CONF_MAX_SIZE) THROW(EX_SYNTAX, "Illegal map width %u", c->width);
    if (c->height < 2 || c->height > CGV_GAME_CONF_MAX_SIZE) THROW(EX_SYNTAX, "Illegal map height %u", c->height);
    if (c->biomeSize == 0) THROW(EX_SYNTAX, "Illegal biome size %u", c->biomeSize);
    if (c->noiseWidth == 0) THROW(EX_SYNTAX, "Illegal noise width %u", unsigned(c->noiseWidth));
    if (uint32_t(c->mountainAmount) + c->oceanAmount + c->archipelagoAmount + c->plainsAmount == 0)
        THROW(EX_SYNTAX, "Sum of biome probabilities is zero");
    if (c->victoryPickCycle == 0 || c->housingFromCycle < 2 || c->housingFirstTarget == 0 ||
        c->housingIncrement == 0 || c->endCycle < 2 || c->petroleumLimit == 0)
        THROW(EX_SYNTAX, "Illegal commitment value(s)");
    // The unsigned cast makes a negative count huge, so -1 fails like an oversized one; the
    // message names the resource by its bit, 1 << i.
    for (int i = 0; i < 16; i++)
        if (uint32_t(c->startResources[i]) > CGV_GAME_CONF_MAX_RESOURCE)
            THROW(EX_SYNTAX, "Bad resource count for %s: %i", kivStr_CGVResource(int32_t(1) << i), c->startResources[i]);
    if (c->gameMode > CGV_MODE_POSTGAME) THROW(EX_SYNTAX, "Illegal game mode %u", unsigned(c->gameMode));
    // Directions and positions matter only with fixed placement and are skipped otherwise.
    if (c->fixedPlacement) {
        if (c->exportDockDir > 3) THROW(EX_SYNTAX, "Illegal export dock direction %u", unsigned(c->exportDockDir));
        if (c->importDockDir > 3) THROW(EX_SYNTAX, "Illegal import dock direction %u", unsigned(c->importDockDir));
        checkPosition(c, "export dock", c->exportDockX, c->exportDockY);
        checkPosition(c, "import dock", c->importDockX, c->importDockY);
        checkPosition(c, "town hall", c->townHallX, c->townHallY);
    }
}

// ---------------------------------------------------------------- file

void cgvGameConfSave(const CGVGameConf *conf, OutputStream *out) {
    // Layout: the version, the 80 fixed bytes verbatim, then the start resources through the stash
    // writer, which cgvGameConfLoad reads back in the same order.
    cgvIOWriteU(out, CGV_GAME_CONF_VERSION);
    out->write(out, 80, conf);
    cgvStashWrite(conf->startResources, out);
}

CGVGameConf cgvGameConfLoad(InputStream *in) {
    uint32_t version = 0;
    // Any I/O failure on the first value is reported as an empty file.
    TRY
        version = cgvIOReadU(in);
    CATCH(EX_IO)
        THROW_CAUSED(EX_IO, "The file is empty");
    END_TRY
    if (version > CGV_GAME_CONF_VERSION) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    CGVGameConf conf;
    std::memset(&conf, 0, sizeof conf);
    // Fields past an older file's block keep these defaults: zero, except these three flags, which
    // such files thus get switched on.
    conf.contractlessExports = conf.anyIndustryCards = conf.exportContracts = 1;
    // Version 0 stored 56 bytes, through midCycleCards; version 1 stored 72, through townHallY;
    // version 2 stores all 80.
    size_t block = version == 0 ? 56 : version == 1 ? 72 : 80;
    inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, block, &conf);
    cgvStashRead(conf.startResources, in);
    return conf;
}
