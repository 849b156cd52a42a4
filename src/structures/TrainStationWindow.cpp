// The station window: the station's name as its title, a view of the station, its platform
// and loading rate, what it serves, and the button that drops the connection.
#include <cstdio>

#include "Vorn/src/Exception.h"
#include "src/CGVNetMessage.h"
#include "src/Scene.h"
#include "src/Views.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/Window.h"
#include "src/structures/TrainStation.h"

static const char VORN_SRC[] = "src/structures/TrainStationWindow";

extern const KivDeclaration KIV_STRUCT_NetTSDisconnect;

namespace {

TrainStation *stationOf(void *pointer) { return static_cast<TrainStation *>(pointer); }

const char *titleText(VsStr *source) { return stationOf(source->pointer)->s.d.name; }

const char *platformText(VsStr *source) {
    TrainStation *t = stationOf(source->pointer);
    static char text[64];
    const char *kind = (t->platformFlags & 6) == 6 ? "Electrified, High-Speed, Length:"
                       : (t->platformFlags & CGV_PLATFORM_ELECTRIFIED) ? "Electrified, Length:"
                       : (t->platformFlags & CGV_PLATFORM_HIGH_SPEED)  ? "High-Speed, Length:"
                                                                       : "Length:";
    std::snprintf(text, sizeof text, "%s %u", kind, unsigned(t->length));
    return text;
}

const char *rateText(VsStr *source) {
    TrainStation *t = stationOf(source->pointer);
    static char text[48];
    uint64_t perSecond = uint64_t(cgvScene->state.peakLoadingSpeed) *
                         ((t->platformFlags & CGV_PLATFORM_HIGH_SPEED) ? 90 : 60);
    std::snprintf(text, sizeof text, "Peak load/unload rate: %llu.%03llu", (unsigned long long)(perSecond / 1000),
                  (unsigned long long)(perSecond % 1000));
    return text;
}

const char *servedText(VsStr *source) {
    TrainStation *t = stationOf(source->pointer);
    CGVIndustry *in = t->s.industry;
    return in && in->owner ? in->owner->d.name : "Nothing";
}

bool locked() { return (cgvScene->state.ruleFlags & CGV_LOCK_STATION_CONNECTION) != 0; }

bool canDisconnect(VsBool *source) { return stationOf(source->pointer)->s.industry && !locked(); }

void disconnect(Button *button) {
    auto *t = reinterpret_cast<TrainStation *>(button->actionData[0]);
    NetTSDisconnect record{t->s.id};
    cgvNetActionImpl(&KIV_STRUCT_NetTSDisconnect, &record);
}

V3 focusOf(VsV3 *source) {
    TrainStation *t = stationOf(source->pointer);
    return V3{float(t->s.x) + float(t->s.width) / 2, float(t->s.y) + float(t->s.height) / 2,
              float(t->s.groundHeight) / 4 + 0.666f};
}

Label *addLabel(Bar *bar, const char *(*text)(VsStr *), TrainStation *t, const char *fixed) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    TRY
        barAdd(bar, &l->c, 1.0);
    CATCH(EX_ANY)
        dispose(&l->c.d);
        RETHROW();
    END_TRY
    if (text) {
        l->text.getter = text;
        l->text.pointer = t;
    } else {
        l->text = vsValue<const char *>(fixed);
    }
    l->insets = Insets{4, 2, 4, 2};
    l->background = solidBackground(paletteColor(PALETTE_PANEL));
    return l;
}

}  // namespace

void stationSelect(CGVStructure *s) {
    auto *t = reinterpret_cast<TrainStation *>(s);
    CGVScene *sc = cgvScene;
    if (t->window) {
        desktopRaise(&sc->desktop, reinterpret_cast<Window *>(t->window));
        return;
    }
    // The widgets take their colours from the station windows' palette as they are built.
    struct PaletteScope {
        const Palette *saved = guiState.palette;
        PaletteScope() { guiState.palette = &paletteBlue; }
        ~PaletteScope() { guiState.palette = saved; }
    } scope;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->title.text.getter = titleText;
        w->title.text.pointer = t;
        CGVView *view = cgvViewNewL(__func__, VORN_SRC, __LINE__, VsV3{}, vsValue(2.0));
        view->focus.getter = focusOf;
        view->focus.pointer = t;
        view->c.preferredSize.value = Dimension{256, 128};
        TRY
            barAdd(&w->column, &view->c, 1.0);
        CATCH(EX_ANY)
            dispose(&view->c.d);
            RETHROW();
        END_TRY
        addLabel(&w->column, platformText, t, nullptr)->c.tooltip =
            vsValue<const char *>("The length of the station in tiles. Load/unload speed is reduced if a train is "
                                  "longer than the station.");
        addLabel(&w->column, rateText, t, nullptr);
        addLabel(&w->column, nullptr, t, "Connected to:");
        addLabel(&w->column, servedText, t, nullptr);
        ActionButton *b = actionButtonNewL(__func__, VORN_SRC, __LINE__, disconnect);
        TRY
            barAdd(&w->column, &b->button.label.c, 1.0);
        CATCH(EX_ANY)
            dispose(&b->button.label.c.d);
            RETHROW();
        END_TRY
        b->button.label.text = vsValue<const char *>("Disconnect");
        b->button.actionData[0] = reinterpret_cast<uintptr_t>(t);
        b->enabled.getter = canDisconnect;
        b->enabled.pointer = t;
        // The window closes with the station and forgets it when it goes first.
        bindDisposal(&t->s.d, &w->c.d);
        clearOnDispose(&t->s.d, &w->c.d, &t->window, sizeof t->window);
        desktopAdd(&sc->desktop, w);
    END_TRY_NO_CATCH
    t->window = &w->c.d;
    desktopPlaceAtMouse(&sc->desktop, w);
    desktopRaise(&sc->desktop, w);
}
