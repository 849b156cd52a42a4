#pragma once
// Tutorial SHUNTING ("Modifying trains using shunting"): its begin function is in the
// scenario table (src/scenario/Scenario.h); here is its step.

// The step function, on the scene's step list at the tutorials' key with the scene's
// scenario state as its instance.
void cgvScenarioStepShunting(void *state);
