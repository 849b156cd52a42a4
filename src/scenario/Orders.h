#pragma once
// Tutorial ORDERS ("Assigning complex train orders"): its begin function is in the scenario
// table (src/scenario/Scenario.h); here is its step and the order check it leads with.
#include <cstdint>

struct CGVScene;
struct Train;
struct CGVIndustry;

// The step function, on the scene's step list at the tutorials' key with the scene's
// scenario state as its instance.
void cgvScenarioStepOrders(void *state);

// Checks order index of the train: 0 when it exists, its target belongs to industry (the
// station built for it, or the Train Core for the player's stock), its loading mode is kind
// and, unless resource is 0, its resource mask is resource (0xFFFFFFFF: any); then 5 instead
// when bit 0 of flags is set (the stage's warning stands until the orders are reset).
// Otherwise 1 no such order, 2 another industry or no target, 3 another kind, 4 another
// resource.
int scnOrderCheck(Train *train, uint32_t index, CGVIndustry *industry, uint32_t kind, uint32_t resource,
                  uint32_t flags);
// What the player uses next after a check that gave code (nothing for 0): the train while its
// window is closed, else the window's or the order editor's control, or (code 1, editor open,
// unless bit 1 of flags is set) the industry's structure in the scene.
void scnOrderGuide(CGVScene *scene, Train *train, CGVIndustry *industry, uint32_t resource, uint32_t flags,
                   int code);
