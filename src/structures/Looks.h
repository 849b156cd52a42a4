#pragma once
// The kinds' looks: the drawing and sound helpers that the render and step functions of the
// kinds call, declared here for the kinds' model files and defined by the draw files of the
// folder (IndustryDraw.cpp for the producing kinds: the factories, mines, storage,
// refinery, logging camp, farm and oil derricks; PlantDraw.cpp for the port and the power
// plants). Everything here is looks only: render functions run in the world-render list,
// sounds follow the camera, and nothing touches the world. Models that are not loaded (a
// headless run) draw nothing, sounds without audio play nothing.
#include <cstdint>

#include "Vorn/src/math/Vector.h"
#include "src/structures/Structure.h"

struct Model;
struct MtlState;
struct Sound;
struct CGVTileLayers;
struct TileRecord;

// Whether the structure's box of the given model height shows in the view being painted
// (the main camera when none is): the structure visibility test of its own rectangle.
bool cgvIndustryVisible(const CGVStructure *structure, double modelHeight);
// Pushes the modelview, sets white and moves to (x + dx, y + dy, ground height / 4).
void cgvIndustryDrawBegin(const CGVStructure *structure, double dx, double dy);
void cgvIndustryDrawEnd();
// The number of meshes of a loaded model, 0 when it is not loaded.
uint32_t cgvModelPartCount(const Model *model);
// Mesh i of the model with its material through its display list; nothing when the model
// is not loaded or has no mesh i.
void cgvModelDrawPart(Model *model, uint32_t i, MtlState *state);
// The piles shown for a stock: one per started amount `per`, at most max.
uint32_t cgvPileCount(int32_t stock, int32_t per, uint32_t max);

// The tile-ground slot of the concrete yards: the tiles sprite concrete, on tiles without track.
void cgvConcreteGround(CGVTileLayers *layers, const TileRecord *position, const TileRecord *work, bool hasTrack,
                       uint32_t tileWord);

// The structure's own copy of a sound of the sounds set, made on first use and bound to the
// structure; null while the set has no such sound (no audio data loaded).
Sound *cgvIndustrySound(CGVStructure *structure, Sound **slot, const Sound *source);
// The view a structure's sounds follow: none while its industry window is open (the sound
// plays centred at its volume), else the main camera.
const CGVView *cgvIndustrySoundView(const CGVStructure *structure);
// The world position of the tile point (x, y) on the terrain, for sounds.
V4 cgvIndustrySoundAt(const CGVScene *scene, float x, float y);
// A structure's sound played, or its volume and place adjusted (false when it is not heard),
// through the view its sounds follow.
void cgvIndustrySoundPlay(const CGVStructure *structure, Sound *sound, V4 position, float volume, float frequency);
bool cgvIndustrySoundAdjust(const CGVStructure *structure, Sound *sound, V4 position, float volume);

// ---------------------------------------------------------------- the port and the power plants

// Every GL object they use is made on the first draw (the models upload themselves then), so
// worlds step and render headless: with no GL buffer entry points loaded nothing is drawn.

// Whether the world can be drawn into (the buffer entry points are loaded).
bool cgvPlantDrawReady();
// Draws the model at (x, y, z), turned by degrees about the vertical axis (positive:
// counter-clockwise seen from above), in white.
void cgvPlantDrawModel(Model *model, float x, float y, float z, float degrees);
// Whether a plant's smoke is worth making: its industry window is open, or the main camera
// is zoomed in (below 24) and sees the structure. Local only: it never changes world state.
bool cgvPlantSmokeShown(const CGVStructure *structure);
// One puff of smoke rising from (x, y, z): a random smoke sprite, turned and spinning at
// random, fading over about 120 steps and ending after 60, growing by factor and addend.
void cgvPlantSmoke(float x, float y, float z, float rise, float size, float sizeAdd);
