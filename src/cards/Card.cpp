// The card table, card instances and the sale of a card.
#include "src/cards/Card.h"

#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVId.h"
#include "src/EventLog.h"
#include "src/Process.h"
#include "src/CGVIDMap.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/contracts/Contract.h"

// Source name passed with __func__ and __LINE__ to the allocation and disposable calls of this
// file.
static const char VORN_SRC[] = "src/cards/Card";

CardTable cardTable;

// allCardsInit walks these two values twice, once to count and once to fill, so they must not
// change while it runs.
const KivDeclaration *const *cardDeclarations = cgvDeclarations;
uint32_t cardDeclarationCount = cgvDeclarationsSize;

const KivValue_CardType *cardTypeInfo(uint32_t type) {
    // The type is bounded before the attribute lookup, so kivAttr_CardType only sees declared
    // values; type 8 gives null.
    if (type >= CARD_TYPE_COUNT) return nullptr;
    return kivAttr_CardType(int32_t(type));
}

bool cardIsCardDeclaration(const KivDeclaration *decl) {
    // A declaration with no type node, or a type node with no child, gives false instead of being
    // dereferenced.
    if (!decl || decl->kind != KIV_DECL_VARIABLE) return false;
    const KivNode *member = decl->as.variable.type;
    const KivNode *type = member ? member->child : nullptr;
    return type && type->kind == KIV_NODE_NAMED && type->first.str && std::strcmp(type->first.str, "Card") == 0;
}

const char *cardDeclName(const Card *card) { return card->decl ? card->decl->name : "?"; }

void acDispose(Disposable *d) {
    // Each per-type list is freed before byType, which is the only way to reach them. The pointers
    // are reset to null, so cardTableGet sees an unbuilt table and builds it again.
    auto *t = reinterpret_cast<CardTable *>(d);
    // byType is still null when allCardsInit fails before allocating it, because this runs from
    // its CATCH.
    if (t->byType)
        for (uint32_t i = 0; i < t->typeCount; i++) OFREE(t->byType[i]);
    OFREE(t->byType);
    OFREE(t->typeCounts);
    OFREE(t->cards);
    t->byType = nullptr;
    t->typeCounts = nullptr;
    t->cards = nullptr;
    t->cardCount = 0;
}

static void *allocZero(size_t n, size_t size) {
    // A zero count is rounded up to one element, so a type with no cards still gets a zeroed,
    // non-null list: n 0 with size 8 allocates 8 bytes. Failure raises instead of returning null.
    void *p = ocallocL("allCardsInit", VORN_SRC, __LINE__, (n ? n : 1) * size);
    if (!p) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return p;
}

void allCardsInit(Disposable *owner) {
    CardTable *t = &cardTable;
    if (t->cards) return;  // built once
    // The table is zeroed before binding, so a build that fails part way leaves only null pointers
    // and counts that acDispose can handle.
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    disposableInitL(__func__, VORN_SRC, __LINE__, &t->d, acDispose);
    t->d.name = "CardTable";
    bindDisposal(owner, &t->d);
    TRY
        t->typeCount = CARD_TYPE_COUNT;
        uint32_t count = 0;
        // The first pass only counts, to size cards. The second pass fills cards and counts per
        // type. The lists are then sized from those counts and filled by a pass over cards.
        for (uint32_t i = 0; i < cardDeclarationCount; i++)
            if (cardIsCardDeclaration(cardDeclarations[i])) count++;
        t->cards = static_cast<const Card **>(allocZero(count, sizeof(Card *)));
        t->byType = static_cast<const Card ***>(allocZero(CARD_TYPE_COUNT, sizeof(Card **)));
        t->typeCounts = static_cast<uint32_t *>(allocZero(CARD_TYPE_COUNT, sizeof(uint32_t)));
        for (uint32_t i = 0; i < cardDeclarationCount; i++) {
            const KivDeclaration *d = cardDeclarations[i];
            if (!cardIsCardDeclaration(d)) continue;
            const Card *card = static_cast<const Card *>(d->as.variable.address);
            // A type of 8 or more would index past typeCounts and byType.
            if (card->type >= CARD_TYPE_COUNT) THROW(EX_PROGRAMMING, "Card %s has an invalid type %u", d->name, card->type);
            t->cards[t->cardCount++] = card;
            t->typeCounts[card->type]++;
        }
        for (uint32_t k = 0; k < CARD_TYPE_COUNT; k++) {
            t->byType[k] = static_cast<const Card **>(allocZero(t->typeCounts[k], sizeof(Card *)));
            // Each count is reset after its list is sized, so the next loop reuses it as a write
            // cursor and ends with the count restored. For types 0, 4, 0, typeCounts[0] is 2 and
            // byType[0] holds the first and third cards.
            t->typeCounts[k] = 0;
        }
        for (uint32_t i = 0; i < t->cardCount; i++) {
            const Card *card = t->cards[i];
            t->byType[card->type][t->typeCounts[card->type]++] = card;
        }
    CATCH(EX_ANY)
        dispose(&t->d);
        RETHROW();
    END_TRY
}

const CardTable *cardTableGet() {
    // Only cards is checked, and acDispose nulls it, so a disposed table is rebuilt on the next
    // call.
    if (!cardTable.cards) allCardsInit(&mainDisp);
    return &cardTable;
}

const Card *cardByDeclarationName(const char *name) {
    const KivDeclaration *d = nullptr;
    // Every declaration is searched, not only cards, so the first one with that name decides which
    // of the three errors applies.
    for (uint32_t i = 0; i < cardDeclarationCount; i++)
        if (std::strcmp(cardDeclarations[i]->name, name) == 0) {
            d = cardDeclarations[i];
            break;
        }
    if (!d) THROW(EX_BAD_DATA, "Card declaration %s does not exist", name);
    if (d->kind != KIV_DECL_VARIABLE) THROW(EX_BAD_DATA, "Card declaration %s is not a variable", name);
    if (!cardIsCardDeclaration(d)) THROW(EX_BAD_DATA, "%s is not a card variable", name);
    return static_cast<const Card *>(d->as.variable.address);
}

// ---------------------------------------------------------------- instances

CardInstance *cardInstanceNew(CGVScene *s, const Card *card, uint32_t location, void *holder, DisposeFn disposeFn) {
    return disposableNewL<CardInstance>(__func__, VORN_SRC, __LINE__, [&](CardInstance *c) {
        disposableInitL(__func__, VORN_SRC, __LINE__, &c->d, disposeFn);
        c->d.name = card->name;
        c->card = card;
        c->scene = s;
        c->location = location;
        c->holder = holder;
        c->price = card->price;
        // The ID is taken before bindDisposal, so if the ID map raises, the instance is not yet
        // bound to the scene.
        c->id = cgvIDMapAdd(&s->cardIDs, &c->d, &s->disposable);
        bindDisposal(&s->disposable, &c->d);
    });
}

uint32_t cardInstanceInsert(AList *list, uint32_t position, CardInstance *c) {
    // A position past the end is clamped and appends: 7 in a list of 3 becomes 3.
    if (position > list->count) position = list->count;
    TRY
        aListInsert(list, position, value64P(c));
    CATCH(EX_ANY)
        c->d.dispose = nullptr;
        dispose(&c->d);
        RETHROW();
    END_TRY
    return position;
}

CardInstance *cardInstanceByID(const CGVScene *scene, uint32_t id) {
    return static_cast<CardInstance *>(cgvCardByID(scene, id));
}

CardInstance *cardPlayedByID(const CGVScene *scene, uint32_t id, const Card *card) {
    CardInstance *c = cardInstanceByID(scene, id);
    if ((c->location != CL_HAND && c->location != CL_BONUS) || (card && c->card != card)) {
        // The refusal does not raise, so every caller must check for null.
        cgvRefuseAction(nullptr, "Cannot play %s with this action\n", c->card->name);
        return nullptr;
    }
    return c;
}

// ---------------------------------------------------------------- sale

void netSellCard(CGVScene *scene, NetSellCard *record) {
    CardInstance *c = cardInstanceByID(scene, record->card);
    if (c->location != CL_HAND) {
        cgvRefuseAction(nullptr, "Cannot sell card not in hand: %s\n", c->card->name);
        return;
    }
    // The gain is counted from the halved price: price 5 gives (5 + 1) / 2 = 3. The log shows the
    // value contractAddReputation returns, not the halved price.
    uint32_t gain = contractAddReputation(scene, cardSalePrice(c->card));
    sceneLog(scene, CGVEVQ_NEUTRAL, "%s was sold for %u reputation", c->card->name, gain);
    // Disposing ends the sale: c must not be used after this.
    dispose(&c->d);
}

#include "src/cards/Card.kiv"
