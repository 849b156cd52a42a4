#pragma once
// Drawing helpers of the port and the power plants. Every GL object they use is made on the
// first draw (the models upload themselves then), so worlds step and render headless: with
// no GL buffer entry points loaded nothing is drawn.
#include <cstdint>

struct Model;

// Whether the world can be drawn into (the buffer entry points are loaded).
bool cgvPlantDrawReady();
// Draws the model at (x, y, z), turned by degrees about the vertical axis (positive:
// counter-clockwise seen from above), in white.
void cgvPlantDrawModel(Model *model, float x, float y, float z, float degrees);

struct CGVStructure;

// Whether a plant's smoke is worth making: its industry window is open, or the main camera
// is zoomed in (below 24) and sees the structure. Local only: it never changes world state.
bool cgvPlantSmokeShown(const CGVStructure *structure);
// One puff of smoke rising from (x, y, z): a random smoke sprite, turned and spinning at
// random, fading over about 120 steps and ending after 60, growing by factor and addend.
void cgvPlantSmoke(float x, float y, float z, float rise, float size, float sizeAdd);
