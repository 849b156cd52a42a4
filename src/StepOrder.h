#pragma once
// The order keys of the scene's five callback lists, and the offsets that derive each random
// process's seed from the game seed. A list runs in ascending key, ties in registration order.
// The step and cycle keys are the determinism contract between peers: every peer must run the
// same entries in the same order, so a key here changes only together with the state hash's
// golden values. The render and overlay keys order drawing only.
#include <cstdint>

// ---------------------------------------------------------------- step list (once a step)
inline constexpr double CGV_STEP_MAP = 0.0;                // the map's vegetation growth
inline constexpr double CGV_STEP_SEA = 0.0;                // the sea's wave animation
inline constexpr double CGV_STEP_STRUCTURES = 2.0;         // production industries, the town hall, signals (draw power of the last step's ratio)
inline constexpr double CGV_STEP_TRAINS = 3.0;             // trains move, load, unload and draw traction power
inline constexpr double CGV_STEP_CARDS = 4.0;              // card effects
inline constexpr double CGV_STEP_CONTRACTS = 5.0;          // contract effects
inline constexpr double CGV_STEP_PORT = 6.0;               // the port's export and import docks
inline constexpr double CGV_STEP_VICTORY = 6.0;            // victory checks
inline constexpr double CGV_STEP_CONTRACT_WARNINGS = 7.0;  // warnings of contracts about to fail
inline constexpr double CGV_STEP_PARTICLES = 8.0;          // particles move and age
inline constexpr double CGV_STEP_GENERATION = 9.0;         // wind, solar and geothermal plants and the Train Core add supply
inline constexpr double CGV_STEP_DAM = 10.0;               // the dam generates or pumps
inline constexpr double CGV_STEP_ELECTROFUEL = 11.0;       // the electrofuel plant takes the surplus left so far
inline constexpr double CGV_STEP_STEAM_PLANT = 12.0;       // the steam power plant burns Fuel for what remains
inline constexpr double CGV_STEP_POWER_GRID = 13.0;        // the power grid closes the step (supply ratio, weather)
inline constexpr double CGV_STEP_TUTORIALS = 13.0;         // tutorial progress
inline constexpr double CGV_STEP_MID_CYCLE_CARDS = 13.0;   // the mid-cycle card event

// ---------------------------------------------------------------- cycle list (once a cycle)
inline constexpr double CGV_CYCLE_CARD_SHOP = 1.0;         // the card shop restocks
inline constexpr double CGV_CYCLE_TOWN = 2.0;              // the town's reputation
inline constexpr double CGV_CYCLE_IMPORTS = 4.0;           // imports and the housing target
inline constexpr double CGV_CYCLE_VICTORY = 6.0;           // victory contracts
inline constexpr double CGV_CYCLE_CONTRACT_END = 7.0;      // contracts concluded

// ---------------------------------------------------------------- world-render list
// Structure kinds lie between -61 and -10, each at a key of its own, so that units of one
// kind draw together (shared state set once).
inline constexpr double CGV_RENDER_MAP_LIGHT = -1000.0;       // light and material set-up from the weather
inline constexpr double CGV_RENDER_STORAGE_UNITS = -61.0;     // storage units, less 1/256 per good index
inline constexpr double CGV_RENDER_STORAGE = -60.0;           // storage depots
inline constexpr double CGV_RENDER_SIGNALS = -55.0;           // signals
inline constexpr double CGV_RENDER_BRIDGES = -51.0;           // bridges
inline constexpr double CGV_RENDER_TUNNELS = -50.0;           // tunnel portals
inline constexpr double CGV_RENDER_TOWN_HALL = -45.0;         // the town hall
inline constexpr double CGV_RENDER_TURNTABLES = -44.0;        // turntables
inline constexpr double CGV_RENDER_STATIONS = -43.0;          // stations (high-speed ones 0.5 lower)
inline constexpr double CGV_RENDER_TRAIN_CORE = -42.0;        // the Train Core
inline constexpr double CGV_RENDER_WIND_FARMS = -27.0;        // wind farms
inline constexpr double CGV_RENDER_STEEL_MILLS = -26.0;       // steel mills
inline constexpr double CGV_RENDER_SOLAR_FARMS = -25.0;       // solar farms
inline constexpr double CGV_RENDER_SEMICONDUCTOR = -24.0;     // semiconductor factories
inline constexpr double CGV_RENDER_SAWMILLS = -23.0;          // sawmills
inline constexpr double CGV_RENDER_DOCKS = -22.0;             // the export dock (the import dock 0.5 lower)
inline constexpr double CGV_RENDER_PLASTICS = -21.0;          // plastics plants
inline constexpr double CGV_RENDER_OIL_DERRICKS = -20.0;      // oil derricks
inline constexpr double CGV_RENDER_LOGGING_CAMPS = -19.0;     // logging camps
inline constexpr double CGV_RENDER_IRON_ORE_MINES = -18.0;    // iron ore mines
inline constexpr double CGV_RENDER_GOODS_FACTORIES = -17.0;   // goods factories
inline constexpr double CGV_RENDER_GLASSWORKS = -16.0;        // glassworks
inline constexpr double CGV_RENDER_GEOTHERMAL = -15.0;        // the geothermal plant
inline constexpr double CGV_RENDER_FUEL_REFINERY = -15.0;     // the fuel refinery
inline constexpr double CGV_RENDER_FOOD_FACTORIES = -14.0;    // food factories
inline constexpr double CGV_RENDER_FARMS = -13.0;             // farms
inline constexpr double CGV_RENDER_EXPLOSIVES = -12.0;        // explosives factories
inline constexpr double CGV_RENDER_ELECTROFUEL = -11.0;       // electrofuel plants
inline constexpr double CGV_RENDER_HOUSES = -11.0;            // houses, less 1/256 per house type
inline constexpr double CGV_RENDER_CEMENT_PLANTS = -10.0;     // cement plants
inline constexpr double CGV_RENDER_MAP = 0.0;                 // terrain, back tile layers and trees
inline constexpr double CGV_RENDER_DAM = 1.0;                 // the dam
inline constexpr double CGV_RENDER_STEAM_PLANT = 1.0;         // the steam power plant
inline constexpr double CGV_RENDER_MINERAL_MINES = 2.0;       // mineral (strip) mines
inline constexpr double CGV_RENDER_TRAINS = 10.0;             // trains
inline constexpr double CGV_RENDER_SEA = 100.0;               // the sea
inline constexpr double CGV_RENDER_PATH_FAILURES = 100.0;     // path-failure marks
inline constexpr double CGV_RENDER_SEA_PREVIEWS = 100.0;      // tool previews drawn with the sea
inline constexpr double CGV_RENDER_ERROR_MARKER = 999.0;      // the error message's tile marker
inline constexpr double CGV_RENDER_REFINERY_FLAME = 999.0;    // the fuel refinery's flame
inline constexpr double CGV_RENDER_TOOL_PREVIEWS = 1000.0;    // tool previews
inline constexpr double CGV_RENDER_BRIDGE_FRONTS = 1000.0;    // the front parts of bridges
inline constexpr double CGV_RENDER_MAP_TRANSLUCENT = 1001.0;  // the map's translucent tile layer
inline constexpr double CGV_RENDER_PARTICLES = 65536.0;       // particles, plus -x + y + z of their position

// ---------------------------------------------------------------- overlay list (screen space)
inline constexpr double CGV_OVERLAY_TOOL = 0.0;               // tool overlays (price tags, lines)
inline constexpr double CGV_OVERLAY_CONNECTORS = 1.0;         // connector particles
inline constexpr double CGV_OVERLAY_DEPOSITS = 999.0;         // the map's deposit markers
inline constexpr double CGV_OVERLAY_ORDER_TARGETS = 1000.0;   // order targets: the editor's hovered row, the order tool's tile

// ---------------------------------------------------------------- tool-input list
inline constexpr double CGV_TOOL_INPUT = 0.0;                 // the current tool's mouse function

// ---------------------------------------------------------------- seed offsets
// Each random process of a new game draws from its own generator, seeded with the game seed
// plus its offset.
enum CGVSeedOffset : uint64_t {
    CGV_SEED_CONTRACTS = 1,  // contract offers
    CGV_SEED_CARD_SHOP = 2,  // the card shop's stock
    CGV_SEED_POWER = 3,      // the weather of the power grid
    CGV_SEED_CARDS = 4,      // the cards in hand
    CGV_SEED_MAP = 5,        // the map's heights
    CGV_SEED_PORT = 6,       // the export and import docks' sites
    CGV_SEED_TOWN_HALL = 7,  // the town hall's site and the town
    CGV_SEED_DEPOSITS = 8,   // deposit type i uses CGV_SEED_DEPOSITS + i (i = 0 to 3)
};
// Added to the map's own seed for the first planting of trees.
inline constexpr uint64_t CGV_SEED_VEGETATION = 12301;
