#pragma once
// The game configuration: the complete description of a new game (seed, map size and
// landscape, deposits, starting loadout and the rules of the whole game), its checks, its
// file format (the custom game presets "conf/user0.dat" .. "conf/user3.dat" and
// "conf/lastUsed.dat"), the seed of new games and the names of the game modes.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Stream.h"

enum CGVGameMode : uint8_t {
    CGV_MODE_CHALLENGE = 0,
    CGV_MODE_NORMAL = 1,
    CGV_MODE_CUSTOM = 2,
    CGV_MODE_SCENARIO = 3,
    CGV_MODE_POSTGAME = 4,
};

// The first 80 bytes are stored verbatim in the configuration file: their layout is fixed.
struct CGVGameConf {
    uint64_t seed;                 // 0: only the low 48 bits count
    uint16_t width;                // 8: corner points west-east (width - 1 tiles)
    uint16_t height;               // 10: corner points north-south
    uint32_t biomeSize;            // 12: points per biome seed
    uint8_t mountainAmount;        // 16
    uint8_t oceanAmount;           // 17
    uint8_t archipelagoAmount;     // 18
    uint8_t plainsAmount;          // 19
    uint16_t noiseWidth;           // 20: spacing of the noise lattice
    uint8_t mountainHeight;        // 22
    uint8_t roughness;             // 23
    uint8_t deposits[4][2];        // 24: per deposit type: minimum, extra
    uint8_t mandatoryExports;      // 32
    uint8_t maxStigma;             // 33
    uint8_t victoryConditions;     // 34
    uint8_t housingTarget;         // 35
    uint8_t netZeroPledge;         // 36
    uint8_t limitedTerm;           // 37
    uint8_t victoryPickCycle;      // 38
    uint8_t housingFromCycle;      // 39
    uint16_t housingFirstTarget;   // 40
    uint16_t housingIncrement;     // 42
    uint32_t petroleumLimit;       // 44: thousandths
    uint16_t endCycle;             // 48
    uint16_t reputation;           // 50
    uint8_t resourceAid;           // 52
    uint8_t gameMode;              // 53: CGVGameMode
    uint8_t gameOverOnStigma;      // 54
    uint8_t midCycleCards;         // 55
    uint8_t cycleTimerOff;         // 56
    uint8_t fixedPlacement;        // 57
    uint8_t exportDockDir;         // 58
    uint8_t importDockDir;         // 59
    uint16_t exportDockX;          // 60
    uint16_t exportDockY;          // 62
    uint16_t importDockX;          // 64
    uint16_t importDockY;          // 66
    uint16_t townHallX;            // 68
    uint16_t townHallY;            // 70
    uint8_t contractlessExports;   // 72
    uint8_t anyIndustryCards;      // 73
    uint8_t exportContracts;       // 74
    uint8_t cardShop;              // 75
    uint8_t actionsWhilePaused;    // 76
    uint8_t noStartWindows;        // 77
    uint8_t reserved78[2];         // 78
    int32_t startResources[16];    // 80: thousandths, by good index
};
static_assert(sizeof(CGVGameConf) == 144, "the configuration record is 144 bytes");
static_assert(offsetof(CGVGameConf, deposits) == 24, "fixed layout");
static_assert(offsetof(CGVGameConf, petroleumLimit) == 44, "fixed layout");
static_assert(offsetof(CGVGameConf, midCycleCards) == 55, "fixed layout");
static_assert(offsetof(CGVGameConf, townHallY) == 70, "fixed layout");
static_assert(offsetof(CGVGameConf, startResources) == 80, "fixed layout");

enum : uint32_t {
    CGV_GAME_CONF_VERSION = 2,
    CGV_GAME_CONF_MAX_SIZE = 16384,
    CGV_GAME_CONF_MAX_RESOURCE = 10000000,
};

// The two built-in games, with a fresh seed from mapGenRandomSeed.
CGVGameConf cgvGameConfNormal();
CGVGameConf cgvGameConfChallenge();

// Raises 0x200 with the first message that applies; returns when the record is acceptable.
void cgvGameConfValidate(const CGVGameConf *conf);
void cgvGameConfSave(const CGVGameConf *conf, OutputStream *out);
// Reads a configuration file; does not validate.
CGVGameConf cgvGameConfLoad(InputStream *in);

// A seed for a new game from two successive rand() results.
uint64_t mapGenRandomSeed();

const char *cgvGameModeName(uint8_t mode);
