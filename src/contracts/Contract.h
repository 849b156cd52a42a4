#pragma once
// Contracts: the objectives that judge the player cycle by cycle. A contract type is a
// constant record (`Contract`), one reflected variable per type whose declaration name is
// the type's saved identifier; a contract (`ContractInstance`) is an object made from a type,
// with function slots that each kind fills and the kind's own data appended after the common
// part. The scene's `ContractsState` holds the offers for the next cycle, the active
// contracts, the victory options, the contracts' generator and the statistics, and runs the
// warnings (every step) and the conclusion and take-over of offers (every cycle).
//
// No list of types exists in code: allContractsInit collects every reflected variable of type
// "Contract" in registry order, which fixes the order in which offers are drawn.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"

struct CGVGameConf;
struct CGVScene;
struct Contract;
struct ContractInstance;
struct ContractComponent;
struct Sprite;

KIV() typedef enum {
    CONTRACT_CATEGORY_NORMAL = 0,   // export deliveries: offered every cycle
    CONTRACT_CATEGORY_IMPORT = 1,   // import contracts of the import cards
    CONTRACT_CATEGORY_SPECIAL = 2,  // commitments, the cards' contracts and "Recess"
    CONTRACT_CATEGORY_VICTORY = 3,  // victory conditions
} ContractCategory;
KIV_DECLARE_ENUM(ContractCategory);

enum : uint32_t { CONTRACT_CATEGORY_COUNT = 4 };

typedef bool (*ContractAvailableFn)(const CGVScene *scene, const Contract *type);
typedef ContractInstance *(*ContractCreateFn)(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);

struct Contract {
    const KivDeclaration *decl;  // the type's own variable: its name is the saved identifier
    const char *name;            // quoted in every message about the contract
    const Sprite *kindIcon;      // may be null
    const Sprite *subjectIcon;   // drawn over the kind icon; may be null
    uint32_t category;           // ContractCategory
    uint32_t tier;               // 0 to 6; only exports use tiers above 0
    ContractAvailableFn available;  // null: always
    ContractCreateFn create;
    const void *parameters;      // the kind's parameter record, or null
};

enum ContractStatus : uint32_t {
    CONTRACT_IN_PROGRESS = 0,
    CONTRACT_COMPLETED = 1,
    CONTRACT_PERMANENT = 2,
    CONTRACT_DELAYED = 3,
    CONTRACT_VICTORY = 4,
};

enum : uint32_t { CONTRACT_REPEATABLE = 1 };

struct ContractInstance {
    Disposable d;              // bound to the contracts state while offered, active or an option
    const Contract *type;
    CGVScene *scene;           // the world it belongs to
    uint32_t id;               // from the scene's contract ID map
    uint16_t kindVersion;      // version of the kind's saved data
    uint8_t reputation;        // reward per fulfilment
    uint8_t stigma;            // penalty when failed
    uint32_t startCycle;
    uint32_t endCycle;         // concluded at the start of this cycle; 0 never
    uint32_t flags;            // CONTRACT_REPEATABLE
    uint32_t status;           // ContractStatus
    uint32_t timesSatisfied;
    const char *(*describe)(ContractInstance *c);
    void (*activate)(ContractInstance *c, uint8_t restoring);
    uint32_t (*colour)(ContractInstance *c);
    uint8_t (*expiresSoon)(ContractInstance *c);
    void (*offerView)(ContractInstance *c, ContractComponent *card);
    void (*activeView)(ContractInstance *c, ContractComponent *card);
    void (*save)(ContractInstance *c, OutputStream *out);
    void (*load)(ContractInstance *c, InputStream *in);
    void (*endOfCycle)(ContractInstance *c);
};

// Counters of the game for the score screen, saved raw: the layout is part of the save.
struct ContractStats {
    uint32_t rerolls;
    uint32_t exportedGoods;  // goods with a completed export contract or a contractless export
    struct {
        uint32_t activated, completed, fulfilments;
    } exports[16];
    struct {
        uint32_t activated, completed, instant;
    } imports[16];
};
static_assert(sizeof(ContractStats) == 392, "the statistics are saved raw");
static_assert(offsetof(ContractStats, imports) == 200, "fixed layout");

struct ContractsState {
    Disposable d;                  // contractsDispose
    CGVScene *scene;               // the world whose contracts these are
    AList next;                    // the offers for the next cycle
    AList active;
    uint32_t selection;            // bit i: offer i is chosen
    uint32_t rerollPrice;          // 10 at each cycle's start, doubled by each reroll
    uint8_t mandatory;             // nothing chosen: the middle offer is taken
    uint8_t contractlessExports;   // the Export Dock exports on its own while set
    uint8_t offersEnabled;
    uint32_t vicCount;
    ContractInstance **vicOptions;  // vicCount options, or null
    uint32_t vicChosen;
    uint32_t vicCycle;             // the chosen option activates at this cycle's start; 0 off
    uint32_t vicActivationCycle;   // 0xFFFFFFFF until an option was activated
    uint64_t rng[3];               // 48-bit generator: state, multiplier, addend
    ContractStats stats;
};

enum : uint32_t {
    CONTRACTS_VERSION = 11,
    CONTRACT_RECORD_VERSION = 5,
    // Bounds of a saved section: far beyond what a game reaches, small enough to refuse
    // damaged counts before anything is made from them.
    CONTRACTS_MAX_SAVED = 4096,
    CONTRACT_MAX_NAME = 255,
};

// ---------------------------------------------------------------- the type table

struct ContractTypeCategory {
    uint32_t tierCount;
    uint32_t *tierCounts;             // per tier
    const Contract ***tiers;          // per tier, in registry order
};

struct ContractTypeTable {
    Disposable d;
    ContractTypeCategory *categories;  // CONTRACT_CATEGORY_COUNT
    const Contract **types;            // every type in registry order
    uint32_t typeCount;
};

extern ContractTypeTable contractTypeTable;
// The declarations the table is collected from: the game's registry unless a test puts its
// own in.
extern const KivDeclaration *const *contractDeclarations;
extern uint32_t contractDeclarationCount;

// Collects every reflected variable of type "Contract", bound to the owner (once).
KIV(autoload) void allContractsInit(Disposable *mainDisp);
// The table, built first (bound to mainDisp) where start-up has not built it.
const ContractTypeTable *contractTypeTableGet();
// Whether the declaration is a variable of the struct "Contract".
bool contractIsContractDeclaration(const KivDeclaration *decl);
// The type of a declaration name; raises 0xF00 "Contract variable %s does not exist",
// "Contract variable %s is not a variable" or "%s is not a contract variable".
const Contract *contractTypeByName(const char *name);
// The type's saved identifier.
const char *contractTypeName(const Contract *type);

// ---------------------------------------------------------------- contracts

// A zeroed contract of the kind's record size with its Disposable initialised and the type
// set; the kind's create function fills the rest. The ID is the caller's.
ContractInstance *contractAllocL(const char *func, const char *file, int32_t line, CGVScene *scene, size_t size,
                                 const Contract *type, DisposeFn disposeFn);
// A new contract of the type from its create function, with an ID from the scene's map.
ContractInstance *contractNew(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);
// Binds the contract to its world's contracts state, appends it to the active contracts and calls its
// activate function with restoring.
void contractActivate(ContractInstance *contract, uint8_t restoring);
// Adds the contract to the offers for the next cycle.
void contractToNext(ContractInstance *contract);
// Moves an offer to the active contracts and activates it. Raises 0x1 "Contract not in next".
void contractMoveToActive(ContractInstance *contract);
// The contract of an ID; raises 0x400 "The contract no longer exists.".
ContractInstance *contractByID(const CGVScene *scene, uint32_t id);

// "Recess": a contract that does nothing for one cycle.
ContractInstance *dummyContractInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument);

// ---------------------------------------------------------------- the state

void contractsInit(ContractsState *state, CGVScene *scene);
void contractsDispose(Disposable *d);
// A new game: the flags from the configuration, the generator from the game seed, the first
// offers and the victory options.
void contractsBegin(ContractsState *state, const CGVGameConf *conf);
// The commitments the configuration asks for (Limited Term, Housing Target, Net Zero
// Pledge), made and activated.
void contractBeginCommitments(CGVScene *scene, const CGVGameConf *conf);
void contractsStep(void *state);
void contractsCycle(void *state);
// Offers for the next cycle, skipping the excluded types.
void contractsDrawNext(ContractsState *state, uint32_t excludedCount, const Contract *const *excluded);
// The effect of a paid reroll: new offers of other types, the price doubled.
void contractsReroll(ContractsState *state);
// Activates the chosen victory option.
void contractVicActivate(CGVScene *scene);
// Sandbox mode: the limiting commitments go, offers are no longer mandatory, the victory
// options are cleared.
void contractsRemoveLimits(CGVScene *scene);
// Disposes every victory option but the chosen one.
void contractClearVic(CGVScene *scene);
void contractsSave(ContractsState *state, OutputStream *out);
// Reads the section into an empty state; raises 0xF00 for bad data.
void contractsLoad(ContractsState *state, InputStream *in);
void contractSave(ContractInstance *contract, OutputStream *out);
ContractInstance *contractLoad(CGVScene *scene, InputStream *in);

// The generator: next r mod n.
uint32_t contractRandom(ContractsState *state, uint32_t n);
void contractSeed(ContractsState *state, uint64_t gameSeed);

// Export contracts accepted so far in this game, summed over the goods.
uint32_t contractExportsAccepted(const CGVScene *scene);

// ---------------------------------------------------------------- shared rules

// Stigma penalty p shifted by the scene's stigma shift, added to the stigma and its total;
// reaching the stigma limit ends the game (cause 3). Returns the added amount.
uint32_t contractAddStigma(CGVScene *scene, uint32_t penalty);
// Reputation shifted by the scene's reputation shift, added to the reputation and its total.
// Returns the added amount.
uint32_t contractAddReputation(CGVScene *scene, uint64_t amount);
// Reputation without a shift.
void contractAddReputationUnshifted(CGVScene *scene, uint64_t amount);
// value << shift, with shifts of 32 and more taken as 32, saturated at INT32_MAX.
uint32_t contractShifted(uint64_t value, uint8_t shift);
// Records an achievement of this game, logging it when it is newly earned.
void contractAward(CGVScene *scene, int32_t achievement);
// Sets the good's bit in the exported-goods mask; all sixteen earn the all-exports
// achievement.
void contractMarkExported(CGVScene *scene, uint32_t goodIndex);

// ---------------------------------------------------------------- hooks of the windows

// What the model asks of the contracts and victory windows; filled by cgvWireUI, and asked
// only for a world that has its game screen (a headless world opens no window).
struct ContractUIHooks {
    void (*offerAdded)(ContractInstance *contract);
    void (*showContracts)(CGVScene *scene);
    void (*showVictory)(CGVScene *scene);
    void (*victoryCleared)(CGVScene *scene);
    void (*closeVictoryConfirm)(CGVScene *scene);
};
extern ContractUIHooks contractUIHooks;

// The default card colours by status; blinking mixes towards red over 90 frames.
// The blink follows the scene's frame counter.
uint32_t contractStatusColour(const CGVScene *scene, uint32_t status, uint8_t blink);
