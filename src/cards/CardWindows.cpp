// The windows that play a card (see CardWindows.h).
#include "src/cards/CardWindows.h"

#include <cstdarg>
#include <cstdio>

#include "Vorn/src/Audio.h"
#include "src/CGVIDMap.h"
#include "src/CGVId.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/ErrorMessages.h"
#include "src/Map.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/Views.h"
#include "src/cards/BuildCards.h"
#include "src/cards/EventCards.h"
#include "src/cards/ResourceCards.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/MessageBox.h"
#include "src/gui/Palette.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/contracts/CardContracts.h"
#include "src/contracts/Contract.h"
#include "src/tool/CardTools.h"

// Passed as the file argument to every allocator call here, together with __func__ and __LINE__,
// so each allocation is tagged with where it was made.
static const char VORN_SRC[] = "src/cards/CardWindows";

// Declarations of the net action record types that the issue lambdas pass to issueRecord, one for
// each kind of card action sent from these windows.
extern const KivDeclaration KIV_STRUCT_NetRemoveStigma, KIV_STRUCT_NetFindDeposits, KIV_STRUCT_NetAddCardSlot,
    KIV_STRUCT_NetReputationUp, KIV_STRUCT_NetReputationMultiplier, KIV_STRUCT_NetReduceIndustryDistance,
    KIV_STRUCT_NetIncreaseTrainStationRange, KIV_STRUCT_NetIncreaseTrainLoadingSpeed, KIV_STRUCT_NetMetaAny,
    KIV_STRUCT_NetIndustrialAid, KIV_STRUCT_NetMoveIndustry, KIV_STRUCT_NetImport, KIV_STRUCT_NetResourceAid;

namespace {

// The palettes of the card windows: grey for the event and card-making cards, teal for the
// import cards and Resource Aid, the card type's own for the meta cards.
const Palette &PALETTE_CHOICE = paletteGrey;
// Import cards and Resource Aid share this palette, so their windows match each other and differ
// from the grey choice windows.
const Palette &PALETTE_IMPORT = paletteTeal;

// One window is open at a time (cardSetActive closes the last one), so its button texts
// live here.
char texts[16][160];

// What a choice button issues: the action record, filled from the card's ID and the
// button's value.
typedef void (*IssueFn)(CGVScene *scene, uint32_t cardID, uint32_t value);

// One button of a choice window: its label, the value handed to the issue function on a click,
// whether it can be pressed, and an optional icon and tooltip (null for none).
struct Choice {
    const char *text;
    uint32_t value;
    bool enabled;
    const Sprite *icon;
    const char *tooltip;
};

// Plays the confirmation sound only when its sound has been loaded, so a missing sound never stops
// a card from being played.
void bleep() {
    if (sounds.bleep.impl) soundPlay(&sounds.bleep);
}

// A choice button's click: closes the window (the card's active UI), then issues.
void choiceClick(Button *button) {
    // The issue function and value are read from the button before cardClearActive closes the
    // window that holds this button.
    auto issue = reinterpret_cast<IssueFn>(button->actionData[0]);
    CardInstance *played = cardActiveInstance();
    uint32_t value = uint32_t(button->actionData[1]);
    // With no active card there is nothing to play, so the click does nothing.
    if (!played) return;
    uint32_t id = played->id;
    CGVScene *scene = played->scene;
    // The card's ID and scene were copied out first, so the action is issued with values that do
    // not depend on the window that has just been closed.
    cardClearActive();
    issue(scene, id, value);
    bleep();
}

// Swaps in the palette only while the window is created, so the window takes it and the global
// palette is restored for whatever is built next.
Window *windowAt(CardInstance *instance, Component *at, const Palette *palette, const char *title) {
    const Palette *saved = guiState.palette;
    guiState.palette = palette;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    guiState.palette = saved;
    w->title.text = vsValue<const char *>(title);
    w->c.d.name = instance->card->name;
    desktopAdd(&instance->scene->screen->desktop, w);
    // Anchors the window to the component that triggered the card, at its midpoint (0.5).
    windowSetAnchor(w, at, 0.5f);
    return w;
}

// Builds one button for a choice; the issue function and the choice value ride in actionData slots
// 0 and 1, where choiceClick reads them back.
ActionButton *choiceButton(const Palette *palette, const Choice &choice, IssueFn issue) {
    const Palette *saved = guiState.palette;
    guiState.palette = palette;
    ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, choiceClick);
    guiState.palette = saved;
    b->button.label.c.d.name = "ChoiceButton";
    b->button.label.text = vsValue<const char *>(choice.text);
    // Height 24 with width 0, so the layout chooses the width; metaWindow later overrides this
    // height with 20.
    b->button.label.c.preferredSize.value = Dimension{0, 24};
    b->button.actionData[0] = reinterpret_cast<uintptr_t>(issue);
    b->button.actionData[1] = choice.value;
    b->enabled = vsValue<bool>(choice.enabled);
    if (choice.icon) b->button.label.icons[0].sprite = vsValue<const Sprite *>(choice.icon);
    if (choice.tooltip) b->button.label.c.tooltip = vsValue<const char *>(choice.tooltip);
    return b;
}

// The window of a card: one "Confirm" button held directly, or a column of choices with an
// optional note below.
Window *choiceWindow(CardInstance *instance, Component *at, const char *title, const Choice *choices, uint32_t count,
                     IssueFn issue, const Palette *palette = &PALETTE_CHOICE, const char *note = nullptr) {
    // With a single choice and no note, the button goes straight into the window's own column;
    // otherwise an inner column with spacing and insets holds all the buttons and the note.
    Window *w = windowAt(instance, at, palette, title);
    Bar *column = &w->column;
    if (count > 1 || note) {
        column = barNewLV(__func__, VORN_SRC, __LINE__);
        column->spacing = 8;
        column->insets = Insets{4, 4, 4, 4};
        column->fill = 1;
        barAdd(&w->column, &column->c, 1.0);
    }
    // Every button of a window shares the one issue function, so the choices differ only by their
    // values.
    for (uint32_t i = 0; i < count; i++) barAdd(column, &choiceButton(palette, choices[i], issue)->button.label.c, 0.0);
    if (note) {
        Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
        l->text = vsValue<const char *>(note);
        // The note wraps at 256 units, so long notes grow the window downward rather than
        // sideways.
        l->wrapWidth = 256;
        l->insets = Insets{2, 2, 2, 2};
        barAdd(column, &l->c, 0.0);
    }
    // Registers the window as the card's active UI, which closes any window that was open before.
    cardSetActive(instance, &w->c.d);
    return w;
}

// Writes into one of the 16 shared text slots and returns it; output is cut to 159 characters plus
// the terminator. Texts shown at the same time must use different slots, as the import and
// campaign windows do.
const char *format(uint32_t slot, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
const char *format(uint32_t slot, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(texts[slot], sizeof texts[slot], fmt, args);
    va_end(args);
    return texts[slot];
}

// Hands the record's address to the net layer with its type declaration; the record is this
// function's own by-value parameter, so it lives for the whole call.
template <class Record>
void issueRecord(CGVScene *scene, const KivDeclaration &type, Record record) {
    cgvNetActionImpl(scene, &type, &record);
}

}  // namespace

// ---------------------------------------------------------------- extra information

struct CardInfoHolder {
    // The holder is what a group of extra-information buttons share, so that at most one
    // extra-information window of the group is open at a time.
    Disposable d;
    Window *open;       // the extra-information window shown, cleared when it goes
    const Card *card;   // whose it is
};

// Creates an empty holder and binds it to its owner, so it is disposed together with the owning
// window.
CardInfoHolder *cardInfoHolderNewL(const char *func, const char *file, int32_t line, Disposable *owner) {
    auto *h = static_cast<CardInfoHolder *>(disposableAllocL(func, file, line, sizeof(CardInfoHolder)));
    disposableInitL(func, file, line, &h->d, nullptr);
    h->d.heapBlock = h;
    h->d.name = "CardInfoHolder";
    h->open = nullptr;
    h->card = nullptr;
    bindDisposal(owner, &h->d);
    return h;
}

namespace {

// The extra-information buttons keep the holder in actionData slot 0 and their card in slot 1.
CardInfoHolder *holderOf(Button *b) { return reinterpret_cast<CardInfoHolder *>(b->actionData[0]); }
const Card *cardOfButton(Button *b) { return reinterpret_cast<const Card *>(b->actionData[1]); }

// Getter for the toggle state: a button shows as pressed only while the holder's window is open
// and belongs to this button's card.
bool infoShown(VsBool *source) {
    auto *b = static_cast<Button *>(source->pointer);
    return holderOf(b)->open && holderOf(b)->card == cardOfButton(b);
}

// Works as a toggle. A click on the card whose window is open only closes it; a click on another
// card closes the open window and opens that card's window instead.
void infoClick(Button *b) {
    CardInfoHolder *h = holderOf(b);
    const Card *card = cardOfButton(b);
    bool mine = h->open && h->card == card;
    // Disposing the open window also nulls h->open through the clearOnDispose registered when it
    // was opened.
    if (h->open) dispose(&h->open->c.d);
    if (mine || !card->extraInfo) return;
    Window *w = card->extraInfo(card);
    h->open = w;
    h->card = card;
    // Clears h->open when the window goes away by other means, such as its close button, so
    // infoShown does not point at a dead window.
    clearOnDispose(&h->d, &w->c.d, &h->open, sizeof h->open);
    // Binds the window to the button, so it is disposed when the button's window (for example a
    // meta card's selection window) closes.
    bindDisposal(&b->label.c.d, &w->c.d);
    desktopAdd(&cgvScene->screen->desktop, w);
    windowSetAnchor(w, &b->label.c, 0.5f);
}

// A row of labels: each card of the list with its icon.
Label *cardLabel(const Card *card, const Sprite *icon) {
    // Left-aligned label with the card's name and optional icon, used in the extra-information
    // lists.
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(card->name);
    if (icon) l->icons[0].sprite = vsValue<const Sprite *>(icon);
    l->insets = Insets{4, 4, 4, 4};
    l->alignX = 0;
    return l;
}

// Build cards show their structure icon, import cards the icon of their good, and any other card
// has no icon (null).
const Sprite *iconOf(const Card *card) {
    const CGVBuildDescriptor *desc = cardBuildDescriptor(card);
    if (desc) return desc->icon;
    const ImportParams *import = importParamsOf(card);
    // The good is masked to 0 to 15, so the index always falls within the 16 resource icons.
    return import ? &spr.icons.resources[kivIndex_CGVResource(int32_t(import->good)) & 15] : nullptr;
}

// Bare window with one text label; callers add their rows below it in w->column.
Window *infoWindow(const char *title, const char *text) {
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->title.text = vsValue<const char *>(title);
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    l->insets = Insets{4, 4, 4, 4};
    barAdd(&w->column, &l->c, 0.0);
    return w;
}

}  // namespace

ToggleButton *cardExtraInfoButton(CardInfoHolder *holder, const Card *card) {
    ToggleButton *t = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    t->button.label.text = vsValue<const char *>("?");
    t->button.label.insets = Insets{6, 6, 6, 6};
    t->button.label.c.d.name = "ExtraInfoButton";
    t->button.actionData[0] = reinterpret_cast<uintptr_t>(holder);
    t->button.actionData[1] = reinterpret_cast<uintptr_t>(card);
    t->action = infoClick;
    t->enabled = vsValue<bool>(card->extraInfo != nullptr);
    t->state = VsBool{};
    t->state.pointer = &t->button;
    t->state.getter = infoShown;
    t->button.label.c.tooltip = vsValue<const char *>(card->extraInfo ? "Show extra information for this card"
                                                                      : "No extra information is available for this card");
    return t;
}

Window *anyCardExtraInfo(const Card *card) {
    // Maps a meta card to the type it converts into: Power meta to power build cards, Resource
    // meta to resource cards, and any other card to industry build cards.
    uint32_t type = card->type == CT_POWER_META ? CT_POWER_BUILD : card->type == CT_RESOURCE_META ? CT_RESOURCE : CT_INDUSTRY_BUILD;
    // The title lives in a static buffer, because the window keeps the pointer; a later call
    // overwrites it.
    static char title[96];
    std::snprintf(title, sizeof title, "%s information", card->name);
    const Palette *saved = guiState.palette;
    // The palette is swapped before any widget is built, so the window and all its labels take the
    // target type's colours.
    guiState.palette = cardTypeInfo(type)->palette;
    Window *w = infoWindow(title, "Converts to one of your choice:");
    const CardTable *t = cardTableGet();
    uint32_t count = t->typeCounts ? t->typeCounts[type] : 0;
    // Four rows, each covering 16 order values: row 1, for example, lists the cards of orders 16
    // to 31, in ascending order.
    for (uint32_t row = 0; row < 4; row++) {
        Bar *bar = nullptr;
        for (uint32_t order = row << 4; order < (row + 1) << 4; order++)
            for (uint32_t i = 0; i < count; i++) {
                const Card *c = t->byType[type][i];
                if (c->order != order) continue;
                // A row's bar is created only when its first card is found, so rows with no cards
                // add nothing to the window.
                if (!bar) {
                    bar = barNewLH(__func__, VORN_SRC, __LINE__);
                    barAdd(&w->column, &bar->c, 0.0);
                }
                barAdd(bar, &cardLabel(c, iconOf(c))->c, 0.0);
            }
    }
    guiState.palette = saved;
    return w;
}

// The card argument is ignored; the two picks are worked out from the global scene at the moment
// the window opens, so they follow the current map and hand.
Window *industrialAidExtraInfo(const Card *) {
    IndustrialAidPicks picks = industrialAidPick(cgvScene);
    const Palette *saved = guiState.palette;
    guiState.palette = &PALETTE_CHOICE;
    Window *w = infoWindow("Industrial Aid Information",
                           "With the current map and your current cards,\nIndustrial Aid would let you choose between:");
    Bar *bar = barNewLH(__func__, VORN_SRC, __LINE__);
    barAdd(&w->column, &bar->c, 0.0);
    // Both labels have weight 1.0, so the two picks split the row's width equally.
    barAdd(bar, &cardLabel(picks.first, iconOf(picks.first))->c, 1.0);
    barAdd(bar, &cardLabel(picks.second, iconOf(picks.second))->c, 1.0);
    guiState.palette = saved;
    return w;
}

// ---------------------------------------------------------------- event cards

void removeStigmaActivate(CardInstance *instance, Component *component) {
    // Each choice is enabled only when it can take effect: removing one stigma needs at least one,
    // and removing two needs at least 2 stigma and 50 reputation.
    const CGVSceneState &st = instance->scene->state;
    const Choice choices[3] = {
        {"Gain 25 reputation", 0xFF, true, nullptr, nullptr},
        {"Remove 1 stigma", 0, st.stigma > 0, nullptr, nullptr},
        {"Remove 2 stigma at the cost of 50 reputation", 1, st.reputation >= 50 && st.stigma > 1, nullptr, nullptr},
    };
    choiceWindow(instance, component, "Choose one", choices, 3, [](CGVScene *scene, uint32_t id, uint32_t value) {
        // The value 0xFF (gain reputation) is sent as -1; values 0 and 1 are sent as they are,
        // meaning remove one and remove two.
        issueRecord(scene, KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{id, int8_t(value == 0xFF ? -1 : int32_t(value))});
    });
}

void itlsActivate(CardInstance *instance, Component *component) {
    // The speed is shown divided by 10 as a percentage: a speed of 1500 reads "from 150% to 200%",
    // since (1500 + 500) / 10 is 200.
    uint32_t speed = instance->scene->state.peakLoadingSpeed;
    const Choice choice = {format(0, "Increase peak train loading speed from %u%% to %u%%", speed / 10, (speed + 500) / 10), 0,
                           true, nullptr, nullptr};
    choiceWindow(instance, component, "Confirm", &choice, 1, [](CGVScene *scene, uint32_t id, uint32_t) {
        issueRecord(scene, KIV_STRUCT_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{id});
    });
}

void ridActivate(CardInstance *instance, Component *component) {
    uint32_t d = instance->scene->state.industryDistance;
    // When the distance is already 0, a fixed text is used and the button is disabled; d - 1 is
    // computed only when d is nonzero, so the unsigned value never wraps.
    const Choice choice = {d ? format(0, "Reduce minimum industry distance from %u to %u", d, d - 1)
                             : "Minimum industry distance already at 0",
                           0, d != 0, nullptr, nullptr};
    choiceWindow(instance, component, "Confirm", &choice, 1, [](CGVScene *scene, uint32_t id, uint32_t) {
        issueRecord(scene, KIV_STRUCT_NetReduceIndustryDistance, NetReduceIndustryDistance{id});
    });
}

void itsrActivate(CardInstance *instance, Component *component) {
    // The text shows the current range and one more, for example "from 3 to 4".
    uint32_t r = instance->scene->state.stationRange;
    const Choice choice = {format(0, "Increase train station range from %u to %u", r, r + 1), 0, true, nullptr, nullptr};
    choiceWindow(instance, component, "Confirm", &choice, 1, [](CGVScene *scene, uint32_t id, uint32_t) {
        issueRecord(scene, KIV_STRUCT_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{id});
    });
}

void addCardSlotActivate(CardInstance *instance, Component *component) {
    // The text shows the current slot count and one more, with the card-slot icon on the button.
    uint32_t slots = instance->scene->state.cardSlots;
    const Choice choice = {format(0, "Increase number of Card Slots from %u to %u", slots, slots + 1), 0, true,
                           &spr.icons.cardSlot[0], nullptr};
    choiceWindow(instance, component, "Confirm", &choice, 1,
                 [](CGVScene *scene, uint32_t id, uint32_t) { issueRecord(scene, KIV_STRUCT_NetAddCardSlot, NetAddCardSlot{id}); });
}

void reputationUpActivate(CardInstance *instance, Component *component) {
    // The mode sent is the button value: 0 for the immediate gain and 1 for the one-cycle gain.
    const Choice choices[2] = {
        {"Spontaneous speech - Gain 50 reputation immediately", 0, true, nullptr, nullptr},
        {"Prepared speech - Gain 100 reputation in one cycle", 1, true, nullptr, nullptr},
    };
    choiceWindow(instance, component, "Choose one", choices, 2,
                 [](CGVScene *scene, uint32_t id, uint32_t mode) { issueRecord(scene, KIV_STRUCT_NetReputationUp, NetReputationUp{id, uint8_t(mode)}); },
                 &PALETTE_CHOICE, "The above amounts cannot be changed by reputation multipliers (Campaign Promises).");
}

void reputationMultiplierActivate(CardInstance *instance, Component *component) {
    const CGVScene *s = instance->scene;
    // The three modes, in order, show the reputation icon, the multiplier icon and the second
    // reputation icon.
    const Sprite *icons[3] = {&spr.icons.reputation[0], &spr.icons.reputationMultiplier[0], &spr.icons.reputation[1]};
    Choice choices[3];
    for (uint32_t mode = 0; mode < 3; mode++) {
        const CampaignPromisesMode &m = campaignPromisesModes[mode];
        // Multipliers are powers of two from the mode's shifts: a reputation shift of 2 reads
        // "4x". The end is the current cycle plus the mode's duration.
        uint32_t r = 1u << m.reputationShift, sh = 1u << m.stigmaShift, end = s->clock.cycle + m.duration;
        // Three text forms are used: with a stigma increase, with a stigma multiplier only, or
        // reputation alone. Each mode writes its own text slot, because all three texts are shown
        // at once.
        const char *text = m.stigmaIncrease
                               ? format(mode, "Increase stigma by %u, gain %ux reputation and %ux stigma until cycle %u",
                                        unsigned(m.stigmaIncrease), r, sh, end)
                           : m.stigmaShift ? format(mode, "Gain %ux reputation and %ux stigma until cycle %u", r, sh, end)
                                           : format(mode, "Gain %ux reputation until cycle %u", r, end);
        // The stigma after the mode's increase is computed in 64 bits; a limit of 0 means no
        // limit, and otherwise the mode is enabled only if the result stays below the limit.
        int64_t after = int64_t(s->state.stigma) + contractShifted(m.stigmaIncrease, s->stigmaShift);
        bool enabled = s->state.stigmaLimit == 0 || after < int64_t(s->state.stigmaLimit);
        choices[mode] = Choice{text, mode, enabled, icons[mode], nullptr};
    }
    choiceWindow(instance, component, "Choose the ferocity of your campaign goals", choices, 3, [](CGVScene *scene, uint32_t id, uint32_t mode) {
        issueRecord(scene, KIV_STRUCT_NetReputationMultiplier, NetReputationMultiplier{id, uint8_t(mode)});
    });
}

void findDepositsActivate(CardInstance *instance, Component *component) {
    Choice choices[DEPOSIT_TYPE_COUNT];
    for (uint32_t t = 0; t < DEPOSIT_TYPE_COUNT; t++) {
        // A deposit type with no attributes shows "?" but stays selectable; its index is the value
        // sent.
        const KivValue_DepositType *info = kivAttr_DepositType(int32_t(t));
        choices[t] = Choice{info ? info->displayName : "?", t, true, nullptr, nullptr};
    }
    choiceWindow(instance, component, "Choose a resource to prioritise", choices, DEPOSIT_TYPE_COUNT,
                 [](CGVScene *scene, uint32_t id, uint32_t type) { issueRecord(scene, KIV_STRUCT_NetFindDeposits, NetFindDeposits{id, uint8_t(type)}); });
}

// ---------------------------------------------------------------- card-making cards

namespace {

// The meta card's window: the cards of the type in rows by the high four bits of their
// order, each a button that makes that card.
void metaWindow(CardInstance *instance, Component *component, uint32_t type) {
    // Both the window and every button use the palette of the type being made.
    const Palette *palette = cardTypeInfo(type)->palette;
    Window *w = windowAt(instance, component, palette, "Select a card");
    // The holder is bound to the window, so it and any extra-information window go when the
    // selection closes.
    CardInfoHolder *holder = cardInfoHolderNewL(__func__, VORN_SRC, __LINE__, &w->c.d);
    Bar *column = barNewLV(__func__, VORN_SRC, __LINE__);
    column->spacing = 3;
    column->insets = Insets{4, 4, 4, 4};
    barAdd(&w->column, &column->c, 1.0);
    const CardTable *t = cardTableGet();
    uint32_t count = t->typeCounts ? t->typeCounts[type] : 0;
    // The row count is the highest order's high bits plus one: orders 3 and 35 give 3 rows, and
    // row 1 is then an empty bar.
    uint32_t rows = 0;
    for (uint32_t i = 0; i < count; i++)
        if ((t->byType[type][i]->order >> 4) + 1 > rows) rows = (t->byType[type][i]->order >> 4) + 1;
    // Worked out once: when making a card would not fit, every button in the window is disabled.
    bool room = cardMakingFits(instance);
    for (uint32_t row = 0; row < rows; row++) {
        Bar *bar = barNewLH(__func__, VORN_SRC, __LINE__);
        bar->spacing = 3;
        barAdd(column, &bar->c, 0.0);
        // Ascending order within the row.
        for (uint32_t order = row << 4; order < (row + 1) << 4; order++)
            for (uint32_t i = 0; i < count; i++) {
                const Card *card = t->byType[type][i];
                if (card->order != order) continue;
                const CGVBuildDescriptor *desc = cardBuildDescriptor(card);
                const ImportParams *import = importParamsOf(card);
                const Sprite *icon = desc ? desc->icon : import ? &spr.icons.resources[kivIndex_CGVResource(int32_t(import->good)) & 15] : nullptr;
                // The value packs the type above the card's index in byType: type 2 with index 5
                // gives 0x205, which the lambda splits back into 2 and 5.
                Choice c{card->name, (type << 8) | i, room, icon, card->description};
                ActionButton *b = choiceButton(palette, c, [](CGVScene *scene, uint32_t id, uint32_t value) {
                    issueRecord(scene, KIV_STRUCT_NetMetaAny, NetMetaAny{id, uint8_t(value >> 8), uint8_t(value & 0xFF)});
                });
                // A lower height than choiceButton's 24 keeps the rows of many cards compact.
                b->button.label.c.preferredSize.value = Dimension{0, 20};
                barAdd(bar, &b->button.label.c, 0.0);
                // Each card's button is followed by its own "?" button, and all of them share the
                // one holder.
                barAdd(bar, &cardExtraInfoButton(holder, card)->button.label.c, 0.0);
            }
    }
    cardSetActive(instance, &w->c.d);
}

}  // namespace

// The three meta cards share metaWindow and differ only in the card type they list.
void industryMetaAnyActivate(CardInstance *instance, Component *component) { metaWindow(instance, component, CT_INDUSTRY_BUILD); }
void powerMetaAnyActivate(CardInstance *instance, Component *component) { metaWindow(instance, component, CT_POWER_BUILD); }
void resourceMetaAnyActivate(CardInstance *instance, Component *component) { metaWindow(instance, component, CT_RESOURCE); }

void industrialAidActivate(CardInstance *instance, Component *component) {
    IndustrialAidPicks picks = industrialAidPick(instance->scene);
    // Without room both picks are disabled, and the reason is shown as their tooltip; with room
    // the tooltip is null and none is shown.
    bool room = cardMakingFits(instance);
    const char *why = room ? nullptr : "You do not have a free card slot";
    const Choice choices[2] = {
        {picks.first->name, picks.firstIndex, room, cardBuildDescriptor(picks.first)->icon, why},
        {picks.second->name, picks.secondIndex, room, cardBuildDescriptor(picks.second)->icon, why},
    };
    // The value sent is the pick's index as given by industrialAidPick, not an index in the
    // window.
    Window *w = choiceWindow(instance, component, "Choose a card", choices, 2, [](CGVScene *scene, uint32_t id, uint32_t index) {
        issueRecord(scene, KIV_STRUCT_NetIndustrialAid, NetIndustrialAid{id, uint8_t(index)});
    });
    // The "?" buttons for both picks go in a row under the choices, added after choiceWindow has
    // already made the window active.
    CardInfoHolder *holder = cardInfoHolderNewL(__func__, VORN_SRC, __LINE__, &w->c.d);
    Bar *info = barNewLH(__func__, VORN_SRC, __LINE__);
    barAdd(&w->column, &info->c, 0.0);
    barAdd(info, &cardExtraInfoButton(holder, picks.first)->button.label.c, 1.0);
    barAdd(info, &cardExtraInfoButton(holder, picks.second)->button.label.c, 1.0);
}

// ---------------------------------------------------------------- Move Industry

namespace {

// Tool state for Move Industry: it follows the mouse over the map and issues the move on a
// release, at once or after a confirmation box.
struct MoveIndustryTool {
    Disposable d;
    CardInstance *played;    // the tool is bound to it, so it never outlives it
    int32_t x, y;            // the tile under the mouse
    uint8_t valid;           // the view reported the mouse this frame
    Window *box;             // the open confirmation, cleared when it goes
    uint32_t industryID;     // what the confirmation is about
};

// Closing the tool also closes its pending confirmation box.
void mvtDispose(Disposable *d) {
    auto *tool = reinterpret_cast<MoveIndustryTool *>(d);
    if (tool->box) dispose(&tool->box->c.d);
}

// Bounds check against the map size, needed before the owners grid is indexed.
bool mvtOnMap(const CGVScene *scene, int32_t x, int32_t y) {
    const CGVMap *map = &scene->map;
    return x >= 0 && y >= 0 && x < map->width && y < map->height;
}

// Runs each step and clears valid, so the preview is drawn only when mvtMouse has reported the
// cursor since the last step.
void mvtStep(Disposable *tool) { reinterpret_cast<MoveIndustryTool *>(tool)->valid = 0; }

void mvtMouse(void *instance, CGVView *view, Point) {
    auto *tool = static_cast<MoveIndustryTool *>(instance);
    const CGVCursor cur = view->cursor;
    // When the cursor is not on a tile, the last position is kept but valid stays cleared.
    if (cur.x == CGV_CURSOR_NONE || cur.y == CGV_CURSOR_NONE) return;
    tool->x = cur.x;
    tool->y = cur.y;
    tool->valid = 1;
    // Acting on the release of button 0 means a press that started elsewhere and ends over the map
    // still counts.
    if (guiMouseButton(&view->c, 0) == GUI_MOUSE_RELEASED) mvtRelease(&tool->d, cur.x, cur.y);
}

// The tile under the mouse in red.
void mvtPreview(void *instance) {
    auto *tool = static_cast<MoveIndustryTool *>(instance);
    if (tool->valid) cgvPaintPreviewSquare(tool->x, tool->y, 0xFFFF0000u);
}

// Moving an industry makes a card, so a card played from outside the hand needs the hand not to be
// full; a card played from the hand is never blocked by this check.
bool mvtNoSlot(const MoveIndustryTool *tool) { return tool->played->location != CL_HAND && cardHandFull(tool->played->scene); }

void mvtIssue(MoveIndustryTool *tool, uint32_t industryID) {
    // The record names the played card and the industry; the removal sound plays only when it has
    // been loaded.
    NetMoveIndustry record{tool->played->id, industryID};
    cgvNetActionImpl(tool->played->scene, &KIV_STRUCT_NetMoveIndustry, &record);
    if (sounds.structureRemove0.impl) soundPlay(&sounds.structureRemove0);
}

// Returns the tool only while it is still the card's active UI; if another card was made active
// after the box opened, it returns null and the box does nothing.
MoveIndustryTool *boxTool(Button *button) {
    Disposable *active = cardActiveUI();
    auto *tool = reinterpret_cast<MoveIndustryTool *>(button->actionData[0]);
    return active == &tool->d ? tool : nullptr;
}

void mvtDoIt(Button *button) {
    MoveIndustryTool *tool = boxTool(button);
    // The box closes before any check, so it goes away on every path.
    messageBoxClose(button);
    if (!tool) return;
    // Checked again, because the industry may have been removed or the hand filled while the box
    // was open.
    if (!cgvIDMapGet(&tool->played->scene->industryIDs, tool->industryID)) {
        cgvErrorMessage("The industry no longer exists");
        return;
    }
    if (mvtNoSlot(tool)) {
        cgvErrorMessage("You have no free card slots");
        return;
    }
    mvtIssue(tool, tool->industryID);
}

}  // namespace

void mvtRelease(Disposable *d, int32_t x, int32_t y) {
    auto *tool = reinterpret_cast<MoveIndustryTool *>(d);
    CGVScene *scene = tool->played->scene;
    // A new click replaces any confirmation still open from an earlier click.
    if (tool->box) dispose(&tool->box->c.d);
    if (!mvtOnMap(scene, x, y)) {
        cgvErrorMessageAt(x, y, "There are no industries to move outside the map");
        return;
    }
    // Safe to index here, since mvtOnMap has confirmed that x and y lie within the map.
    CGVStructure *owner = scene->map.owners[y][x];
    if (!owner) {
        cgvErrorMessageAt(x, y, "There is no building at this location");
        return;
    }
    CGVIndustry *industry = owner->industry;
    if (!industry) {
        cgvErrorMessageAt(x, y, "This building is not an industry");
        return;
    }
    // Only industries with a card can become one again.
    if (!industry->card) {
        cgvErrorMessageAt(x, y, "This industry cannot be dismantled to create a card");
        return;
    }
    if (mvtNoSlot(tool)) {
        cgvErrorMessage("You have no free card slots");
        return;
    }
    const char *warning = industry->moveWarning ? industry->moveWarning(industry) : nullptr;
    bool stocked = false;
    // The industry counts as stocked when any good holds at least 1 unit.
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) stocked = stocked || industry->stock[g] >= 1;
    // With nothing stored and no warning, the move is issued at once without asking.
    if (!stocked && !warning) {
        mvtIssue(tool, industry->id);
        return;
    }
    const char *lost = "The resources stored in the industry will be lost.";
    // Stocked with a warning gives "-" plus the loss text, a newline, "-" and the warning; stocked
    // alone gives only the loss text; a warning alone gives only the warning.
    const char *text = !stocked ? warning
                       : warning ? format(0, "%s%s%s%s", "-", lost, "\n-", warning)
                                 : format(0, "%s%s%s%s", lost, "", "", "");
    // The industry's ID is stored for mvtDoIt, which looks it up again in case the industry goes
    // away.
    tool->industryID = industry->id;
    const Palette *saved = guiState.palette;
    guiState.palette = &PALETTE_CHOICE;
    MessageBox box = messageBox(&scene->screen->desktop, "Confirm use of Move Industry", text, "Do it anyway", mvtDoIt, "Cancel",
                                messageBoxClose);
    guiState.palette = saved;
    // The "Do it anyway" button carries the tool, which boxTool checks before acting.
    box.first->button.actionData[0] = reinterpret_cast<uintptr_t>(tool);
    box.first->button.label.c.d.name = "DoItAnywayButton";
    tool->box = box.window;
    // Nulls tool->box when the box closes by any path, so mvtDispose and mvtRelease never dispose
    // it twice.
    clearOnDispose(&tool->d, &box.window->c.d, &tool->box, sizeof tool->box);
}

// Builds the tool and hooks it into the scene's tool input, rendering and stepping; it then
// becomes the card's active UI.
void miActivate(CardInstance *instance, Component *) {
    CGVScene *sc = instance->scene;
    auto *tool = static_cast<MoveIndustryTool *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(MoveIndustryTool)));
    disposableInitL(__func__, VORN_SRC, __LINE__, &tool->d, mvtDispose);
    tool->d.heapBlock = tool;
    tool->d.name = "Move Industry";
    tool->played = instance;
    tool->box = nullptr;
    tool->valid = 0;
    // If any registration throws, the half-registered tool is disposed before the exception goes
    // on, so no partly set-up tool remains.
    TRY
        instanceListAdd(&sc->toolInputList, &tool->d, reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(mvtMouse)),
                        CGV_TOOL_INPUT, INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &tool->d, mvtPreview, CGV_RENDER_TOOL_PREVIEWS, INSTANCE_LIST_AUTO_SEQUENCE);
        sceneSetToolExt(&tool->d, 0, nullptr, nullptr, mvtStep, 1);
    CATCH(EX_ANY)
        dispose(&tool->d);
        RETHROW();
    END_TRY
    cardSetActive(instance, &tool->d);
}

// ---------------------------------------------------------------- import cards and Resource Aid

void importCardActivate(CardInstance *instance, Component *component) {
    // A card with no import parameters opens no window.
    const ImportParams *p = importParamsOf(instance->card);
    if (!p) return;
    const CGVScene *s = instance->scene;
    int32_t good = kivIndex_CGVResource(int32_t(p->good)) & 15;
    const Sprite *icon = &spr.icons.resources[good];
    // Amounts are in thousandths and shown divided by 1000, so 2500 is printed as 2500 / 1000 with
    // cgvAmountDecimals(2500) decimals.
    int32_t d = importAirDropAmount(instance->scene, p);
    const char *now = d >= 1 ? format(0, "%.*f delivered into the Train Core immediately", int(cgvAmountDecimals(d)), double(d) / 1000.0)
                             : "Cannot deliver resources immediately; Train Core storage is full";
    // The contract arrives two cycles on; a final cycle of 0 means no term limit. At cycle 7 with
    // final cycle 9, 9 < 9 fails and the contract choice is disabled.
    uint32_t cycle = s->clock.cycle + 2, last = instance->scene->finalCycle;
    bool inTime = last == 0 || cycle < last;
    int32_t atDock = int32_t(p->amountAtDock);
    const char *later = inTime ? format(1, "%.*f delivered to the Import Dock during cycle %u", int(cgvAmountDecimals(atDock)),
                                        double(atDock) / 1000.0, cycle)
                               : format(1, "Cannot deliver resources during cycle %u due to Limited Term", cycle);
    // The two texts use slots 0 and 1 because both are shown at once; choice 0 is the air drop and
    // choice 1 the contract.
    const Choice choices[2] = {
        {now, 0, d > 0, icon,
         "Air drops the resources into the Train Core immediately.\n(The remainder is discarded if the storage becomes full.)"},
        {later, 1, inTime, icon,
         "Creates a contract for the resources to be received at the Import Dock during the cycle after the next.\n(To "
         "receive the full amount, you must retrieve it from the Import Dock by the end of the specified cycle.)\n(This "
         "contract begets no Stigma and no Reputation Points.)"},
    };
    // Only oil and fuel imports get the petroleum note.
    bool petroleum = p->good == RES_OIL || p->good == RES_FUEL;
    choiceWindow(instance, component, "Choose delivery", choices, 2,
                 [](CGVScene *scene, uint32_t id, uint32_t contract) { issueRecord(scene, KIV_STRUCT_NetImport, NetImport{id, contract != 0}); },
                 &PALETTE_IMPORT, petroleum ? "Resources gained from this card count as imported petroleum." : nullptr);
}

namespace {

// Resource Aid's two chosen goods (resource indices), kept while its window is open.
uint8_t aidChoice[2] = {1, 5};

// Resource Aid delivers next cycle, so it needs cycle + 1 before the final cycle, or a final cycle
// of 0 for no limit.
bool aidInTime() {
    uint32_t last = cgvScene->finalCycle;
    return last == 0 || cgvScene->clock.cycle + 1 < last;
}

// The import card of a resource index, from the card table.
const Card *importCardOf(uint32_t good) {
    // Searches the resource cards for the import card whose good is the bit 1 << good; it returns
    // null when no such card exists.
    const CardTable *t = cardTableGet();
    uint32_t n = t->typeCounts ? t->typeCounts[CT_RESOURCE] : 0;
    for (uint32_t i = 0; i < n; i++) {
        const ImportParams *p = importParamsOf(t->byType[CT_RESOURCE][i]);
        if (p && p->good == 1u << good) return t->byType[CT_RESOURCE][i];
    }
    return nullptr;
}

// Button actionData holds the good in slot 0 and the slot to set in slot 1.
void aidRadio(Button *button) { aidChoice[button->actionData[1]] = uint8_t(button->actionData[0]); }

// The state pointer packs slot << 8 | good, so slot 1 with good 3 is 0x103; the button shows as on
// when that slot holds that good.
bool aidRadioOn(VsBool *source) {
    auto value = reinterpret_cast<uintptr_t>(source->pointer);
    return aidChoice[value >> 8] == (value & 0xFF);
}

// Same packing as aidRadioOn; the getter picks the filled or empty radio icon, so the icons follow
// aidChoice without being rebuilt.
const Sprite *aidRadioIcon(VsSprite *source) {
    auto value = reinterpret_cast<uintptr_t>(source->pointer);
    return &spr.icons.radioButton[aidChoice[value >> 8] == (value & 0xFF) ? 1 : 0];
}

// Recomputed on every read: a term-limit text when too late, otherwise a petroleum note for the
// oil and fuel picks, or a single space.
const char *aidNote(VsStr *) {
    if (!aidInTime()) return "Cannot import resources next cycle due to Limited Term";
    uint32_t a = aidChoice[0], b = aidChoice[1];
    if ((a == GOOD_OIL && b == GOOD_FUEL) || (a == GOOD_FUEL && b == GOOD_OIL))
        return "Fuel and oil gained from this card count as imported petroleum";
    // Oil in slot 0, or oil in slot 1 while slot 0 is not fuel, reads as oil alone; the oil and
    // fuel pair was already matched above.
    if (a == GOOD_OIL || (a != GOOD_FUEL && b == GOOD_OIL)) return "Oil gained from this card counts as imported petroleum";
    if (a == GOOD_FUEL || b == GOOD_FUEL) return "Fuel gained from this card counts as imported petroleum";
    return " ";
}

bool aidEnabled(VsBool *) { return aidInTime(); }

// Same order as choiceClick: the card's ID and scene are copied before the window closes, then
// both chosen goods are sent.
void aidConfirm(Button *) {
    CardInstance *played = cardActiveInstance();
    if (!played) return;
    uint32_t id = played->id;
    CGVScene *scene = played->scene;
    cardClearActive();
    issueRecord(scene, KIV_STRUCT_NetResourceAid, NetResourceAid{id, {aidChoice[0], aidChoice[1]}});
    bleep();
}

}  // namespace

// Goods are laid out in up to four columns by their import card's order bits, each good with two
// radio buttons, one per pick; the note and Confirm button read aidChoice live.
void resourceAidActivate(CardInstance *instance, Component *component) {
    // Reset on each activation, so picks from an earlier window do not carry over.
    aidChoice[0] = 1;  // Metal
    aidChoice[1] = 5;  // Lumber
    Window *w = windowAt(instance, component, &PALETTE_IMPORT, "Select 2 resources");
    const Palette *saved = guiState.palette;
    guiState.palette = &PALETTE_IMPORT;
    Bar *columns = barNewLH(__func__, VORN_SRC, __LINE__);
    columns->insets = Insets{3, 3, 3, 3};
    columns->spacing = 6;  // a good's name stands clear of the next column's buttons
    barAdd(&w->column, &columns->c, 1.0);
    Bar *column[4] = {};
    // A good with no import card falls into column 0.
    for (uint32_t good = 0; good < 16; good++) {
        const Card *card = importCardOf(good);
        uint32_t k = card ? (card->order >> 4) & 3 : 0;
        if (!column[k]) {
            // Columns are created in index order up to k, so they are added left to right: a first
            // good in column 2 creates columns 0, 1 and 2.
            for (uint32_t j = 0; j <= k; j++)
                if (!column[j]) {
                    column[j] = barNewLV(__func__, VORN_SRC, __LINE__);
                    barAdd(columns, &column[j]->c, 1.0);
                }
        }
        Bar *row = barNewLH(__func__, VORN_SRC, __LINE__);
        barAdd(column[k], &row->c, 0.0);
        for (uint32_t slot = 0; slot < 2; slot++) {
            ToggleButton *t = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
            t->action = aidRadio;
            t->button.actionData[0] = good;
            t->button.actionData[1] = slot;
            t->state = VsBool{};
            // The same packed pointer drives both the state getter and the icon getter, so one
            // click redraws every radio button.
            t->state.pointer = reinterpret_cast<void *>(uintptr_t((slot << 8) | good));
            t->state.getter = aidRadioOn;
            t->button.label.icons[0].sprite = VsSprite{};
            t->button.label.icons[0].sprite.pointer = t->state.pointer;
            t->button.label.icons[0].sprite.getter = aidRadioIcon;
            barAdd(row, &t->button.label.c, 0.0);
        }
        Label *name = labelNewL(__func__, VORN_SRC, __LINE__);
        // The name comes from the resource bit 1 << good, and "?" is shown if it has no
        // attributes.
        const KivValue_CGVResource *info = kivAttr_CGVResource(int32_t(1u << good));
        name->text = vsValue<const char *>(info ? info->displayName : "?");
        name->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.resources[good]);
        name->alignX = 0;
        barAdd(row, &name->c, 1.0);
    }
    Label *note = labelNewL(__func__, VORN_SRC, __LINE__);
    note->text = VsStr{};
    note->text.getter = aidNote;
    barAdd(&w->column, &note->c, 0.0);
    ActionButton *confirm = actionButtonNewL(__func__, VORN_SRC, __LINE__, aidConfirm);
    confirm->button.label.c.d.name = "ConfirmButton";
    confirm->button.label.text = vsValue<const char *>("Confirm");
    confirm->button.label.c.preferredSize.value = Dimension{0, 24};
    confirm->enabled = VsBool{};
    // Confirm is disabled whenever aidInTime fails, checked each time the button is drawn.
    confirm->enabled.getter = aidEnabled;
    barAdd(&w->column, &confirm->button.label.c, 0.0);
    guiState.palette = saved;
    // Made the active UI last, after every widget has been added, which closes any other card
    // window.
    cardSetActive(instance, &w->c.d);
}
