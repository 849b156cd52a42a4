// The station window: the station's name as its title, a view of the station, its platform
// and loading rate, what it serves, and the button that drops the connection.
#include <cstdint>
#include <cstdio>

#include <GL/gl.h>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "src/Map.h"
#include "src/Particle.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/Refusal.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/Views.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/TrainStation.h"

static const char VORN_SRC[] = "src/structures/TrainStationWindow";

extern const KivDeclaration KIV_STRUCT_NetTSDisconnect, KIV_STRUCT_NetTSReconnect;

namespace {

// Every getter below gets its station back this way, so each widget's source pointer must be set
// to the station when the window is built.
TrainStation *stationOf(void *pointer) { return static_cast<TrainStation *>(pointer); }

const char *titleText(VsStr *source) { return stationOf(source->pointer)->s.d.name; }

// Returns a static buffer that the next call overwrites. The mask 6 tests both the high-speed and
// electrified bits, and the vertical bit is ignored; for example, flags 7 with length 12 gives
// "Electrified, High-Speed, Length: 12".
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

// Multiplies the scene's peak loading speed by 90 for a high-speed platform and by 60 otherwise.
// The product is computed in 64 bits and capped at INT32_MAX before formatting, so a speed of 5 on
// a high-speed platform shows 450. Like platformText, it returns a static buffer.
const char *rateText(VsStr *source) {
    TrainStation *t = stationOf(source->pointer);
    static char text[64];
    uint64_t perSecond = uint64_t(t->s.scene->state.peakLoadingSpeed) *
                         ((t->platformFlags & CGV_PLATFORM_HIGH_SPEED) ? 90 : 60);
    char amount[32];
    cgvAmountFormat(amount, sizeof amount, int32_t(perSecond > INT32_MAX ? INT32_MAX : perSecond));
    std::snprintf(text, sizeof text, "Peak load/unload rate: %s", amount);
    return text;
}

// Shows the name of the building that owns the served industry. It shows "Nothing" both when there
// is no industry and when the industry has no owner.
const char *servedText(VsStr *source) {
    TrainStation *t = stationOf(source->pointer);
    CGVIndustry *in = t->s.industry;
    return in && in->owner ? in->owner->d.name : "Nothing";
}

// When this lock bit is set, both the Disconnect and the Reconnect buttons are disabled.
bool locked(const CGVScene *scene) { return (scene->state.featureLock & CGV_LOCK_STATION_CONNECTION) != 0; }

bool canDisconnect(VsBool *source) {
    const TrainStation *t = stationOf(source->pointer);
    return t->s.industry && !locked(t->s.scene);
}

// The station is not changed here: a NetTSDisconnect action carrying the station id is sent
// instead. The station pointer comes from actionData[0], which stationSelect fills in.
void disconnect(Button *button) {
    auto *t = reinterpret_cast<TrainStation *>(button->actionData[0]);
    NetTSDisconnect record{t->s.id};
    cgvNetActionImpl(t->s.scene, &KIV_STRUCT_NetTSDisconnect, &record);
}

// ---------------------------------------------------------------- the reconnect tool

struct ReconnectTool {
    // This must stay the first member, because the tool's Disposable pointer is cast straight back
    // to ReconnectTool.
    Disposable d;
    // Callers test this before using the station, since the field can become null while the tool
    // is still registered.
    TrainStation *station;   // cleared when the station goes
    int32_t x, y;            // the tile under the mouse
    // toolStep clears this flag each step and toolMouse sets it again, so the preview and the line
    // are drawn only while the cursor is over a tile.
    uint8_t valid;           // the view reported the mouse this frame
};

// Whether (x, y) is a tile of the station's map.
bool onMap(const TrainStation *t, int32_t x, int32_t y) {
    // A station that is gone counts as off the map, so this single test covers both cases.
    if (!t) return false;
    const CGVMap *map = &t->s.scene->map;
    return x >= 0 && y >= 0 && x < map->width && y < map->height;
}

void toolStep(Disposable *tool) { reinterpret_cast<ReconnectTool *>(tool)->valid = 0; }

// A cursor without a tile leaves valid at 0. Releasing button 0 over a tile of the map hands that
// tile to tsReconnRelease.
void toolMouse(void *instance, CGVView *view, Point) {
    auto *tool = static_cast<ReconnectTool *>(instance);
    const CGVCursor cur = view->cursor;
    if (cur.x == CGV_CURSOR_NONE || cur.y == CGV_CURSOR_NONE) return;
    tool->x = cur.x;
    tool->y = cur.y;
    tool->valid = 1;
    if (guiMouseButton(&view->c, 0) == GUI_MOUSE_RELEASED && onMap(tool->station, cur.x, cur.y))
        tsReconnRelease(&tool->d, cur.x, cur.y);
}

// Reads the hovered building from owners[y][x], so rows are indexed by y. An empty tile gives a
// null owner and code 0, which means "not refused". The station must already be known to be
// non-null.
uint32_t checkAt(const ReconnectTool *tool, CGVStructure **owner) {
    CGVRect r{tool->station->s.x, tool->station->s.y, tool->station->s.width, tool->station->s.height};
    *owner = onMap(tool->station, tool->x, tool->y) ? tool->station->s.scene->map.owners[tool->y][tool->x] : nullptr;
    return *owner ? tsConnectCheck(&r, *owner) : 0;
}

// The square under the mouse: red outside the map or over a building it may not serve.
void toolPreview(void *instance) {
    auto *tool = static_cast<ReconnectTool *>(instance);
    if (!tool->valid || !tool->station) return;
    CGVStructure *owner;
    // An empty tile is drawn white, not red, because a release there is allowed and drops the
    // connection.
    bool bad = !onMap(tool->station, tool->x, tool->y) || checkAt(tool, &owner) != 0;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    if (bad)
        glColor4f(1, 0, 0, 1);
    else
        glColor4f(1, 1, 1, 1);
    if (onMap(tool->station, tool->x, tool->y)) cgvMapDrawStippleCur(&tool->station->s.scene->map, tool->x, tool->y);
    // The colour is reset to white and texturing and lighting are re-enabled, so the render
    // entries drawn after this one do not inherit the red or the disabled state.
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
}

// The line from the station to the building its industry would be served through.
void toolLine(void *instance) {
    auto *tool = static_cast<ReconnectTool *>(instance);
    if (!tool->valid || !tool->station || !onMap(tool->station, tool->x, tool->y)) return;
    CGVStructure *owner;
    uint32_t code = checkAt(tool, &owner);
    // The line is drawn only for buildings flagged as having an industry. It ends at the
    // industry's owner building when there is one, and otherwise at the hovered building.
    if (!owner || !(owner->flags & CGV_STRUCT_HAS_INDUSTRY) || !owner->industry) return;
    const CGVStructure *main = owner->industry->owner ? owner->industry->owner : owner;
    const CGVStructure *st = &tool->station->s;
    // Both ends sit at the centre of a footprint, at groundHeight / 4 in height; for example, x 10
    // with width 3 gives 11.5.
    V4 a{float(st->x) + float(st->width) / 2, float(st->y) + float(st->height) / 2, st->groundHeight / 4.0f, 1};
    V4 b{float(main->x) + float(main->width) / 2, float(main->y) + float(main->height) / 2,
         owner->groundHeight / 4.0f, 1};
    // The paint hook is optional. The line is red when the check refuses the building, and
    // otherwise it uses the same colour as the connection effect.
    if (cgvParticlePaintConnection) cgvParticlePaintConnection(st->scene, a, b, code ? 0xFFFF0000u : 0xFFCCAA88u);
}

// The tool's listener calls this with the station as its data. Clearing the flag releases the
// Reconnect toggle and lets tsReconn start a new tool.
void clearReconnecting(Listener *key, void *, int) {
    auto *t = static_cast<TrainStation *>(key->data);
    t->reconnecting = 0;
}

bool reconnecting(VsBool *source) { return stationOf(source->pointer)->reconnecting != 0; }
bool unlocked(VsBool *source) { return !locked(stationOf(source->pointer)->s.scene); }

// The result is ignored. Because tsReconn toggles, a second click while the tool is current ends
// the tool.
void reconnectClick(Button *button) { tsReconn(reinterpret_cast<TrainStation *>(button->actionData[0])); }

// The title bar's button: the main camera looks at the station.
void locate(Button *button) {
    // This reads clickData, not actionData, because the title-bar button stores the station there.
    auto *t = reinterpret_cast<TrainStation *>(button->clickData[0]);
    sceneLookAt(float(t->s.x) + float(t->s.width) / 2, float(t->s.y) + float(t->s.height) / 2,
                float(t->s.groundHeight) / 4 + 0.666f);
}

// Because the view reads its focus through this getter, it follows the station's footprint each
// time it asks. The height is groundHeight / 4 + 0.666, the same as in locate.
V3 focusOf(VsV3 *source) {
    TrainStation *t = stationOf(source->pointer);
    return V3{float(t->s.x) + float(t->s.width) / 2, float(t->s.y) + float(t->s.height) / 2,
              float(t->s.groundHeight) / 4 + 0.666f};
}

// With a getter, the label re-reads its text through that getter with the station as the source
// pointer; without one, it shows the fixed string. If the label cannot be added to the bar, it is
// disposed here before the exception is rethrown.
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

Disposable *tsReconn(TrainStation *t) {
    CGVScene *sc = t->s.scene;
    // A station whose tool is already current gets that tool ended, and no new one is made.
    if (t->reconnecting) {
        sceneSetTool(nullptr);
        return nullptr;
    }
    // The tool is a single heap block that starts with its Disposable, and heapBlock points back
    // at that same block.
    auto *tool = static_cast<ReconnectTool *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(ReconnectTool)));
    disposableInitL(__func__, VORN_SRC, __LINE__, &tool->d, nullptr);
    tool->d.heapBlock = tool;
    tool->d.name = "Train Station Reconnect";
    TRY
        tool->station = t;
        // Disposing the station nulls tool->station; every tool callback tests for that.
        clearOnDispose(&tool->d, &t->s.d, &tool->station, sizeof tool->station);
        // The tool ends with the window (and so with the station).
        if (t->window) bindDisposal(t->window, &tool->d);
        Listener key{};
        key.other = &t->s.d;
        key.callback = clearReconnecting;
        key.data = t;
        listenerAdd(&tool->d.listeners, key);
        // The input, render and overlay entries are all keyed by the tool's Disposable.
        // sceneSetToolExt then makes it the current tool, with toolStep run each step.
        instanceListAdd(&sc->toolInputList, &tool->d, reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(toolMouse)), CGV_TOOL_INPUT,
                        INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &tool->d, toolPreview, CGV_RENDER_TOOL_PREVIEWS, INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->overlayList, &tool->d, toolLine, CGV_OVERLAY_TOOL, INSTANCE_LIST_AUTO_SEQUENCE);
        sceneSetToolExt(&tool->d, 0, nullptr, nullptr, toolStep, 1);
    // Any failure disposes the partly registered tool and rethrows. The reconnecting flag is set
    // only after every registration has succeeded, so a failed start leaves the toggle off.
    CATCH(EX_ANY)
        dispose(&tool->d);
        RETHROW();
    END_TRY
    t->reconnecting = 1;
    return &tool->d;
}

void tsReconnRelease(Disposable *d, int32_t x, int32_t y) {
    auto *tool = reinterpret_cast<ReconnectTool *>(d);
    TrainStation *t = tool->station;
    if (!t || !onMap(t, x, y)) return;
    // The release tile is stored before checkAt runs, because checkAt reads the tile from the
    // tool.
    tool->x = x;
    tool->y = y;
    CGVStructure *owner;
    uint32_t code = checkAt(tool, &owner);
    // Releasing over an empty tile sends a disconnect only when the station has an industry, and
    // it ends the tool in both cases.
    if (!owner) {
        if (t->s.industry) {
            NetTSDisconnect record{t->s.id};
            cgvNetActionImpl(t->s.scene, &KIV_STRUCT_NetTSDisconnect, &record);
        }
        sceneSetTool(nullptr);
        return;
    }
    // The check refused the building, so its text is shown as a refusal and the tool stays current
    // for another try.
    if (code != 0) {
        char text[96];
        cgvRefuseAction(tsConnectErrorText(t->s.scene, code, text, sizeof text), nullptr);
        return;
    }
    // The action carries the station id, the target building's id and the release tile. The tool
    // ends after the action is sent.
    NetTSReconnect record{t->s.id, owner->id, Point{x, y}};
    cgvNetActionImpl(t->s.scene, &KIV_STRUCT_NetTSReconnect, &record);
    sceneSetTool(nullptr);
}

void stationSelect(CGVStructure *s) {
    auto *t = reinterpret_cast<TrainStation *>(s);
    CGVScene *sc = s->scene;
    // Each station has at most one window: a second select only raises the one that exists.
    if (t->window) {
        desktopRaise(&sc->screen->desktop, reinterpret_cast<Window *>(t->window));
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
        // If anything below raises, the finalizer disposes the window.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->title.text.getter = titleText;
        w->title.text.pointer = t;
        Button *where = buttonNewL(__func__, VORN_SRC, __LINE__);
        TRY
            barInsert(&w->titleRow, 1, &where->label.c, 0.0);
        CATCH(EX_ANY)
            dispose(&where->label.c.d);
            RETHROW();
        END_TRY
        where->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.location[0]);
        where->click = locate;
        where->clickData[0] = reinterpret_cast<uintptr_t>(t);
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
        addLabel(&w->column, rateText, t, nullptr)->c.tooltip = vsValue<const char *>(
            "Amount of resources that can be loaded per second for a train that does not exceed the station's length.");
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
        // The toggle shows the station's reconnecting flag and calls tsReconn on click, so it
        // appears pressed exactly while the tool is current.
        ToggleButton *r = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
        TRY
            barAdd(&w->column, &r->button.label.c, 1.0);
        CATCH(EX_ANY)
            dispose(&r->button.label.c.d);
            RETHROW();
        END_TRY
        r->button.label.text = vsValue<const char *>("Reconnect");
        r->button.actionData[0] = reinterpret_cast<uintptr_t>(t);
        r->action = reconnectClick;
        r->state.getter = reconnecting;
        r->state.pointer = t;
        r->enabled.getter = unlocked;
        r->enabled.pointer = t;
        // The window closes with the station and forgets it when it goes first.
        bindDisposal(&t->s.d, &w->c.d);
        clearOnDispose(&t->s.d, &w->c.d, &t->window, sizeof t->window);
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    t->window = &w->c.d;
    desktopPlaceAtMouse(&sc->screen->desktop, w);
    desktopRaise(&sc->screen->desktop, w);
}

// The connection effect for the local player: a line from the structure to the rectangle,
// and a sound.
void tsConnectEffect(uint8_t ground, const CGVRect *rect, const CGVStructure *from, bool disconnecting, int32_t blink) {
    const CGVRect &r = *rect;
    float fx = float(from->x) + float(from->width) / 2, fy = float(from->y) + float(from->height) / 2;
    float tx = float(r.x) + float(r.width) / 2, ty = float(r.y) + float(r.height) / 2;
    CGVConnectorParticle *c = cgvConnectorParticleNewL(__func__, VORN_SRC, __LINE__, from->scene, fx, fy, from->groundHeight / 4.0f,
                                                       tx, ty, ground / 4.0f);
    c->lifetime = 8;
    c->blinkPeriod = blink;
    c->colour = 0xFFCCAA88u;
    Sound *sound = disconnecting ? &sounds.pop : &sounds.pick;
    if (sound->impl) soundPlay(sound);
}
