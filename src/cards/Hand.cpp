// Cards in hand and the bonus cards: insertion and removal, the mid-cycle deal, the counts
// the availability rules read and the save section.
#include "src/cards/Hand.h"

#include <cstring>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIDMap.h"
#include "src/CGVIO.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/cards/EventCards.h"

// Keeps the player's hand and bonus cards as two lists of CardInstance pointers in CardsState, and
// each instance carries a dispose function that takes it out of its own list. Every insertion goes
// through cardInsertImpl, which picks the list, the location and the dispose function and then
// tells the window hooks. A per-step callback deals three bonus cards half-way through a cycle
// from the state's own seeded generator. The save writes the tag, version, generator and flag,
// then the hand, then the "BNUS" tag and the bonus list. The load reads them back in that order
// and restores each card's ID before it re-creates the card.
static const char VORN_SRC[] = "src/cards/Hand";

CardsUIHooks cardsUIHooks;

const CardsUIHooks *cardsScreenHooks(const CGVScene *scene) {
    // A world without a screen gets this all-null table, so callers only have to test each hook
    // for null.
    static const CardsUIHooks none{};
    return scene->hasScreen ? &cardsUIHooks : &none;
}

static void cardsDispose(Disposable *d) {
    auto *state = reinterpret_cast<CardsState *>(d);
    // Only the lists are released here; the instances' own dispose functions return early while
    // d.disposing is set.
    aListUninit(&state->hand);
    aListUninit(&state->bonus);
}

void cardsInit(CardsState *state, CGVScene *scene) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &state->d, cardsDispose);
    state->d.name = "Cards";
    aListInit(&state->hand, 6);
    aListInit(&state->bonus, 3);
    state->midCycleBonus = 0;
    state->scene = scene;
    // The seed stays 0 until cardsBegin reseeds it for a new game; cardsLoad replaces it with the
    // saved generator.
    cgvRandomSeed(&state->generator, 0);
    instanceListAdd(&scene->stepList, &state->d, cardsMidCycleStep, CGV_STEP_MID_CYCLE_CARDS, INSTANCE_LIST_AUTO_SEQUENCE);
}

void cardsBegin(CardsState *state, uint64_t seed) { cgvRandomSeed(&state->generator, seed); }

// ---------------------------------------------------------------- removal

// Dispose function of a hand instance.
static void cardRemoved(Disposable *d) {
    auto *c = reinterpret_cast<CardInstance *>(d);
    auto *state = static_cast<CardsState *>(c->holder);
    // While the whole state is being disposed, the hand list is left alone because it is being
    // released.
    if (state->d.disposing) return;  // the game is ending
    int64_t at = aListIndexOfV(&state->hand, c);
    // An instance with this dispose function was created for the hand, so its absence means the
    // lists and instances disagree.
    if (at < 0) THROW(EX_PROGRAMMING, "Removed card %s not in hand", c->card->name);
    aListRemove(&state->hand, uint32_t(at));
}

// Dispose function of a bonus instance: using or losing one bonus card discards them all.
static void bonusDiscard(Disposable *d) {
    auto *state = static_cast<CardsState *>(reinterpret_cast<CardInstance *>(d)->holder);
    if (state->d.disposing) return;
    // The list is copied and cleared before anything is disposed. Each dispose below runs
    // bonusDiscard again, and that call finds an empty list and disposes nothing more.
    std::vector<CardInstance *> all;
    for (uint32_t i = 0; i < state->bonus.count; i++) all.push_back(static_cast<CardInstance *>(state->bonus.data[i].p));
    aListClear(&state->bonus);
    if (const auto hook = cardsScreenHooks(state->scene)->bonusDiscarded) hook(state->scene);
    // The instance being disposed (and any other already going) is skipped by dispose.
    for (CardInstance *c : all) dispose(&c->d);
}

// ---------------------------------------------------------------- insertion

CardInstance *cardInsertImpl(CGVScene *scene, const Card *card, uint32_t position, bool bonus) {
    CardsState *state = &scene->cards;
    AList *list = bonus ? &state->bonus : &state->hand;
    // The list, location and dispose function are chosen together, so a later dispose removes the
    // instance from the list it was put in.
    CardInstance *c = cardInstanceNew(scene, card, bonus ? CL_BONUS : CL_HAND, state, bonus ? bonusDiscard : cardRemoved);
    // The position actually used, after clamping, is the one passed to the window hook.
    position = cardInstanceInsert(list, position, c);
    if (const auto hook = cardsScreenHooks(scene)->handInsert) hook(c, position, bonus);
    return c;
}

CardInstance *cardAppend(CGVScene *scene, const Card *card, bool bonus) {
    // The largest uint32_t is used as the position, and the insertion clamps it to the list's end.
    return cardInsertImpl(scene, card, 0xFFFFFFFFu, bonus);
}

uint32_t cardCountInHand(const CGVScene *scene, const Card *card) {
    const AList &hand = scene->cards.hand;
    uint32_t n = 0;
    for (uint32_t i = 0; i < hand.count; i++)
        if (static_cast<const CardInstance *>(hand.data[i].p)->card == card) n++;
    return n;
}

uint32_t cardCountOwned(const CGVScene *scene, const Card *card) {
    uint32_t n = cardCountInHand(scene, card);
    // The shop's deals are counted too, so a limit on owned copies includes cards that are on
    // offer.
    for (const AList *list : {&scene->cards.bonus, &scene->cardShop.deals})
        for (uint32_t i = 0; i < list->count; i++)
            if (static_cast<const CardInstance *>(list->data[i].p)->card == card) n++;
    return n;
}

// The test uses >= because a card-making action can push the hand one card past its slots.
bool cardHandFull(const CGVScene *scene) { return scene->cards.hand.count >= scene->state.cardSlots; }

uint32_t cardHandPosition(const CardInstance *instance) {
    const AList &hand = instance->scene->cards.hand;
    int64_t at = aListIndexOfV(&hand, instance);
    // Returning the count means a card made from an instance outside the hand is appended.
    return at < 0 ? hand.count : uint32_t(at);
}

// ---------------------------------------------------------------- deals

void cardsDealBonus(CardsState *state) {
    // Discard what is left of the last deal.
    if (state->bonus.count) dispose(&static_cast<CardInstance *>(state->bonus.data[0].p)->d);
    const CardTable &t = *cardTableGet();
    // A table without type counts yields zero events, so the draw loop never runs and all three
    // positions fall back.
    uint32_t events = t.typeCounts ? t.typeCounts[CT_EVENT] : 0;
    uint32_t exclusive = t.typeCounts ? t.typeCounts[CT_EXCLUSIVE_EVENT] : 0;
    const Card *dealt[3] = {nullptr, nullptr, nullptr};
    for (uint32_t position = 0; position < 3; position++) {
        const Card *chosen = nullptr;
        for (uint32_t attempt = 0; attempt < 64 && events + exclusive; attempt++) {
            // The draw covers both types as one range. With 10 events and 4 exclusive events, i
            // runs from 0 to 13, and i = 12 picks the exclusive card at index 2.
            uint32_t i = cgvRandomBelow(&state->generator, events + exclusive);
            const Card *card = i < events ? t.byType[CT_EVENT][i] : t.byType[CT_EXCLUSIVE_EVENT][i - events];
            // This rejects a card already dealt at an earlier position of this deal.
            if ((position >= 1 && card == dealt[0]) || (position == 2 && card == dealt[1])) continue;
            if (card->available && !card->available(state->scene, card)) continue;
            chosen = card;
            break;
        }
        // The fallback is not checked against earlier positions, so it can appear more than once.
        if (!chosen) chosen = &reputationUp;
        dealt[position] = chosen;
        cardAppend(state->scene, chosen, true);
    }
}

void cardsShowBonus(CGVScene *scene) {
    if (const auto hook = cardsScreenHooks(scene)->showBonus) hook(scene);
}

void cardsDealAndShow(CardsState *state) {
    cardsDealBonus(state);
    cardsShowBonus(state->scene);
}

void cardsMidCycleStep(void *instance) {
    auto *state = static_cast<CardsState *>(instance);
    const CGVClock &clock = state->scene->clock;
    // With a cycleLength of 100, the deal fires at step 50 of every cycle from 1 on, and only
    // while midCycleBonus is set.
    if (!state->midCycleBonus || clock.cycle == 0 || clock.stepInCycle != clock.cycleLength / 2) return;
    cardsDealAndShow(state);
}

void cardsDealLoadout(CGVScene *scene, bool anyIndustry, bool resourceAidCard) {
    if (anyIndustry)
        for (int i = 0; i < 3; i++) cardAppend(scene, &industryMetaAny, false);
    if (resourceAidCard) cardAppend(scene, &resourceAid, true);
}

// ---------------------------------------------------------------- save

static void writeList(const AList *list, OutputStream *out) {
    // Each list is stored as its count, then each card's ID and declaration name in list order.
    cgvIOWriteU(out, list->count);
    for (uint32_t i = 0; i < list->count; i++) {
        const auto *c = static_cast<const CardInstance *>(list->data[i].p);
        cgvIOWriteU(out, c->id);
        cgvIOWriteStr(out, cardDeclName(c->card));
    }
}

void cardsSave(CardsState *state, OutputStream *out) {
    // The order of fields here must match what cardsLoad reads.
    cgvIOWriteU(out, cgvTag("CARD"));
    cgvIOWriteU(out, CARDS_SAVE_VERSION);
    cgvIOWriteRandom(out, state->generator);
    cgvIOWriteU(out, state->midCycleBonus);
    writeList(&state->hand, out);
    cgvIOWriteU(out, cgvTag("BNUS"));
    writeList(&state->bonus, out);
}

void cardsRestoreNextID(CGVScene *scene, uint32_t id) {
    CGVIDMap *ids = &scene->cardIDs;
    // The ID becomes the map's next one before the card is re-created; 0, 0xFFFFFFFF and an ID
    // already in the map are refused.
    if (id == 0 || id == 0xFFFFFFFFu || cgvIDMapGet(ids, id)) THROW(EX_BAD_DATA, "Invalid card ID %u", id);
    ids->next = id;
}

static void freeName(void *block) { OFREE(block); }

char *cardsReadName(InputStream *in) {
    uint32_t length = cgvIOReadU(in);
    // The length is checked before allocating, and the extra byte holds the terminator.
    if (length > CARDS_MAX_NAME) THROW(EX_BAD_DATA, "Card name too long: %u", length);
    char *name = static_cast<char *>(OMALLOC(size_t(length) + 1));
    if (!name) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    TRY
        ExceptionFinalizer fin;
        // The name is freed only if the read throws; on success the caller owns it.
        TRY_FINALIZER(&fin, EX_ANY, name, freeName);
        cgvIOReadStrN(in, length, name);
    END_TRY_NO_CATCH
    return name;
}

void loadCard(CardsState *state, InputStream *in, uint32_t version, bool bonus) {
    if (version >= 3) cardsRestoreNextID(state->scene, cgvIOReadU(in));
    char *name = cardsReadName(in);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, name, freeName);
        const Card *card = cardByDeclarationName(name);
        cardInsertImpl(state->scene, card, 0xFFFFFFFFu, bonus);
    END_TRY_NO_CATCH
}

static uint32_t readCount(InputStream *in, const char *what) {
    uint32_t n = cgvIOReadU(in);
    if (n > CARDS_MAX_SAVED) THROW(EX_BAD_DATA, "Too many %s: %u", what, n);
    return n;
}

void cardsLoad(CardsState *state, InputStream *in) {
    cgvIOExpectU(in, "Cards", cgvTag("CARD"));
    uint32_t version = cgvIOReadU(in);
    // Newer formats are refused, while older ones are read with their fields gated by version.
    if (version > CARDS_SAVE_VERSION) THROW(EX_BAD_DATA, "Unsupported cards format %u", version);
    state->generator = cgvIOReadRandom(in);
    // A version 1 save has no flag, so the flag keeps its current value.
    if (version >= 2) state->midCycleBonus = cgvIOReadU(in) ? 1 : 0;
    uint32_t n = readCount(in, "hand cards");
    // Appending in saved order keeps the hand's display order.
    for (uint32_t i = 0; i < n; i++) loadCard(state, in, version, false);
    cgvIOExpectU(in, "Bonus cards", cgvTag("BNUS"));
    uint32_t m = readCount(in, "bonus cards");
    for (uint32_t i = 0; i < m; i++) loadCard(state, in, version, true);
}

