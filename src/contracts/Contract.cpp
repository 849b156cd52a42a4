// The contract model: the type table, contracts, the contracts state with its per-step
// warnings and per-cycle conclusion, rerolls, victory activation and the "CNTR" section.
#include "src/contracts/Contract.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/Achievements.h"
#include "src/CGVIDMap.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/EventLog.h"
#include "src/GameConf.h"
#include "src/Process.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/contracts/Contract";

// This table is filled once by allContractsInit, or lazily by contractTypeTableGet. Every category
// lists its types by tier.
ContractTypeTable contractTypeTable;
// The declarations scanned for contract types default to the whole cgv declaration list.
const KivDeclaration *const *contractDeclarations = cgvDeclarations;
uint32_t contractDeclarationCount = cgvDeclarationsSize;
ContractUIHooks contractUIHooks;

// The windows' hooks for a world with its game screen; none for a headless world (the
// benchmark, a server's twin, a test), which the wiring fills the same table for.
static const ContractUIHooks *screenHooks(const CGVScene *scene) {
    // Every hook here is null, so each caller's null check skips the call.
    static const ContractUIHooks none{};
    return scene->hasScreen ? &contractUIHooks : &none;
}

// ---------------------------------------------------------------- the type table

bool contractIsContractDeclaration(const KivDeclaration *decl) {
    // A declaration counts as a contract type only if it is a variable whose type node's child is
    // the named type "Contract". Each link in that chain is checked for null first.
    if (!decl || decl->kind != KIV_DECL_VARIABLE) return false;
    const KivNode *member = decl->as.variable.type;
    const KivNode *type = member ? member->child : nullptr;
    return type && type->kind == KIV_NODE_NAMED && type->first.str && std::strcmp(type->first.str, "Contract") == 0;
}

// A null type, or one with no declaration, is named "?", so callers always get a string.
const char *contractTypeName(const Contract *type) { return type && type->decl ? type->decl->name : "?"; }

static void tableDispose(Disposable *d) {
    // After freeing, the pointers and count are reset, so contractTypeTableGet sees an empty table
    // and builds it again.
    auto *t = reinterpret_cast<ContractTypeTable *>(d);
    if (t->categories)
        for (uint32_t k = 0; k < CONTRACT_CATEGORY_COUNT; k++) {
            ContractTypeCategory *c = &t->categories[k];
            if (c->tiers)
                for (uint32_t i = 0; i < c->tierCount; i++) OFREE(c->tiers[i]);
            OFREE(c->tiers);
            OFREE(c->tierCounts);
        }
    OFREE(t->categories);
    OFREE(t->types);
    t->categories = nullptr;
    t->types = nullptr;
    t->typeCount = 0;
}

static void *allocZero(size_t n, size_t size) {
    // A request for zero elements still allocates one element, so an empty category or tier gets a
    // non-null, zeroed array.
    void *p = ocallocL("allContractsInit", VORN_SRC, __LINE__, (n ? n : 1) * size);
    if (!p) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return p;
}

void allContractsInit(Disposable *owner) {
    // The table is built in passes: first count the contract declarations, then record each type
    // and the highest tier of its category, then fill every category's tiers.
    ContractTypeTable *t = &contractTypeTable;
    // A second call keeps the existing table, which stays bound to the owner given on the first
    // call.
    if (t->types) return;  // built once
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    disposableInitL(__func__, VORN_SRC, __LINE__, &t->d, tableDispose);
    t->d.name = "ContractTypeTable";
    bindDisposal(owner, &t->d);
    TRY
        uint32_t count = 0;
        for (uint32_t i = 0; i < contractDeclarationCount; i++)
            if (contractIsContractDeclaration(contractDeclarations[i])) count++;
        t->types = static_cast<const Contract **>(allocZero(count, sizeof(Contract *)));
        t->categories = static_cast<ContractTypeCategory *>(allocZero(CONTRACT_CATEGORY_COUNT, sizeof(ContractTypeCategory)));
        for (uint32_t i = 0; i < contractDeclarationCount; i++) {
            const KivDeclaration *d = contractDeclarations[i];
            if (!contractIsContractDeclaration(d)) continue;
            const auto *type = static_cast<const Contract *>(d->as.variable.address);
            // A tier above 15 is rejected, so a category never has more than 16 tiers.
            if (type->category >= CONTRACT_CATEGORY_COUNT || type->tier > 15 || !type->create)
                THROW(EX_PROGRAMMING, "Contract %s has an invalid category, tier or create function", d->name);
            t->types[t->typeCount++] = type;
            ContractTypeCategory *c = &t->categories[type->category];
            // tierCount is the highest tier plus one. For example, types at tiers 0 and 2 give
            // tierCount 3, and tier 1 gets an empty array with a count of 0.
            if (type->tier + 1 > c->tierCount) c->tierCount = type->tier + 1;
        }
        for (uint32_t k = 0; k < CONTRACT_CATEGORY_COUNT; k++) {
            ContractTypeCategory *c = &t->categories[k];
            c->tierCounts = static_cast<uint32_t *>(allocZero(c->tierCount, sizeof(uint32_t)));
            c->tiers = static_cast<const Contract ***>(allocZero(c->tierCount, sizeof(Contract **)));
            for (uint32_t i = 0; i < t->typeCount; i++)
                if (t->types[i]->category == k) c->tierCounts[t->types[i]->tier]++;
            for (uint32_t tier = 0; tier < c->tierCount; tier++) {
                c->tiers[tier] = static_cast<const Contract **>(allocZero(c->tierCounts[tier], sizeof(Contract *)));
                // The counts are zeroed after sizing each array so the next loop can use them as
                // fill positions. They end equal to each tier's length again.
                c->tierCounts[tier] = 0;
            }
            for (uint32_t i = 0; i < t->typeCount; i++) {
                const Contract *type = t->types[i];
                if (type->category == k) c->tiers[type->tier][c->tierCounts[type->tier]++] = type;
            }
        }
    CATCH(EX_ANY)
        dispose(&t->d);
        RETHROW();
    END_TRY
}

const ContractTypeTable *contractTypeTableGet() {
    // When built lazily, the table is bound to mainDisp.
    if (!contractTypeTable.types) allContractsInit(&mainDisp);
    return &contractTypeTable;
}

const Contract *contractTypeByName(const char *name) {
    // The search compares names across all declarations. load uses it, so a saved name must match
    // a declaration name exactly or loading throws.
    const KivDeclaration *d = nullptr;
    for (uint32_t i = 0; i < contractDeclarationCount; i++)
        if (std::strcmp(contractDeclarations[i]->name, name) == 0) {
            d = contractDeclarations[i];
            break;
        }
    if (!d) THROW(EX_BAD_DATA, "Contract variable %s does not exist", name);
    if (d->kind != KIV_DECL_VARIABLE) THROW(EX_BAD_DATA, "Contract variable %s is not a variable", name);
    if (!contractIsContractDeclaration(d)) THROW(EX_BAD_DATA, "%s is not a contract variable", name);
    return static_cast<const Contract *>(d->as.variable.address);
}

// ---------------------------------------------------------------- shared rules

uint32_t contractShifted(uint64_t value, uint8_t shift) {
    // The value is shifted left by at most 32 places and saturates at INT32_MAX. For example, 100
    // with shift 2 gives 400, while any value above 32 bits, or any result above INT32_MAX, gives
    // INT32_MAX. A value of at most 32 bits shifted by 32 still fits in 64 bits.
    uint64_t v = value << (shift < 32 ? shift : 32);
    if (value > 0xFFFFFFFFull || v > uint64_t(INT32_MAX)) return uint32_t(INT32_MAX);
    return uint32_t(v);
}

static int32_t addSat(int32_t a, uint64_t b) {
    // b is clamped to INT32_MAX and the sum is taken in 64 bits. b is never negative, so only the
    // upper bound needs clamping.
    int64_t v = int64_t(a) + int64_t(b > uint64_t(INT32_MAX) ? uint64_t(INT32_MAX) : b);
    return int32_t(v > INT32_MAX ? INT32_MAX : v);
}

static uint32_t addSatU(uint32_t a, uint64_t b) {
    uint64_t v = uint64_t(a) + b;
    return uint32_t(v > UINT32_MAX ? UINT32_MAX : v);
}

uint32_t contractAddStigma(CGVScene *s, uint32_t penalty) {
    // The penalty is scaled by the scene's stigma shift. The shifted amount is added to both the
    // current stigma and the running total, and is returned for the log message.
    uint32_t added = contractShifted(penalty, s->stigmaShift);
    s->state.stigma = addSat(s->state.stigma, added);
    s->state.stigmaTotal = addSatU(s->state.stigmaTotal, added);
    // Reaching a nonzero stigma limit ends the game with code 3, but only if no game end is set
    // yet.
    if (s->state.stigmaLimit && s->state.stigma >= int32_t(s->state.stigmaLimit) && s->state.gameEnd == 0)
        sceneSetGameEnd(s, 3);
    return added;
}

// This skips the reputation shift. contractVicActivate uses it to add a fixed 50.
void contractAddReputationUnshifted(CGVScene *s, uint64_t amount) {
    s->state.reputation = addSat(s->state.reputation, amount);
    s->state.reputationTotal = addSatU(s->state.reputationTotal, amount);
}

uint32_t contractAddReputation(CGVScene *scene, uint64_t amount) {
    uint32_t gain = contractShifted(amount, scene->reputationShift);
    contractAddReputationUnshifted(scene, gain);
    return gain;
}

void contractAward(CGVScene *s, int32_t achievement) {
    // The game's own achievement bit is always set. The event is logged only when
    // cgvAchievementAward returns true.
    bitSetSet(&s->gameAchievements, uint32_t(achievement), true);
    if (cgvAchievementAward(s->state.gameMode == CGV_MODE_CHALLENGE, achievement, 1))
        sceneLog(s, CGVEVQ_ACHIEVEMENT, "Earned achievement: %s", kivAttr_CGVAchievement(achievement)->title);
}

void contractMarkExported(CGVScene *scene, uint32_t goodIndex) {
    ContractStats *st = &scene->contracts.stats;
    // Each good index sets one bit, masked to 0–15. Once all 16 bits are set, the all-exports
    // achievement is awarded.
    st->exportedGoods |= 1u << (goodIndex & 15);
    if ((st->exportedGoods & 0xFFFF) == 0xFFFF) contractAward(scene, CGV_ACHIEVEMENT_ALL_EXPORTS);
}

uint32_t contractExportsAccepted(const CGVScene *scene) {
    uint32_t sum = 0;
    for (const auto &e : scene->contracts.stats.exports) sum += e.activated;
    return sum;
}

uint32_t contractStatusColour(const CGVScene *scene, uint32_t status, uint8_t blink) {
    static const uint32_t COLOURS[4] = {0xFFD0D0A0, 0xFFB0D0C0, 0xFFC0B0A0, 0xFF707090};
    // Statuses 0 to 3 pick a colour from the table, and any other status gets grey.
    uint32_t c = status < 4 ? COLOURS[status] : 0xFFC0C0C0;
    if (!blink) return c;
    // Display only: the blink follows the frame counter and never reaches the world.
    double f = 0.5 + 0.5 * std::sin(double(scene->frame % 90) * 4.0 * M_PI / 180.0);
    uint32_t target = 0xFFD0A0A0, out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        double a = (c >> shift) & 0xFF, b = (target >> shift) & 0xFF;
        // Each of the three low channels is blended with rounding. The alpha byte is always 0xFF.
        out |= uint32_t(a + (b - a) * f + 0.5) << shift;
    }
    return out;
}

// ---------------------------------------------------------------- the generator

void contractSeed(ContractsState *state, uint64_t gameSeed) {
    // The generator keeps a 48-bit state in rng[0], with the multiplier in rng[1] and the
    // increment in rng[2]. The game seed is offset by CGV_SEED_CONTRACTS before mixing. All three
    // words are saved in the CNTR section, so a loaded game continues the same sequence.
    state->rng[0] = ((gameSeed + CGV_SEED_CONTRACTS) ^ 0x5DEECE66Dull) & ((1ull << 48) - 1);
    state->rng[1] = 0x5DEECE66Dull;
    state->rng[2] = 11;
}

uint32_t contractRandom(ContractsState *state, uint32_t n) {
    // The state advances on every call, even when n is 0. That keeps the sequence tied to the
    // number and order of calls.
    state->rng[0] = (state->rng[0] * state->rng[1] + state->rng[2]) & ((1ull << 48) - 1);
    if (n == 0) return 0;
    // Bits 16 to 47 are taken modulo n. For example, n = 3 gives 0, 1 or 2.
    return uint32_t((state->rng[0] >> 16) % n);
}

// ---------------------------------------------------------------- contracts

ContractInstance *contractAllocL(const char *func, const char *file, int32_t line, CGVScene *scene, size_t size,
                                 const Contract *type, DisposeFn disposeFn) {
    // If disposableInitL throws, the finalizer passes the raw block to disposableConstructFailed.
    // After that, the contract takes its display name from its type.
    auto *c = static_cast<ContractInstance *>(disposableAllocL(func, file, line, size));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0xFFFFFFFFu, c, disposableConstructFailed);
        disposableInitL(func, file, line, &c->d, disposeFn);
    END_TRY_NO_CATCH
    c->d.heapBlock = c;
    c->d.name = type->name;
    c->type = type;
    c->scene = scene;
    return c;
}

ContractInstance *contractNew(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t argument) {
    // The type's create function builds the instance. The ID map then gives it an ID bound to the
    // scene. If that step fails, the new contract is disposed, so no contract is left without an
    // ID.
    ContractInstance *c = type->create(scene, type, cycle, argument);
    TRY
        c->id = cgvIDMapAdd(&scene->contractIDs, &c->d, &scene->disposable);
    CATCH(EX_ANY)
        dispose(&c->d);
        RETHROW();
    END_TRY
    return c;
}

ContractInstance *contractByID(const CGVScene *scene, uint32_t id) {
    return static_cast<ContractInstance *>(cgvContractByID(scene, id));
}

static void listRemover(Listener *key, void *subject, int) {
    // This runs as a listener on a contract. It removes the contract from the list stored in the
    // key's data, and throws if the contract is not in that list.
    auto *list = static_cast<AList *>(key->data);
    int64_t i = aListIndexOfV(list, subject);
    if (i < 0) THROW(EX_GAME_STATE, "Disposed contract does not exist");
    aListRemove(list, uint32_t(i));
}

static Listener removerKey(ContractsState *state, AList *list) {
    // The key is built the same way for adding and removing, so contractMoveToActive can rebuild
    // the next list's key in order to remove it.
    Listener key{};
    key.other = &state->d;
    key.callback = listRemover;
    key.data = list;
    return key;
}

static void appendTo(ContractsState *state, AList *list, ContractInstance *c) {
    // The contracts state owns the contract. The list entry and a remover listener follow, so
    // disposing the contract also takes it out of this list.
    bindDisposal(&state->d, &c->d);
    aListAdd(list, value64P(c));
    TRY
        listenerAdd(&c->d.listeners, removerKey(state, list));
    CATCH(EX_ANY)
        aListRemove(list, list->count - 1);
        RETHROW();
    END_TRY
}

// restoring is passed through to the contract's activate function. contractsLoad passes 1 and
// every other caller passes 0.
void contractActivate(ContractInstance *c, uint8_t restoring) {
    ContractsState *state = &c->scene->contracts;
    appendTo(state, &state->active, c);
    if (c->activate) c->activate(c, restoring);
}

void contractToNext(ContractInstance *c) {
    ContractsState *state = &c->scene->contracts;
    appendTo(state, &state->next, c);
    if (const auto hook = screenHooks(c->scene)->offerAdded) hook(c);
}

// The cards in open windows are bound to their contracts: a card of an offer goes when the
// offer leaves the offers.
static void disposeCards(ContractInstance *c) {
    // Disposing a card changes this listener list, so the walk restarts from the oldest node after
    // each disposal. Cards are found by the Disposable name "ContractComponent".
    for (ListenerNode *n = c->d.listeners.oldest; n;) {
        ListenerNode *newer = n->newer;
        Disposable *other = n->key.other;
        if (other && other->name && std::strcmp(other->name, "ContractComponent") == 0) {
            dispose(other);
            n = c->d.listeners.oldest;  // the list changed
            continue;
        }
        n = newer;
    }
}

void contractMoveToActive(ContractInstance *c) {
    // The contract stays bound to the state. Only its list and its remover listener change, from
    // next to active, so a later disposal removes it from the right list.
    ContractsState *state = &c->scene->contracts;
    int64_t i = aListIndexOfV(&state->next, c);
    if (i < 0) THROW(EX_ILLEGAL, "Contract not in next");
    aListRemove(&state->next, uint32_t(i));
    listenerRemove(&c->d.listeners, removerKey(state, &state->next));
    // The offer's cards are disposed before activation.
    disposeCards(c);
    aListAdd(&state->active, value64P(c));
    listenerAdd(&c->d.listeners, removerKey(state, &state->active));
    if (c->activate) c->activate(c, 0);
}

static const char *dummyDescribe(ContractInstance *) { return "This contract does nothing."; }

ContractInstance *dummyContractInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t) {
    // The placeholder lasts one cycle and is already completed, so its conclusion logs "Contract
    // concluded".
    ContractInstance *c = contractAllocL(__func__, VORN_SRC, __LINE__, scene, sizeof(ContractInstance), type, nullptr);
    c->startCycle = cycle;
    c->endCycle = cycle + 1;
    c->status = CONTRACT_COMPLETED;
    c->describe = dummyDescribe;
    return c;
}

KIV() extern const Contract dummyContract;
KIV_DECLARE_VAR(dummyContract);
const Contract dummyContract = {&KIV_VAR_dummyContract, "Recess", nullptr, nullptr, CONTRACT_CATEGORY_SPECIAL, 0,
                                nullptr, dummyContractInit, nullptr};

// ---------------------------------------------------------------- the state

void contractsDispose(Disposable *d) {
    // Only the two lists and the victory options array are released here, and the option count is
    // zeroed.
    auto *state = reinterpret_cast<ContractsState *>(d);
    aListUninit(&state->next);
    aListUninit(&state->active);
    OFREE(state->vicOptions);
    state->vicOptions = nullptr;
    state->vicCount = 0;
}

void contractsInit(ContractsState *state, CGVScene *s) {
    // These are the defaults that contractsBegin or contractsLoad may overwrite. The activation
    // cycle stays at 0xFFFFFFFF until contractVicActivate records a cycle.
    std::memset(static_cast<void *>(state), 0, sizeof *state);
    disposableInitL(__func__, VORN_SRC, __LINE__, &state->d, contractsDispose);
    state->d.name = "Contracts";
    aListInit(&state->next, 3);
    aListInit(&state->active, 9);
    state->rerollPrice = 10;
    state->mandatory = state->contractlessExports = state->offersEnabled = 1;
    state->vicCycle = 9;
    state->vicActivationCycle = 0xFFFFFFFFu;
    state->scene = s;
    // The state runs a warning check on every step and a conclusion pass on every cycle.
    instanceListAdd(&s->stepList, &state->d, contractsStep, CGV_STEP_CONTRACT_WARNINGS, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&s->cycleList, &state->d, contractsCycle, CGV_CYCLE_CONTRACT_END, INSTANCE_LIST_AUTO_SEQUENCE);
}

static ContractInstance *at(const AList *list, uint32_t i) { return static_cast<ContractInstance *>(list->data[i].p); }

// Three offers are drawn for the next cycle. None are drawn when the next cycle is the final one
// or when offers are off. The draws are independent, so the same type can be offered more than
// once.
void contractsDrawNext(ContractsState *state, uint32_t excludedCount, const Contract *const *excluded) {
    CGVScene *s = state->scene;
    uint32_t c = s->clock.cycle;
    if ((s->finalCycle && c + 1 == s->finalCycle) || !state->offersEnabled) return;
    const ContractTypeCategory *cat = &contractTypeTableGet()->categories[CONTRACT_CATEGORY_NORMAL];
    uint32_t T = cat->tierCount;
    if (T == 0) return;
    for (int rep = 0; rep < 3; rep++) {
        // Tiers up to the cycle plus two are open, capped at the tier count. For example, cycle 0
        // opens tiers 0 and 1.
        uint32_t unlocked = c + 2 < T ? c + 2 : T;
        uint32_t tier = contractRandom(state, unlocked);
        uint32_t candidate = contractRandom(state, cat->tierCounts[tier]);
        uint32_t tried = 0, switches = 0;
        const Contract *chosen = nullptr;
        for (;;) {
            // Candidates are tried in turn through the tier, wrapping around. A type is skipped if
            // its availability check fails or if it is excluded.
            const Contract *type = cat->tierCounts[tier] ? cat->tiers[tier][candidate] : nullptr;
            bool ok = type && !(type->available && !type->available(s, type));
            for (uint32_t k = 0; ok && k < excludedCount; k++)
                if (excluded[k] == type) ok = false;
            if (ok) {
                chosen = type;
                break;
            }
            tried++;
            if (tried < cat->tierCounts[tier]) {
                candidate = (candidate + 1) % cat->tierCounts[tier];
                continue;
            }
            switches++;
            // After tierCount − 1 tier switches the draw falls back to the placeholder contract.
            // For example, with 3 tiers it tries the first tier and one more. With 1 tier it falls
            // back as soon as that tier is used up.
            if (switches >= T - 1) {
                chosen = &dummyContract;
                break;
            }
            // The next tier is the following one, wrapping around, and may lie beyond the open
            // range. An empty tier draws candidate 0, finds no type, and switches again.
            tier = (tier + 1) % T;
            candidate = contractRandom(state, cat->tierCounts[tier]);
        }
        ContractInstance *offer = contractNew(s, chosen, c + 1, 0);
        TRY
            contractToNext(offer);
        CATCH(EX_ANY)
            dispose(&offer->d);
            RETHROW();
        END_TRY
    }
}

static void logVictoryReminder(ContractsState *state) {
    sceneLog(state->scene, CGVEVQ_ATTENTION, "You must choose your victory condition before next cycle.");
    if (const auto hook = screenHooks(state->scene)->showVictory) hook(state->scene);
}

void contractsBegin(ContractsState *state, const CGVGameConf *conf) {
    // A configuration without victory conditions sets vicCycle to 0. The check below then stops,
    // and no options are created.
    state->mandatory = conf->mandatoryExports ? 1 : 0;
    state->contractlessExports = conf->contractlessExports ? 1 : 0;
    state->offersEnabled = conf->exportContracts ? 1 : 0;
    state->vicCycle = conf->victoryConditions ? conf->victoryPickCycle : 0;
    // Seeding comes before the first draw, so a given seed always yields the same opening offers.
    contractSeed(state, conf->seed);
    contractsDrawNext(state, 0, nullptr);
    if (!(state->scene->clock.cycle < state->vicCycle)) return;
    const ContractTypeCategory *cat = &contractTypeTableGet()->categories[CONTRACT_CATEGORY_VICTORY];
    uint32_t n = cat->tierCount ? cat->tierCounts[0] : 0;
    if (n == 0) return;
    state->vicOptions = static_cast<ContractInstance **>(ocallocL(__func__, VORN_SRC, __LINE__, n * sizeof(void *)));
    if (!state->vicOptions) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    for (uint32_t i = 0; i < n; i++) {
        // Only tier 0 of the victory category supplies options. Each option gets an ID from
        // contractNew and is bound to the state, not put in any list.
        ContractInstance *option = contractNew(state->scene, cat->tiers[0][i], 0, 0);
        bindDisposal(&state->d, &option->d);
        state->vicOptions[state->vicCount++] = option;
    }
    // The preselected option is random. It comes from the same generator, after the offer draws.
    state->vicChosen = contractRandom(state, state->vicCount);
    if (state->vicCycle == 1) logVictoryReminder(state);
}

void contractsStep(void *instance) {
    auto *state = static_cast<ContractsState *>(instance);
    CGVScene *s = state->scene;
    // Nothing is checked during cycle 0.
    if (s->clock.cycle == 0) return;
    uint64_t L = s->clock.cycleLength, step = s->clock.stepInCycle;
    // Integer division places the warnings at 80% and 90% of the cycle. For example, a cycle
    // length of 1000 gives steps 800 and 900, and a length of 15 gives steps 12 and 13.
    if (step == 8 * L / 10) {
        size_t n = 0;
        for (uint32_t i = 0; i < state->active.count; i++) {
            ContractInstance *c = at(&state->active, i);
            if (c->expiresSoon && c->expiresSoon(c)) n++;
        }
        if (n == 1) sceneLog(s, CGVEVQ_ATTENTION, "A contract will expire soon");
        else if (n > 1) sceneLog(s, CGVEVQ_ATTENTION, "%zu contracts will expire soon", n);
    }
    if (step == 9 * L / 10 && state->mandatory && state->next.count && state->selection == 0)
        sceneLog(s, CGVEVQ_ATTENTION, "It is time to select your next contract(s)");
}

static void conclude(ContractInstance *c) {
    const char *name = c->type->name;
    CGVScene *s = c->scene;
    // A completed contract is only logged. A failed one with stigma adds shifted stigma. Any other
    // contract is logged as expired. In every case the disposal at the end also takes it out of
    // the active list, through its listener.
    if (c->status == CONTRACT_COMPLETED) {
        if ((c->flags & CONTRACT_REPEATABLE) && c->timesSatisfied >= 2)
            sceneLog(s, CGVEVQ_CONCLUSION, "Contract was satisfied %u times: %s", c->timesSatisfied, name);
        else
            sceneLog(s, CGVEVQ_CONCLUSION, "Contract concluded: %s", name);
    } else if (c->stigma > 0) {
        uint32_t added = contractAddStigma(s, c->stigma);
        sceneLog(s, CGVEVQ_STIGMA, "Stigma increased by %u due to failed contract: %s", added, name);
    } else {
        sceneLog(s, CGVEVQ_NEUTRAL, "Contract expired: %s", name);
    }
    dispose(&c->d);
}

void contractsCycle(void *instance) {
    auto *state = static_cast<ContractsState *>(instance);
    CGVScene *s = state->scene;
    uint32_t c = s->clock.cycle;
    // The reroll price drops back to 10 every cycle.
    state->rerollPrice = 10;
    // The reminder comes one cycle before vicCycle. Activation happens at vicCycle, whichever
    // option is chosen.
    if (c + 1 == state->vicCycle) {
        if (state->vicCount) logVictoryReminder(state);
    } else if (c == state->vicCycle) {
        contractVicActivate(s);
    }
    // Conclusions and selections are handled only at step 0 of a cycle after cycle 0, and only
    // once a core structure exists.
    if (!s->coreStructure || s->clock.stepInCycle != 0 || c == 0) return;
    // The walk goes backwards because concluding disposes entries. The guard covers an
    // end-of-cycle function that removed more than one entry.
    for (uint32_t i = state->active.count; i-- > 0;) {
        if (i >= state->active.count) continue;  // an end-of-cycle function took more than itself
        ContractInstance *k = at(&state->active, i);
        // An endCycle of 0 never ends. A contract ends once its endCycle is at or before the
        // current cycle, and its own endOfCycle, if present, replaces conclude.
        if (k->endCycle == 0 || k->endCycle > c) continue;
        if (k->endOfCycle) k->endOfCycle(k);
        else conclude(k);
    }
    // selection is a bitmask over next by index. If offers are mandatory and nothing was picked,
    // the value 2 takes the second offer.
    if (state->selection == 0 && state->mandatory) state->selection = 2;
    for (uint32_t i = state->next.count; i-- > 0;) {
        if (i >= state->next.count) continue;
        ContractInstance *k = at(&state->next, i);
        // For example, a selection of 5 activates offers 0 and 2 and disposes offer 1. Offers at
        // index 32 or above are always disposed.
        if (i < 32 && (state->selection >> i) & 1) contractMoveToActive(k);
        else dispose(&k->d);
    }
    // Each offer was either moved or disposed, so any entry left means the list and its listeners
    // disagree.
    if (state->next.count) THROW(EX_GAME_STATE, "Lost next contract");
    state->selection = 0;
    contractsDrawNext(state, 0, nullptr);
}

void contractsReroll(ContractsState *state) {
    const Contract *types[32];
    uint32_t n = 0;
    // Up to 32 current types are remembered so the new draw excludes them. Each disposal takes its
    // offer out of next through the listener.
    for (uint32_t i = 0; i < state->next.count && n < 32; i++) types[n++] = at(&state->next, i)->type;
    while (state->next.count) dispose(&at(&state->next, state->next.count - 1)->d);
    state->selection = 0;
    contractsDrawNext(state, n, types);
    // Doubling stops at 2^30: the price never wraps to nothing.
    state->rerollPrice = state->rerollPrice >= (1u << 30) ? (1u << 30) : state->rerollPrice * 2;
}

void contractClearVic(CGVScene *scene) {
    ContractsState *state = &scene->contracts;
    // An out-of-range choice leaves chosen null, and then every option is disposed.
    ContractInstance *chosen = state->vicChosen < state->vicCount ? state->vicOptions[state->vicChosen] : nullptr;
    ContractInstance **options = state->vicOptions;
    uint32_t n = state->vicCount;
    // The state's array and count are cleared before anything is disposed. The chosen option is
    // not disposed, and the caller takes it over.
    state->vicOptions = nullptr;
    state->vicCount = 0;
    for (uint32_t i = 0; i < n; i++)
        if (options[i] != chosen) dispose(&options[i]->d);
    OFREE(options);
    if (const auto hook = screenHooks(scene)->victoryCleared) hook(scene);
}

void contractVicActivate(CGVScene *s) {
    ContractsState *state = &s->contracts;
    // This does nothing once the options have been cleared, or if there never were any.
    if (!state->vicCount) return;
    if (const auto hook = screenHooks(s)->closeVictoryConfirm) hook(s);
    if (state->vicChosen >= state->vicCount) state->vicChosen = 0;
    ContractInstance *chosen = state->vicOptions[state->vicChosen];
    uint32_t c = s->clock.cycle;
    // Activating before vicCycle gives a fixed 50 reputation, with no shift applied.
    if (c < state->vicCycle) {
        contractAddReputationUnshifted(s, 50);
        sceneLog(s, CGVEVQ_REPUTATION, "Gained %u reputation from activating victory condition: %s", 50u, chosen->type->name);
    } else {
        sceneLog(s, CGVEVQ_NEUTRAL, "Victory condition is now active: %s", chosen->type->name);
    }
    state->vicActivationCycle = c;
    contractClearVic(s);
    // The chosen option stays bound to the state from when it was created. It only needs the
    // active list entry and a remover listener.
    aListAdd(&state->active, value64P(chosen));
    listenerAdd(&chosen->d.listeners, removerKey(state, &state->active));
    if (chosen->activate) chosen->activate(chosen, 0);
}

static bool isLimit(const Contract *type) {
    // Limits are recognised by declaration name, and these are the three commitment types.
    const char *n = contractTypeName(type);
    return std::strcmp(n, "houseBuildingContract") == 0 || std::strcmp(n, "petroleumLimitContract") == 0 ||
           std::strcmp(n, "timeLimitContract") == 0;
}

void contractsRemoveLimits(CGVScene *scene) {
    ContractsState *state = &scene->contracts;
    // The walk is backwards with a bounds guard, since each disposal shrinks the active list.
    for (uint32_t i = state->active.count; i-- > 0;) {
        if (i >= state->active.count) continue;
        ContractInstance *c = at(&state->active, i);
        if (isLimit(c->type)) dispose(&c->d);
    }
    // No Limited Term is left to end the game: offers are drawn again for its final cycle.
    scene->finalCycle = 0;
    // Offers stop being mandatory, and the victory choice is dropped as well.
    state->mandatory = 0;
    contractClearVic(scene);
}

// ---------------------------------------------------------------- the section

void contractSave(ContractInstance *c, OutputStream *out) {
    // A record holds the type name, then a format word with the record version in the high 16 bits
    // and the kind's version in the low 16. For example, record version 5 with kind version 2
    // gives 0x50002. The ID, cycles, status and satisfaction count follow, then the kind's own
    // data.
    cgvIOWriteStr(out, contractTypeName(c->type));
    cgvIOWriteU(out, CONTRACT_RECORD_VERSION << 16 | c->kindVersion);
    cgvIOWriteU(out, c->id);
    cgvIOWriteU(out, c->startCycle);
    cgvIOWriteU(out, c->endCycle);
    cgvIOWriteU(out, c->status);
    cgvIOWriteU(out, c->timesSatisfied);
    if (c->save) c->save(c, out);
}

static const char *legacyName(const char *name) {
    static const struct {
        const char *old, *now;
    } MAP[] = {{"metal1", "exportMetal1"},   {"metal2", "exportMetal2"},   {"metal3", "exportMetal2"},
               {"metal4", "exportMetal2"},   {"lumber1", "exportLumber1"}, {"lumber2", "exportLumber2"},
               {"lumber3", "exportLumber2"}, {"lumber4", "exportLumber2"}, {"fuel1", "exportFuel1"},
               {"fuel2", "exportFuel2"},     {"fuel3", "exportFuel2"},     {"fuel4", "exportFuel2"}};
    // Records of format version 2 or below use these older names, and several old names map to one
    // current type.
    for (const auto &m : MAP)
        if (std::strcmp(name, m.old) == 0) return m.now;
    return name;
}

ContractInstance *contractLoad(CGVScene *s, InputStream *in) {
    char name[CONTRACT_MAX_NAME + 1];
    uint32_t length = cgvIOReadU(in);
    // The length must lie between 1 and CONTRACT_MAX_NAME, so the name always fits the buffer with
    // its terminator.
    if (length == 0 || length > CONTRACT_MAX_NAME) THROW(EX_BAD_DATA, "Contract name length %u out of range", length);
    cgvIOReadStrN(in, length, name);
    name[length] = 0;
    uint32_t format = cgvIOReadU(in);
    uint32_t v = format >> 16;
    if (v > CONTRACT_RECORD_VERSION) THROW(EX_BAD_DATA, "Unsupported format version %u", v);
    const Contract *type = contractTypeByName(v <= 2 ? legacyName(name) : name);
    uint32_t startCycle = 0;
    // Only a version 5 record carries an ID. Other versions get a fresh one from contractNew.
    if (v == 5) {
        uint32_t id = cgvIOReadU(in);
        // A saved ID is handed out again; one that a live contract holds, or that the map never
        // hands out, is damaged data (two contracts would answer to one ID).
        if (id == 0 || id == 0xFFFFFFFFu) THROW(EX_BAD_DATA, "Invalid contract ID %u", id);
        if (cgvIDMapGet(&s->contractIDs, id)) THROW(EX_BAD_DATA, "Duplicate contract ID %u", id);
        s->contractIDs.next = id;
    }
    if (v >= 4) startCycle = cgvIOReadU(in);
    // The instance is created with argument 0. The saved cycles and status then overwrite what
    // create set.
    ContractInstance *c = contractNew(s, type, startCycle, 0);
    TRY
        c->endCycle = cgvIOReadU(in);
        if (v >= 1) {
            c->status = cgvIOReadU(in);
            // Statuses above CONTRACT_VICTORY are rejected as bad data.
            if (c->status > CONTRACT_VICTORY) THROW(EX_BAD_DATA, "Invalid contract status %u", c->status);
        }
        if (v >= 2) c->timesSatisfied = cgvIOReadU(in);
        if (c->load) {
            uint16_t created = c->kindVersion;
            // The saved kind version is in force only while the kind's load runs. The version the
            // instance was created with is then restored, so the contract later saves in its
            // current layout.
            c->kindVersion = uint16_t(format & 0xFFFF);
            c->load(c, in);
            c->kindVersion = created;
        }
    CATCH(EX_ANY)
        dispose(&c->d);
        RETHROW();
    END_TRY
    return c;
}

void contractsSave(ContractsState *state, OutputStream *out) {
    // The field order here is the order contractsLoad reads them back in.
    cgvIOWriteU(out, cgvTag("CNTR"));
    cgvIOWriteU(out, CONTRACTS_VERSION);
    cgvIOWriteU(out, state->selection);
    for (uint64_t w : state->rng) cgvIOWriteU64(out, w);
    cgvIOWriteU(out, state->active.count);
    for (uint32_t i = 0; i < state->active.count; i++) contractSave(at(&state->active, i), out);
    cgvIOWriteU(out, state->next.count);
    for (uint32_t i = 0; i < state->next.count; i++) contractSave(at(&state->next, i), out);
    cgvIOWriteU(out, state->rerollPrice);
    cgvIOWriteU(out, state->vicCycle);
    cgvIOWriteU(out, state->mandatory);
    cgvIOWriteU(out, state->contractlessExports);
    cgvIOWriteU(out, state->offersEnabled);
    cgvIOWriteU(out, state->vicChosen);
    cgvIOWriteU(out, state->vicCount);
    for (uint32_t i = 0; i < state->vicCount; i++) contractSave(state->vicOptions[i], out);
    cgvIOWriteU(out, state->vicActivationCycle);
    // The stats are written as raw bytes of the struct.
    out->write(out, sizeof state->stats, &state->stats);
}

static uint32_t readCount(InputStream *in, const char *what) {
    // Every saved count is bounded by CONTRACTS_MAX_SAVED before anything is allocated or loaded.
    uint32_t n = cgvIOReadU(in);
    if (n > CONTRACTS_MAX_SAVED) THROW(EX_BAD_DATA, "Too many %s: %u", what, n);
    return n;
}

static uint8_t readFlag(InputStream *in) { return cgvIOReadU(in) ? 1 : 0; }

void contractsLoad(ContractsState *state, InputStream *in) {
    // Loading adds to the lists, so it must start from a freshly initialised state.
    if (state->active.count || state->next.count || state->vicCount)
        THROW(EX_ILLEGAL, "contractsLoad called on non-empty contracts object (%zu %zu %zu)", size_t(state->active.count),
              size_t(state->next.count), size_t(state->vicCount));
    cgvIOExpectU(in, "Contracts", cgvTag("CNTR"));
    uint32_t w = cgvIOReadU(in);
    uint32_t version = 0;
    // Older sections began with the selection itself, at most 7. Newer ones begin with a version
    // above 7 and then the selection. For example, a first word of 3 means an old section with
    // selection 3, read as version 0.
    if (w > 7) {
        version = w;
        if (version > CONTRACTS_VERSION) THROW(EX_BAD_DATA, "Unsupported version %u", version);
        state->selection = cgvIOReadU(in);
    } else {
        state->selection = w;
    }
    uint64_t rng[3];
    for (uint64_t &r : rng) r = cgvIOReadU64(in);
    // The generator is restored so later draws continue the saved sequence.
    std::memcpy(state->rng, rng, sizeof rng);
    uint32_t n = readCount(in, "active contracts");
    // Active contracts are activated with restoring set to 1.
    for (uint32_t i = 0; i < n; i++) contractActivate(contractLoad(state->scene, in), 1);
    uint32_t m = readCount(in, "next contracts");
    for (uint32_t i = 0; i < m; i++) {
        ContractInstance *c = contractLoad(state->scene, in);
        TRY
            contractToNext(c);
        CATCH(EX_ANY)
            dispose(&c->d);
            RETHROW();
        END_TRY
    }
    // A section older than version 8 ends after the next contracts, and the remaining fields keep
    // their contractsInit defaults.
    if (version < 8) return;
    if (version >= 9) {
        state->rerollPrice = cgvIOReadU(in);
        // A price of 0 or above 2^30 cannot come from rerolling, so it is rejected.
        if (state->rerollPrice == 0 || state->rerollPrice > (1u << 30))
            THROW(EX_BAD_DATA, "Invalid reroll price %u", state->rerollPrice);
        state->vicCycle = cgvIOReadU(in);
        state->mandatory = readFlag(in);
        if (version >= 11) {
            state->contractlessExports = readFlag(in);
            state->offersEnabled = readFlag(in);
        }
    }
    state->vicChosen = cgvIOReadU(in);
    uint32_t k = readCount(in, "victory contracts");
    if (k) {
        state->vicOptions = static_cast<ContractInstance **>(ocallocL(__func__, VORN_SRC, __LINE__, k * sizeof(void *)));
        if (!state->vicOptions) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        for (uint32_t i = 0; i < k; i++) {
            ContractInstance *c = contractLoad(state->scene, in);
            bindDisposal(&state->d, &c->d);
            state->vicOptions[state->vicCount++] = c;
        }
    }
    // The chosen index is checked only when options exist.
    if (state->vicCount && state->vicChosen >= state->vicCount)
        THROW(EX_BAD_DATA, "Chosen victory contract %u out of range", state->vicChosen);
    // Only version 10 and later carry the activation cycle and the raw stats.
    if (version >= 10) {
        state->vicActivationCycle = cgvIOReadU(in);
        inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, sizeof state->stats, &state->stats);
    }
}

#include "src/contracts/Contract.kiv"
