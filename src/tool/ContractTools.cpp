// The contracts and victory conditions windows and their actions (see ContractTools.h).
#include "src/tool/ContractTools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/EventLog.h"
#include "src/GameConf.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StrAllocPrint.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Label.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/MessageBox.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Sprite.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"

// The file name handed to every ...NewL constructor call here, together with the calling
// function's name and line.
static const char VORN_SRC[] = "src/tool/ContractTools";

// Descriptors of the net records that the actions below pass to cgvNetActionImpl with their
// record.
extern const KivDeclaration KIV_STRUCT_NetSetContractNext, KIV_STRUCT_NetRerollContracts, KIV_STRUCT_NetContractActivateVic,
    KIV_STRUCT_NetSetContractVic;

// The filter index last used by the active grid. syncActive copies it from filterByte on every
// update.
uint32_t contractFilter;

namespace {

// The world whose contracts the open windows show, and its contracts.
CGVScene *shown;
// shown is set only when a window is opened, so cs must not be called before either window has
// opened once.
ContractsState *cs() { return &shown->contracts; }
// The contracts of the running game, which the toolbar's buttons show.
ContractsState *running() { return &cgvScene->contracts; }
// Casts an AList element of a contract list to its ContractInstance.
ContractInstance *at(const AList *l, uint32_t i) { return static_cast<ContractInstance *>(l->data[i].p); }

// Null while closed. confirmBox is nulled through clearOnDispose when its box goes.
Window *openContractsWindow, *victoryWindow, *confirmBox;
LinearGrid *activeGrid, *optionGrid;
// offerRow and activeGrid are nulled by contractWindowGone, and optionBar and optionGrid by
// victoryWindowGone.
Bar *offerRow, *optionBar;

// A null sound is skipped.
void playSound(Sound *sound) {
    if (sound) cgvEventLogServices.playSound(sound);
}

}  // namespace

// Filter values follow FILTER_NAMES: 0 shows all, 1 normal exports, 2 imports, 3 special and
// victory, 4 incomplete. 5 uses the contract's optional expiresSoon test, where null means no. 6
// is stigma contracts not completed whose end cycle is the next one. Any other value shows
// nothing.
bool contractPassesFilter(ContractInstance *c, uint32_t filter) {
    uint32_t next = c->scene->clock.cycle + 1;
    switch (filter) {
        case 0: return true;
        case 1: return c->type->category == CONTRACT_CATEGORY_NORMAL;
        case 2: return c->type->category == CONTRACT_CATEGORY_IMPORT;
        case 3: return c->type->category == CONTRACT_CATEGORY_SPECIAL || c->type->category == CONTRACT_CATEGORY_VICTORY;
        case 4: return c->status != CONTRACT_COMPLETED;
        case 5: return c->expiresSoon && c->expiresSoon(c);
        case 6: return c->stigma && c->status != CONTRACT_COMPLETED && c->endCycle == next;
        default: return false;
    }
}

// ---------------------------------------------------------------- the contracts window

namespace {

// Indexed by filter value. The same value is the button's value and contractPassesFilter's case.
const char *const FILTER_NAMES[7] = {"All", "Exports", "Imports", "Special", "Incomplete", "Expiring", "Danger"};
const char *const FILTER_TIPS[7] = {"Show all your current contracts", "Show ordinary export contracts",
                                    "Show ordinary import contracts", "Show contracts other than ordinary import/export",
                                    "Show contracts that haven't been completed",
                                    "Show contracts that will expire at the end of this cycle",
                                    "Show contracts that require action this cycle to avoid stigma"};

// b must stay the first member so the component can be used as the button. text is this button's
// own label buffer.
struct FilterButton {
    BoolButton b;
    uint8_t value;
    char text[32];
};

// The single value that all seven filter buttons are bound to, each with its own value 0 to 6.
uint8_t filterByte;

// Counts the active contracts that pass this button's filter, giving text such as "Exports (4)".
const char *filterText(VsStr *source) {
    auto *f = static_cast<FilterButton *>(source->pointer);
    uint32_t n = 0;
    ContractsState *state = cs();
    for (uint32_t i = 0; i < state->active.count; i++)
        if (contractPassesFilter(at(&state->active, i), f->value)) n++;
    std::snprintf(f->text, sizeof f->text, "%s (%u)", FILTER_NAMES[f->value], n);
    return f->text;
}

uint32_t offerColour(ContractComponent *card) {
    int64_t i = aListIndexOfV(&card->contract->scene->contracts.next, card->contract);
    // selection is a bit mask over the first 32 next offers. With selection 0b101, offers 0 and 2
    // are light. An offer at index 32 or above always stays grey.
    return i >= 0 && i < 32 && (card->contract->scene->contracts.selection >> i) & 1 ? 0xFFC8D8E8 : 0xFFA8A8A8;
}

uint32_t optionColour(ContractComponent *card) {
    ContractsState *state = &card->contract->scene->contracts;
    // A vicChosen of vicCount or more means nothing is chosen, so every option stays grey.
    return state->vicChosen < state->vicCount && state->vicOptions[state->vicChosen] == card->contract ? 0xFFC8D8E8
                                                                                                        : 0xFFA8A8A8;
}

// Brings the grid of active cards in line with the active list and the filter.
void syncActive(Component *c, int32_t x, int32_t y) {
    LinearGrid *grid = reinterpret_cast<LinearGrid *>(c);
    contractFilter = filterByte;
    ContractsState *state = cs();
    uint32_t have = grid->children.count, want = 0;
    bool same = true;
    for (uint32_t i = 0; i < state->active.count; i++) {
        ContractInstance *k = at(&state->active, i);
        if (!contractPassesFilter(k, contractFilter)) continue;
        if (want >= have || reinterpret_cast<ContractComponent *>(grid->children.data[want].p)->contract != k) same = false;
        want++;
    }
    // The grid must hold no card for a contract that has left the active list. This check raises
    // EX_GAME_STATE before any rebuild could remove such a card.
    for (uint32_t i = 0; i < have; i++) {
        ContractInstance *k = reinterpret_cast<ContractComponent *>(grid->children.data[i].p)->contract;
        if (aListIndexOfV(&state->active, k) < 0)
            THROW(EX_GAME_STATE, "Lingering ContractComponent %s for inactive contract", k->type->name);
    }
    if (!same || want != have) {
        linearGridClear(grid);
        for (uint32_t i = 0; i < state->active.count; i++) {
            ContractInstance *k = at(&state->active, i);
            if (contractPassesFilter(k, contractFilter))
                linearGridAdd(grid, &contractComponentNewL(__func__, VORN_SRC, __LINE__, k, 1)->bar.c);
        }
    }
    linearGridUpdate(c, x, y);
}

// The frames of the grid's empty slots: three a row for every card height of the grid, in grey.
void paintEmptySlots(Component *c, uintptr_t, uintptr_t) {
    guiGL.enable(GL_TEXTURE_2D);
    const Sprite *frame = &spr.cardFrame[0];  // the first of the texture's two cells
    guiGL.texBind(frame->texture);
    guiGL.color4ub(128, 128, 128, 255);
    // Only whole card heights count as rows. For example, a grid 2.5 cards tall paints 2 rows,
    // which is 6 frames.
    for (int32_t y = 0; y + CONTRACT_CARD_HEIGHT <= c->h; y += CONTRACT_CARD_HEIGHT)
        for (int32_t x = 0; x < 3 * CONTRACT_CARD_WIDTH; x += CONTRACT_CARD_WIDTH) {
            guiGL.pushMatrix();
            guiGL.translatef(float(x), float(y), 0.0f);
            contractPaintFrame(CONTRACT_CARD_WIDTH, CONTRACT_CARD_HEIGHT, 8, frame->s, frame->t, frame->s + frame->ds,
                               frame->t + frame->dt);
            guiGL.popMatrix();
        }
}

// Does nothing while the contracts window is closed. Opening the window adds every offer itself.
void addOfferCard(ContractInstance *c) {
    if (!offerRow) return;
    const Palette *saved = guiState.palette;
    ContractComponent *card = contractComponentNewL(__func__, VORN_SRC, __LINE__, c, 0);
    guiState.palette = saved;
    card->colour = offerColour;
    // Clicking an offer toggles its selection for next cycle.
    card->click = contractToggleNext;
    barAdd(offerRow, &card->bar.c, 0);
}

// The prompt's stripe: the banner texture scrolling to the left over the prompt's outer
// quarters while nothing is chosen, slowing to a halt once something is.
// The speed in fifteenths.
int32_t bannerSpeed;
// How far the texture has scrolled, as a fraction of its width in [0, 1).
float bannerOffset;

// Speed moves by one fifteenth per call toward 15 while nothing is selected, and toward 0 once
// something is. The offset advances speed/15/64 of the texture width, so at full speed one full
// scroll takes 64 calls.
void bannerStep() {
    ContractsState *state = cs();
    int32_t target = state->selection == 0 ? 15 : 0;
    bannerSpeed += bannerSpeed < target ? 1 : bannerSpeed > target ? -1 : 0;
    bannerOffset += float(bannerSpeed) / 15.0f / 64.0f;
    if (bannerOffset >= 1.0f) bannerOffset -= 1.0f;
}

// The banner advances only through the prompt's update.
void promptUpdate(Component *, int32_t, int32_t) { bannerStep(); }

// The texture tiled over [x0, x1) of the prompt, shifted by the offset, its tint fading from
// alpha a0 at x0 to a1 at x1 (premultiplied).
void bannerQuarter(const Sprite *banner, uint32_t tint, int32_t h, float x0, float x1, float a0, float a1) {
    float tw = float(spriteWidth(banner));
    // An empty texture or range draws nothing. This also keeps the alpha division by x1 - x0 from
    // dividing by zero.
    if (tw <= 0.0f || x1 <= x0) return;
    auto vertex = [&](float x, float u, float v) {
        float a = a0 + (a1 - a0) * (x - x0) / (x1 - x0);
        auto ch = [&](int shift) { return GLubyte(float(tint >> shift & 0xFF) * a); };
        guiGL.color4ub(ch(16), ch(8), ch(0), GLubyte(255.0f * a));
        guiGL.texCoord2f(u, v);
        // Texture row t goes to the top edge and the other row to the bottom, so each tile spans
        // the prompt's full height.
        guiGL.vertex2f(x, v == banner->t ? 0.0f : float(h));
    };
    gglBegin(GL_QUADS);
    for (float start = x0 - bannerOffset * tw; start < x1; start += tw) {
        float a = std::max(start, x0), b = std::min(start + tw, x1);
        if (b <= a) continue;
        float ua = banner->s + banner->ds * (a - start) / tw, ub = banner->s + banner->ds * (b - start) / tw;
        float top = banner->t, bottom = banner->t + banner->dt;
        vertex(a, ua, top), vertex(b, ub, top), vertex(b, ub, bottom), vertex(a, ua, bottom);
    }
    gglEnd();
}

// A mandatory choice takes the hard banner with a yellow tint, and an optional one takes the soft
// banner with a blue tint. The left quarter fades from opaque at the edge to clear, the right
// quarter mirrors it, and the middle half is left unpainted.
void bannerPaint(Component *c, uintptr_t, uintptr_t) {
    bool mandatory = cs()->mandatory;
    const Sprite *banner = mandatory ? &spr.contractBanner[0] : &spr.contractBannerSoft[0];
    uint32_t tint = mandatory ? 0xFFE2D122 : 0xFFD1E2FF;
    if (!banner->texture) return;
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.texBind(banner->texture);
    float w = float(c->w), q = w / 4.0f;
    bannerQuarter(banner, tint, c->h, 0.0f, q, 1.0f, 0.0f);
    bannerQuarter(banner, tint, c->h, w - q, w, 0.0f, 1.0f);
}

const char *promptText(VsStr *) {
    ContractsState *state = cs();
    // Having no offers is checked first, so it wins over the mandatory text.
    if (!state->next.count) return "You cannot select a contract to activate next cycle.";
    if (state->mandatory) return "Choose at least one contract to be activated next cycle:";
    return "Choose up to three contracts to be activated next cycle:";
}

const char *promptTip(VsStr *) {
    ContractsState *state = cs();
    // No tooltip unless the choice is mandatory and there are offers to choose from.
    return state->mandatory && state->next.count
               ? "If no contract is chosen at the end of the cycle, then the middle one is automatically activated."
               : nullptr;
}

struct RerollButton {
    ActionButton a;
    char text[32];
};

const char *rerollText(VsStr *source) {
    auto *r = static_cast<RerollButton *>(source->pointer);
    // The text is built in the button's own buffer, for example "-3 Reroll" for a price of 3.
    std::snprintf(r->text, sizeof r->text, "-%u Reroll", cs()->rerollPrice);
    return r->text;
}

// The button is enabled exactly when there is no refusal, and the tooltip then shows the refusal's
// own text instead.
bool rerollEnabled(VsBool *) { return contractRerollRefusal(shown) == nullptr; }
const char *rerollTip(VsStr *) {
    const char *refusal = contractRerollRefusal(shown);
    return refusal ? refusal : "Spend reputation to change the next contracts immediately.";
}

// The record carries no fields. Only cgvNetActionImpl acts on it.
void rerollClick(Button *) {
    NetRerollContracts record{};
    cgvNetActionImpl(shown, &KIV_STRUCT_NetRerollContracts, &record);
}

int32_t cycleValue(VsInt *) { return int32_t(shown->clock.cycle); }
int32_t stepValue(VsInt *) { return int32_t(shown->clock.stepInCycle); }
int32_t lengthValue(VsInt *) { return int32_t(shown->clock.cycleLength); }

const char *timeText(VsStr *source) {
    auto *l = static_cast<ProgressLabel *>(source->pointer);
    CGVScene *s = shown;
    // Remaining steps divided by 60, shown as t/60 and t%60. For example, a cycle length of 7200
    // at step 3600 gives t=60 and "01:00".
    uint32_t t = (s->clock.cycleLength - s->clock.stepInCycle) / 60;
    std::snprintf(l->base.buffer, l->base.bufferSize, "%s%02d:%02d", "Next cycle in ", int(t / 60), int(t % 60));
    return l->base.buffer;
}

// Clears the pointers, so addOfferCard and the window's other users see that it is closed.
void contractWindowGone(Listener *, void *, int) {
    openContractsWindow = nullptr;
    activeGrid = nullptr;
    offerRow = nullptr;
}

}  // namespace

// Selects an offer whose bit is clear and deselects one whose bit is set. An offer at index 32 or
// above is always sent as a deselect. The sound plays right after sending, chosen by the request
// rather than by its outcome.
void contractToggleNext(ContractComponent *card, int32_t, int32_t) {
    ContractsState *state = &card->contract->scene->contracts;
    int64_t i = aListIndexOfV(&state->next, card->contract);
    if (i < 0) THROW(EX_ILLEGAL, "Contract not in next");
    bool select = i < 32 && !((state->selection >> i) & 1);
    NetSetContractNext record{card->contract->id, select};
    cgvNetActionImpl(card->contract->scene, &KIV_STRUCT_NetSetContractNext, &record);
    playSound(select ? &sounds.click : &sounds.click2);
}

Window *contractWindow() { return openContractsWindow; }
// The speed as a fraction of full: 0 when still and 1 at full speed.
float contractBannerSpeed() { return float(bannerSpeed) / 15.0f; }
float contractBannerOffset() { return bannerOffset; }
Window *cgvVictoryWindow() { return victoryWindow; }

// The contracts window of the world: raised when open, else opened.
static Window *contractsShowIn(CGVScene *s) {
    // An open window is only raised. shown stays the world it was opened for.
    if (openContractsWindow) {
        desktopRaise(&s->screen->desktop, openContractsWindow);
        return openContractsWindow;
    }
    // Set first, because every getter built below reads it through cs or shown.
    shown = s;
    guiState.palette = &paletteGrey;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->c.d.name = "ContractsWindow";
    w->title.text = vsValue<const char *>("Contracts");
    Listener key{};
    key.callback = contractWindowGone;
    listenerAdd(&w->c.d.listeners, key);

    Bar *filters = barNewLH(__func__, VORN_SRC, __LINE__);
    // One button per filter, values 0 to 6, sharing the bar's width equally.
    for (uint8_t v = 0; v < 7; v++) {
        FilterButton *f = componentNewL<FilterButton>(__func__, VORN_SRC, __LINE__, [&](FilterButton *f) {
            boolButtonInit(&f->b, &filterByte, 0, v);
            f->value = v;
        });
        f->b.button.label.text.pointer = f;
        f->b.button.label.text.getter = filterText;
        f->b.button.label.c.tooltip = vsValue<const char *>(FILTER_TIPS[v]);
        f->b.button.label.c.preferredSize = vsValue<Dimension>(Dimension{16, 16});
        barAdd(filters, &f->b.button.label.c, 1);
    }
    barAdd(&w->column, &filters->c, 0);

    Bar *activeBar = barNewLV(__func__, VORN_SRC, __LINE__);
    activeBar->background = solidBackground(0xFF333333);
    LinearGrid *grid = linearGridNewL(__func__, VORN_SRC, __LINE__, 3, 0);
    // Three cards a row from the top left, over the frames of the empty slots; as tall as its
    // rows of cards, and at least as tall as the pane.
    grid->c.preferredSize.value = Dimension{3 * CONTRACT_CARD_WIDTH, 0};
    grid->alignX = grid->alignY = 0.0f;
    grid->background = Background{0, 0, paintEmptySlots};
    grid->c.update = syncActive;
    grid->c.d.name = "ActiveGrid";
    barAdd(activeBar, &grid->c, 1);
    ScrollPane *pane = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &activeBar->c, SCROLL_PANE_V);
    pane->c.d.name = "ActiveScrollPane";
    // Two rows of cards and a little: the view's own size, the scroll bar beside it.
    pane->view.c.preferredSize.value = Dimension{3 * CONTRACT_CARD_WIDTH, 2 * CONTRACT_CARD_HEIGHT + 16};
    // One scroll step is a quarter card.
    pane->view.stepY = CONTRACT_CARD_HEIGHT / 4;
    barAdd(&w->column, &pane->c, 1);
    // Where the screen leaves no room for the whole window beside the others (a small screen
    // with the bonus cards at its bottom), the list of active contracts scrolls in less: down
    // to three quarters of a card's height.
    w->give = 2 * CONTRACT_CARD_HEIGHT + 16 - CONTRACT_CARD_HEIGHT * 3 / 4;
    activeGrid = grid;

    Label *prompt = labelNewL(__func__, VORN_SRC, __LINE__);
    prompt->c.d.name = "ContractPrompt";
    prompt->text.getter = promptText;
    prompt->c.tooltip.getter = promptTip;
    prompt->background = Background{0, 0, bannerPaint};
    prompt->c.update = promptUpdate;
    // The banner starts already at the speed it would ease to, so opening the window shows no
    // ramp.
    bannerSpeed = s->contracts.selection == 0 ? 15 : 0;
    bannerOffset = 0.0f;
    barAdd(&w->column, &prompt->c, 0);

    offerRow = barNewLH(__func__, VORN_SRC, __LINE__);
    offerRow->spacing = 4;
    offerRow->insets = Insets{4, 4, 4, 4};
    offerRow->alignX = 0.5f;
    offerRow->fill = 0;
    offerRow->c.d.name = "OfferRow";
    offerRow->background = tiledBackground(&tex.diugr);
    barAdd(&w->column, &offerRow->c, 0);
    // offerRow is set above first, or addOfferCard would skip every offer.
    for (uint32_t i = 0; i < s->contracts.next.count; i++) addOfferCard(at(&s->contracts.next, i));
    guiState.palette = &paletteGrey;

    Bar *bottom = barNewLH(__func__, VORN_SRC, __LINE__);
    RerollButton *reroll = componentNewL<RerollButton>(__func__, VORN_SRC, __LINE__, [&](RerollButton *r) {
        actionButtonInit(&r->a, rerollClick);
    });
    reroll->a.button.label.c.d.name = "RerollButton";
    reroll->a.button.label.text.pointer = reroll;
    reroll->a.button.label.text.getter = rerollText;
    reroll->a.button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation[0]);
    reroll->a.enabled.getter = rerollEnabled;
    reroll->a.button.label.c.tooltip.getter = rerollTip;
    barAdd(bottom, &reroll->a.button.label.c, 0);
    IntLabel *cycle = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "Cycle ", "");
    cycle->value.getter = cycleValue;
    cycle->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.calendar[0]);
    cycle->label.background = solidBackground(paletteColor(PALETTE_FACE));
    barAdd(bottom, &cycle->label.c, 0);
    // The bar shows the step out of the cycle's length, while the text shows the time left.
    ProgressLabel *time = progressLabelNewL0(__func__, VORN_SRC, __LINE__, 32);
    time->base.value.getter = stepValue;
    time->maximum.getter = lengthValue;
    time->base.label.text.pointer = time;
    time->base.label.text.getter = timeText;
    time->base.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.hourglass[0]);
    barAdd(bottom, &time->base.label.c, 1);
    barAdd(bottom, &windowResizerNewL(__func__, VORN_SRC, __LINE__)->label.c, 0);
    barAdd(&w->column, &bottom->c, 0);

    desktopAdd(&s->screen->desktop, w);
    desktopCascade(&s->screen->desktop, w);
    // Recorded last. contractWindowGone clears it when the window is disposed.
    openContractsWindow = w;
    return w;
}

// ---------------------------------------------------------------- the victory window

namespace {

struct VicLabel {
    IntLabel l;
};

// With no options left, a fixed message replaces the cycle prompt.
const char *vicTopText(VsStr *source) {
    if (!cs()->vicCount) return "A victory condition is already active";
    return uintLabelText(source);
}

int32_t vicCycleValue(VsInt *) { return int32_t(cs()->vicCycle); }

// Options are offered and the current cycle is still before the victory cycle. This is what shows
// the "+50" text and the reputation icon.
bool vicEarly() { return cs()->vicCount && shown->clock.cycle < cs()->vicCycle; }
const char *activateText(VsStr *) { return vicEarly() ? "+50 Activate Now" : "Activate Now"; }
const Sprite *activateIcon(VsSprite *) { return vicEarly() ? &spr.icons.reputation[0] : nullptr; }
// Enabled only while an option is chosen.
bool activateEnabled(VsBool *) { return cs()->vicChosen < cs()->vicCount; }
const char *activateTip(VsStr *) {
    return cs()->vicCount ? "Activate the chosen victory condition now, and receive a reputation reward.\nThe reward is not affected by reputation multipliers (Campaign Promises)."
                          : "A victory condition is already active";
}

// A grey "N/A" label filling the option bar, used when there are no options.
void addPlaceholder(Bar *bar) {
    Label *na = labelNewL(__func__, VORN_SRC, __LINE__);
    na->c.d.name = "VictoryPlaceholder";
    na->text = vsValue<const char *>("N/A");
    na->textColor = vsValue<uint32_t>(0xFFC0C0C0);
    na->background = solidBackground(0xFF404040);
    barAdd(bar, &na->c, 1);
}

// When the model clears the options, the grid is replaced by the placeholder. Does nothing while
// the window is closed.
void victoryCleared(CGVScene *) {
    if (!optionBar) return;
    barClear(optionBar);
    optionGrid = nullptr;
    addPlaceholder(optionBar);
}

void closeConfirm() {
    if (confirmBox) dispose(&confirmBox->c.d);
}

// Also closes the confirmation box, so it cannot act after its window is gone.
void victoryWindowGone(Listener *, void *, int) {
    victoryWindow = nullptr;
    optionGrid = nullptr;
    optionBar = nullptr;
    closeConfirm();
}

void confirmOK(Button *b) {
    messageBoxClose(b);
    // The chosen option is read when OK is pressed, not when the box was opened.
    NetContractActivateVic record{uint8_t(cs()->vicChosen)};
    cgvNetActionImpl(shown, &KIV_STRUCT_NetContractActivateVic, &record);
}

}  // namespace

// Sends the option's index among vicOptions, even when it is already chosen. A card that is not an
// option raises EX_ILLEGAL.
void contractToggleVic(ContractComponent *card, int32_t, int32_t) {
    ContractsState *state = &card->contract->scene->contracts;
    for (uint32_t i = 0; i < state->vicCount; i++)
        if (state->vicOptions[i] == card->contract) {
            NetSetContractVic record{uint8_t(i)};
            cgvNetActionImpl(card->contract->scene, &KIV_STRUCT_NetSetContractVic, &record);
            return;
        }
    THROW(EX_ILLEGAL, "Contract not in victory contracts");
}

void vicAccept(Button *) {
    ContractsState *state = cs();
    // Nothing chosen means no box.
    if (state->vicChosen >= state->vicCount) return;
    // Closes any earlier box, so at most one is open.
    closeConfirm();
    char *text = strAllocPrint("You will commit to completing %s.\nYou cannot switch to another victory condition after this.",
                               state->vicOptions[state->vicChosen]->type->name);
    MessageBox box = messageBox(&shown->screen->desktop, "Confirm victory condition", text, "OK", confirmOK, "Cancel", nullptr);
    // The text from strAllocPrint is freed when the box is disposed.
    delOnDispose(&box.window->c.d, text);
    box.window->titleColor = vsValue<uint32_t>(0xFFFFCC33);
    confirmBox = box.window;
    // confirmBox is nulled when the box is disposed, by OK, Cancel or closeConfirm.
    clearOnDispose(nullptr, &box.window->c.d, &confirmBox, sizeof confirmBox);
}

// The victory conditions window of the world: raised when open, else opened.
static Window *victoryShowIn(CGVScene *s) {
    // An open window is only raised. shown is not changed.
    if (victoryWindow) {
        desktopRaise(&s->screen->desktop, victoryWindow);
        return victoryWindow;
    }
    shown = s;
    ContractsState *state = &s->contracts;
    guiState.palette = &paletteGrey;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->c.d.name = "VictoryWindow";
    w->title.text = vsValue<const char *>("Victory Conditions");
    Listener key{};
    key.callback = victoryWindowGone;
    listenerAdd(&w->c.d.listeners, key);

    Bar *top = barNewLH(__func__, VORN_SRC, __LINE__);
    IntLabel *label = intLabelNewLExt(__func__, VORN_SRC, __LINE__,
                                      "Choose one victory condition to be activated at the start of cycle ", "");
    label->value.getter = vicCycleValue;
    label->label.text.getter = vicTopText;
    label->label.c.d.name = "VictoryPrompt";
    label->label.background = solidBackground(paletteColor(PALETTE_PANEL));
    barAdd(top, &label->label.c, 1);
    ActionButton *activate = actionButtonNewL(__func__, VORN_SRC, __LINE__, vicAccept);
    activate->button.label.c.d.name = "ActivateButton";
    activate->button.label.text.getter = activateText;
    activate->button.label.icons[0].sprite.getter = activateIcon;
    activate->enabled.getter = activateEnabled;
    activate->button.label.c.tooltip.getter = activateTip;
    barAdd(top, &activate->button.label.c, 0);
    barAdd(&w->column, &top->c, 0);

    optionBar = barNewLV(__func__, VORN_SRC, __LINE__);
    optionBar->background = tiledBackground(&tex.cirgr);
    // The grid is built only when options exist. Otherwise the bar gets the placeholder, and
    // optionGrid stays null.
    if (state->vicCount) {
        optionGrid = linearGridNewL(__func__, VORN_SRC, __LINE__, 3, 0);
        optionGrid->c.d.name = "OptionGrid";
        optionGrid->alignX = optionGrid->alignY = 0.0f;
        for (uint32_t i = 0; i < state->vicCount; i++) {
            ContractComponent *card = contractComponentNewL(__func__, VORN_SRC, __LINE__, state->vicOptions[i], 0);
            card->colour = optionColour;
            card->click = contractToggleVic;
            linearGridAdd(optionGrid, &card->bar.c);
        }
        barAdd(optionBar, &optionGrid->c, 1);
    } else {
        addPlaceholder(optionBar);
    }
    guiState.palette = &paletteGrey;
    ScrollPane *pane = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &optionBar->c, SCROLL_PANE_V);
    pane->c.d.name = "OptionScrollPane";
    pane->view.stepY = CONTRACT_CARD_HEIGHT / 4;
    // The resizer sits in the pane's corner, beside the scroll bar.
    scrollPaneSetCorner(pane, &windowResizerNewL(__func__, VORN_SRC, __LINE__)->label.c);
    // Three rows of cards and the top of a fourth; the scroll bar (with the grip) beside them.
    pane->view.c.preferredSize.value = Dimension{3 * CONTRACT_CARD_WIDTH, 0};
    // Keeps the pane's current preferred width and sets its height to three card heights plus 16.
    pane->c.preferredSize = vsValue<Dimension>(Dimension{vsGet(pane->c.preferredSize).w, 3 * CONTRACT_CARD_HEIGHT + 16});
    barAdd(&w->column, &pane->c, 1);

    desktopAdd(&s->screen->desktop, w);
    desktopCascade(&s->screen->desktop, w);
    desktopRaise(&s->screen->desktop, w);
    victoryWindow = w;
    return w;
}

// ---------------------------------------------------------------- toolbar

namespace {

// Scenario mode takes the victory button over for the scenario's objectives.
bool tutorial() { return cgvScene->state.gameMode == CGV_MODE_SCENARIO; }

bool contractWindowLit(Button *) { return openContractsWindow != nullptr; }
// In scenario mode the button follows the objectives hook, and a missing hook leaves it unlit.
bool victoryLit(Button *) {
    if (!tutorial()) return victoryWindow != nullptr;
    return contractToolsScenarioHooks.objectivesOpen && contractToolsScenarioHooks.objectivesOpen();
}
void contractWindowToggle(Button *) {
    if (openContractsWindow) dispose(&openContractsWindow->c.d);
    else cgvContractsShow();
}
void victoryToggle(Button *) {
    if (tutorial()) {
        if (contractToolsScenarioHooks.toggleObjectives) contractToolsScenarioHooks.toggleObjectives();
    } else if (victoryWindow) {
        dispose(&victoryWindow->c.d);
    } else {
        cgvVictoryConditionsShow();
    }
}
const Sprite *contractToolbarIcon(VsSprite *) {
    ContractsState *state = running();
    // Icon 1 while a choice is mandatory and nothing is selected yet.
    return &spr.icons.contracts[state->mandatory && state->selection == 0 ? 1 : 0];
}
const Sprite *victoryIcon(VsSprite *) {
    if (tutorial()) return &spr.icons.scenario2[0];
    ContractsState *state = running();
    // Icon 1 when the next cycle is the victory cycle and options are offered.
    return &spr.icons.victoryConditions[cgvScene->clock.cycle + 1 == state->vicCycle && state->vicCount ? 1 : 0];
}
const char *victoryTip(VsStr *) {
    if (tutorial()) return "Scenario Objectives";
    return running()->vicCycle ? "Victory Conditions" : "Victory Conditions (disabled)";
}
// Disabled outside scenario mode while vicCycle is 0.
bool victoryEnabled(VsBool *) { return tutorial() || running()->vicCycle != 0; }

// A default toolbar button's insets are 4 on every side.
const Insets CONTRACTS_BUTTON_INSETS{6, 2, 6, 2}, VICTORY_BUTTON_INSETS{6, 2, 6, 2}, TUTORIAL_BUTTON_INSETS{4, 4, 4, 4};

// The victory button's size: its insets follow the game mode, which a tutorial's begin sets
// after the toolbar is built.
Dimension victoryButtonSize(VsDimension *source) {
    auto *l = static_cast<Label *>(source->pointer);
    // The insets are reset each time the size is asked for, so a change of mode shows at the next
    // layout.
    l->insets = tutorial() ? TUTORIAL_BUTTON_INSETS : VICTORY_BUTTON_INSETS;
    return labelPreferredSize(source);
}

// These adapt the show and close functions to the hooks' scene-taking signatures.
void showContracts(CGVScene *scene) { contractsShowIn(scene); }
void showVictory(CGVScene *scene) { victoryShowIn(scene); }
void closeVictoryConfirm(CGVScene *) { closeConfirm(); }

}  // namespace

// Filled by scenario code. Each member is tested for null before it is called.
ContractToolsScenarioHooks contractToolsScenarioHooks;

Window *cgvContractsShow() { return contractsShowIn(cgvScene); }
Window *cgvVictoryConditionsShow() { return victoryShowIn(cgvScene); }

void cgvContractsBuildToolbar(Bar *bar) {
    // The contracts button is lit while its window is open and toggles it. The victory button
    // below is an action button whose lit state and action depend on the mode.
    ToggleButton *c = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    c->button.label.c.d.name = "ContractsToggleButton";
    c->button.label.c.tooltip = vsValue<const char *>("Contracts");
    c->button.label.icons[0].sprite.getter = contractToolbarIcon;
    c->button.label.insets = CONTRACTS_BUTTON_INSETS;
    c->button.isPressed = contractWindowLit;
    c->action = contractWindowToggle;
    barAdd(bar, &c->button.label.c, 0);
    ActionButton *v = actionButtonNewL(__func__, VORN_SRC, __LINE__, victoryToggle);
    v->button.label.c.d.name = "VictoryToggleButton";
    v->button.label.c.tooltip.getter = victoryTip;
    v->button.label.icons[0].sprite.getter = victoryIcon;
    v->button.label.c.preferredSize.getter = victoryButtonSize;
    v->button.isPressed = victoryLit;
    v->enabled.getter = victoryEnabled;
    barAdd(bar, &v->button.label.c, 0);
}

// The contract model reaches these windows through contractUIHooks, which this fills.
void contractToolsInstall() {
    contractUIHooks.offerAdded = addOfferCard;
    contractUIHooks.showContracts = showContracts;
    contractUIHooks.showVictory = showVictory;
    contractUIHooks.victoryCleared = victoryCleared;
    contractUIHooks.closeVictoryConfirm = closeVictoryConfirm;
}

