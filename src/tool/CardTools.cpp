// Cards in hand and the bonus cards: insertion and removal, the mid-cycle deal, the counts
// the availability rules read, the activation bookkeeping and the save section.
#include "src/tool/CardTools.h"

#include <cstdio>

#include <GL/gl.h>
#include <cstring>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIDMap.h"
#include "src/CGVIO.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/cards/EventCards.h"
#include "src/tool/CardShop.h"
#include "src/cards/CardView.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/ListContainer.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/tool/CardTools";

static void cardsDispose(Disposable *d) {
    auto *state = reinterpret_cast<CardsState *>(d);
    aListUninit(&state->hand);
    aListUninit(&state->bonus);
}

CardsState *cardsState() { return &cgvScene->cards; }

void cardsInit(CardsState *state) {
    disposableInitL(__func__, VORN_SRC, __LINE__, &state->d, cardsDispose);
    state->d.name = "Cards";
    aListInit(&state->hand, 6);
    aListInit(&state->bonus, 3);
    state->midCycleBonus = 0;
    cgvRandomSeed(&state->generator, 0);
    instanceListAdd(&cgvScene->stepList, &state->d, cardsMidCycleStep, CGV_STEP_MID_CYCLE_CARDS, INSTANCE_LIST_AUTO_SEQUENCE);
}

void cardsBegin(CardsState *state, uint64_t seed) { cgvRandomSeed(&state->generator, seed); }

// ---------------------------------------------------------------- removal

// Dispose function of a hand instance.
static void cardRemoved(Disposable *d) {
    auto *c = reinterpret_cast<CardInstance *>(d);
    auto *state = static_cast<CardsState *>(c->holder);
    if (state->d.disposing) return;  // the game is ending
    int64_t at = aListIndexOfV(&state->hand, c);
    if (at < 0) THROW(EX_PROGRAMMING, "Removed card %s not in hand", c->card->name);
    aListRemove(&state->hand, uint32_t(at));
}

// Dispose function of a bonus instance: using or losing one bonus card discards them all.
static void bonusDiscard(Disposable *d) {
    auto *state = static_cast<CardsState *>(reinterpret_cast<CardInstance *>(d)->holder);
    if (state->d.disposing) return;
    std::vector<CardInstance *> all;
    for (uint32_t i = 0; i < state->bonus.count; i++) all.push_back(static_cast<CardInstance *>(state->bonus.data[i].p));
    aListClear(&state->bonus);
    if (cardsBonusWindow()) dispose(&cardsBonusWindow()->c.d);
    // The instance being disposed (and any other already going) is skipped by dispose.
    for (CardInstance *c : all) dispose(&c->d);
}

// ---------------------------------------------------------------- insertion

CardInstance *cardInsertImpl(const Card *card, uint32_t position, bool bonus) {
    CardsState *state = cardsState();
    AList *list = bonus ? &state->bonus : &state->hand;
    CardInstance *c = cardInstanceNew(card, bonus ? CL_BONUS : CL_HAND, state, bonus ? bonusDiscard : cardRemoved);
    position = cardInstanceInsert(list, position, c);
    cardsWindowInsert(c, position, bonus);
    return c;
}

CardInstance *cardAppend(const Card *card, bool bonus) { return cardInsertImpl(card, 0xFFFFFFFFu, bonus); }

uint32_t cardCountInHand(const Card *card) {
    const AList &hand = cardsState()->hand;
    uint32_t n = 0;
    for (uint32_t i = 0; i < hand.count; i++)
        if (static_cast<const CardInstance *>(hand.data[i].p)->card == card) n++;
    return n;
}

uint32_t cardCountOwned(const Card *card) {
    CardsState *state = cardsState();
    uint32_t n = cardCountInHand(card);
    for (const AList *list : {&state->bonus, &cgvScene->cardShop.deals})
        for (uint32_t i = 0; i < list->count; i++)
            if (static_cast<const CardInstance *>(list->data[i].p)->card == card) n++;
    return n;
}

bool cardHandFull() { return cardsState()->hand.count >= cgvScene->state.cardSlots; }

uint32_t cardHandPosition(const CardInstance *instance) {
    const AList &hand = cardsState()->hand;
    int64_t at = aListIndexOfV(&hand, instance);
    return at < 0 ? hand.count : uint32_t(at);
}

// ---------------------------------------------------------------- deals

void cardsDealBonus(CardsState *state) {
    // Discard what is left of the last deal.
    if (state->bonus.count) dispose(&static_cast<CardInstance *>(state->bonus.data[0].p)->d);
    const CardTable &t = *cardTableGet();
    uint32_t events = t.typeCounts ? t.typeCounts[CT_EVENT] : 0;
    uint32_t exclusive = t.typeCounts ? t.typeCounts[CT_EXCLUSIVE_EVENT] : 0;
    const Card *dealt[3] = {nullptr, nullptr, nullptr};
    for (uint32_t position = 0; position < 3; position++) {
        const Card *chosen = nullptr;
        for (uint32_t attempt = 0; attempt < 64 && events + exclusive; attempt++) {
            uint32_t i = cgvRandomBelow(&state->generator, events + exclusive);
            const Card *card = i < events ? t.byType[CT_EVENT][i] : t.byType[CT_EXCLUSIVE_EVENT][i - events];
            if ((position >= 1 && card == dealt[0]) || (position == 2 && card == dealt[1])) continue;
            if (card->available && !card->available(card)) continue;
            chosen = card;
            break;
        }
        if (!chosen) chosen = &reputationUp;
        dealt[position] = chosen;
        cardAppend(chosen, true);
    }
}

void cardsDealAndShow(CardsState *state) {
    cardsDealBonus(state);
    cardsWindowShow(state);
}

void cardsMidCycleStep(void *instance) {
    auto *state = static_cast<CardsState *>(instance);
    const CGVClock &clock = cgvScene->clock;
    if (!state->midCycleBonus || clock.cycle == 0 || clock.stepInCycle != clock.cycleLength / 2) return;
    cardsDealAndShow(state);
}

void cardsDealLoadout(bool anyIndustry, bool resourceAidCard) {
    if (anyIndustry)
        for (int i = 0; i < 3; i++) cardAppend(&industryMetaAny, false);
    if (resourceAidCard) cardAppend(&resourceAid, true);
}

// ---------------------------------------------------------------- activation

static CardInstance *activeInstance;
static Disposable *activeUI;

static void activeUIGone(Listener *, void *, int) {
    activeInstance = nullptr;
    activeUI = nullptr;
}

void cardSetActive(CardInstance *instance, Disposable *ui) {
    if (activeUI) dispose(activeUI);
    activeInstance = nullptr;
    activeUI = nullptr;
    if (!ui->name || std::strcmp(ui->name, DISPOSABLE_DEFAULT_NAME) == 0) ui->name = instance->card->name;
    bindDisposal(&instance->d, ui);
    Listener key{};
    key.callback = activeUIGone;
    listenerAdd(&ui->listeners, key);
    activeInstance = instance;
    activeUI = ui;
}

void cardClearActive() {
    if (activeUI) dispose(activeUI);
    activeInstance = nullptr;
    activeUI = nullptr;
}

bool cardIsActive(const CardInstance *instance) { return instance && instance == activeInstance; }
CardInstance *cardActiveInstance() { return activeInstance; }
Disposable *cardActiveUI() { return activeUI; }

// ---------------------------------------------------------------- save

static void writeList(const AList *list, OutputStream *out) {
    cgvIOWriteU(out, list->count);
    for (uint32_t i = 0; i < list->count; i++) {
        const auto *c = static_cast<const CardInstance *>(list->data[i].p);
        cgvIOWriteU(out, c->id);
        cgvIOWriteStr(out, cardDeclName(c->card));
    }
}

void cardsSave(CardsState *state, OutputStream *out) {
    cgvIOWriteU(out, cgvTag("CARD"));
    cgvIOWriteU(out, CARDS_SAVE_VERSION);
    cgvIOWriteRandom(out, state->generator);
    cgvIOWriteU(out, state->midCycleBonus);
    writeList(&state->hand, out);
    cgvIOWriteU(out, cgvTag("BNUS"));
    writeList(&state->bonus, out);
}

void cardsRestoreNextID(uint32_t id) {
    CGVIDMap *ids = &cgvScene->cardIDs;
    if (id == 0 || id == 0xFFFFFFFFu || cgvIDMapGet(ids, id)) THROW(EX_BAD_DATA, "Invalid card ID %u", id);
    ids->next = id;
}

static void freeName(void *block) { OFREE(block); }

// A saved card name: bounded before anything is allocated for it.
static char *readName(InputStream *in) {
    uint32_t length = cgvIOReadU(in);
    if (length > CARDS_MAX_NAME) THROW(EX_BAD_DATA, "Card name too long: %u", length);
    char *name = static_cast<char *>(OMALLOC(size_t(length) + 1));
    if (!name) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, name, freeName);
        cgvIOReadStrN(in, length, name);
    END_TRY_NO_CATCH
    return name;
}

void loadCard(InputStream *in, uint32_t version, bool bonus) {
    if (version >= 3) cardsRestoreNextID(cgvIOReadU(in));
    char *name = readName(in);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, name, freeName);
        const Card *card = cardByDeclarationName(name);
        cardInsertImpl(card, 0xFFFFFFFFu, bonus);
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
    if (version > CARDS_SAVE_VERSION) THROW(EX_BAD_DATA, "Unsupported cards format %u", version);
    state->generator = cgvIOReadRandom(in);
    if (version >= 2) state->midCycleBonus = cgvIOReadU(in) ? 1 : 0;
    uint32_t n = readCount(in, "hand cards");
    for (uint32_t i = 0; i < n; i++) loadCard(in, version, false);
    cgvIOExpectU(in, "Bonus cards", cgvTag("BNUS"));
    uint32_t m = readCount(in, "bonus cards");
    for (uint32_t i = 0; i < m; i++) loadCard(in, version, true);
}

// ---------------------------------------------------------------- windows

namespace {

// The card list of a hand or bonus window: the cards overlap once there are more than three,
// and the one under the pointer and those before it show whole.
struct CardList {
    ListContainer list;
    bool bonus;
    int32_t reveal, target;
};

Window *handWindow, *bonusWindow;

Window *&windowOf(bool bonus) { return bonus ? bonusWindow : handWindow; }

void cardsLayout(ListContainer *lc) {
    auto *cl = reinterpret_cast<CardList *>(lc);
    uint32_t n = listContainerCount(lc);
    int32_t width = lc->c.w;
    int32_t b = 0;
    for (uint32_t i = 0; i < n; i++) {
        Component *c = listContainerGet(lc, i);
        c->w = 192;
        c->h = 224;
        c->y = 0;
        if (n <= 3) {
            c->x = int32_t(i) * 192;
            continue;
        }
        int32_t next = (width - 192) * int32_t(i) / int32_t(n - 1) + 192;
        c->x = b;
        if (b < cl->reveal && next > b) {
            int32_t d = b - next + 192;
            int32_t slide = (cl->reveal - b) * d / (next - b);
            c->x = b - (d < slide ? d : slide);
        }
        b = next;
    }
}

void cardsListUpdate(Component *c, int32_t mouseX, int32_t mouseY) {
    auto *cl = reinterpret_cast<CardList *>(c);
    listContainerUpdate(c, mouseX, mouseY);
    uint32_t n = listContainerCount(&cl->list);
    bool over = guiState.hover && (guiState.hover == c || componentIsAncestor(c, guiState.hover));
    if (over) {
        int32_t b = 0;
        for (uint32_t i = 0; i < n; i++) {
            Component *k = listContainerGet(&cl->list, i);
            int32_t next = n <= 3 ? int32_t(i + 1) * 192 : (c->w - 192) * int32_t(i) / int32_t(n - 1) + 192;
            if (mouseX >= k->x && mouseX < next) {
                cl->target = next;
                break;
            }
            b = next;
        }
        (void)b;
    }
    int32_t r = (7 * cl->reveal + cl->target + 4) / 8;
    r = cl->target < r ? r - 1 : r + 1;
    if ((cl->target < cl->reveal && r < cl->target) || (cl->target >= cl->reveal && r > cl->target)) r = cl->target;
    cl->reveal = r;
}

// The three empty card slots under the cards.
void cardsBackgroundPaint(Component *c, uintptr_t, uintptr_t) {
    for (int32_t k = 0; k < 3; k++) {
        PaintState saved = paintPush(k * 192, 0, 192, 224);
        cardSlotPaint(192, 224);
        paintPop(saved);
    }
    (void)c;
}

const char *handTitle(VsStr *source) {
    static char text[32];
    std::snprintf(text, sizeof text, "Cards (%u/%u)", cardsState()->hand.count, unsigned(cgvScene->state.cardSlots));
    (void)source;
    return text;
}

const char *bonusTitle(VsStr *) { return cardsState()->bonus.count ? "Use 1 Bonus Card" : "Bonus Card (not available)"; }

// Forgets the window; a card being played from it stops being played.
void windowGone(Listener *key, void *, int) {
    bool bonus = key->extra1 != 0;
    windowOf(bonus) = nullptr;
    CardInstance *active = cardActiveInstance();
    if (active && active->location == (bonus ? CL_BONUS : CL_HAND)) cardClearActive();
}

CardList *listOf(Window *w) { return w ? reinterpret_cast<CardList *>(w->c.userData[1]) : nullptr; }

Window *makeCardsWindow(bool bonus) {
    CardsState *state = cardsState();
    const Palette *saved = guiState.palette;
    guiState.palette = bonus ? &paletteTeal : &paletteGrey;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    auto *cl = componentNewL<CardList>(__func__, VORN_SRC, __LINE__, [&](CardList *l) {
        listContainerInit(&l->list);
        l->bonus = bonus;
    });
    guiState.palette = saved;
    cl->list.layout = cardsLayout;
    cl->list.c.update = cardsListUpdate;
    cl->list.background.paint = cardsBackgroundPaint;
    cl->list.opaque = 1;
    cl->list.c.preferredSize = vsValue(Dimension{576, 224});
    barAdd(&w->column, &cl->list.c, 1.0);
    w->c.userData[1] = reinterpret_cast<uintptr_t>(cl);
    w->c.d.name = bonus ? "BonusCardsWindow" : "CardsWindow";
    w->title.text = VsStr{};
    w->title.text.getter = bonus ? bonusTitle : handTitle;
    const AList &list = bonus ? state->bonus : state->hand;
    for (uint32_t i = 0; i < list.count; i++)
        listContainerAdd(&cl->list, &cardComponentNewL(__func__, VORN_SRC, __LINE__, static_cast<CardInstance *>(list.data[i].p))->bar.c);
    Listener key{};
    key.callback = windowGone;
    key.extra1 = bonus ? 1 : 0;
    listenerAdd(&w->c.d.listeners, key);
    windowOf(bonus) = w;
    desktopAdd(&cgvScene->screen->desktop, w);
    return w;
}

void handToggle(Button *) {
    if (handWindow) {
        dispose(&handWindow->c.d);
        return;
    }
    Window *w = makeCardsWindow(false);
    windowSetAnchor(w, &cgvScene->screen->statusBar.c, 0.0f);
}

void bonusToggle(Button *) {
    if (bonusWindow) {
        dispose(&bonusWindow->c.d);
        return;
    }
    desktopCascade(&cgvScene->screen->desktop, makeCardsWindow(true));
}

bool handOpen(VsBool *) { return handWindow != nullptr; }
bool bonusOpen(VsBool *) { return bonusWindow != nullptr; }
const Sprite *bonusIcon(VsSprite *) { return &spr.icons.bonus[cardsState()->bonus.count ? 1 : 0]; }

ToggleButton *toolbarToggle(Bar *bar, const char *name, const char *tooltip, const Palette *palette, ButtonFn action,
                            bool (*on)(VsBool *)) {
    const Palette *saved = guiState.palette;
    guiState.palette = palette;
    ToggleButton *t = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    guiState.palette = saved;
    t->button.label.c.d.name = name;
    t->button.label.c.tooltip = vsValue<const char *>(tooltip);
    t->action = action;
    t->state = VsBool{};
    t->state.getter = on;
    barAdd(bar, &t->button.label.c, 0.0);
    return t;
}

}  // namespace

// The component of a new card goes into its open window at the card's place.
void cardsWindowInsert(CardInstance *instance, uint32_t position, bool bonus) {
    CardList *cl = listOf(windowOf(bonus));
    if (!cl) return;
    listContainerInsert(&cl->list, position, &cardComponentNewL(__func__, VORN_SRC, __LINE__, instance)->bar.c);
}

void cardsWindowShow(CardsState *) {
    if (!cgvScene->hasScreen) return;  // a headless world deals without showing
    if (!bonusWindow) {
        Window *w = makeCardsWindow(true);
        windowSetAnchor(w, &cgvScene->screen->statusBar.c, 0.5f);
    }
    desktopRaise(&cgvScene->screen->desktop, bonusWindow);
}

Window *cardsHandWindow() { return handWindow; }
Window *cardsBonusWindow() { return bonusWindow; }

void cgvCardsBuildToolbar(Bar *bar) {
    ToggleButton *hand = toolbarToggle(bar, "CardsToggleButton", "Cards", &paletteGrey, handToggle, handOpen);
    hand->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.cards[0]);
    ToggleButton *bonus = toolbarToggle(bar, "BonusCardToggleButton", "Bonus Card", &paletteTeal, bonusToggle, bonusOpen);
    bonus->button.label.icons[0].sprite = VsSprite{};
    bonus->button.label.icons[0].sprite.getter = bonusIcon;
}

void cardSlotPaint(int32_t w, int32_t h) {
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_FAN);
    glColor4f(0.2f, 0.2f, 0.2f, 1.0f);
    glVertex2i(w / 2, h / 2);
    const int32_t xs[5] = {0, w, w, 0, 0}, ys[5] = {0, 0, h, h, 0};
    for (int k = 0; k < 5; k++) {
        float g = k % 2 ? 0.25f : 0.3f;
        glColor4f(g, g, g, 1.0f);
        glVertex2i(xs[k], ys[k]);
    }
    glEnd();
    cardFramePaint(w, h, 0.5f);
}
