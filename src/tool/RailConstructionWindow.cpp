// The Railroad Construction window with its mode buttons and toggles, the toolbar button
// that opens it, and the option windows of the Rail Builder's turntable, signal and station
// modes (see RailConstruction.h).
#include <cstdio>

#include "Vorn/src/Exception.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/ToolKit.h"

// Passed with __func__ and __LINE__ to each ...NewL constructor call in this file.
static const char VORN_SRC[] = "src/tool/RailConstructionWindow";

// Defined at the end of this file, outside the anonymous namespace. It builds an option window
// only for the turntable, signal and station modes and returns at once for any other mode.
void rbOptionWindowOpen(CGVScene *scene, Disposable *tool, uint32_t mode);

namespace {

void forgetWindow();
bool toolOn(const CGVScene *scene);
// Holds the open window and the scene it was built for. shown.scene is read by every mode-button
// getter below. forgetWindow and toolOn are handed to the cgvtool single-window helpers as
// callbacks.
cgvtool::SingleWindow shown{nullptr, nullptr, forgetWindow, toolOn};  // the Railroad Construction window
Window *optionWindow;        // the option window of the tool, or null
Component *toolbarButton;    // the anchor of the window, or null
// Set by modeClick and cleared by forgetWindow and by rcwToggleAction. When it is null,
// rbOptionWindowOpen places the option window at the mouse instead of anchoring it.
Component *clickedButton;    // the mode button clicked last (the option window's anchor), or null
// The signal and spacing getters receive no scene argument, so they read it from here.
// rbOptionWindowOpen sets it before any of those widgets exist.
CGVScene *optionScene;       // the scene the option window was built in

RailConstructionSettings &settings(const CGVScene *scene) { return scene->screen->railSettings; }
uint32_t lock(const CGVScene *scene) { return scene->state.featureLock; }

// The default member initializer captures the current palette before the constructor body switches
// to green. Widgets built while an instance lives take the green palette, and the previous palette
// comes back when the scope ends.
struct PaletteScope {
    const Palette *saved = guiState.palette;
    PaletteScope() { guiState.palette = &paletteGreen; }
    ~PaletteScope() { guiState.palette = saved; }
};

// If barAdd throws, the component that never reached the bar is disposed and the exception
// rethrown. The typed widget pointer is returned so callers can keep configuring it in one
// expression.
template <class T> T *add(Bar *bar, T *widget, Component *c, double weight = 0.0) {
    TRY
        barAdd(bar, c, weight);
    CATCH(EX_ANY)
        dispose(&c->d);
        RETHROW();
    END_TRY
    return widget;
}

// A null argument leaves that part of the look unchanged. The sprite and tooltip are wrapped with
// vsValue as constant values, replacing any getter they had.
void setLook(Label *l, const char *name, const Sprite *sprite, const char *tooltip) {
    if (name) l->c.d.name = name;
    if (sprite) l->icons[0].sprite = vsValue<const Sprite *>(sprite);
    if (tooltip) l->c.tooltip = vsValue<const char *>(tooltip);
}

// ---------------------------------------------------------------- the window

bool modeActive(VsBool *s) {
    // The mode number travels in the VsBool's pointer. The button shows as active only while the
    // rail builder is also the current tool, so a mode left in the settings after the tool was
    // dropped is not highlighted.
    return settings(shown.scene).mode == uint32_t(reinterpret_cast<uintptr_t>(s->pointer)) && rbCurrentTool();
}
// Enables or disables each mode button according to the scene's feature lock, through
// rcModeEnabled.
bool modeEnabled(VsBool *s) { return rcModeEnabled(shown.scene, uint32_t(reinterpret_cast<uintptr_t>(s->pointer))); }
void modeClick(Button *b) {
    // Recorded before the click is handled, so an option window opened while selecting the mode
    // can anchor to this button.
    clickedButton = &b->label.c;
    rcModeButtonClick(shown.scene, uint32_t(b->actionData[0]));
}
// The check works on raw mode numbers. For example, mode 0 or mode 11 disables the remove toggle.
bool removeEnabled(VsBool *) { return settings(shown.scene).mode >= 1 && settings(shown.scene).mode <= 10; }
bool variantEnabled(VsBool *) {
    uint32_t m = settings(shown.scene).mode;
    // For example, m = 6 or m = 7 greys out both the electrified and the high-speed toggles, while
    // 1 to 5 and 8 to 11 enable them.
    return (m >= 1 && m <= 5) || (m >= 8 && m <= 11);
}

// Wraps toolModeToggle with this file's click, active and enabled callbacks, so every mode button
// shares the same behaviour.
ToggleButton *modeButton(Bar *bar, uint32_t mode, const char *name, const Sprite *sprite, const char *tooltip) {
    return cgvtool::toolModeToggle(bar, mode, name, sprite, tooltip, modeClick, modeActive, modeEnabled);
}

BoolButton *flag(Bar *bar, uint8_t *variable, const char *name, const Sprite *sprite, const char *tooltip,
                 bool (*enabled)(VsBool *)) {
    BoolButton *b = boolButtonNewL(__func__, VORN_SRC, __LINE__, variable, 1, 1);
    add(bar, b, &b->button.label.c);
    setLook(&b->button.label, name, sprite, tooltip);
    // With no getter passed, the button keeps the enabled state that boolButtonNewL gave it.
    if (enabled) b->enabled.getter = enabled;
    return b;
}

void forgetWindow() { clickedButton = nullptr; }
// True only when a mode is chosen and the rail builder is the current tool.
bool toolOn(const CGVScene *scene) { return settings(scene).mode != RCM_NONE && rbCurrentTool(); }

void buildWindow(CGVScene *sc) {
    // Must be set before any button is built, because the getters read shown.scene.
    shown.scene = sc;
    PaletteScope scope;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        // On any exception inside this block, w is disposed through disposeV.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "railConstructionWindow";
        w->title.text = vsValue<const char *>("Railroad Construction");
        const auto &ic = spr.icons;
        Bar *r1 = cgvtool::buttonRow(&w->column);
        // Indexed by m - 1, so names[0] belongs to RCM_MULTI. The loop relies on RCM_MULTI to
        // RCM_DIAGL being consecutive. The icons use rails[m], while the toolbar button uses
        // rails[0].
        static const char *const names[] = {"RCM_MULTI", "RCM_VERT", "RCM_DIAGR", "RCM_HOR", "RCM_DIAGL"};
        for (uint32_t m = RCM_MULTI; m <= RCM_DIAGL; m++)
            modeButton(r1, m, names[m - 1], &ic.rails[m],
                       m == RCM_MULTI ? "Build tracks in any direction" : "Build tracks in the illustrated direction");
        Bar *r2 = cgvtool::buttonRow(&w->column);
        modeButton(r2, RCM_DESTROY, "RCM_DESTROY", &ic.demolition[0], "Destroy things");
        flag(r2, &settings(sc).removeMode, "RemoveToggleButton", &ic.demolition[1],
             "Remove infrastructure instead of building.\nHolding ctrl with other tools will have the same effect as "
             "enabling this toggle.",
             removeEnabled);
        flag(r2, &settings(sc).electrified, "ElectrifiedToggleButton", &ic.electric[0],
             "Build electrified railroad tracks, needed for trains with electric engines", variantEnabled);
        flag(r2, &settings(sc).highSpeed, "HighSpeedToggleButton", &ic.hsr[0],
             "Build high-speed railroad tracks, needed for trains to move faster than 40 m/s.\nHigh-speed rail gives "
             "+5 m/s engine top speed boost.\nHigh-speed train stations have +50% loading/unloading speed.",
             variantEnabled);
        modeButton(r2, RCM_CONVERT, "RCM_CONVERT", &ic.convertRail[0], "Upgrade existing railroads");
        Bar *r3 = cgvtool::buttonRow(&w->column);
        modeButton(r3, RCM_BRIDGE, "RCM_BRIDGE", &ic.bridge[0], "Build railway bridges");
        modeButton(r3, RCM_TUNNEL, "RCM_TUNNEL", &ic.tunnel[0], "Build railway tunnels");
        modeButton(r3, RCM_STATION, "RCM_STATION", &ic.trainStation[0], "Build train stations");
        modeButton(r3, RCM_TURNTABLE, "RCM_TURNTABLE", &ic.turntable[0], "Build train turntables");
        modeButton(r3, RCM_SIGNAL, "RCM_SIGNAL", &ic.signals[2], "Add signals to tracks");
        // Hands the finished window to shown. After this, rcwWindow returns it and
        // singleWindowClose can close it.
        cgvtool::singleWindowShow(&shown, sc, w);
    END_TRY_NO_CATCH
    if (toolbarButton) windowSetAnchor(w, toolbarButton, 0.0f);
}

// ---------------------------------------------------------------- toolbar

void toolbarClick(Button *b) { rcwToggleAction(cgvtool::buttonScene(b)); }

// ---------------------------------------------------------------- option windows

bool signalEnabled(VsBool *s) {
    // The one-way button leaves its pointer unset (null), and the back-traversable button stores
    // itself there. Each button is therefore disabled only while the lock covers its own kind of
    // signal.
    return !(lock(optionScene) & (s->pointer ? CGV_LOCK_BACK_SIGNALS : CGV_LOCK_ONE_WAY_SIGNALS));
}
const char *spacingText(VsStr *) {
    // A static buffer reused on every call. Twelve bytes hold any 32-bit unsigned value in decimal
    // (at most 10 digits) plus the terminator.
    static char text[12];
    std::snprintf(text, sizeof text, "%u", unsigned(settings(optionScene).signalSpacing));
    return text;
}
// Bounds for the spacing buttons: the minus button stops at 1 and the plus button stops at 10.
int32_t spacingMin(VsInt *) { return 1; }
int32_t spacingMax(VsInt *) { return 10; }

IntButton *intChoice(Bar *bar, uint32_t *variable, uint32_t mode, int32_t step) {
    static_assert(sizeof(uint32_t) == sizeof(int32_t), "the settings' words are edited as integers");
    // The unsigned setting is edited through an int32_t pointer; the static_assert guarantees the
    // sizes match. mode selects set, add or subtract, and step is the value set or the amount
    // added or subtracted.
    IntButton *b = intButtonNewL(__func__, VORN_SRC, __LINE__, reinterpret_cast<int32_t *>(variable), mode, step);
    return add(bar, b, &b->button.label.c);
}

BoolButton *choice(Bar *bar, uint8_t *variable, uint8_t value, const char *name, const Sprite *sprite,
                   const char *tooltip) {
    // Several choices share one variable, each showing as selected when the variable holds its own
    // value. For example, signal2 is 0 for one-way signals and 1 for back-traversable signals.
    BoolButton *b = boolButtonNewL(__func__, VORN_SRC, __LINE__, variable, 0, value);
    add(bar, b, &b->button.label.c);
    setLook(&b->button.label, name, sprite, tooltip);
    return b;
}

// Runs when the option window is disposed, so rbOptionWindow stops returning it.
void optionGone(Listener *, void *, int) { optionWindow = nullptr; }

}  // namespace

bool rcModeEnabled(const CGVScene *scene, uint32_t mode) {
    uint32_t l = lock(scene);
    const uint32_t signals = CGV_LOCK_ONE_WAY_SIGNALS | CGV_LOCK_BACK_SIGNALS;
    // Signal mode stays available while at least one signal kind is unlocked. For example, if only
    // ONE_WAY is locked, (l & signals) != signals holds and the mode is enabled.
    if (mode == RCM_SIGNAL) return (l & signals) != signals;
    if (mode == RCM_DESTROY) return !(l & CGV_LOCK_DEMOLITION);
    // Every mode except signal and destroy follows the track lock.
    return !(l & CGV_LOCK_TRACK);
}

void rcModeButtonClick(CGVScene *scene, uint32_t mode) {
    // Returns early for RCM_NONE, any mode numbered above RCM_DESTROY, and locked modes.
    if (mode == RCM_NONE || mode > RCM_DESTROY || !rcModeEnabled(scene, mode)) return;
    // Clicking the mode that is already active while the tool is current drops the tool instead of
    // selecting the mode again.
    if (settings(scene).mode == mode && rbCurrentTool()) {
        sceneSetTool(nullptr);
        return;
    }
    rbModeSelect(scene, mode);
}

Window *rcwWindow() { return shown.window; }
Window *rbOptionWindow() { return optionWindow; }

void rcwToggleAction(CGVScene *scene) {
    // Returns when this call closed an open window. Otherwise a new window is built below.
    if (cgvtool::singleWindowClose(&shown)) return;
    buildWindow(scene);
    // Cleared so that an option window opened by the initial selection is placed at the mouse
    // rather than anchored to a stale button.
    clickedButton = nullptr;
    // Starts in multi-direction mode when tracks are unlocked. Otherwise the mode is set to
    // RCM_NONE, so no mode button shows as active and toolOn reports false.
    if (!(lock(scene) & CGV_LOCK_TRACK))
        rbModeSelect(scene, RCM_MULTI);
    else
        settings(scene).mode = RCM_NONE;
}

void cgvRailConstructionBuildToolbar(Bar *bar) {
    CGVScene *scene = cgvtool::toolbarScene(bar);
    // The toggle is enabled while CGV_LOCK_RAIL_BUILDER is clear, and clicking it opens or closes
    // the window through toolbarClick.
    ToggleButton *b = cgvtool::singleWindowToggle(&shown, scene, bar, "RailConstructionToggleButton",
                                                  &spr.icons.rails[0], "Railroad Construction",
                                                  cgvtool::toolbarUnlocked<CGV_LOCK_RAIL_BUILDER>, toolbarClick);
    toolbarButton = &b->button.label.c;
    clearOnDispose(&scene->disposable, &b->button.label.c.d, &toolbarButton, sizeof toolbarButton);
}

void rbOptionWindowOpen(CGVScene *sc, Disposable *tool, uint32_t mode) {
    if (mode != RCM_TURNTABLE && mode != RCM_SIGNAL && mode != RCM_STATION) return;
    // Set before any widget is built, because signalEnabled and spacingText read it.
    optionScene = sc;
    PaletteScope scope;
    RailConstructionSettings &s = settings(sc);
    const auto &ic = spr.icons;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        if (mode == RCM_TURNTABLE) {
            w->title.text = vsValue<const char *>("Turntable");
            // Lays the four turntable directions out as a 2×2 grid: the top row holds 1 then 0,
            // and the bottom row holds 2 then 3. Each button sets s.dir to its own number.
            static const uint32_t order[2][2] = {{1, 0}, {2, 3}};
            for (const auto &line : order) {
                Bar *r = cgvtool::buttonRow(&w->column);
                for (uint32_t dir : line) {
                    IntButton *b = intChoice(r, &s.dir, INT_BUTTON_SET, int32_t(dir));
                    setLook(&b->button.label, nullptr, &ic.turntable2[dir], "Build turntable in this direction");
                }
            }
            Bar *r = cgvtool::buttonRow(&w->column);
            BoolButton *b = flag(r, &s.autoConnect, "AutoconnectToggleButton", nullptr,
                                 "Whether to automatically connect the turntable with adjacent tracks if possible",
                                 nullptr);
            // flag sets no text, so the caption is added here.
            b->button.label.text = vsValue<const char *>("Autoconnect");
        } else if (mode == RCM_SIGNAL) {
            w->title.text = vsValue<const char *>("Signals");
            // A locked signal kind forces the choice to the other kind. If both kinds are locked,
            // the second assignment wins and leaves 1.
            if (lock(sc) & CGV_LOCK_BACK_SIGNALS) s.signal2 = 0;
            if (lock(sc) & CGV_LOCK_ONE_WAY_SIGNALS) s.signal2 = 1;
            Bar *r = cgvtool::buttonRow(&w->column);
            BoolButton *one = choice(r, &s.signal2, 0, "Signal1ToggleButton", &ic.signals[0],
                                     "Add one-way signals (cannot be passed from the back side) to tracks");
            one->enabled.getter = signalEnabled;
            BoolButton *two = choice(r, &s.signal2, 1, "Signal2ToggleButton", &ic.signals[1],
                                     "Add back-traversable signals (can be passed from the back side) to tracks");
            two->enabled.getter = signalEnabled;
            two->enabled.pointer = two;
            Bar *r2 = cgvtool::buttonRow(&w->column);
            // The minus and plus buttons each change the spacing by 1. The label between them has
            // weight 1.0, so it takes the row's spare width.
            IntButton *minus = intChoice(r2, &s.signalSpacing, INT_BUTTON_SUB, 1);
            minus->minimum.getter = spacingMin;
            setLook(&minus->button.label, nullptr, &ic.scrollArrows[0], nullptr);
            Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
            add(r2, l, &l->c, 1.0);
            l->text.getter = spacingText;
            l->c.tooltip = vsValue<const char *>("Spacing when placing signals on tracks with drag and drop");
            IntButton *plus = intChoice(r2, &s.signalSpacing, INT_BUTTON_ADD, 1);
            plus->maximum.getter = spacingMax;
            setLook(&plus->button.label, nullptr, &ic.scrollArrows[1], nullptr);
        } else {
            w->title.text = vsValue<const char *>("Train Station Construction");
            Bar *r = cgvtool::buttonRow(&w->column);
            choice(r, &s.yAligned, 0, nullptr, &ic.trainStationX[0], "Train platform direction");
            choice(r, &s.yAligned, 1, nullptr, &ic.trainStationY[0], "Train platform direction");
            Bar *r2 = cgvtool::buttonRow(&w->column);
            Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
            add(r2, l, &l->c);
            l->text = vsValue<const char *>("Length: ");
            static const char *const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
            // Each button sets s.length to n (1 to 8) and is captioned with the matching entry in
            // digits.
            for (int32_t n = 1; n <= 8; n++) {
                IntButton *b = intChoice(r2, &s.length, INT_BUTTON_SET, n);
                b->button.label.text = vsValue<const char *>(digits[n - 1]);
            }
        }
        // The window and the tool close each other.
        bindDisposal(tool, &w->c.d);
        bindDisposal(&w->c.d, tool);
        // The listener clears optionWindow once the window is disposed.
        Listener key{};
        key.callback = optionGone;
        listenerAdd(&w->c.d.listeners, key);
        // Added inside the TRY block, so a failure here still disposes w through the finalizer.
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    optionWindow = w;
    // Anchored to the mode button clicked last when there is one; otherwise the window opens at
    // the mouse position.
    if (clickedButton) {
        windowSetAnchor(w, clickedButton, 0.0f);
    } else {
        desktopPlaceAtMouse(&sc->screen->desktop, w);
    }
}
