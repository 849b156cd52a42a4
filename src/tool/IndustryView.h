#pragma once
// Prefix legend: tresp = the resource panel, iv = the industry window.
// The industry window: a view of the structure, its help text, the production processes of
// its kind, the stock and capacity of every good it takes or gives (the resource panel, a
// component of its own that the kinds with windows of their own reuse), and for industries
// that draw power their demand and the slider that caps it through NetPowerLimit. Every
// label reads the industry when it paints, so the window never needs rebuilding.
#include <cstdint>

#include "src/gui/LinearGrid.h"
#include "src/gui/ScrollPane.h"

struct CGVIndustry;
struct CGVStructure;
struct Palette;
struct Window;

// A three-column grid of goods: name with its arrow and icon, stock, capacity. It fills
// itself again when the goods the industry takes or gives (within the filter) change.
struct ResourcePanel {
    LinearGrid grid;                 // name "ResourcePanel" when the window makes it
    const Palette *palette;          // current when the panel was made; later rows use it
    CGVIndustry *industry;
    uint32_t filter;                 // CGVResource bits shown
    uint32_t shownOutputs;           // outputMask & filter at the last fill
    uint32_t shownInputs;            // inputMask & filter at the last fill
};

ResourcePanel *cgvResourcePanelNewL(const char *func, const char *file, int32_t line, CGVIndustry *industry,
                                    uint32_t filter);
void cgvResourcePanelInit(ResourcePanel *panel, CGVIndustry *industry, uint32_t filter);
// Fills the panel: inputs only, then goods both taken and given, then outputs only, each
// group in good order, every row after three separators.
void trespPopulateImpl(ResourcePanel *panel, CGVIndustry *industry, uint32_t filter);
// The panel's update: fills it again when the masks changed, else updates the grid.
void trespUpdate(Component *c, int32_t x, int32_t y);

// The power limit slider (0 to 255): it shows the value the player chose until the action
// carrying it has run on every peer, then the industry's limit.
struct PowerLimitSlider {
    Scroller scroller;               // name "PowerLimitSlider"
    CGVIndustry *industry;
    uint32_t pendingValue;
    uint64_t pendingUntil;           // a lockstep frame
};
PowerLimitSlider *ivPowerLimitSliderNewL(const char *func, const char *file, int32_t line, CGVIndustry *industry);
// What the slider shows at the session's current frame.
int32_t ivSliderShown(VsInt *source);
// Moving the slider to value: sends NetPowerLimit and holds the value for latency + 2 frames.
void ivSliderSet(Scroller *scroller, int32_t value);

// The cap the limit puts on the industry's draw: floor(limit x maximum draw / 255).
uint32_t ivLimitWatts(const CGVIndustry *industry);

// Builds, shows and returns the industry window with the current palette (the industry's
// window field holds it until it closes or the industry goes).
Window *cgvIndustryWindowCreate(CGVIndustry *industry);
