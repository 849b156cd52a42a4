#pragma once
// The pages of the front end, each shown in a menu frame (src/menus/TrainMenu.h), and the
// score screen that closes a game.
#include <cstdint>

#include "src/GameConf.h"
#include "src/gui/Button.h"

struct TrainMenu;
struct Bar;
struct Sprite;

// The main menu: every kind of game starts here and every other page opens from here.
void mainMenuInit(TrainMenu *menu);
void mainMenuQuit(Button *button);
// Starts the standard game or challenge mode from its built-in configuration and disposes
// the frame once the game screen is current.
void mainMenuStartGame(TrainMenu *menu, bool challenge);
// The scenario page: the six tutorials; a click starts one and the frame goes.
void scenarioMenuInit(TrainMenu *menu);
// The progress page: the achievements by category.
void achievementsMenuInit(TrainMenu *menu);
void addCategory(Bar *bar, uint32_t category, const char *title, const Sprite *icon);
// The options page; "Back" stores the server address and writes the options file.
void optionsMenuInit(TrainMenu *menu);
void optionsBack(Button *button);
// The load and save page (save only in the overlay form, inside a running game).
void loadMenuInit(TrainMenu *menu);
// The join pages: the choice, joining by address, and the internet lobby's list.
void joinSelectMenuInit(TrainMenu *menu);
void joinIPMenuInit(TrainMenu *menu);
void joinServerMenuInit(TrainMenu *menu);
// The custom game page.
void customGameMenuInit(TrainMenu *menu);
// Puts preset index (0 to 6) into the configuration; a failure leaves it unchanged.
void presetLoad(uint32_t index);
// The configuration the custom game page edits and starts.
extern CGVGameConf cgvCustomGameConf;
// The score screen over the running game when it has ended.
void scoreScreenInit();
// The house variation of the score screen (percent): 100 when all 14 types are equally
// many, 0 without houses.
uint64_t scoreHouseVariation(uint64_t houses, uint64_t largestTypeCount);

// The texts the save and load page composes from a save name (path "saves/<name>.sav").
// False for a name that is not one file name (empty, "." or "..", or holding a separator).
bool loadMenuNameValid(const char *name);

// The frame function's hooks (src/Wiring.cpp fills the scene's services with these).
void menusReturnFromGame();
// An overlay frame showing page 0 (load and save) or 1 (options); *frame receives the
// frame's Disposable. Returns the frame's root for an in-game window.
struct Component;
struct Disposable;
Component *menusOverlayPage(uint32_t page, Disposable **frame);
