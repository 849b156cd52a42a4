#pragma once
// The one place where the game's modules are joined. A lower module calls up into a higher
// one only through a table of hooks: the path grid into the trains (cgvPathTrainHooks, copied
// into every grid), the event log into the trains, the sounds and the camera
// (cgvEventLogServices), the views into the trains and the structures (cgvViewServices), the
// tile builder into the structures (cgvTileGroundHook), the structures into the hand of cards
// (cgvStructureCardServices), the game screen into the tools (sceneScreenServices), and the
// frame loop into the renderer (sceneRender, sceneTextureReload). Every program calls
// cgvWireServices once at start-up, before it builds a scene: the game, the benchmark, the fuzz
// targets and the tests' kits. After it every member of every table is filled
// (tests/scene/wiring_test.cpp), so a caller calls a member without looking at it first.
//
// Filling the tables needs no window, GUI, font or audio, so a headless world is wired the
// same way: the UI hooks are only ever called by the game screen, which a headless world
// does not have.

// The world's hooks: the trains' side of the path grid, the event log's train position and
// the hand that dismantled structures return their cards to.
void cgvWireWorld();
// The game screen's hooks: clicks and hover in the views (trains and structures), the
// structures' ground in the tile builder, the event log's sounds and camera.
void cgvWireUI();
// cgvWireWorld, then cgvWireUI.
void cgvWireServices();
