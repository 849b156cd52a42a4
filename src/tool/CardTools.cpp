// The hand and bonus card windows, the toolbar's card buttons and the bookkeeping of the card
// being played. The cards' model is src/cards/Hand.
#include "src/tool/CardTools.h"

#include <cstdio>

#include <GL/gl.h>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/cards/CardView.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/ListContainer.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/tool/CardShop.h"

// The file name handed to every ...NewL constructor call here, together with the calling
// function's name and line.
static const char VORN_SRC[] = "src/tool/CardTools";

// ---------------------------------------------------------------- activation

static CardInstance *activeInstance;
// The card being played and its window or tool. They are always set and cleared together, and the
// listener activeUIGone also clears them when that UI is disposed.
static Disposable *activeUI;

// Runs when the active UI is disposed, so neither pointer is left naming a disposed UI.
static void activeUIGone(Listener *, void *, int) {
    activeInstance = nullptr;
    activeUI = nullptr;
}

// The previous UI is disposed first, which keeps at most one live. The pointers are then reset
// here whether or not its listener already reset them.
void cardSetActive(CardInstance *instance, Disposable *ui) {
    if (activeUI) dispose(activeUI);
    activeInstance = nullptr;
    activeUI = nullptr;
    // A UI that has no name, or has the default name, takes the card's name.
    if (!ui->name || std::strcmp(ui->name, DISPOSABLE_DEFAULT_NAME) == 0) ui->name = instance->card->name;
    bindDisposal(&instance->d, ui);
    Listener key{};
    key.callback = activeUIGone;
    // The listener must be on the UI before the UI is recorded, so that its disposal always clears
    // the record.
    listenerAdd(&ui->listeners, key);
    activeInstance = instance;
    activeUI = ui;
}

void cardClearActive() {
    if (activeUI) dispose(activeUI);
    activeInstance = nullptr;
    activeUI = nullptr;
}

// A null instance never counts as active, even while nothing is active and activeInstance is
// itself null.
bool cardIsActive(const CardInstance *instance) { return instance && instance == activeInstance; }
CardInstance *cardActiveInstance() { return activeInstance; }
Disposable *cardActiveUI() { return activeUI; }

// ---------------------------------------------------------------- windows

namespace {

// The card list of a hand or bonus window: the cards overlap once there are more than three,
// and the one under the pointer and those before it show whole.
struct CardList {
    // This must stay the first member: the layout and update hooks cast the ListContainer or its
    // Component straight back to CardList.
    ListContainer list;
    bool bonus;
    // reveal is the x that the cards are uncovered up to, and it eases toward target each update.
    // target is the right boundary of the card last under the pointer.
    int32_t reveal, target;
    CGVScene *scene;  // the world whose cards it shows
};

// Null while closed. windowGone resets them when a window is disposed.
Window *handWindow, *bonusWindow;

// Returns a reference, so callers can both read and assign the pointer for either window.
Window *&windowOf(bool bonus) { return bonus ? bonusWindow : handWindow; }

// Every card is 192x224. With three or fewer, cards sit side by side at 0, 192 and 384. With more,
// boundaries are spread so the last ends at the list's width, and card i starts at the previous
// boundary b. For example, width 576 and 5 cards give boundaries 192, 288, 384, 480 and 576.
void cardsLayout(ListContainer *list) {
    auto *cl = reinterpret_cast<CardList *>(list);
    uint32_t n = listContainerCount(list);
    int32_t width = list->c.w;
    int32_t b = 0;
    for (uint32_t i = 0; i < n; i++) {
        Component *c = listContainerGet(list, i);
        c->w = 192;
        c->h = 224;
        c->y = 0;
        if (n <= 3) {
            c->x = int32_t(i) * 192;
            continue;
        }
        int32_t next = (width - 192) * int32_t(i) / int32_t(n - 1) + 192;
        c->x = b;
        // A card whose start is left of reveal slides left by up to d, the part of it covered by
        // later cards, in proportion to how far reveal is past b. For example, with b=288,
        // next=384 and d=96: reveal 336 gives slide 48 and x=240, and any reveal of 384 or more
        // gives x=192.
        if (b < cl->reveal && next > b) {
            int32_t d = b - next + 192;
            int32_t slide = (cl->reveal - b) * d / (next - b);
            c->x = b - (d < slide ? d : slide);
        }
        b = next;
    }
}

// Runs the list's own update first. Then, while the pointer is over the list or any of its cards,
// target becomes the boundary of the first card whose span from its x to its boundary holds the
// pointer's x. When the pointer leaves, target stays where it was.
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
    // Eases toward target by an eighth of the gap, rounded, plus one step. For example, reveal 0
    // and target 288 give (288+4)/8=36, then 37. The step of one guarantees progress when the
    // eighth rounds to nothing.
    int32_t r = (7 * cl->reveal + cl->target + 4) / 8;
    r = cl->target < r ? r - 1 : r + 1;
    // Never overshoots. Once the step would pass target, reveal lands exactly on it.
    if ((cl->target < cl->reveal && r < cl->target) || (cl->target >= cl->reveal && r > cl->target)) r = cl->target;
    cl->reveal = r;
}

// The three empty card slots under the cards.
void cardsBackgroundPaint(Component *c, uintptr_t, uintptr_t) {
    // Always three slots at x 0, 192 and 384, whatever the number of cards. Each is painted in its
    // own 192x224 paint state, which is restored after.
    for (int32_t k = 0; k < 3; k++) {
        PaintState saved = paintPush(k * 192, 0, 192, 224);
        cardSlotPaint(192, 224);
        paintPop(saved);
    }
    (void)c;
}

// Returns a static buffer that each call overwrites, for example "Cards (2/5)": the cards in hand
// over the hand's slots. snprintf truncates at 32 bytes.
const char *handTitle(VsStr *source) {
    static char text[32];
    const CGVScene *scene = static_cast<const CardList *>(source->pointer)->scene;
    std::snprintf(text, sizeof text, "Cards (%u/%u)", scene->cards.hand.count, unsigned(scene->state.cardSlots));
    return text;
}

const char *bonusTitle(VsStr *source) {
    const CGVScene *scene = static_cast<const CardList *>(source->pointer)->scene;
    return scene->cards.bonus.count ? "Use 1 Bonus Card" : "Bonus Card (not available)";
}

// Forgets the window; a card being played from it stops being played.
void windowGone(Listener *key, void *, int) {
    // extra1 was set by makeCardsWindow: 1 for the bonus window, 0 for the hand.
    bool bonus = key->extra1 != 0;
    windowOf(bonus) = nullptr;
    CardInstance *active = cardActiveInstance();
    // Only a card played from this window's own list (hand or bonus) stops being played.
    if (active && active->location == (bonus ? CL_BONUS : CL_HAND)) cardClearActive();
}

// makeCardsWindow stores the CardList in userData[1]. A null window gives null, so callers can
// test for a closed window.
CardList *listOf(Window *w) { return w ? reinterpret_cast<CardList *>(w->c.userData[1]) : nullptr; }

Window *makeCardsWindow(CGVScene *scene, bool bonus) {
    CardsState *state = &scene->cards;
    const Palette *saved = guiState.palette;
    // The palette is swapped only while the window and list are created, so they take teal or
    // grey, and it is restored right after.
    guiState.palette = bonus ? &paletteTeal : &paletteGrey;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    auto *cl = componentNewL<CardList>(__func__, VORN_SRC, __LINE__, [&](CardList *l) {
        listContainerInit(&l->list);
        l->bonus = bonus;
        l->scene = scene;
    });
    guiState.palette = saved;
    cl->list.layout = cardsLayout;
    cl->list.c.update = cardsListUpdate;
    cl->list.background.paint = cardsBackgroundPaint;
    cl->list.opaque = 1;
    // Room for exactly three cards side by side.
    cl->list.c.preferredSize = vsValue(Dimension{576, 224});
    barAdd(&w->column, &cl->list.c, 1.0);
    w->c.userData[1] = reinterpret_cast<uintptr_t>(cl);
    w->c.d.name = bonus ? "BonusCardsWindow" : "CardsWindow";
    w->title.text = VsStr{};
    w->title.text.getter = bonus ? bonusTitle : handTitle;
    w->title.text.pointer = cl;
    const AList &list = bonus ? state->bonus : state->hand;
    // One card component per card, in the model's list order, so layout positions match list
    // positions.
    for (uint32_t i = 0; i < list.count; i++)
        listContainerAdd(&cl->list, &cardComponentNewL(__func__, VORN_SRC, __LINE__, static_cast<CardInstance *>(list.data[i].p))->bar.c);
    Listener key{};
    key.callback = windowGone;
    key.extra1 = bonus ? 1 : 0;
    listenerAdd(&w->c.d.listeners, key);
    // Recorded before the window is shown, so cardsWindowInsert finds it from then on.
    windowOf(bonus) = w;
    desktopAdd(&scene->screen->desktop, w);
    return w;
}

// Closes the hand window when open. Disposal fires windowGone, which nulls handWindow. Otherwise
// it opens the window anchored to the status bar at 0.0.
void handToggle(Button *) {
    if (handWindow) {
        dispose(&handWindow->c.d);
        return;
    }
    CGVScene *scene = cgvScene;
    windowSetAnchor(makeCardsWindow(scene, false), &scene->screen->statusBar.c, 0.0f);
}

void bonusToggle(Button *) {
    if (bonusWindow) {
        dispose(&bonusWindow->c.d);
        return;
    }
    CGVScene *scene = cgvScene;
    desktopCascade(&scene->screen->desktop, makeCardsWindow(scene, true));
}

bool handOpen(VsBool *) { return handWindow != nullptr; }
bool bonusOpen(VsBool *) { return bonusWindow != nullptr; }
// Icon 1 while any bonus card is held, icon 0 otherwise.
const Sprite *bonusIcon(VsSprite *) { return &spr.icons.bonus[cgvScene->cards.bonus.count ? 1 : 0]; }

// The palette applies only while the button is created. The button is lit whenever the on getter
// returns true.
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
    // Does nothing while that window is closed. Opening it later builds its components from the
    // model's list.
    CardList *cl = listOf(windowOf(bonus));
    if (!cl) return;
    listContainerInsert(&cl->list, position, &cardComponentNewL(__func__, VORN_SRC, __LINE__, instance)->bar.c);
}

void cardsWindowShow(CGVScene *scene) {
    // Opens the bonus window anchored to the status bar at 0.5, unlike the hand's 0.0, then raises
    // it whether it was just opened or already open.
    if (!bonusWindow) windowSetAnchor(makeCardsWindow(scene, true), &scene->screen->statusBar.c, 0.5f);
    desktopRaise(&scene->screen->desktop, bonusWindow);
}

static void bonusDiscarded(CGVScene *) {
    // Closing the window also runs windowGone, which stops a bonus card from being played.
    if (bonusWindow) dispose(&bonusWindow->c.d);
}

// The card model reaches these windows only through cardsUIHooks, which this fills. Shop inserts
// go to the shop window's own function.
void cardToolsInstall() {
    cardsUIHooks.handInsert = cardsWindowInsert;
    cardsUIHooks.bonusDiscarded = bonusDiscarded;
    cardsUIHooks.showBonus = cardsWindowShow;
    cardsUIHooks.shopInsert = shopWindowInsert;
}

Window *cardsHandWindow() { return handWindow; }
Window *cardsBonusWindow() { return bonusWindow; }

void cgvCardsBuildToolbar(Bar *bar) {
    ToggleButton *hand = toolbarToggle(bar, "CardsToggleButton", "Cards", &paletteGrey, handToggle, handOpen);
    hand->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.cards[0]);
    ToggleButton *bonus = toolbarToggle(bar, "BonusCardToggleButton", "Bonus Card", &paletteTeal, bonusToggle, bonusOpen);
    // The bonus icon is not a fixed sprite but a getter, so it follows the bonus count.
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
